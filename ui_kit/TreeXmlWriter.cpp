#include "ui_kit/TreeXmlWriter.h"

#include <algorithm>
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

} // namespace

TreeXmlWriter::~TreeXmlWriter()
{
    flush();
}

void TreeXmlWriter::flush()
{
    out.write (text.data(), text.size());
    text.clear();
}

void TreeXmlWriter::writeHeader()
{
    append ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ");
}

void TreeXmlWriter::writeElement (const juce::ValueTree& tree)
{
    if (tree.getNumChildren() == 0)
    {
        writeStart (tree);
        append ("/>");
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
    text += '>';
}

void TreeXmlWriter::closeElement (const juce::ValueTree& tree)
{
    append ("</");
    writeName (tree.getType());
    text += '>';

    if (text.size() >= flushSize)
        flush();
}

void TreeXmlWriter::writeStart (const juce::ValueTree& tree)
{
    const auto start = text.size();
    text += '<';
    writeName (tree.getType());

    // Each property is one attribute under its own name, unless JUCE writes
    // it otherwise: a binary value as "base64:name", and a name met twice
    // (which JUCE's XML reading can leave behind) as one attribute.
    written.clear();

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);
        const auto* pooled = name.getCharPointer().getAddress();

        if (value.isBinaryData() || std::find (written.begin(), written.end(), pooled) != written.end())
        {
            text.resize (start);
            writeStartAsJuceDoes (tree);
            return;
        }

        written.push_back (pooled);
        writeAttribute (name.toString(), value.toString());
    }
}

void TreeXmlWriter::writeStartAsJuceDoes (const juce::ValueTree& tree)
{
    text += '<';
    writeName (tree.getType());

    // Only JUCE's conversion reaches properties a name hides; it converts the
    // children too, but such trees come only from damaged text.
    if (const auto xml = tree.createXml())
        for (int i = 0; i < xml->getNumAttributes(); ++i)
            writeAttribute (xml->getAttributeName (i), xml->getAttributeValue (i));
}

void TreeXmlWriter::writeAttribute (const juce::String& name, const juce::String& value)
{
    text += ' ';
    text.append (name.toRawUTF8(), name.getNumBytesAsUTF8());
    append ("=\"");
    writeEscaped (value);
    text += '"';
}

void TreeXmlWriter::writeName (const juce::Identifier& name)
{
    const auto chars = name.getCharPointer();
    text.append (chars.getAddress(), chars.sizeInBytes() - 1);
}

// As JUCE escapes attribute values: character by character as its UTF-8
// reading gives them, up to the first zero, with line breaks as entities.
void TreeXmlWriter::writeEscaped (const juce::String& value)
{
    const char* next = value.toRawUTF8();
    const char* run = next; // plain characters not yet written

    for (;;)
    {
        if (isPlain ((unsigned char) *next))
        {
            ++next;
            continue;
        }

        text.append (run, (size_t) (next - run));
        juce::CharPointer_UTF8 reader (next);
        const auto character = (juce::uint32) reader.getAndAdvance();
        next = run = reader.getAddress();

        switch (character)
        {
            case 0:
                return;
            case '&':
                append ("&amp;");
                break;
            case '"':
                append ("&quot;");
                break;
            case '>':
                append ("&gt;");
                break;
            case '<':
                append ("&lt;");
                break;
            default:
                // A damaged sequence can read as a plain character.
                if (isPlain (character))
                    text += (char) character;
                else
                    (append ("&#") += std::to_string (character)) += ';';
                break;
        }
    }
}
} // namespace orvan::ui
