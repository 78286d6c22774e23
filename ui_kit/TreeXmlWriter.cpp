#include "ui_kit/TreeXmlWriter.h"

#include <array>
#include <cstring>

namespace orvan::ui
{
namespace
{
// The characters JUCE writes as they are in XML text; every other one is
// written as an entity.
const auto plain = []
{
    std::array<bool, 128> table {};

    for (int c = 0; c < 128; ++c)
        table[(size_t) c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                            || (c != 0 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", c) != nullptr);

    return table;
}();

bool isPlain (juce::uint32 c) noexcept { return c < 128 && plain[c]; }

/** True when the tree's properties are written one attribute each, under
    their own names. JUCE writes a binary value as "base64:name", and a name
    met twice (which its XML reading can leave behind) as one attribute: such
    trees are left to JUCE's own conversion. */
bool hasPlainAttributes (const juce::ValueTree& tree)
{
    const auto count = tree.getNumProperties();

    for (int i = 0; i < count; ++i)
    {
        const auto name = tree.getPropertyName (i);

        if (tree.getProperty (name).isBinaryData())
            return false;

        for (int j = 0; j < i; ++j)
            if (tree.getPropertyName (j) == name)
                return false;
    }

    return true;
}
} // namespace

void TreeXmlWriter::writeHeader()
{
    static constexpr char header[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    out.write (header, sizeof (header) - 1);
}

void TreeXmlWriter::writeElement (const juce::ValueTree& tree)
{
    if (tree.getNumChildren() == 0)
    {
        writeStart (tree);
        out.write ("/>", 2);
        return;
    }

    openElement (tree);

    for (const auto& child : tree)
        writeElement (child);

    closeElement (tree);
}

void TreeXmlWriter::openElement (const juce::ValueTree& tree)
{
    writeStart (tree);
    out.writeByte ('>');
}

void TreeXmlWriter::closeElement (const juce::ValueTree& tree)
{
    out.write ("</", 2);
    writeName (tree.getType());
    out.writeByte ('>');
}

void TreeXmlWriter::writeStart (const juce::ValueTree& tree)
{
    out.writeByte ('<');
    writeName (tree.getType());

    if (hasPlainAttributes (tree))
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            writeAttribute (name.toString(), tree.getProperty (name).toString());
        }

        return;
    }

    // Only JUCE's conversion reaches properties a name hides; it converts the
    // children too, but such trees come only from damaged text.
    if (const auto xml = tree.createXml())
        for (int i = 0; i < xml->getNumAttributes(); ++i)
            writeAttribute (xml->getAttributeName (i), xml->getAttributeValue (i));
}

void TreeXmlWriter::writeAttribute (const juce::String& name, const juce::String& value)
{
    out.writeByte (' ');
    out.write (name.toRawUTF8(), name.getNumBytesAsUTF8());
    out.write ("=\"", 2);
    writeEscaped (value);
    out.writeByte ('"');
}

void TreeXmlWriter::writeName (const juce::Identifier& name)
{
    const auto text = name.getCharPointer();
    out.write (text.getAddress(), text.sizeInBytes() - 1);
}

// As JUCE escapes attribute values: character by character as its UTF-8
// reading gives them, up to the first zero, with line breaks as entities.
void TreeXmlWriter::writeEscaped (const juce::String& text)
{
    const char* next = text.toRawUTF8();
    const char* run = next; // plain characters not yet written

    for (;;)
    {
        if (isPlain ((unsigned char) *next))
        {
            ++next;
            continue;
        }

        out.write (run, (size_t) (next - run));
        juce::CharPointer_UTF8 reader (next);
        const auto character = (juce::uint32) reader.getAndAdvance();
        next = run = reader.getAddress();

        switch (character)
        {
            case 0:
                return;
            case '&':
                out.write ("&amp;", 5);
                break;
            case '"':
                out.write ("&quot;", 6);
                break;
            case '>':
                out.write ("&gt;", 4);
                break;
            case '<':
                out.write ("&lt;", 4);
                break;
            default:
                // A damaged sequence can read as a plain character.
                if (isPlain (character))
                    out.writeByte ((char) character);
                else
                    out << "&#" << (int) character << ';';
                break;
        }
    }
}
} // namespace orvan::ui
