#include "ui_kit/JuceCompat.h"

#include <gtest/gtest.h>

namespace
{
TEST (JsonNumberGuard, RefusesOnlyNumbersJuceWouldOverflow)
{
    const struct
    {
        const char* text;
        bool refused;
    } table[] = {
        { R"({"n": 123456789012345678})", false }, // 18 digits
        { R"({"n": 1234567890123456789})", true }, // 19
        { R"({"n": -22222222222222222222})", true },
        { R"([1, 2, 99999999999999999999999])", true },
        { R"({"n": 12345678901234567890.5})", true }, // the integer part comes first
        { R"({"n": 0.1234567890123456789012})", false }, // fraction digits are read as a double
        { R"({"n": 1e123456789})", false }, // 9 exponent digits
        { R"({"n": 1e1234567890})", true }, // 10
        { R"({"n": 1E-1234567890123456789})", true },
        { R"({"s": "12345678901234567890123"})", false }, // inside a string
        { R"({"s": "a\"12345678901234567890123"})", false }, // an escaped quote keeps the string open
        { R"({"s": "a\\", "n": 12345678901234567890123})", true }, // an escaped backslash closes it
        { "", false },
    };
    for (const auto& row : table)
        EXPECT_EQ (velmora::compat::hasOverlongJsonInteger (juce::String::fromUTF8 (row.text)), row.refused) << row.text;
}
} // namespace
