#include "ui_kit/UntrustedJson.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using orvan::ui::hasOverlongJsonInteger;
using orvan::ui::maxUntrustedJsonDepth;
using orvan::ui::parseUntrustedJson;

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
        { R"({"n": -.1888888888888888888888})", true }, // but not behind a bare sign
        { R"([.1234567890123456789012])", true },
        { "[-\x01"
          "11111111111111111n111]",
          true }, // after a sign JUCE takes any character as a digit
        { R"([- 5])", true },
        { R"([-5, -0.5, 1e-5, 2E-7])", false },
        { R"({"n": 1e123456789})", false }, // 9 exponent digits
        { R"({"n": 1e1234567890})", true }, // 10
        { R"({"n": 1E-1234567890123456789})", true },
        { R"({"s": "12345678901234567890123"})", false }, // inside a string
        { R"({"s": "a\"12345678901234567890123"})", false }, // an escaped quote keeps the string open
        { R"({"s": "a\\", "n": 12345678901234567890123})", true }, // an escaped backslash closes it
        { "", false },
    };
    for (const auto& row : table)
        EXPECT_EQ (hasOverlongJsonInteger (row.text, std::strlen (row.text)), row.refused) << row.text;
}

juce::Result parse (const std::string& text, juce::var& result)
{
    return parseUntrustedJson (text.data(), text.size(), result);
}

TEST (UntrustedJson, NestingPastTheLimitIsRefusedBeforeParsing)
{
    juce::var result;
    const auto nested = [] (int depth)
    { return std::string ((size_t) depth, '[') + std::string ((size_t) depth, ']'); };

    EXPECT_TRUE (parse (nested (maxUntrustedJsonDepth), result).wasOk());
    EXPECT_TRUE (result.isArray());

    // 16,383 of them fit the update check's read limit and end the worker's stack in JUCE's parser.
    for (const auto depth : { maxUntrustedJsonDepth + 1, 16383, 1000000 })
    {
        result = 1;
        EXPECT_TRUE (parse (std::string ((size_t) depth, '['), result).failed()) << depth;
        EXPECT_TRUE (parse (nested (depth), result).failed()) << depth;
        EXPECT_TRUE (result.isVoid());
    }

    // Brackets inside strings are text, and objects count like arrays.
    EXPECT_TRUE (parse ("{\"a\": \"" + std::string (100, '[') + "\"}", result).wasOk());
    EXPECT_EQ (result["a"].toString().length(), 100);
    std::string objects;
    for (int i = 0; i <= maxUntrustedJsonDepth; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string ((size_t) maxUntrustedJsonDepth + 1, '}');
    EXPECT_TRUE (parse (objects, result).failed());
}

TEST (UntrustedJson, TextWithAZeroByteOrBrokenUtf8IsRefusedWhole)
{
    juce::var result;
    const std::pair<const char*, std::string> refused[] = {
        // JUCE's checks stop at the zero; its parser would read the number past it and overflow.
        { "zero inside a number", std::string ("[-\0"
                                               "1111111111111111111111]",
                                               26) },
        { "zero after a whole document", std::string ("{\"latest\":\"9.9.9\"}\0junk", 23) },
        { "zero inside a string", std::string ("[\"a\0b\"]", 7) },
        { "a stray continuation byte", "[\"\x80\"]" },
        { "an overlong form", "[\"\xc0\xaf\"]" },
        { "a surrogate", "[\"\xed\xa0\x80\"]" },
        { "empty", "" },
    };

    for (const auto& [name, text] : refused)
    {
        result = 1;
        EXPECT_TRUE (parse (text, result).failed()) << name;
        EXPECT_TRUE (result.isVoid()) << name;
    }

    ASSERT_TRUE (parse ("{\"latest\": \"1.2.3\", \"n\": [1, 2.5, -3]}", result).wasOk());
    EXPECT_EQ (result["latest"].toString(), "1.2.3");
    EXPECT_EQ (result["n"].size(), 3);
}
} // namespace
