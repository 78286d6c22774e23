// The readers of outside input: time must grow linearly with the size.
//
//   untrustedXmlSiblings/N   the strict reader on one element with N children
//   juceXmlSiblings/N        JUCE's own parser on the same text, for scale
//   stateWithMappings/N      a saved state whose "Controller" tree holds N
//                            mappings, through setStateInformation (refused
//                            at the state's limits past 20,000 elements)
//   stateLoadTypical         a state as the product saves it (every parameter
//                            moved, both slots filled, 24 mappings) loaded
//                            into a processor, as a host restores a session
//   stateSaveTypical         the same processor saving it, as a host asks for
//                            it at every save and autosave

#include "engine/VelmoraAudioProcessor.h"
#include "midi_learn/MidiLearn.h"
#include "ui_kit/UntrustedXml.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace
{
std::string siblings (int count)
{
    std::string text = "<Controller version=\"1\">";
    for (int i = 0; i < count; ++i)
        text += "<Mapping parameter=\"mix\" cc=\"" + std::to_string (i % 96) + "\"/>";
    return text + "</Controller>";
}

void untrustedXmlSiblings (benchmark::State& state)
{
    const auto text = siblings ((int) state.range (0));
    for (auto _ : state)
    {
        auto xml = orvan::ui::parseUntrustedXml (text.data(), text.size(), false);
        benchmark::DoNotOptimize (xml.get());
    }
    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) text.size());
}

void juceXmlSiblings (benchmark::State& state)
{
    const auto text = juce::String::fromUTF8 (siblings ((int) state.range (0)).c_str());
    for (auto _ : state)
    {
        auto xml = juce::parseXML (text);
        benchmark::DoNotOptimize (xml.get());
    }
}

void stateWithMappings (benchmark::State& state)
{
    const auto controller = siblings ((int) state.range (0));
    const auto text = "<ORVAN_VLM_STATE dspVersion=\"2\"><PARAMETERS><PARAM id=\"mix\" value=\"0.5\"/>" + controller + "</PARAMETERS></ORVAN_VLM_STATE>";
    juce::MemoryOutputStream block;
    block.write ("VC2!", 4);
    block.writeInt ((int) text.size() + 1);
    block.write (text.data(), text.size());
    block.writeByte (0);

    VelmoraAudioProcessor processor;
    for (auto _ : state)
        processor.setStateInformation (block.getData(), (int) block.getDataSize());
}

/** Every parameter away from its default, both slots holding their own
    values, and a mapping on each of the first 24 parameters. */
void makeTypicalState (VelmoraAudioProcessor& processor)
{
    const auto parameters = processor.getParameters();
    const auto moveAll = [&parameters] (float towards)
    {
        for (int i = 0; i < parameters.size(); ++i)
            parameters[i]->setValueNotifyingHost (std::fmod (parameters[i]->getDefaultValue() + towards + 0.37f * (float) i, 1.0f));
    };

    moveAll (0.1f);
    processor.captureToOtherSlot();
    processor.selectSlot (true);
    moveAll (0.2f);

    for (int i = 0; i < 24; ++i)
    {
        tarvel::midi::Mapping m;
        m.parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[i])->paramID;
        m.cc = i + 1;
        processor.getMidiLearn().setMapping (m);
    }
}

void stateLoadTypical (benchmark::State& state)
{
    juce::MemoryBlock block;
    {
        VelmoraAudioProcessor source;
        makeTypicalState (source);
        source.getStateInformation (block);
    }

    VelmoraAudioProcessor processor;
    for (auto _ : state)
        processor.setStateInformation (block.getData(), (int) block.getSize());
    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) block.getSize());
}

void stateSaveTypical (benchmark::State& state)
{
    VelmoraAudioProcessor processor;
    makeTypicalState (processor);

    juce::MemoryBlock block;
    for (auto _ : state)
    {
        processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
    state.SetBytesProcessed ((std::int64_t) state.iterations() * (std::int64_t) block.getSize());
}
} // namespace

BENCHMARK (untrustedXmlSiblings)->Arg (10000)->Arg (40000)->Arg (200000)->Unit (benchmark::kMillisecond);
BENCHMARK (juceXmlSiblings)->Arg (10000)->Arg (40000)->Arg (200000)->Unit (benchmark::kMillisecond);
BENCHMARK (stateWithMappings)->Arg (10000)->Arg (40000)->Arg (200000)->Unit (benchmark::kMillisecond);
BENCHMARK (stateLoadTypical)->Unit (benchmark::kMicrosecond);
BENCHMARK (stateSaveTypical)->Unit (benchmark::kMicrosecond);
