/*
 * Checks the preset text format from both sides: what the writer produces or refuses, what the
 * reader accepts, and the code and message of each refusal. Most tests turn makePreset into text
 * with writeOrFail, then read it back or damage it first. The last line holds a checksum of
 * everything before it, so a damaged text is usually stripped with bodyOf, edited with replaced
 * and sealed again with withChecksum, which leaves the rule under test as the one that refuses it.
 */
#include "presets/PresetText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

using namespace tarvel::presets;

namespace
{
// Copies the bytes, since reading a float through an integer pointer is undefined behaviour.
std::uint32_t bitsOf (float value)
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

float floatOf (std::uint32_t bits)
{
    float value = 0.0f;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

// The baseline that other tests edit by position and by text: band1_thresh first, mix second, and
// one extra. Changing an entry here breaks search strings in the damage table and indices in the
// writer's refusal cases.
PresetData makePreset (std::string name = "Warm")
{
    PresetData data;
    data.product = "Vlm1";
    data.name = std::move (name);
    data.parameters = { { "band1_thresh", 0.25f }, { "mix", 1.0f } };
    data.extras = { { "notes", "two words" } };
    return data;
}

std::string writeOrFail (const PresetData& data)
{
    std::string text;
    const auto result = writePresetText (data, text);
    EXPECT_EQ (result.code, 0) << result.message;
    return text;
}

/** Replaces the end line so the text passes the checksum, whatever came before. */
std::string withChecksum (std::string body)
{
    return body + "end " + toHexDigits (presetChecksum (body), 16) + "\n";
}

// Cuts off the end line, which is always 21 bytes: 4 for "end ", 16 hex digits and 1 line feed. It
// expects a complete preset text.
std::string bodyOf (const std::string& text) { return text.substr (0, text.size() - 21); }

// Changes only the first match. A missing search string is recorded as a failure, since an edit
// that did nothing would leave the text valid and test nothing.
std::string replaced (std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find (from);
    EXPECT_NE (at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace (at, from.size(), to);
    return text;
}
} // namespace

//==============================================================================
TEST (PresetChecksum, UsesItsOwnOffsetBasis)
{
    // These constants are part of the stored format: if the checksum function gave other results,
    // presets saved earlier would no longer match their end line.
    EXPECT_EQ (presetChecksum (""), 0x14650fb0739d0383ull);
    EXPECT_EQ (presetChecksum ("abc"), 0xe16801510db89efdull);
}

TEST (PresetHexDigits, WriteAndParseLowercaseOnly)
{
    EXPECT_EQ (toHexDigits (0x3f800000u, 8), "3f800000");
    EXPECT_EQ (toHexDigits (0x1234, 2), "34") << "digits above the count are dropped";
    EXPECT_EQ (toHexDigits (0, 16), "0000000000000000");
    EXPECT_EQ (toHexDigits (0xffffffffffffffffull, 16), "ffffffffffffffff");

    std::uint64_t value = 0;
    EXPECT_TRUE (parseHexDigits ("ffffffffffffffff", value));
    EXPECT_EQ (value, 0xffffffffffffffffull);
    EXPECT_TRUE (parseHexDigits ("0a", value));
    EXPECT_EQ (value, 10u);

    for (auto bad : { "", "0A", "3F800000", "g", " 1", "00000000000000000" })
        EXPECT_FALSE (parseHexDigits (bad, value)) << bad;
}

TEST (PresetText, MinimalPresetHasSixLines)
{
    PresetData data;
    data.product = "Vlm1";
    data.name = "Empty";

    const auto body = std::string ("TARVEL-PRESET 1\nproduct Vlm1\nname Empty\nparams 0\nextras 0\n");
    EXPECT_EQ (writeOrFail (data), withChecksum (body));
}

TEST (PresetText, ValuesAreTheFloatsBits)
{
    PresetData data = makePreset();
    // The bits follow from the float layout: 0.25 is 2 to the power -2, so its exponent field is
    // 127 - 2 = 125 with a zero fraction, which gives 3e800000. For 1.0 the field is 127, hence
    // 3f800000.
    data.parameters = { { "a", 0.0f }, { "b", 0.25f }, { "c", 0.5f }, { "d", 1.0f } };
    data.extras.clear();

    const auto text = writeOrFail (data);
    EXPECT_NE (text.find ("params 4\np a 00000000\np b 3e800000\np c 3f000000\np d 3f800000\nextras 0\n"), std::string::npos) << text;
}

TEST (PresetText, EveryFiniteFloatRoundTripsBitForBit)
{
    // Picks the edges of the float range by hand: both zeros, the smallest and largest normal
    // values, subnormals, and the neighbour just below 1.0.
    std::vector<float> values { 0.0f,
                                -0.0f,
                                1.0f,
                                -1.0f,
                                std::numeric_limits<float>::min(),
                                std::numeric_limits<float>::denorm_min(),
                                floatOf (0x007fffffu), // largest subnormal
                                -std::numeric_limits<float>::denorm_min(),
                                std::numeric_limits<float>::max(),
                                std::numeric_limits<float>::lowest(),
                                std::nextafter (1.0f, 0.0f) };

    std::mt19937 random (1234);
    while (values.size() < 4000)
    {
        // Random bits reach all exponents about equally, which random numbers from a numeric range
        // would not. Patterns with all exponent bits set are infinities or NaNs; the format
        // refuses those, so they are drawn again.
        const auto candidate = floatOf (static_cast<std::uint32_t> (random()));
        if (std::isfinite (candidate))
            values.push_back (candidate);
    }

    PresetData data = makePreset();
    data.parameters.clear();
    for (std::size_t i = 0; i < values.size(); ++i)
        data.parameters.push_back ({ "p" + std::to_string (i), values[i] });

    PresetData read;
    const auto result = parsePresetText (writeOrFail (data), "Vlm1", read);
    ASSERT_EQ (result.code, 0) << result.message;
    // Stops the test on a mismatch, because the loop below indexes the parameters that were read
    // and would run past their end.
    ASSERT_EQ (read.parameters.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        EXPECT_EQ (read.parameters[i].id, data.parameters[i].id);
        // Compared as bits because -0.0f == 0.0f would hide a lost sign.
        EXPECT_EQ (bitsOf (read.parameters[i].value), bitsOf (values[i])) << i;
    }
    EXPECT_EQ (read.product, "Vlm1");
    EXPECT_EQ (read.name, "Warm");
}

TEST (PresetText, ExtrasWithEveryByteRoundTrip)
{
    std::string everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char> (b);

    PresetData data = makePreset();
    // Spaces at both ends of a value have to survive. The last value starts with a backslash and
    // an n as two characters; unless the writer doubles the backslash, the reader would turn them
    // into a line feed.
    data.extras = { { "bytes", everyByte }, { "empty", "" }, { "spaced", "  a b  " }, { "Key.-_9", "\\n is not a line feed" } };

    const auto text = writeOrFail (data);
    EXPECT_NE (text.find ("x bytes \\x00\\x01"), std::string::npos);
    // Bytes 9 to 14 in order: line feed and carriage return have short escapes, while their
    // neighbours, tab included, use the form with two hex digits.
    EXPECT_NE (text.find ("\\x09\\n\\x0b\\x0c\\r\\x0e"), std::string::npos);
    EXPECT_NE (text.find ("[\\\\]"), std::string::npos);
    EXPECT_NE (text.find ("~\\x7f\x80\x81"), std::string::npos) << "bytes from 0x80 are written as they are";
    // The space after the key stays even when the value is empty; the reader refuses an extra
    // without it.
    EXPECT_NE (text.find ("x empty \n"), std::string::npos);

    PresetData read;
    const auto result = parsePresetText (text, "Vlm1", read);
    ASSERT_EQ (result.code, 0) << result.message;
    ASSERT_EQ (read.extras.size(), data.extras.size());
    for (std::size_t i = 0; i < data.extras.size(); ++i)
    {
        EXPECT_EQ (read.extras[i].key, data.extras[i].key);
        EXPECT_EQ (read.extras[i].value, data.extras[i].value) << data.extras[i].key;
    }
}

// The texts are put together by hand because the writer does not produce raw control bytes. Their
// checksum is correct, so the refusal must come from the byte itself.
TEST (PresetText, ReaderRefusesRawControlBytesThatTheWriterAlwaysEscapes)
{
    for (const auto* value : { "a\tb", "a\x01", "a\x7f" })
    {
        const auto text = withChecksum ("TARVEL-PRESET 1\nproduct Vlm1\nname Warm\nparams 0\nextras 1\nx k " + std::string (value) + "\n");
        PresetData read;
        EXPECT_EQ (parsePresetText (text, "Vlm1", read).code, PresetResult::damaged) << value;
    }

    // The escaped forms of the same bytes read, and write back as they were.
    const auto text = withChecksum ("TARVEL-PRESET 1\nproduct Vlm1\nname Warm\nparams 0\nextras 1\nx k a\\x09b\\x01\\x7f\n");
    PresetData read;
    ASSERT_EQ (parsePresetText (text, "Vlm1", read).code, 0);
    EXPECT_EQ (read.extras[0].value, "a\tb\x01\x7f");
    std::string again;
    ASSERT_TRUE (writePresetText (read, again).wasOk());
    // Equal text means the writer chose the same escapes again, so reading this preset and saving
    // it leaves its bytes unchanged.
    EXPECT_EQ (again, text);
}

//==============================================================================
struct DamageCase
{
    const char* what;
    // Receives a complete valid text and returns the text to parse. Sealing it again is left to
    // each case, as some of them damage the checksum itself.
    std::function<std::string (const std::string& valid)> damage;
    int code;
    const char* message;
};

TEST (PresetText, DamagedTextsAreRefusedWithTheirCodeAndMessage)
{
    // Expected when the text does not open with the magic and a usable version number. Windows
    // line ends count as damage instead, although they already show on the first line.
    const char* notOurs = "This is not a Tarvel preset.";
    const char* damaged = "The preset file is damaged.";
    const auto body = [] (const std::string& valid)
    { return bodyOf (valid); };

    // Some rows fix which fault is reported first. Version 2 is called newer although nothing
    // after its first line is valid, and 1048577 bytes, one over a mebibyte, is refused for size
    // although there are also bytes after the end line. Leading zeros are allowed, but a version
    // has at most six digits: 000001 passes and 0000001 does not. A value needs eight lowercase
    // hex digits and must be finite, so bf800000, which is -1.0, passes while 7f800000 does not.
    const std::vector<DamageCase> cases {
        { "version 000001 is version 1", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "PRESET 1", "PRESET 000001")); },
          0,
          "" },
        { "version 0", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "PRESET 1", "PRESET 0")); },
          8,
          notOurs },
        { "seven version digits", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "PRESET 1", "PRESET 0000001")); },
          8,
          notOurs },
        { "no space after the magic", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "PRESET 1", "PRESET1")); },
          8,
          notOurs },
        { "empty text", [] (const std::string&)
          { return std::string(); },
          8,
          notOurs },
        { "magic line without a line feed", [] (const std::string&)
          { return std::string ("TARVEL-PRESET 1"); },
          8,
          notOurs },
        { "version 2 with anything after", [] (const std::string&)
          { return std::string ("TARVEL-PRESET 2\nwhatever\n"); },
          10,
          "This preset was saved by a newer version of the plugin." },
        { "Windows line ends", [] (const std::string& v)
          { std::string t; for (auto c : v) t += c == '\n' ? std::string ("\r\n") : std::string (1, c); return t; },
          8,
          damaged },
        { "NUL byte", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "two words", std::string ("two\0words", 9))); },
          8,
          damaged },
        { "last line without its line feed", [] (const std::string& v)
          { return v.substr (0, v.size() - 1); },
          8,
          damaged },
        { "byte after the end line", [] (const std::string& v)
          { return v + "x"; },
          8,
          damaged },
        { "another product", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "product Vlm1", "product Abc2")); },
          9,
          "This preset belongs to a different plugin." },
        { "product with a dot", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "product Vlm1", "product Vlm.1")); },
          8,
          damaged },
        { "product of 17 characters", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "product Vlm1", "product Vlm1234567890abcd")); },
          8,
          damaged },
        { "name with a trailing space", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "name Warm", "name Warm ")); },
          8,
          damaged },
        { "missing name line", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "name Warm\n", "")); },
          8,
          damaged },
        { "params count 4097", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "params 2", "params 4097")); },
          8,
          damaged },
        { "params line without digits", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "params 2", "params ")); },
          8,
          damaged },
        { "params count with leading zeros", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "params 2", "params 0002")); },
          0,
          "" },
        { "params count too high for the lines", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "params 2", "params 3")); },
          8,
          damaged },
        { "extras count 17", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "extras 1", "extras 17")); },
          8,
          damaged },
        { "uppercase value", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "mix 3f800000", "mix 3F800000")); },
          8,
          damaged },
        { "infinity", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "mix 3f800000", "mix 7f800000")); },
          8,
          damaged },
        { "NaN", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "mix 3f800000", "mix 7fc00000")); },
          8,
          damaged },
        { "minus one is a float like any other", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "mix 3f800000", "mix bf800000")); },
          0,
          "" },
        { "seven value digits", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "mix 3f800000", "mix 3f80000")); },
          8,
          damaged },
        { "id without a value", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "mix 3f800000", "mix")); },
          8,
          damaged },
        { "parameter id twice", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "p mix", "p band1_thresh")); },
          8,
          damaged },
        { "extra key twice", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "extras 1\nx notes two words\n", "extras 2\nx notes a\nx notes b\n")); },
          8,
          damaged },
        { "extra key without a space", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "x notes two words", "x notes")); },
          8,
          damaged },
        { "extra with an empty value", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "x notes two words", "x notes ")); },
          0,
          "" },
        { "extra key with a bad character", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "x notes", "x no+tes")); },
          8,
          damaged },
        { "bad escape in an extra", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "two words", "two\\twords")); },
          8,
          damaged },
        { "blank line", [&] (const std::string& v)
          { return withChecksum (replaced (body (v), "extras", "\nextras")); },
          8,
          damaged },
        { "checksum digit changed", [] (const std::string& v)
          { auto t = v; t[t.size() - 2] = t[t.size() - 2] == '0' ? '1' : '0'; return t; },
          8,
          damaged },
        { "byte before the end line changed", [] (const std::string& v)
          { return replaced (v, "two words", "two wordz"); },
          8,
          damaged },
        { "uppercase checksum", [] (const std::string& v)
          { auto t = v; for (auto i = t.size() - 17; i < t.size() - 1; ++i) t[i] = (char) std::toupper (t[i]); return t; },
          8,
          damaged },
        { "end line cut short", [] (const std::string& v)
          { return v.substr (0, v.size() - 2) + "\n"; },
          8,
          damaged },
        { "over one mebibyte", [] (const std::string& v)
          { return v + std::string (1048577 - v.size(), 'x'); },
          7,
          "That file is too large to be a preset." },
    };

    const auto valid = writeOrFail (makePreset());
    for (const auto& c : cases)
    {
        // Starts out filled, so the emptiness check below proves that the reader cleared it and
        // not merely that it was never touched.
        PresetData read = makePreset ("Left over");
        const auto result = parsePresetText (c.damage (valid), "Vlm1", read);
        EXPECT_EQ (result.code, c.code) << c.what;
        EXPECT_EQ (result.message, c.message) << c.what;
        // No partial result may survive: even when product and name come before the fault, all
        // four members must end up empty.
        if (c.code != 0)
        {
            EXPECT_TRUE (read.name.empty() && read.product.empty() && read.parameters.empty() && read.extras.empty()) << c.what;
        }
    }
}

