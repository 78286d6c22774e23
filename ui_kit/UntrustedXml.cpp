#include "ui_kit/UntrustedXml.h"

#include <pugixml.hpp>

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace orvan::ui
{
namespace
{
bool isContinuation (unsigned char c) noexcept { return (c & 0xc0) == 0x80; }

bool isWhitespace (const char* text) noexcept
{
    for (; *text != 0; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r')
            return false;

    return true;
}

// What a whole document may hold, checked in one walk before anything is
// built, so that neither builder ever throws a partial tree away. Every
// distinct name gets its Identifier here once: JUCE keeps every name in one
// sorted pool, inserting in place, so a few distinct names keep that cheap,
// and each element after the first with a name finds it without the pool.
class DocumentCheck
{
public:
    DocumentCheck (const UntrustedXmlLimits& l, bool text)
        : limits (l), keepText (text) {}

    bool checkRoot (const pugi::xml_node& root)
    {
        return take() && takeName (root.name(), "the root element's name is not a valid XML name") && checkElement (root, 1);
    }

    const juce::Identifier& nameOf (const char* name) const { return names.find (name)->second.identifier; }

    juce::String why;

private:
    bool checkElement (const pugi::xml_node& element, int depth)
    {
        const auto serial = ++elementsChecked;
        int attributes = 0;

        for (const auto& attribute : element.attributes())
        {
            if (++attributes > limits.attributesPerElement)
                return refuse ("an element has more than " + juce::String (limits.attributesPerElement) + " attributes");

            if (! takeName (attribute.name(), "an attribute name is not a valid XML name"))
                return false;

            // A name last met on this element is a repeat.
            auto& name = names.find (attribute.name())->second;

            if (name.lastElement == serial)
                return refuse ("an element repeats the attribute \"" + juce::String::fromUTF8 (attribute.name()) + "\"");

            name.lastElement = serial;
        }

        for (const auto& child : element.children())
        {
            const auto type = child.type();

            if (type == pugi::node_element)
            {
                if (depth + 1 > limits.depth || depth + 1 > maxUntrustedXmlDepth)
                    return refuse ("elements nest deeper than " + juce::String (juce::jmin (limits.depth, maxUntrustedXmlDepth)));

                if (! take() || ! takeName (child.name(), "an element name is not a valid XML name") || ! checkElement (child, depth + 1))
                    return false;
            }
            else if (keepText && (type == pugi::node_pcdata || type == pugi::node_cdata) && ! take())
            {
                return false;
            }
        }

        return true;
    }

    bool takeName (const char* name, const char* invalid)
    {
        if (names.count (name) != 0)
            return true;

        if (names.size() >= (size_t) limits.names)
            return refuse ("the document uses more than " + juce::String (limits.names) + " names");

        if (! juce::XmlElement::isValidXmlName (juce::StringRef (juce::CharPointer_UTF8 (name))))
            return refuse (invalid);

        names.emplace (name, Name { juce::Identifier (name) });
        return true;
    }

    bool take()
    {
        if (++items <= limits.elements)
            return true;

        return refuse ("the document holds more than " + juce::String (limits.elements) + " elements");
    }

    bool refuse (const juce::String& reason)
    {
        why = reason;
        return false;
    }

    const UntrustedXmlLimits& limits;
    const bool keepText;
    int items = 0, elementsChecked = 0;

    struct Name
    {
        juce::Identifier identifier;
        int lastElement = 0; ///< the element that last had an attribute of this name
    };

    // The names point into the parsed document, which outlives the check.
    std::unordered_map<std::string_view, Name> names;
};

// JUCE appends a child by walking its siblings, so the children are visited
// last to first and each one is put in front: O(1) a child.
void buildXml (const pugi::xml_node& source, juce::XmlElement& target, bool keepText, const DocumentCheck& check)
{
    for (const auto& attribute : source.attributes())
        target.setAttribute (check.nameOf (attribute.name()), juce::String::fromUTF8 (attribute.value()));

    for (auto child = source.last_child(); child; child = child.previous_sibling())
    {
        const auto type = child.type();

        if (type == pugi::node_element)
        {
            auto* element = new juce::XmlElement (check.nameOf (child.name()));
            target.prependChildElement (element);
            buildXml (child, *element, keepText, check);
        }
        else if (keepText && (type == pugi::node_pcdata || type == pugi::node_cdata))
        {
            target.prependChildElement (juce::XmlElement::createTextElement (juce::String::fromUTF8 (child.value())));
        }
    }
}

bool hasBase64Attribute (const pugi::xml_node& element)
{
    for (const auto& attribute : element.attributes())
        if (std::strncmp (attribute.name(), "base64:", 7) == 0)
            return true;

    return false;
}

// The tree juce::ValueTree::fromXml makes of the element, text dropped.
juce::ValueTree buildTree (const pugi::xml_node& source, const DocumentCheck& check)
{
    juce::ValueTree tree;

    if (hasBase64Attribute (source))
    {
        // fromXml decodes such attributes into binary values, keeping one
        // beside a plain attribute of the same name: its own reading is the
        // only way to get exactly that.
        juce::XmlElement attributes (check.nameOf (source.name()));

        for (const auto& attribute : source.attributes())
            attributes.setAttribute (check.nameOf (attribute.name()), juce::String::fromUTF8 (attribute.value()));

        tree = juce::ValueTree::fromXml (attributes);
    }
    else
    {
        tree = juce::ValueTree (check.nameOf (source.name()));

        for (const auto& attribute : source.attributes())
            tree.setProperty (check.nameOf (attribute.name()), juce::String::fromUTF8 (attribute.value()), nullptr);
    }

    for (const auto& child : source.children())
        if (child.type() == pugi::node_element)
            tree.appendChild (buildTree (child, check), nullptr);

    return tree;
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

namespace
{
// The parsed document and its one root element, checked whole; a null root
// for anything refused, with the reason.
struct CheckedDocument
{
    CheckedDocument (const char* bytes, size_t numBytes, bool keepText, const UntrustedXmlLimits& limits)
        : check (limits, keepText)
    {
        root = read (bytes, numBytes, limits);
    }

    pugi::xml_document document;
    DocumentCheck check;
    pugi::xml_node root;

    bool refused (juce::String* whyRefused) const
    {
        if (root)
            return false;

        if (whyRefused != nullptr)
            *whyRefused = check.why;

        return true;
    }

private:
    pugi::xml_node refuse (const juce::String& reason)
    {
        check.why = reason;
        return {};
    }

    pugi::xml_node read (const char* bytes, size_t numBytes, const UntrustedXmlLimits& limits)
    {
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
        const auto parsed = document.load_buffer (bytes, numBytes, pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8);

        if (! parsed)
            return refuse (juce::String ("the text is not well-formed XML: ") + parsed.description());

        pugi::xml_node found;
        int elements = 0;

        for (const auto& child : document.children())
        {
            if (child.type() == pugi::node_element)
            {
                found = child;
                ++elements;
            }
            else if ((child.type() == pugi::node_pcdata && ! isWhitespace (child.value())) || child.type() == pugi::node_cdata)
            {
                return refuse ("there is text outside the root element");
            }
        }

        if (elements != 1)
            return refuse ("the document does not have exactly one root element");

        return check.checkRoot (found) ? found : pugi::xml_node();
    }
};
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* bytes, size_t numBytes, bool keepText, juce::String* whyRefused)
{
    return parseUntrustedXml (bytes, numBytes, keepText, UntrustedXmlLimits {}, whyRefused);
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* bytes, size_t numBytes, bool keepText, const UntrustedXmlLimits& limits, juce::String* whyRefused)
{
    const CheckedDocument checked (bytes, numBytes, keepText, limits);

    if (checked.refused (whyRefused))
        return {};

    auto result = std::make_unique<juce::XmlElement> (checked.check.nameOf (checked.root.name()));
    buildXml (checked.root, *result, keepText, checked.check);
    return result;
}

juce::ValueTree parseUntrustedValueTree (const char* bytes, size_t numBytes, const UntrustedXmlLimits& limits, juce::String* whyRefused)
{
    const CheckedDocument checked (bytes, numBytes, false, limits);

    if (checked.refused (whyRefused))
        return {};

    return buildTree (checked.root, checked.check);
}
} // namespace orvan::ui
