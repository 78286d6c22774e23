/*
 * Checks the strict XML readers against JUCE's own results. Accepted documents must give an
 * element equivalent to the one from juce::parseXML, and refused ones must give null together with
 * a reason. Limits are tried exactly at their value and one step past it. The reader that builds a
 * ValueTree directly is compared with the longer path through an XmlElement and
 * ValueTree::fromXml, first on fixed documents and then on thousands of randomly damaged copies.
 */
#include "ui_kit/UntrustedXml.h"
#include "support/XmlText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using orvan::ui::isStrictUtf8;
using orvan::ui::maxUntrustedXmlDepth;
using orvan::ui::parseUntrustedValueTree;
using orvan::ui::parseUntrustedXml;
using velmora::test::nestedElements;

namespace
{
std::unique_ptr<juce::XmlElement> parse (const std::string& text, bool keepText = true)
{
    // Pointer and size are passed on, so a zero byte within the string reaches the reader instead
    // of cutting the text short.
    return parseUntrustedXml (text.data(), text.size(), keepText);
}

TEST (UntrustedXml, WellFormedDocumentsGiveTheTreeJuceWouldBuild)
{
    // Between them these hold a declaration, whitespace between elements, comments, a processing
    // instruction, CDATA, a DOCTYPE, the named entities and raw UTF-8. The references &#233; and
    // &#xe9; are the same character in decimal and hexadecimal.
    const char* const documents[] = {
        "<PROPERTIES/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"a\" val=\"1\"/>\n</PROPERTIES>\n",
        "<!-- made by hand --><R x=\"&lt;&amp;&gt;&quot;&apos;\" y=\"&#233;t&#xe9;\"><C/><C z=\"\"/></R>",
        "<R><?target data?><C>text &amp; more</C><![CDATA[raw <text>]]></R>",
        "<!DOCTYPE R><R u=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\"/>",
        "<ORVAN_VLM_STATE dspVersion=\"2\"><PARAMETERS><PARAM id=\"mix\" value=\"0.5\"/></PARAMETERS></ORVAN_VLM_STATE>",
    };

    for (const auto* text : documents)
    {
        const auto ours = parse (text);
        const auto juces = juce::parseXML (juce::String::fromUTF8 (text));
        ASSERT_NE (ours, nullptr) << text;
        ASSERT_NE (juces, nullptr) << text;
        // Passing false makes the order of the attributes count as well.
        EXPECT_TRUE (ours->isEquivalentTo (juces.get(), false)) << text << "\n"
                                                                << ours->toString() << "\n"
                                                                << juces->toString();
    }
}

TEST (UntrustedXml, TextIsKeptOnlyWhenAskedFor)
{
    const auto withText = parse ("<R>a<C/>b</R>", true);
    ASSERT_NE (withText, nullptr);
    // The three children are the text "a", the element C and the text "b".
    EXPECT_EQ (withText->getNumChildElements(), 3);
    EXPECT_EQ (withText->getAllSubText(), "ab");

    const auto without = parse ("<R>a<C/>b</R>", false);
    ASSERT_NE (without, nullptr);
    ASSERT_EQ (without->getNumChildElements(), 1);
    EXPECT_TRUE (without->getChildElement (0)->hasTagName ("C"));
}

TEST (UntrustedXml, RefusesWhatIsNotOneCleanDocument)
{
    // The question marks are escaped because two of them followed by > form a trigraph, which
    // older C++ standards turn into a closing brace. The zero byte case gives its length, 4 + 1 +
    // 4 = 9, or the string would end after the first root. Among the UTF-8 cases, C0 AF is a
    // two-byte spelling of "/", ED A0 80 is the surrogate U+D800 and F4 90 80 80 would be
    // U+110000.
    const std::pair<const char*, std::string> cases[] = {
        { "empty", "" },
        { "processing instruction inside an element, unclosed", "<PARAMETERS><\?\?>x" },
        { "settings with an empty processing instruction", "<PROPERTIES><\?\?>P" },
        { "invalid lead byte", std::string ("<PROPERTIES>\xff") },
        { "invalid lead byte in a closed document", std::string ("<R a=\"\xff\"/>") },
        { "stray continuation byte", std::string ("<R a=\"\x80\"/>") },
        { "overlong slash", std::string ("<R a=\"\xc0\xaf\"/>") },
        { "overlong three bytes", std::string ("<R a=\"\xe0\x80\xaf\"/>") },
        { "surrogate", std::string ("<R a=\"\xed\xa0\x80\"/>") },
        { "past U+10FFFF", std::string ("<R a=\"\xf4\x90\x80\x80\"/>") },
        { "truncated sequence", std::string ("<R a=\"\xe2\x82\"/>") },
        { "zero byte", std::string ("<R/>\0<S/>", 9) },
        { "not XML", "this is not xml <<<" },
        { "unclosed element", "<R><C></R>" },
        { "two roots", "<R/><S/>" },
        { "text outside the root", "text<R/>" },
        { "repeated attribute", "<PARAM id=\"band3_range\" value=\"nan\" value=\"1\"/>" },
        { "repeated attribute deeper", "<R><SLOT_A><PARAM value=\"1\" value=\"2\"/></SLOT_A></R>" },
        { "name JUCE refuses", "<R><1bad/></R>" },
        { "too deep", nestedElements (maxUntrustedXmlDepth + 1) },
    };

    for (const auto& [name, text] : cases)
    {
        juce::String why;
        EXPECT_EQ (parseUntrustedXml (text.data(), text.size(), true, &why), nullptr) << name;
        // A null result alone is not enough: each refusal must also fill in the reason.
        EXPECT_TRUE (why.isNotEmpty()) << name;
    }

    // Pairs with the "too deep" row above, which is one level deeper, so the limit is pinned from
    // both sides.
    EXPECT_NE (parse (nestedElements (maxUntrustedXmlDepth)), nullptr) << "the deepest allowed nesting still reads";
}

TEST (UntrustedXml, ManyChildrenKeepTheirOrder)
{
    // Children are put in front one by one from the last: the order must come out as written.
    std::string text = "<R>";
    // A text node follows every element whose number divides by three, from 0 to 39999, which
    // makes 13334 of them.
    for (int i = 0; i < 40000; ++i)
        text += "<C i=\"" + std::to_string (i) + "\"/>" + (i % 3 == 0 ? "t" + std::to_string (i) : "");
    text += "</R>";

    const auto ours = parse (text);
    const auto juces = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (ours, nullptr);
    ASSERT_NE (juces, nullptr);
    EXPECT_EQ (ours->getNumChildElements(), 40000 + 13334);
    EXPECT_TRUE (ours->isEquivalentTo (juces.get(), false));
    // The children begin C0, "t0", C1, C2, so index 3 holds the element numbered 2.
    EXPECT_EQ (ours->getChildElement (3)->getStringAttribute ("i"), "2");

    const auto withoutText = parse (text, false);
    ASSERT_NE (withoutText, nullptr);
    ASSERT_EQ (withoutText->getNumChildElements(), 40000);
    // With the text dropped, the elements must be numbered 0, 1, 2 and so on without a gap.
    int expected = 0;
    for (auto* child : withoutText->getChildIterator())
        EXPECT_EQ (child->getIntAttribute ("i"), expected++);
}

TEST (UntrustedXml, EachLimitReadsUpToItAndRefusesPastIt)
{
    // Gives count elements below the root and, with text, as many text nodes again.
    const auto siblings = [] (int count, bool text)
    {
        std::string out = "<R>";
        for (int i = 0; i < count; ++i)
            out += text ? "<C/>t" : "<C/>";
        return out + "</R>";
    };
    // Every C carries a single attribute with a name of its own, so the number of distinct names
    // grows while the attributes per element stay at one.
    const auto attributes = [] (int count, const char* prefix)
    {
        std::string out = "<R>";
        for (int i = 0; i < count; ++i)
            out += std::string ("<C ") + prefix + std::to_string (i) + "=\"\"/>";
        return out + "</R>";
    };
    // Puts all the attributes on the root, so only the count for one element comes near its limit.
    const auto manyOnOne = [] (int count)
    {
        std::string out = "<R";
        for (int i = 0; i < count; ++i)
            out += " a" + std::to_string (i) + "=\"\"";
        return out + "/>";
    };

    // Small limits keep the texts short, yet leave room for each other: 21 attributes on one
    // element use 22 names, well under 50, so that row fails for its own reason.
    orvan::ui::UntrustedXmlLimits limits;
    limits.bytes = 200000;
    limits.elements = 1001;
    limits.depth = 10;
    limits.attributesPerElement = 20;
    limits.names = 50;

    // The markup around the "bytes" value takes 9 characters, so 200000 - 9 fills the limit
    // exactly. The root counts as an element: 1000 siblings make 1001. Kept text counts too, so
    // 500 elements, 500 texts and the root are again 1001, while 501 pairs make 1003.
    const struct
    {
        const char* name;
        std::string atLimit, pastLimit;
        bool keepText;
    } cases[] = {
        { "bytes", "<R a=\"" + std::string (200000 - 9, 'x') + "\"/>", "<R a=\"" + std::string (200000 - 8, 'x') + "\"/>", false },
        { "elements", siblings (1000, false), siblings (1001, false), false },
        { "elements and text", siblings (500, true), siblings (501, true), true },
        { "depth", nestedElements (10), nestedElements (11), false },
        { "attributes of one element", manyOnOne (20), manyOnOne (21), false },
        { "names", attributes (48, "n"), attributes (49, "n"), false }, // "R", "C" and the attributes
    };

    for (const auto& c : cases)
    {
        juce::String why;
        EXPECT_NE (parseUntrustedXml (c.atLimit.data(), c.atLimit.size(), c.keepText, limits, &why), nullptr) << c.name << ": " << why;
        EXPECT_EQ (parseUntrustedXml (c.pastLimit.data(), c.pastLimit.size(), c.keepText, limits, &why), nullptr) << c.name;
        EXPECT_TRUE (why.isNotEmpty()) << c.name;
    }
}

/** Empty when both trees have the same type, the same properties in the
    same order with values of the same type, and the same children; else
    where they first differ. */
/** Equal values of the same type. Binary values are compared here: JUCE's
    own comparison hands the null data of two empty blocks to memcmp. */
bool sameValue (const juce::var& a, const juce::var& b)
{
    // If only b is binary this branch is skipped, and equalsWithSameType then reports the
    // difference in type.
    if (const auto* x = a.getBinaryData())
    {
        const auto* y = b.getBinaryData();
        return y != nullptr && x->getSize() == y->getSize()
               && (x->getSize() == 0 || std::memcmp (x->getData(), y->getData(), x->getSize()) == 0);
    }

    return a.equalsWithSameType (b);
}

// Stops at the first difference and puts the path in front of it on the way back up. If the first
// child C of a root R has another type, the result is "R/0: C: the types differ".
std::string treeDifference (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a.isValid() != b.isValid())
        return a.isValid() ? "only the first is a tree" : "only the second is a tree";

