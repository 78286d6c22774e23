// Writes the seed corpora of the fuzz targets with the product's own writers,
// plus the damaged inputs that once hung or crashed a reader:
//
//   fuzz_seeds FOLDER     (writes FOLDER/state, preset_text, settings, process,
//                          art, controller, update_reply, art_image, value_entry)

#include "FuzzSupport.h"

#include "art_store/Store.h"

#include <ProductArtResources.h>

#include "engine/StateFormat.h"
#include "engine/VelmoraAudioProcessor.h"
#include "midi_learn/MidiLearn.h"
#include "presets/PresetCapture.h"
#include "presets/PresetText.h"
#include "support/DamagedStateBlocks.h"
#include "support/MidiMappings.h"
#include "ui_kit/SharedSettingsFile.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
juce::File seedFolder;

void writeSeed (const char* target, const juce::String& name, const void* data, size_t size)
{
    const auto folder = seedFolder.getChildFile (target);
    velmora::fuzz::require (folder.createDirectory().wasOk(), "cannot make a corpus folder");
    velmora::fuzz::require (folder.getChildFile (name).replaceWithData (data, size), "cannot write a seed");
}

void writeSeed (const char* target, const juce::String& name, const juce::MemoryBlock& block)
{
    writeSeed (target, name, block.getData(), block.getSize());
}

void writeSeed (const char* target, const juce::String& name, const std::string& text)
{
    writeSeed (target, name, text.data(), text.size());
}

