#include "updates/Checker.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using tarvel::updates::Checker;

juce::String latestOf (const std::string& body)
{
    return Checker::parseReply (juce::MemoryBlock (body.data(), body.size()), "Vlm1", "1.0.0").latest;
}

TEST (ReplyBytes, RepliesJucesParserCannotTakeAreNoAnswer)
{
    const std::string good = R"({"latest": "2.0.1", "page": "https://example.com/p"})";
    EXPECT_EQ (latestOf (good), "2.0.1");

    const std::pair<const char*, std::string> refused[] = {
        // Under the read limit, and deep enough to end the worker's stack.
        { "16,383 brackets", std::string (16383, '[') },
        { "a good reply nesting deeper inside",
          R"({"latest": "2.0.1", "x": )" + std::string (33, '[') + std::string (33, ']') + "}" },
        // The checks that stop at a zero byte would pass the number after it to the parser.
        { "a zero byte before an overlong number", std::string ("[-\0"
                                                                "1111111111111111111111]",
                                                                26) },
        { "a good reply with a zero byte and more after it", good + std::string ("\0{}", 3) },
        { "a zero byte inside the version", std::string (R"({"latest": "2.0.1)") + '\0' + "\"}" },
        { "not UTF-8", "{\"latest\": \"2.0.1\", \"page\": \"\xff\"}" },
        { "an overlong number", R"({"latest": "2.0.1", "n": 12345678901234567890123})" },
    };

    for (const auto& [name, body] : refused)
        EXPECT_TRUE (latestOf (body).isEmpty()) << name;
}
} // namespace
