#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace orvan::ui
{
/** How deep an element may nest in text from outside: far beyond any file
    the product writes, and shallow enough that building and freeing JUCE's
    recursive trees never runs out of stack. */
constexpr int maxUntrustedXmlDepth = 256;

/** Parses XML text that came from outside the process (a saved state, a
    settings file) without handing it to JUCE's own parser.

    The bytes must be valid UTF-8 (no overlong forms, surrogates or code
    points past U+10FFFF) and one well-formed document with a single root
    element. Element and attribute names must be names JUCE accepts, no
    element may repeat an attribute, and nesting stops at
    maxUntrustedXmlDepth. Processing instructions, comments and the document
    type are skipped. Text inside elements becomes JUCE text elements when
    keepText is true and is dropped otherwise.

    Returns null for anything refused; whyRefused, when given, then says why.
*/
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* bytes, size_t numBytes, bool keepText, juce::String* whyRefused = nullptr);

/** True when the bytes are strict UTF-8. */
bool isStrictUtf8 (const char* bytes, size_t numBytes) noexcept;
} // namespace orvan::ui