TEST (PresetText, HeaderIsReadFromAPrefix)
{
    // The 500 added lines take at least 15 bytes each, so the text is well over the 4096 bytes
    // passed on below.
    PresetData data = makePreset ("Long one");
    for (int i = 0; i < 500; ++i)
        data.parameters.push_back ({ "id" + std::to_string (i), 0.5f });
    const auto text = writeOrFail (data);

    std::size_t offset = 0;
    std::string product, name;
    // The cut falls among the parameter lines, so the end line and its checksum are not there; the
    // header has to be readable without them.
    const auto result = readPresetHeader (std::string_view (text).substr (0, 4096), offset, product, name);
    ASSERT_EQ (result.code, 0) << result.message;
    EXPECT_EQ (product, "Vlm1");
    EXPECT_EQ (name, "Long one");
    // The offset ends just past the name line, 16 + 13 + 14 = 43 bytes in, where the params line
    // starts.
    EXPECT_EQ (offset, std::string ("TARVEL-PRESET 1\nproduct Vlm1\nname Long one\n").size());
}

//==============================================================================
TEST (PresetExtraValue, EscapesDecodeExactly)
{
    struct Case
    {
        std::string escaped;
        bool ok;
        std::string value;
    };
    // The x escape takes exactly two lowercase hex digits, so in \xffb the b is an ordinary
    // character after the byte 0xff. The expected literal is split because a C++ hex escape would
    // otherwise swallow the b. Tab has no short form, and a backslash at the end has nothing to
    // escape.
    const std::vector<Case> cases {
        { "\\x0a", true, "\n" },
        { "\\n", true, "\n" },
        { "\\r", true, "\r" },
        { "\\\\", true, "\\" },
        { "a\\xffb", true, "a\xff"
                           "b" },
        { "", true, "" },
        { "\\X0a", false, "" },
        { "\\x0A", false, "" },
        { "\\t", false, "" },
        { "abc\\", false, "" },
        { "\\x0", false, "" },
        { "\\xg0", false, "" },
    };

    for (const auto& c : cases)
    {
        std::string value = "left over";
        EXPECT_EQ (unescapeExtraValue (c.escaped, value), c.ok) << c.escaped;
        EXPECT_EQ (value, c.value) << c.escaped;
    }
}

