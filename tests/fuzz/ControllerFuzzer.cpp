// A "Controller" tree from outside: the first byte chooses where it comes
// from, the rest is its XML text. 0: inside a saved state the product wrote
// (the text in place of the state's own tree); 1: as the per-user default.
// Whatever is read must be valid mappings, at most 512 and one a parameter,
// and a state saved then must load back to the same mappings.
//
// One processor serves every input, holding the known state (the product's
// own, with one mapping and its slots set) when each input begins.

#include "FuzzSupport.h"

#include "engine/VelmoraAudioProcessor.h"
#include "midi_learn/MidiLearn.h"
#include "support/StateRoundTrip.h"

#include <set>
#include <string>
#include <vector>

namespace
{
using tarvel::midi::Mapping;
using tarvel::midi::MidiLearn;
using velmora::fuzz::require;

struct Rig
{
    VelmoraAudioProcessor processor;
    juce::MemoryBlock known;
    std::vector<Mapping> knownMappings;
    std::string before, after; // the saved state's text around its "Controller" tree

    Rig()
    {
        Mapping m;
        m.parameter = "mix";
        m.cc = 7;
        require (processor.getMidiLearn().setMapping (m), "the rig's mapping is refused");

        // Slots set, so that loading the known state before each input
        // also takes back slots an earlier input's text brought in.
        velmora::test::emptyBothSlots (processor);
        processor.getStateInformation (known);
        knownMappings = processor.getMidiLearn().getMappings();

        const std::string text (static_cast<const char*> (known.getData()) + 8, known.getSize() - 9);
        const auto start = text.find ("<Controller"), end = text.find ("</Controller>");
        require (start != std::string::npos && end != std::string::npos, "a saved state holds no Controller tree");
        before = text.substr (0, start);
        after = text.substr (end + 13);

        // The state every input starts from: the known one, loaded.
        processor.setStateInformation (known.getData(), (int) known.getSize());
        tick();
        require (velmora::test::savedState (processor) == known, "the known state does not load back to itself");
        require (processor.getMidiLearn().getMappings() == knownMappings, "the known mappings do not load back to themselves");
    }

    void tick() { processor.getMidiLearn().getPump()->timerCallback(); }
};

Rig& rig()
{
    static auto* made = new Rig(); // never deleted: JUCE's statics may be gone at exit
    return *made;
}

juce::MemoryBlock stateBlock (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

void requireSound (const std::vector<Mapping>& mappings)
{
    require (mappings.size() <= 512, "more than 512 mappings were read");
    std::set<juce::String> parameters;
    for (const auto& m : mappings)
    {
        require (m.isValid(), "an invalid mapping was read");
        require (parameters.insert (m.parameter).second, "a parameter was mapped twice");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velmora::fuzz::startJuce();
    rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;

    const std::string text (reinterpret_cast<const char*> (data) + 1, size - 1);

    if (data[0] % 2 == 1)
    {
        requireSound (MidiLearn::readDefaultText (text));
        return 0;
    }

    auto& r = rig();
    const auto block = stateBlock (r.before + text + r.after);
    r.processor.setStateInformation (block.getData(), (int) block.getSize());
    r.tick();
    const auto read = r.processor.getMidiLearn().getMappings();
    requireSound (read);

    juce::MemoryBlock saved;
    r.processor.getStateInformation (saved);

    // An input that was refused, or changed nothing, leaves the known state
    // and its mappings: that state loads back to itself, and the processor
    // needs no putting back.
    if (saved == r.known && read == r.knownMappings)
        return 0;

    r.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    r.tick();
    require (r.processor.getMidiLearn().getMappings() == read, "saved mappings do not load back to themselves");

    // The known state again before the input ends, so that the next one
    // starts from it and libFuzzer sees this input free all it took (it runs
    // an input once more, hunting a leak, when it does not).
    r.processor.setStateInformation (r.known.getData(), (int) r.known.getSize());
    r.tick();
    return 0;
}
