/*
 * Screens JSON bytes before JUCE's parser sees them, so that input it would overflow or recurse
 * too deeply on is refused with a reason. parseUntrustedJson runs the whole-buffer checks first,
 * then two scans for nesting and number length, and parses last. Both scans share
 * anyOutsideStrings, which tracks quotes and escapes and stops at the first byte its visitor
 * objects to. The scans do not validate grammar; that stays with the parser.
 */
#include "ui_kit/UntrustedJson.h"

#include "ui_kit/UntrustedXml.h"

#include <cstring>
#include <limits>

namespace orvan::ui
{
namespace
{
/** Walks JSON text outside its strings: visit gets each such byte. */
template <typename Visit>
bool anyOutsideStrings (const char* bytes, size_t numBytes, Visit&& visit) noexcept
{
    bool inString = false, escaped = false;

    for (size_t i = 0; i < numBytes; ++i)
    {
        const auto c = bytes[i];

        if (inString)
        {
            // A backslash shields just the next byte: in "a\"[" the middle quote does not end the
            // string, so the bracket is still text.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;

            continue;
        }

        // Visiting before inString is set lets the visitor see the opening quote, which ends a
        // digit run; the closing quote is not visited.
        if (visit (c))
            return true;

        if (c == '"')
            inString = true;
    }

    return false;
}
} // namespace

bool hasOverlongJsonInteger (const char* bytes, size_t numBytes) noexcept
{
    int run = 0, limit = 0;
    char previous = 0, beforePrevious = 0;

    return anyOutsideStrings (bytes, numBytes, [&] (char c)
                              {
                                  // After a sign (not an exponent's) JUCE takes whatever comes
                                  // next as the first digit, so "-" "\x01" "111..." overflows.
                                  const auto isDigit = c >= '0' && c <= '9';
                                  if (previous == '-' && beforePrevious != 'e' && beforePrevious != 'E' && ! isDigit)
                                      return true;

                                  if (isDigit)
                                  {
                                      // The limit is chosen at a run's first digit from the two
                                      // bytes before it. In 12.5e-3, "12" gets 18, "5" gets 0,
                                      // meaning no limit, and "3" gets 9.
                                      if (run == 0)
                                      {
                                          const auto exponent = previous == 'e' || previous == 'E'
                                                                || ((previous == '+' || previous == '-') && (beforePrevious == 'e' || beforePrevious == 'E'));
                                          // JUCE reads digits after a '.' as a fraction only behind a
                                          // digit: "-.123..." goes through its integer loop.
                                          const auto fraction = previous == '.' && beforePrevious >= '0' && beforePrevious <= '9';
                                          // Any 18 digits fit in 64 signed bits and any 9 in 32,
                                          // but 19 or 10 nines would not. Leading zeros count as
                                          // digits too.
                                          limit = exponent ? 9 : fraction ? 0 : 18;
                                      }

                                      if (++run > limit && limit > 0)
                                          return true;
                                  }
                                  else
                                  {
                                      run = 0;
                                  }

                                  beforePrevious = previous;
                                  previous = c;
                                  return false; });
}

bool nestsDeeperThan (const char* bytes, size_t numBytes, int depth) noexcept
{
    int level = 0;

    return anyOutsideStrings (bytes, numBytes, [&] (char c)
                              {
                                  // With depth 2, "[[" passes and the third "[" stops the scan.
                                  if (c == '[' || c == '{')
                                      return ++level > depth;

                                  // Stopping at zero keeps stray closers from buying extra depth:
                                  // "]][[[" still reaches level 3. Bracket kinds are not matched
                                  // here.
                                  if ((c == ']' || c == '}') && level > 0)
                                      --level;

                                  return false; });
}

juce::Result parseUntrustedJson (const void* data, size_t numBytes, juce::var& result)
{
    // Cleared before the checks, so each early return leaves result void.
    result = juce::var();
    const auto* bytes = static_cast<const char*> (data);

    if (bytes == nullptr || numBytes == 0)
        return juce::Result::fail ("the text is empty");

    // The length is cast to int for fromUTF8 below, so a larger one must be refused first.
    if (numBytes > (size_t) std::numeric_limits<int>::max())
        return juce::Result::fail ("the text is too long");

    if (std::memchr (bytes, 0, numBytes) != nullptr)
        return juce::Result::fail ("the text holds a zero byte");

    if (! isStrictUtf8 (bytes, numBytes))
        return juce::Result::fail ("the text is not valid UTF-8");

    if (nestsDeeperThan (bytes, numBytes, maxUntrustedJsonDepth))
        return juce::Result::fail ("arrays and objects nest deeper than " + juce::String (maxUntrustedJsonDepth));

    if (hasOverlongJsonInteger (bytes, numBytes))
        return juce::Result::fail ("a number has more digits than JSON's reader takes");

    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (bytes, (int) numBytes), result);

    // Drops whatever a failed parse may have left in result.
    if (parsed.failed())
        result = juce::var();

    return parsed;
}
} // namespace orvan::ui