juce::MemoryBlock saved (VelmoraAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::MemoryBlock hostBlock (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto xml = juce::parseXML (xmlText);
    velmora::fuzz::require (xml != nullptr, "a legacy seed is not XML");
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

void writeStateSeeds()
{
    VelmoraAudioProcessor processor;
    writeSeed ("state", "default", saved (processor));

    processor.setParameterFromPlainValue ("mix", 0.5f);
    processor.setParameterFromPlainValue (velmora::bandParameterId (2, "thresh"), -30.0f);
    processor.captureToOtherSlot();
    processor.selectSlot (true);
    processor.setParameterFromPlainValue ("lookaheadMs", 5.0f);
    processor.setLinkAll (true);
    writeSeed ("state", "both-slots-link-all", saved (processor));

    processor.setCurrentProgram (juce::jmin (3, processor.getNumPrograms() - 1));
    writeSeed ("state", "factory-program", saved (processor));

    // The forms earlier versions saved.
    writeSeed ("state", "legacy-parameters", hostBlock ("<PARAMETERS><PARAM id=\"threshB2\" value=\"-33\"/><Controller version=\"1\"><Mapping parameter=\"mix\" cc=\"7\"/></Controller></PARAMETERS>"));
    writeSeed ("state", "legacy-plugin-state", hostBlock ("<ORVAN_PLUGIN_STATE linkAllEnabled=\"1\" activeState=\"B\"><currentState><PARAMS><PARAM id=\"ratioB6\" value=\"12\"/></PARAMS></currentState></ORVAN_PLUGIN_STATE>"));

    // Damaged states that once hung or overran the reader.
    const auto fromBase64 = [] (const char* text)
    {
        juce::MemoryOutputStream out;
        velmora::fuzz::require (juce::Base64::convertFromBase64 (out, text), "a seed is not base64");
        return out.getMemoryBlock();
    };
    writeSeed ("state", "damaged-processing-instruction", fromBase64 ("VkMyIREAAAA8UEFSQU1FVEVSUz48Pz8+eAA="));
    writeSeed ("state", "damaged-utf8-lead-byte", fromBase64 ("VkMyIR8BPiA8Tz7/"));
    writeSeed ("state", "damaged-repeated-attributes", velmora::test::rawBlock ("<ORVAN_VLM_STATE><PARAMETERS><PARAM id=\"band3_range\" value=\"nan\" value=\"nan\" value=\"nan\"/></PARAMETERS></ORVAN_VLM_STATE>"));
    writeSeed ("state", "damaged-utf8-in-value", velmora::test::rawBlock ("<ORVAN_VLM_STATE><PARAMETERS><PARAM id=\"mix\" value=\"0.3\xff\"/></PARAMETERS></ORVAN_VLM_STATE>"));
}

void writePresetSeeds()
{
    VelmoraAudioProcessor processor;
    const auto context = makePresetContext (processor);

    for (int program = 0; program < juce::jmin (4, processor.getNumPrograms()); ++program)
    {
        processor.setCurrentProgram (program);
        std::string text;
        const auto name = processor.getProgramName (program).toStdString();
        velmora::fuzz::require (tarvel::presets::writePresetText (tarvel::presets::capturePreset (context, name), text).wasOk(),
                                "a factory preset cannot be written");
        writeSeed ("preset_text", "program-" + juce::String (program), text);
    }

    tarvel::presets::PresetData withExtras;
    withExtras.product = "Vlm1";
    withExtras.name = "Extras \xe2\x82\xac";
    withExtras.parameters = { { "mix", 0.25f }, { "band1_thresh", 0.75f } };
    withExtras.extras = { { "controller.map", "line one\nline\ttwo\\ and \x01 bytes" }, { "empty", "" } };
    std::string text;
    velmora::fuzz::require (tarvel::presets::writePresetText (withExtras, text).wasOk(), "a preset with extras cannot be written");
    writeSeed ("preset_text", "extras", text);
}

void writeSettingsSeeds()
{
    const auto file = juce::File (juce::String ((velmora::fuzz::scratchFolder() / "TarvelUI.settings").string()));
    {
        orvan::ui::detail::SharedSettingsFile settings (file, juce::File());
        juce::NamedValueSet values;
        values.set ("showTooltips", "1");
        values.set ("editor.Velmora.size", "1100 x 720");
        values.set ("controller.Velmora.default", "<Controller version=\"1\"><Mapping parameter=\"mix\" cc=\"7\"/></Controller>");
        values.set ("looks.like.xml", "<a></a> and more text");
        values.set ("control.bytes", "tab\there\x01 & \"quotes\"");
        velmora::fuzz::require (settings.writeValues (values), "the settings cannot be written");
    }
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    writeSeed ("settings", "written", block);

    // In two pieces: written whole, "??>" reads as a trigraph to some compilers.
    writeSeed ("settings", "damaged-processing-instruction", std::string ("<PROPERTIES><?" "?>P"));
    writeSeed ("settings", "damaged-utf8-lead-byte", std::string ("<PROPERTIES>\xff"));
    writeSeed ("settings", "damaged-mixed-child", std::string ("<PROPERTIES><VALUE name=\"k\"><a>t<b><c/></b></a></VALUE></PROPERTIES>"));
    writeSeed ("settings", "older-child-element", std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"k\">\n    <a x=\"1\"/>\n  </VALUE>\n  <VALUE name=\"plain\" val=\"2\"/>\n</PROPERTIES>\n"));
}

void writeProcessSeeds()
{
    auto processInput = [] (std::uint8_t rate, std::uint8_t block, std::uint8_t bypass, std::vector<std::uint8_t> settings, std::vector<std::uint8_t> midi, const std::vector<float>& samples)
    {
        std::vector<std::uint8_t> bytes { rate, block, bypass, (std::uint8_t) (settings.size() / 2) };
        bytes.insert (bytes.end(), settings.begin(), settings.end());
        bytes.push_back ((std::uint8_t) midi.size());
        bytes.insert (bytes.end(), midi.begin(), midi.end());
        const auto* raw = reinterpret_cast<const std::uint8_t*> (samples.data());
        bytes.insert (bytes.end(), raw, raw + samples.size() * sizeof (float));
        return bytes;
    };

    std::vector<float> sine;
    for (int i = 0; i < 512; ++i)
        for (int ch = 0; ch < 2; ++ch)
            sine.push_back (0.5f * std::sin (0.07f * (float) i));

    std::vector<float> extreme = sine;
    const float specials[] = { FLT_MAX, -FLT_MAX, INFINITY, -INFINITY, NAN, FLT_MIN, 1.0e-40f, 0.0f };
    for (size_t i = 0; i < extreme.size(); i += 7)
        extreme[i] = specials[(i / 7) % 8];

    const std::vector<std::uint8_t> midi { 0xb0, 7, 100, 0x90, 60, 127, 0xf0, 0x7e, 0xf7 };
    const auto write = [] (const juce::String& name, const std::vector<std::uint8_t>& bytes)
    { writeSeed ("process", name, bytes.data(), bytes.size()); };

    write ("sine", processInput (1, 63, 0, {}, {}, sine));
    write ("sine-midi-settings", processInput (2, 31, 0, { 3, 200, 40, 10, 90, 255 }, midi, sine));
    write ("extreme-samples", processInput (0, 127, 0, { 5, 128 }, {}, extreme));
    write ("extreme-bypassed", processInput (3, 15, 1, {}, midi, extreme));
}
void writeArtSeeds()
{
    using namespace tarvel::family::art;
    auto& store = *Store::getInstance();
    const auto* family = store.findSet (Store::familySetName);
    velmora::fuzz::require (family != nullptr, "no family art");

    const auto write = [] (const juce::String& name, std::uint8_t mode, const char* bytes, int size)
    {
        std::vector<std::uint8_t> seed { mode };
        seed.insert (seed.end(), bytes, bytes + size);
        writeSeed ("art", name, seed.data(), seed.size());
    };

    for (const auto* file : { "contract.json", "lamp_body_x2.png", "lamp_light_x2.png", "knob48_body_x2.png" })
    {
        int size = 0;
        const auto* bytes = Store::findResource (*family, file, size);
        velmora::fuzz::require (bytes != nullptr, "a family resource is missing");
        write (juce::String ("family-") + file, juce::String (file).endsWith (".json") ? 0 : 1, bytes, size);
    }

    int size = 0;
    const auto* product = ProductArtResources::getNamedResource ("contract_json", size);
    velmora::fuzz::require (product != nullptr, "no product contract");
    write ("velmora-contract.json", 0, product, size);
}
void writeControllerSeeds()
{
    using tarvel::midi::Mapping;
    using tarvel::midi::MidiLearn;
    using velmora::test::mapping;

    std::vector<Mapping> many;
    VelmoraAudioProcessor processor;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && many.size() < 120)
            many.push_back (mapping (ranged->paramID.toRawUTF8(), (int) (many.size() % 96), (int) (many.size() % 17)));

    const std::pair<const char*, std::vector<Mapping>> lists[] = {
        { "none", {} },
        { "one", { mapping ("mix", 7) } },
        { "kinds", { mapping ("band1_thresh", 31, 0, 0.25f, 0.75f, true), mapping ("band1_mute", 5, 3, 0.0f, 1.0f, false, true), mapping ("band2_ratio", 9, 16, 1.0f, 0.0f) } },
        { "many", many },
    };

    // The same text serves both places: inside a saved state (mode 0) and as the per-user default (mode 1).
    const auto write = [] (const juce::String& name, const std::string& text)
    {
        for (const std::uint8_t mode : { 0, 1 })
        {
            std::string seed (1, (char) mode);
            seed += text;
            writeSeed ("controller", name + (mode == 0 ? "-in-state" : "-default"), seed);
        }
    };

    for (const auto& [name, mappings] : lists)
        write (name, MidiLearn::createDefaultText (mappings).toStdString());

    write ("damaged-wrapping-numbers", "<Controller version=\"1\"><Mapping parameter=\"mix\" cc=\"4294967303\" channel=\"4294967297\"/></Controller>");
    write ("damaged-not-finite", "<Controller version=\"1\"><Mapping parameter=\"mix\" cc=\"7\" min=\"nan\" max=\"1e309\"/></Controller>");
}

