// The readers of outside input: time must grow linearly with the size.
//
//   untrustedXmlSiblings/N   the strict reader on one element with N children
//   juceXmlSiblings/N        JUCE's own parser on the same text, for scale
//   stateWithMappings/N      a saved state whose "Controller" tree holds N
//                            mappings, through setStateInformation (refused
//                            at the state's limits past 20,000 elements)

#include "engine/VelmoraAudioProcessor.h"
#include "ui_kit/UntrustedXml.h"

#include <benchmark/benchmark.h>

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
} // namespace

BENCHMARK (untrustedXmlSiblings)->Arg (10000)->Arg (40000)->Arg (200000)->Unit (benchmark::kMillisecond);
BENCHMARK (juceXmlSiblings)->Arg (10000)->Arg (40000)->Arg (200000)->Unit (benchmark::kMillisecond);
BENCHMARK (stateWithMappings)->Arg (10000)->Arg (40000)->Arg (200000)->Unit (benchmark::kMillisecond);