TEST (PresetExtraValue, DecodedSizeIsLimited)
{
    std::string value;
    EXPECT_TRUE (unescapeExtraValue (std::string (524288, 'a'), value));
    EXPECT_FALSE (unescapeExtraValue (std::string (524289, 'a'), value));
    // The two characters of the escape decode to one byte, so this value would come to 524289
    // bytes, one over the limit.
    EXPECT_FALSE (unescapeExtraValue (std::string (524288, 'a') + "\\n", value));
    // The first call left 524288 bytes here, so an empty value shows that a refusal clears it.
    EXPECT_TRUE (value.empty());
}

TEST (PresetExtraKey, AllowsOnlyItsCharacters)
{
    EXPECT_TRUE (isValidExtraKey ("a"));
    EXPECT_TRUE (isValidExtraKey ("Mid-Side_2.0"));
    // A key may have 1 to 64 bytes; the empty key and the one of 65 below are the nearest lengths
    // outside that range.
    EXPECT_TRUE (isValidExtraKey (std::string (64, 'k')));
    EXPECT_FALSE (isValidExtraKey (""));
    EXPECT_FALSE (isValidExtraKey (std::string (65, 'k')));
    EXPECT_FALSE (isValidExtraKey ("a b"));
    EXPECT_FALSE (isValidExtraKey ("a/b"));
    EXPECT_FALSE (isValidExtraKey ("\xc3\xa4"));
}