void writeUpdateReplySeeds()
{
    const auto reply = [] (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* object = new juce::DynamicObject();
        for (const auto& [name, value] : properties)
            object->setProperty (name, value);
        return juce::JSON::toString (juce::var (object), true).toStdString();
    };
    const auto downloads = [] (const char* linux, const char* windows)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("linux", linux);
        object->setProperty ("windows", windows);
        return juce::var (object);
    };

    writeSeed ("update_reply", "full", reply ({ { "latest", "2.1.0" }, { "page", "https://tarvel-audio.invalid/velmora" }, { "download", downloads ("https://tarvel-audio.invalid/velmora.tar.xz", "https://tarvel-audio.invalid/velmora.exe") } }));
    writeSeed ("update_reply", "page-only", reply ({ { "latest", "1.0.1-beta2" }, { "page", "https://tarvel-audio.invalid/velmora" } }));
    writeSeed ("update_reply", "older-keys", reply ({ { "winVersion", "3.0" }, { "version", "2.9" } }));
    writeSeed ("update_reply", "damaged-deep", std::string (16383, '['));
    writeSeed ("update_reply", "damaged-zero-byte", std::string ("[-") + '\0' + "1111111111111111111111]");
    writeSeed ("update_reply", "damaged-overlong-number", std::string ("{\"latest\": \"2.0\", \"n\": 12345678901234567890123}"));
}

