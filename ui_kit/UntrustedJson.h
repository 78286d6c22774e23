#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace orvan::ui
{
/** How deep arrays and objects may nest in JSON from outside. JUCE's parser
    (and a var's destructor) recurse once a level, so a few thousand "[" end
    a worker thread's stack; nothing the product reads nests past four. */
constexpr int maxUntrustedJsonDepth = 32;

/** True when JSON text holds, outside its strings, a number whose integer
    part has more than 18 digits or whose exponent has more than 9, or a minus
    sign not followed by a digit. JUCE's JSON parser multiplies those up in
    signed integers (64 and 32 bits) and overflows; after a sign it takes any
    character as the first digit. (Fraction digits behind a digit are safe.) */
bool hasOverlongJsonInteger (const char* bytes, size_t numBytes) noexcept;

/** True when arrays and objects, outside strings, nest deeper than depth. */
bool nestsDeeperThan (const char* bytes, size_t numBytes, int depth) noexcept;

/** Parses JSON that came from outside the process (a network reply, an art
    set's contract) into result, after refusing what JUCE's parser cannot take
    safely: a zero byte (JUCE's checks stop there while the text goes on), text
    that is not strict UTF-8, nesting past maxUntrustedJsonDepth and numbers
    that would overflow. On failure result is void and the Result says why. */
juce::Result parseUntrustedJson (const void* bytes, size_t numBytes, juce::var& result);
} // namespace orvan::ui
