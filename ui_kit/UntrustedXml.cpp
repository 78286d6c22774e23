#include "ui_kit/UntrustedXml.h"

#include <pugixml.hpp>

#include <cstring>
#include <set>
#include <string>

namespace orvan::ui
{
namespace
{
struct Refusal
{
    juce::String* why;

    std::unique_ptr<juce::XmlElement> operator() (const juce::String& reason) const
    {
        if (why != nullptr)
            *why = reason;

        return {};
    }
};

bool isContinuation (unsigned char c) noexcept { return (c & 0xc0) == 0x80; }

bool isWhitespace (const char* text) noexcept
{
    for (; *text != 0; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
            return false;

    return true;
}

struct CopyBudget
{
    explicit CopyBudget (const UntrustedXmlLimits& l)
        : limits (l) {}

    const UntrustedXmlLimits& limits;
    int items = 0;
    std::set<std::string> names;
    juce::String why;

    // JUCE keeps every name in one sorted pool, inserting in place: a few
    // distinct names keep that cheap.
    bool takeName (const char* name)
    {
        if (names.size() < (size_t) limits.names || names.count (name) != 0)
        {
            names.insert (name);
            return true;
        }

        why = "the document uses more than " + juce::String (limits.names) + " names";
        return false;
    }

    bool take()
    {
        if (++items <= limits.elements)
            return true;

        why = "the document holds more than " + juce::String (limits.elements) + " elements";
        return false;
    }
};

// Copies one parsed element and its children; false as soon as anything in
// it is refused, leaving the caller to throw the partial copy away. JUCE
// appends a child by walking its siblings, so the children are visited last
// to first and each one is put in front: O(1) a child.
bool copyElement (const pugi::xml_node& source, juce::XmlElement& target, bool keepText, int depth, CopyBudget& budget)
{
    std::set<std::string> seen;
    int attributes = 0;

    for (const auto& attribute : source.attributes())
    {
        if (++attributes > budget.limits.attributesPerElement)
        {
            budget.why = "an element has more than " + juce::String (budget.limits.attributesPerElement) + " attributes";
            return false;
        }

        const auto name = juce::String::fromUTF8 (attribute.name());

        if (! juce::XmlElement::isValidXmlName (name))
        {
            budget.why = "an attribute name is not a valid XML name";
            return false;
        }

        if (! seen.insert (attribute.name()).second)
        {
            budget.why = "an element repeats the attribute \"" + name + "\"";
            return false;
        }

        if (! budget.takeName (attribute.name()))
            return false;

        target.setAttribute (juce::Identifier (name), juce::String::fromUTF8 (attribute.value()));
    }

    for (auto child = source.last_child(); child; child = child.previous_sibling())
    {
        const auto type = child.type();

        if (type == pugi::node_element)
        {
            if (depth + 1 > budget.limits.depth || depth + 1 > maxUntrustedXmlDepth)
            {
                budget.why = "elements nest deeper than " + juce::String (juce::jmin (budget.limits.depth, maxUntrustedXmlDepth));
                return false;
            }

            if (! budget.take() || ! budget.takeName (child.name()))
                return false;

            const auto name = juce::String::fromUTF8 (child.name());

            if (! juce::XmlElement::isValidXmlName (name))
            {
                budget.why = "an element name is not a valid XML name";
                return false;
            }

            auto* element = new juce::XmlElement (name);
            target.prependChildElement (element);

            if (! copyElement (child, *element, keepText, depth + 1, budget))
                return false;
        }
        else if (keepText && (type == pugi::node_pcdata || type == pugi::node_cdata))
        {
            if (! budget.take())
                return false;

            target.prependChildElement (juce::XmlElement::createTextElement (juce::String::fromUTF8 (child.value())));
        }
    }

    return true;
}
} // namespace

bool isStrictUtf8 (const char* bytes, size_t numBytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* end = p + numBytes;

    while (p < end)
    {
        const auto lead = *p;

        if (lead < 0x80)
        {
            ++p;
            continue;
        }

        int extra = 0;
        juce::uint32 codePoint = 0;

        if (lead >= 0xc2 && lead <= 0xdf)
        {
            extra = 1;
            codePoint = lead & 0x1fu;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            codePoint = lead & 0x0fu;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            codePoint = lead & 0x07u;
        }
        else
        {
            return false; // a stray continuation byte, an overlong lead or past U+10FFFF
        }

        if (end - p <= extra)
            return false;

        for (int i = 1; i <= extra; ++i)
        {
            if (! isContinuation (p[i]))
                return false;

            codePoint = (codePoint << 6) | (p[i] & 0x3fu);
        }

        const bool overlong = (extra == 2 && codePoint < 0x800) || (extra == 3 && codePoint < 0x10000);
        const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;

        if (overlong || surrogate || codePoint > 0x10ffff)
            return false;

        p += extra + 1;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* bytes, size_t numBytes, bool keepText, juce::String* whyRefused)
{
    return parseUntrustedXml (bytes, numBytes, keepText, UntrustedXmlLimits {}, whyRefused);
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* bytes, size_t numBytes, bool keepText, const UntrustedXmlLimits& limits, juce::String* whyRefused)
{
    const Refusal refuse { whyRefused };

    if (bytes == nullptr || numBytes == 0)
        return refuse ("the text is empty");

    if (numBytes > limits.bytes)
        return refuse ("the text is longer than " + juce::String ((juce::int64) limits.bytes) + " bytes");

    if (std::memchr (bytes, 0, numBytes) != nullptr)
        return refuse ("the text holds a zero byte");

    if (! isStrictUtf8 (bytes, numBytes))
        return refuse ("the text is not valid UTF-8");

    // Parsed as a fragment so that text beside the root element is seen (and
    // refused) rather than silently dropped.
    pugi::xml_document document;
    const auto parsed = document.load_buffer (bytes, numBytes, pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);

    if (! parsed)
        return refuse (juce::String ("the text is not well-formed XML: ") + parsed.description());

    pugi::xml_node root;
    int elements = 0;

    for (const auto& child : document.children())
    {
        if (child.type() == pugi::node_element)
        {
            root = child;
            ++elements;
        }
        else if ((child.type() == pugi::node_pcdata && ! isWhitespace (child.value())) || child.type() == pugi::node_cdata)
        {
            return refuse ("there is text outside the root element");
        }
    }

    if (elements != 1)
        return refuse ("the document does not have exactly one root element");

    const auto rootName = juce::String::fromUTF8 (root.name());

    if (! juce::XmlElement::isValidXmlName (rootName))
        return refuse ("the root element's name is not a valid XML name");

    auto result = std::make_unique<juce::XmlElement> (rootName);
    CopyBudget budget (limits);

    if (! budget.take() || ! budget.takeName (root.name()) || ! copyElement (root, *result, keepText, 1, budget))
        return refuse (budget.why);

    return result;
}
} // namespace orvan::ui