//==============================================================================
TEST (PresetName, RulesApplyInOrder)
{
    // One code point of four bytes. Sixty-four of them make 256 bytes and are accepted, so the
    // limit counts characters and not bytes.
    const std::string emoji = "\xf0\x9f\x98\x80";
    std::string emoji64, emoji65;
    for (int i = 0; i < 64; ++i)
        emoji64 += emoji;
    emoji65 = emoji64 + emoji;

    const std::string notText = "That name is not valid text.";
    const std::string noName = "A preset needs a name.";
    const std::string control = "Preset names cannot contain control characters.";
    const std::string tooLong = "Preset names can be up to 64 characters.";
    const std::string dots = "Please use letters or numbers in the name.";

    struct Case
    {
        std::string candidate;
        std::string message; // empty: accepted
        std::string trimmed;
    };
    // Names that break two rules show which one is reported: a tab with a stray 0xff byte is
    // invalid text, 65 letters with a tab are a control character fault, and 65 dots are too long.
    // A leading tab is refused, not trimmed away as spaces are. The dots rule does not insist on
    // letters or numbers, since 64 emoji pass.
    const std::vector<Case> cases {
        { "Warm", "", "Warm" },
        { "  Warm pad  ", "", "Warm pad" },
        { "\tWarm", control, "" },
        { "a\xe2\x80\x8f"
          "b",
          control,
          "" }, // right-to-left mark
        { "a\xef\xbb\xbf", control, "" }, // byte order mark
        { "a\xc2\x85", control, "" }, // next line, U+0085
        { "a\xc2\xa0"
          "b",
          "",
          "a\xc2\xa0"
          "b" }, // no-break space is a letter gap
        { "\xff", notText, "" },
        { "\xc0\xaf", notText, "" }, // overlong slash
        { "\xed\xa0\x80", notText, "" }, // surrogate
        { "\xf4\x90\x80\x80", notText, "" }, // above U+10FFFF
        { "ab\xe2\x82", notText, "" }, // cut sequence
        { "   ", noName, "" },
        { "", noName, "" },
        { emoji64, "", emoji64 },
        { emoji65, tooLong, "" },
        { "...", dots, "" },
        { ".a.", "", ".a." },
        { std::string (65, '.'), tooLong, "" }, // the length rule comes before the dots rule
        { std::string (65, 'a') + "\t", control, "" },
        { "\t\xff", notText, "" },
    };

    for (const auto& c : cases)
    {
        std::string trimmed = "left over";
        const auto result = validatePresetName (c.candidate, trimmed);
        // These refusals share code 1, so only the message tells the rules apart.
        EXPECT_EQ (result.code, c.message.empty() ? 0 : 1) << c.candidate;
        EXPECT_EQ (result.message, c.message) << c.candidate;
        EXPECT_EQ (trimmed, c.trimmed) << c.candidate;
    }
}