    // Two invalid trees count as equal, which is how compare accepts a text that both readers
    // refuse.
    if (! a.isValid())
        return {};

    const auto where = a.getType().toString().toStdString();

    if (a.getType() != b.getType())
        return where + ": the types differ";

    // The counts must agree before the loop, since it uses the indices of a on b as well.
    if (a.getNumProperties() != b.getNumProperties())
        return where + ": the number of properties differs";

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);

        if (name != b.getPropertyName (i))
            return where + ": property " + std::to_string (i) + " has another name";

        if (! sameValue (a.getProperty (name), b.getProperty (name)))
            return where + ": the property " + name.toString().toStdString() + " differs";
    }

    if (a.getNumChildren() != b.getNumChildren())
        return where + ": the number of children differs";

    for (int i = 0; i < a.getNumChildren(); ++i)
        if (const auto inner = treeDifference (a.getChild (i), b.getChild (i)); ! inner.empty())
            return where + "/" + std::to_string (i) + ": " + inner;

    return {};
}

/** The tree JUCE makes of what the strict reader parses, text dropped. */
juce::ValueTree viaXmlElement (const std::string& text, const orvan::ui::UntrustedXmlLimits& limits)
{
    // Text is dropped because a ValueTree has no counterpart to XML text nodes. Both paths get the
    // same limits, so a refusal by one must be matched by the other.
    const auto xml = parseUntrustedXml (text.data(), text.size(), false, limits);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

TEST (UntrustedXml, TheValueTreeReaderGivesWhatJucesConversionGives)
{
    juce::MemoryBlock binary ("\x01\x02\x00\xff", 4);
    const auto encoded = binary.toBase64Encoding().toStdString();

    // A larger document with 90 parameters, nested slots, an entity and a character reference. The
    // parameter ids are attribute values, so they do not add to the distinct names.
    std::string state = "<ORVAN_VLM_STATE dspVersion=\"2\" linkAll=\"0\"><PARAMETERS>";
    for (int i = 0; i < 90; ++i)
        state += "<PARAM id=\"p" + std::to_string (i) + "\" value=\"" + std::to_string (i * 0.25) + "\"/>";
    state += "<Controller version=\"1\" device=\"K &amp; M &#233;\"><Mapping parameter=\"p3\" cc=\"7\" channel=\"0\" min=\"0.0\" max=\"1.0\"/>"
             "</Controller></PARAMETERS><SLOT_A/><SLOT_B><PARAMETERS><PARAM id=\"p1\"/></PARAMETERS></SLOT_B></ORVAN_VLM_STATE>";

    // The repeated attribute, the name starting with a digit and the nesting of 40 against a depth
    // limit of 32 are here to be refused. The "base64:" rows cover both orders beside a plain
    // attribute, a value that does not decode and a doubled prefix.
    const std::string documents[] = {
        state,
        "<R/>",
        "<R a=\"\" b=\"x\">text<C>more</C><![CDATA[raw]]><D/></R>",
        "<R base64:a=\"" + encoded + "\"/>",
        "<R base64:a=\"" + encoded + "\" a=\"plain\"/>",
        "<R a=\"plain\" base64:a=\"" + encoded + "\"><C base64:b=\"not base64\" c=\"1\"/></R>",
        "<R><C base64:base64:x=\"" + encoded + "\" base64:x=\"x\"/></R>",
        "<R a=\"1\" a=\"2\"/>",
        "<R><1bad/></R>",
        nestedElements (40),
    };

    orvan::ui::UntrustedXmlLimits limits;
    limits.elements = 2000;
    limits.depth = 32;
    limits.attributesPerElement = 8;
    limits.names = 150;

    const auto compare = [&limits] (const std::string& text)
    {
        juce::String why;
        const auto direct = parseUntrustedValueTree (text.data(), text.size(), limits, &why);
        const auto converted = viaXmlElement (text, limits);
        EXPECT_EQ (treeDifference (direct, converted), "") << text;
        // The reason must be empty exactly when a tree comes back. It is a fresh string on each
        // call, so nothing is left from an earlier text.
        EXPECT_EQ (direct.isValid(), why.isEmpty()) << text;
    };

    for (const auto& text : documents)
        compare (text);

    // Damage of every kind to the documents above: both readers refuse it
    // or both build the same tree.
    std::mt19937 random (40);
    const std::string pieces[] = { "<", ">", "/>", "\"", "=", " a=\"1\"", " base64:a=\"" + encoded + "\"", "<C/>", "</C>", "&amp;", "&#0;", "\xc3\xa9", "\xff", "\0" };

    for (int round = 0; round < 3000; ++round)
    {
        auto text = documents[random() % std::size (documents)];

        // Makes one or two edits: starting from 1, the count drops to 0 and the body runs once,
        // then -1 ends the loop.
        for (int edits = 1 + (int) (random() % 2); --edits >= 0;)
        {
            // An earlier erase can leave nothing, and a remainder by zero is undefined. Position 0
            // is valid for erasing from and inserting into an empty string.
            const auto at = text.empty() ? 0 : random() % text.size();

            switch (random() % 4)
            {
                case 0:
                    text.erase (at, 1 + random() % 8);
                    break;
                case 1:
                    text.insert (at, pieces[random() % std::size (pieces)]);
                    break;
                case 2:
                    // Repeats up to 63 bytes of the text at another place. The + 1 allows a start
                    // at the very end, which copies nothing, and keeps the divisor above zero when
                    // the text is empty.
                    text.insert (at, text.substr (random() % (text.size() + 1), random() % 64));
                    break;
                default:
                    // Any byte value may be written, so this also breaks UTF-8 sequences; an empty
                    // text has no byte to replace.
                    if (! text.empty())
                        text[at] = (char) (random() % 256);
                    break;
            }
        }

        compare (text);
    }
}

TEST (UntrustedXml, Utf8CheckFollowsTheStrictRules)
{
    // The accepted sequences are the first and last code points at the edges of each length:
    // U+0080 and U+07FF, U+0800 and U+FFFF, U+10000 and U+10FFFF. The refused ones lie just
    // outside: C1 BF, E0 9F BF and F0 8F BF BF spell U+007F, U+07FF and U+FFFF with a byte too
    // many, ED BF BF is the surrogate U+DFFF, and F5 starts beyond the last code point. The rest
    // lack a continuation byte or begin with a byte that cannot lead.
    const std::pair<std::string, bool> cases[] = {
        { "plain ascii", true },
        { "\xc2\x80", true },
        { "\xdf\xbf", true },
        { "\xe0\xa0\x80", true },
        { "\xef\xbf\xbf", true },
        { "\xf0\x90\x80\x80", true },
        { "\xf4\x8f\xbf\xbf", true },
        { "\xc1\xbf", false },
        { "\xe0\x9f\xbf", false },
        { "\xf0\x8f\xbf\xbf", false },
        { "\xed\xbf\xbf", false },
        { "\xf5\x80\x80\x80", false },
        { "\xc2", false },
        { "\xc2\x41", false },
        { "\xfe", false },
    };

    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ (isStrictUtf8 (bytes.data(), bytes.size()), valid) << juce::String::toHexString (bytes.data(), (int) bytes.size());
}
} // namespace
