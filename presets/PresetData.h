#pragma once

#include <string>
#include <vector>

namespace tarvel::presets
{
/** One saved parameter: its ID (1 to 128 bytes of 0x21 to 0x7E) and its
    normalised value as the parameter reports it. */
struct PresetParameter
{
    std::string id;
    float value = 0.0f;
};

/** Data a product attaches to a preset beyond parameter values: a key of
    1 to 64 bytes of [-.0-9A-Z_a-z] and up to 512 KiB of arbitrary bytes. */
struct PresetExtra
{
    std::string key;
    std::string value;
};

/** One preset in memory. All text is UTF-8; lists keep file order, and IDs
    and keys are unique within their list. */
struct PresetData
{
    std::string product;
    std::string name;
    std::vector<PresetParameter> parameters;
    std::vector<PresetExtra> extras;
};
} // namespace tarvel::presets