//==============================================================================
TEST (PresetWriter, RefusesWhatItCannotWrite)
{
    struct Case
    {
        const char* what;
        std::function<void (PresetData&)> change;
        int code;
        std::string message;
    };
    // Code 1 goes with the name, 8 with the product or a parameter, and 7 with the limits and the
    // extras. The two count rows repeat a single id or key, yet the message expected is the one
    // about too many settings. An untrimmed name is refused and not trimmed, so the caller has to
    // store the trimmed result of validatePresetName.
    const std::vector<Case> cases {
        { "empty product", [] (PresetData& d)
          { d.product = ""; },
          8,
          "Bad product code." },
        { "product with a dot", [] (PresetData& d)
          { d.product = "Vlm.1"; },
          8,
          "Bad product code." },
        { "product of 17 characters", [] (PresetData& d)
          { d.product = std::string (17, 'V'); },
          8,
          "Bad product code." },
        { "invalid name", [] (PresetData& d)
          { d.name = "..."; },
          1,
          "Please use letters or numbers in the name." },
        { "untrimmed name", [] (PresetData& d)
          { d.name = " Warm"; },
          1,
          "The name must be trimmed before saving." },
        { "4097 parameters", [] (PresetData& d)
          { d.parameters.assign (4097, { "x", 0.0f }); },
          7,
          "Too many settings to save." },
        { "17 extras", [] (PresetData& d)
          { d.extras.assign (17, { "x", "" }); },
          7,
          "Too many settings to save." },
        { "id with a space", [] (PresetData& d)
          { d.parameters[1].id = "a b"; },
          8,
          "A parameter could not be saved: a b" },
        { "empty id", [] (PresetData& d)
          { d.parameters[1].id = ""; },
          8,
          "A parameter could not be saved: " },
        { "id of 129 bytes", [] (PresetData& d)
          { d.parameters[1].id = std::string (129, 'i'); },
          8,
          "A parameter could not be saved: " + std::string (129, 'i') },
        { "NaN value", [] (PresetData& d)
          { d.parameters[0].value = std::numeric_limits<float>::quiet_NaN(); },
          8,
          "A parameter could not be saved: band1_thresh" },
        { "infinite value", [] (PresetData& d)
          { d.parameters[0].value = -std::numeric_limits<float>::infinity(); },
          8,
          "A parameter could not be saved: band1_thresh" },
        { "bad extra key", [] (PresetData& d)
          { d.extras[0].key = "k!"; },
          7,
          "An extra could not be saved: k!" },
        { "extra value too long", [] (PresetData& d)
          { d.extras[0].value = std::string (524289, 'v'); },
          7,
          "An extra could not be saved: notes" },
    };

    for (const auto& c : cases)
    {
        auto data = makePreset();
        c.change (data);
        // A refused write must not leave older text behind that a caller could take for the new
        // preset.
        std::string text = "left over";
        const auto result = writePresetText (data, text);
        EXPECT_EQ (result.code, c.code) << c.what;
        EXPECT_EQ (result.message, c.message) << c.what;
        EXPECT_TRUE (text.empty()) << c.what;
    }
}

