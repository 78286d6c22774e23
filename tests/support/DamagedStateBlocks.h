#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora::test
{
/** A state block made from raw text, as a damaged session file may hold it:
    no parser sees the text on the way in. */
inline juce::MemoryBlock rawBlock (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return block;
}

/** A copy of a state block with its length field replaced. */
inline juce::MemoryBlock withLengthField (juce::MemoryBlock block, juce::int32 length)
{
    const auto bits = juce::ByteOrder::swapIfBigEndian ((juce::uint32) length);
    block.copyFrom (&bits, 4, 4);
    return block;
}

/** State blocks damaged at the byte level, each named, made from a valid block:
    none of them holds a state tree. */
inline std::vector<std::pair<std::string, juce::MemoryBlock>> damagedStateBlocks (const juce::MemoryBlock& valid)
{
    auto wrongMagic = valid;
    wrongMagic[1] = 'X';

    juce::MemoryBlock notXml;
    {
        juce::MemoryOutputStream out (notXml, false);
        out.write ("VC2!", 4);
        out.writeInt (19);
        out.write ("this is not xml <<<", 19);
        out.writeByte (0);
    }

    return {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "header only", withLengthField (juce::MemoryBlock (valid.getData(), 9), 0) },
        { "wrong magic", wrongMagic },
        { "zero length", withLengthField (valid, 0) },
        { "negative length", withLengthField (valid, -3) },
        { "not xml", notXml },
    };
}
} // namespace velmora::test
