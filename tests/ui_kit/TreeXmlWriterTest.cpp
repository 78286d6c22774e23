/*
 * Holds TreeXmlWriter to the exact bytes JUCE writes for a juce::ValueTree as single-line XML.
 * Each tree goes through both juceText and ourText, and the two memory blocks must be equal.
 * Seeded random trees cover the broad mix of names, values and nesting, while hand-written
 * documents cover two properties that share a name. The last test writes children between an
 * opened and a closed element and compares the result with a literal string.
 */
#include "ui_kit/TreeXmlWriter.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

using orvan::ui::TreeXmlWriter;

namespace
{
/** The text JUCE writes for the tree, as the processor's state used to be written. */
juce::MemoryBlock juceText (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.createXml()->writeTo (out, juce::XmlElement::TextFormat().singleLine());
    return out.getMemoryBlock();
}

juce::MemoryBlock ourText (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    TreeXmlWriter writer (out);
    writer.writeHeader();
    writer.writeElement (tree);
    writer.flush();
    return out.getMemoryBlock();
}

std::string shown (const juce::MemoryBlock& block)
{
    return block.toString().toStdString();
}

/** Text of every kind JUCE escapes differently: plain characters, the five
    XML specials, line breaks, control characters, characters past ASCII. */
juce::String randomText (std::mt19937& random)
{
    // Each multi-byte UTF-8 character is one whole piece, so joining pieces in any order still
    // gives valid input for fromUTF8.
    static const char* const pieces[] = { "a", "Z", "09", " ", ".,;:-()_+=?!$#@[]/|*%~{}'\\", "&", "\"", "<", ">", "\n", "\r", "\t", "\x01", "\x7f", "`^", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb5", "10.00000095367432" };
    std::string text;
    for (auto n = random() % 6; n-- > 0;)
        text += pieces[random() % std::size (pieces)];
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

juce::var randomValue (std::mt19937& random)
{
    std::uniform_real_distribution<double> anywhere (-1.0e7, 1.0e7);

    switch (random() % 9)
    {
        case 0:
            return std::uniform_int_distribution<int> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max()) (random);
        case 1:
            // The cast comes before the product, so the multiplication is done in 64 bits: the
            // largest result, 4294967295 * 1000003, is about 4.3e15 and fits.
            return (juce::int64) random() * 1000003;
        case 2:
            return anywhere (random);
        case 3:
            return (float) anywhere (random) * 1.0e-9f;
        case 4:
            return random() % 2 == 0;
        case 5:
            return (double) (int) (random() % 100);
        case 6:
            return {};
        case 7:
            // The size is passed because the first byte is zero and would end a C string; the
            // block gets one to three bytes.
            return juce::MemoryBlock ("\x00\x01\xfe", 1 + random() % 3);
        default:
            return randomText (random);
    }
}

juce::ValueTree randomTree (std::mt19937& random, int depth)
{
    static const char* const names[] = { "PARAM", "id", "value", "Mapping", "cc", "x", "_a-b.c", "\xc3\xa9t\xc3\xa9", "base64:x" };
    juce::ValueTree tree (names[random() % std::size (names)]);

    // A name drawn twice sets the same property again, so these trees hold no duplicate names; the
    // next test builds those.
    for (auto n = random() % 5; n-- > 0;)
        tree.setProperty (names[random() % std::size (names)], randomValue (random), nullptr);

    // The root has depth 0 and the deepest nodes depth 4. With at most three children each, a tree
    // has no more than 1 + 3 + 9 + 27 + 81 = 121 nodes.
    if (depth < 4)
        for (auto n = random() % 4; n-- > 0;)
            tree.appendChild (randomTree (random, depth + 1), nullptr);

    return tree;
}

TEST (TreeXmlWriter, WritesTheTextJuceWritesByteForByte)
{
    std::mt19937 random (40);

    for (int round = 0; round < 2000; ++round)
    {
        const auto tree = randomTree (random, 0);
        const auto expected = juceText (tree);
        ASSERT_EQ (ourText (tree), expected) << shown (expected);
    }
}

TEST (TreeXmlWriter, NamesThatJucesReadingRepeatsAreWrittenAsJuceWritesThem)
{
    // Reading XML, JUCE turns "base64:" attributes into binary values and
    // keeps one beside a plain value of the same name; a later setProperty
    // then replaces the first of the two, leaving two plain values of one name.
    juce::MemoryBlock binary ("\x01\x02", 2);
    const auto encoded = binary.toBase64Encoding();

    // The prefixed attribute comes before the plain one, then after it; the third document has a
    // value that is no base64 and a name with the prefix twice.
    const juce::String documents[] = {
        "<R base64:a=\"" + encoded + "\" a=\"plain\"/>",
        "<R a=\"plain\" base64:a=\"" + encoded + "\" b=\"&amp;\"/>",
        "<R base64:a=\"not base64\" c=\"1\"><C base64:base64:a=\"" + encoded + "\"/></R>",
    };

    for (const auto& text : documents)
    {
        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr) << text;
        auto tree = juce::ValueTree::fromXml (*xml);
        EXPECT_EQ (ourText (tree), juceText (tree)) << text;

        tree.setProperty ("a", 4.0, nullptr);
        EXPECT_EQ (ourText (tree), juceText (tree)) << text << ", then a set";
    }
}

TEST (TreeXmlWriter, AnOpenedElementTakesTheChildrenItsCallerWrites)
{
    juce::ValueTree root ("ROOT");
    root.setProperty ("v", 2, nullptr);
    juce::ValueTree child ("C");
    child.setProperty ("t", "a<b", nullptr);

    juce::MemoryOutputStream out;
    TreeXmlWriter writer (out);
    // The caller must write the children between openElement and closeElement, and pass the same
    // tree to both. No header appears in the expected text because writeHeader is not called.
    writer.openElement (root);
    writer.writeElement (child);
    writer.writeElement (juce::ValueTree ("EMPTY"));
    writer.closeElement (root);
    writer.flush();

    EXPECT_EQ (out.toString(), "<ROOT v=\"2\"><C t=\"a&lt;b\"/><EMPTY/></ROOT>");
}
} // namespace
