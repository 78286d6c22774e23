#pragma once

#include <string>
#include <utility>

namespace tarvel::presets
{
/** The outcome of every preset operation: a code and, on failure, a message
    the user can read. Callers compare the numeric codes, so they never change.
*/
struct PresetResult
{
    static constexpr int ok = 0;
    static constexpr int badName = 1;
    static constexpr int noFolder = 2;
    static constexpr int writeFailed = 3;
    static constexpr int readFailed = 4;
    static constexpr int missing = 5;
    static constexpr int notOurs = 6;
    static constexpr int tooLarge = 7;
    static constexpr int damaged = 8;
    static constexpr int otherProduct = 9;
    static constexpr int newerVersion = 10;
    static constexpr int alreadyExists = 11;
    static constexpr int wrongThread = 13;

    PresetResult() = default;
    PresetResult (int resultCode, std::string resultMessage)
        : code (resultCode), message (std::move (resultMessage))
    {
    }

    bool wasOk() const noexcept { return code == ok; }

    int code = ok;
    std::string message;
};
} // namespace tarvel::presets
