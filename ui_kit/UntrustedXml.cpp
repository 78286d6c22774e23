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

// Copies one parsed element and its children; false as soon as anything in
// it is refused, leaving the caller to throw the partial copy away.
bool copyElement (const pugi::xml_node& source, juce::XmlElement& target, bool keepText, int depth, juce::String& why)
{
    std::set<std::string> seen;

    for (const auto& attribute : source.attributes())
    {
        const auto name = juce::String::fromUTF8 (attribute.name());

        if (! juce::XmlElement::isValidXmlName (name))
        {
            why = "an attribute name is not a valid XML name";
            return false;
        }

        if (! seen.insert (attribute.name()).second)
        {
            why = "an element repeats the attribute \"" + name + "\"";
            return false;
        }

        target.setAttribute (juce::Identifier (name), juce::String::fromUTF8 (attribute.value()));
    }

    for (const auto& child : source.children())
    {
        const auto type = child.type();

        if (type == pugi::node_element)
        {
            if (depth + 1 > maxUntrustedXmlDepth)
            {
                why = "elements nest deeper than " + juce::String (maxUntrustedXmlDepth);
                return false;
            }

            const auto name = juce::String::fromUTF8 (child.name());

            if (! juce::XmlElement::isValidXmlName (name))
            {
                why = "an element name is not a valid XML name";
                return false;
            }

            auto* element = target.createNewChildElement (name);

            if (! copyElement (child, *element, keepText, depth + 1, why))
                return false;
        }
        else if (keepText && (type == pugi::node_pcdata || type == pugi::node_cdata))
        {
            target.addTextElement (juce::String::fromUTF8 (child.value()));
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
    const Refusal refuse { whyRefused };

    if (bytes == nullptr || numBytes == 0)
        return refuse ("the text is empty");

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
    juce::String why;

    if (! copyElement (root, *result, keepText, 1, why))
        return refuse (why);

    return result;
}
} // namespace orvan::ui