TEST (PresetWriter, SizeLimitLeavesRoomForTheEndLine)
{
    // Pads with two extras to a body of exactly the given size.
    const auto presetWithBody = [] (std::size_t bodySize)
    {
        PresetData data = makePreset();
        // Two extras are needed because a single value may hold no more than 524288 bytes, about
        // half of the body size wanted here.
        data.extras = { { "a", "" }, { "b", "" } };
        std::string text;
        // Writes with empty values first to measure the fixed part, which is 106 bytes. A body of
        // 1048544 then needs 1048438 bytes of padding, 524219 in each value.
        writePresetText (data, text);
        const auto padding = bodySize - bodyOf (text).size();
        // Plain letters need no escape, so each byte of padding adds exactly one byte to the text.
        data.extras[0].value.assign (padding / 2, 'a');
        data.extras[1].value.assign (padding - padding / 2, 'b');
        return data;
    };

    std::string text;
    // The largest body the writer takes. With its end line the text has 1048565 bytes, which the
    // reader still accepts below.
    ASSERT_EQ (writePresetText (presetWithBody (1048544), text).code, 0);
    EXPECT_EQ (text.size(), 1048544u + 21u);

    PresetData read;
    EXPECT_EQ (parsePresetText (text, "Vlm1", read).code, 0);

    // One more byte in the body is refused, although the text with its end line would still be
    // under the size at which the reader refuses.
    const auto tooLarge = writePresetText (presetWithBody (1048545), text);
    EXPECT_EQ (tooLarge.code, 7);
    EXPECT_EQ (tooLarge.message, "The preset is too large to save.");
}
