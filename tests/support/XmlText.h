#pragma once

#include <string>

namespace velmora::test
{
/** Elements "a" nested depth deep, as text. */
inline std::string nestedElements (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}
} // namespace velmora::test
