#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <string>
#include <vector>

namespace orvan::ui
{
/** Writes juce::ValueTrees as one-line XML text, byte for byte the text JUCE
    writes for them (ValueTree::createXml, then XmlElement::writeTo with
    TextFormat().singleLine()), straight from the trees: no XmlElement is
    built, no name goes through JUCE's string pool, and plain text is copied
    in runs rather than a character at a time.

    An element is either written whole (writeElement), or opened, given its
    children by the caller and closed; an opened element must get at least
    one child, as JUCE writes an element without children as "<T/>".

    The text is gathered and handed to the stream in large pieces, the last
    one by flush() or when the writer goes.
*/
class TreeXmlWriter
{
public:
    explicit TreeXmlWriter (juce::OutputStream& destination)
        : out (destination) {}

    ~TreeXmlWriter();

    /** Hands everything written so far to the stream. */
    void flush();

    /** The XML declaration and the space JUCE puts after it on one line. */
    void writeHeader();

    /** The tree and everything under it. */
    void writeElement (const juce::ValueTree& tree);

    /** "<type attributes>" of the tree; its own children are not written. */
    void openElement (const juce::ValueTree& tree);

    /** "</type>" for an element opened with openElement. */
    void closeElement (const juce::ValueTree& tree);

private:
    void writeStart (const juce::ValueTree& tree);
    void writeStartAsJuceDoes (const juce::ValueTree& tree);
    void writeAttribute (const juce::String& name, const juce::String& value);
    void writeEscaped (const juce::String& value);
    void writeName (const juce::Identifier& name);

    template <size_t size>
    std::string& append (const char (&literal)[size])
    {
        return text.append (literal, size - 1);
    }

    static constexpr size_t flushSize = 1 << 16;

    juce::OutputStream& out;
    std::string text;
    std::vector<const char*> written; ///< the pooled names of one element's attributes
};
} // namespace orvan::ui