void writeArtImageSeeds()
{
    using namespace tarvel::family::art;
    const auto* family = Store::getInstance()->findSet (Store::familySetName);
    velmora::fuzz::require (family != nullptr, "no family art");

    int size = 0;
    const auto* png = Store::findResource (*family, "lamp_light_x2.png", size);
    velmora::fuzz::require (png != nullptr, "a family master is missing");
    writeSeed ("art_image", "family-lamp_light_x2.png", png, (size_t) size);

    // The masters' own pictures as the other kind a set may name.
    const auto picture = Store::decodeImage (png, size);
    velmora::fuzz::require (picture.isValid(), "a family master does not decode");
    for (const auto& [name, quality] : { std::pair ("lamp_light_x2-q90.jpg", 0.9f), std::pair ("lamp_light_x2-q20.jpg", 0.2f) })
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (quality);
        juce::MemoryOutputStream out;
        velmora::fuzz::require (jpeg.writeImageToStream (picture, out), "a JPEG cannot be written");
        writeSeed ("art_image", name, out.getData(), out.getDataSize());
    }

    // Kinds no set may name.
    const unsigned char gif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3b };
    writeSeed ("art_image", "one-pixel.gif", gif, sizeof (gif));
    writeSeed ("art_image", "bmp-header", std::string ("BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00", 18) + std::string (40, '\x01'));
    writeSeed ("art_image", "text", std::string ("not an image"));
}

void writeValueEntrySeeds()
{
    // The first byte chooses the parser: 0-7 the kit's rule with "", "dB", "Hz", "ms", "s", "%", ":1", "kHz";
    // 8 time, 9 frequency, 10-14 the five crossovers.
    const std::pair<std::uint8_t, const char*> typed[] = {
        { 0, "0.5" },
        { 1, "-3.5 dB" },
        { 2, "440 Hz" },
        { 3, "12 ms" },
        { 5, "50 %" },
        { 6, "4:1" },
        { 0, "1e3" },
        { 0, ".5" },
        { 8, "120 ms" },
        { 8, "0.2 s" },
        { 9, "1.5 kHz" },
        { 9, "off" },
        { 9, "800" },
        { 10, "120" },
        { 12, "2.5k" },
        { 14, "12 kHz" },
        { 0, "0x3e8" },
        { 2, "inf Hz" },
        { 0, "nan" },
        { 1, "1e39" },
    };

    int index = 0;
    for (const auto& [mode, text] : typed)
    {
        std::string seed (1, (char) mode);
        seed += text;
        writeSeed ("value_entry", "typed-" + juce::String (index++), seed);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }

    velmora::fuzz::startJuce();
    seedFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    writeStateSeeds();
    writePresetSeeds();
    writeSettingsSeeds();
    writeProcessSeeds();
    writeArtSeeds();
    writeControllerSeeds();
    writeUpdateReplySeeds();
    writeArtImageSeeds();
    writeValueEntrySeeds();
    return 0;
}
