#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <memory>

namespace orvan::ui
{
/** How deep an element may nest in text from outside: far beyond any file
    the product writes, and shallow enough that building and freeing JUCE's
    recursive trees never runs out of stack. */
constexpr int maxUntrustedXmlDepth = 256;

/** How much one document from outside may hold. Each reader names limits far
    above anything the product writes itself; a document past any of them is
    refused before (bytes) or while (elements, depth) it is built. */
struct UntrustedXmlLimits
{
    size_t bytes = 64u << 20;
    int elements = 1 << 20; ///< elements and text items together
    int depth = maxUntrustedXmlDepth; ///< never above maxUntrustedXmlDepth
    int attributesPerElement = 1024;
    int names = 4096; ///< distinct element and attribute names: JUCE pools every one
};

/** Parses XML text that came from outside the process (a saved state, a
    settings file) without handing it to JUCE's own parser.

    The bytes must be valid UTF-8 (no overlong forms, surrogates or code
    points past U+10FFFF) and one well-formed document with a single root
    element. Element and attribute names must be names JUCE accepts, no
    element may repeat an attribute, and the document stays within the
    limits (never nesting deeper than maxUntrustedXmlDepth). Processing instructions, comments and the document
    type are skipped. Text inside elements becomes JUCE text elements when
    keepText is true and is dropped otherwise.

    The time taken grows linearly with the size of the text.

    Returns null for anything refused; whyRefused, when given, then says why.
*/
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* bytes, size_t numBytes, bool keepText, const UntrustedXmlLimits& limits, juce::String* whyRefused = nullptr);

/** The same within the widest limits. */
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* bytes, size_t numBytes, bool keepText, juce::String* whyRefused = nullptr);

/** The same document (text dropped) as a juce::ValueTree, built straight
    from the parsed text: the tree juce::ValueTree::fromXml would make of what
    parseUntrustedXml returns, without building that XmlElement first. An
    invalid tree for anything refused. */
juce::ValueTree parseUntrustedValueTree (const char* bytes, size_t numBytes, const UntrustedXmlLimits& limits, juce::String* whyRefused = nullptr);

/** True when the bytes are strict UTF-8. */
bool isStrictUtf8 (const char* bytes, size_t numBytes) noexcept;
} // namespace orvan::ui
