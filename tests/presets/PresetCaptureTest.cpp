/*
 * Checks which parameters a preset keeps, how their values are captured, and where presets are
 * stored. SmallProcessor holds one parameter for each rule of selection, and its fixture builds
 * the context that the capture functions read. The last test uses the full VelmoraAudioProcessor
 * and follows a preset from capture through text and file and back, comparing values bit for bit.
 */
#include "presets/PresetCapture.h"
#include "engine/VelmoraAudioProcessor.h"
#include "presets/AtomicFileWriter.h"
#include "presets/PathText.h"
#include "presets/PresetFolders.h"
#include "presets/PresetText.h"
#include "support/MinimalProcessor.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tarvel::presets;
using velmora::test::TemporaryFolder;

namespace
{
/** A parameter without an ID, as some hosts' wrappers add. */
class NamelessParameter : public juce::AudioProcessorParameter
{
public:
    float getValue() const override { return value; }
    void setValue (float newValue) override { value = newValue; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int) const override { return "nameless"; }
    juce::String getLabel() const override { return {}; }
    float getValueForText (const juce::String&) const override { return 0.0f; }

private:
    float value = 0.0f;
};

/** A processor small enough to show every rule of which parameters presets keep. */
class SmallProcessor : public velmora::test::MinimalProcessor
{
public:
    // The state tree registers its parameters first and the nameless one comes last. The processor
    // owns it from then on, so nothing here deletes it.
    SmallProcessor()
        : state (*this, nullptr, "STATE", createLayout())
    {
        addParameter (new NamelessParameter());
    }

    // The two lengths sit on either side of the limit: an ID of 128 characters is kept and one of
    // 129 is left out.
    static inline const std::string longId = std::string (128, 'L');
    static inline const std::string tooLongId = std::string (129, 'T');

    // Of these eight, "gain", "mode", the 128-character ID and "skew" are kept. The others drop
    // out as the bypass parameter, by the context's exclusion list, for the space in the ID, and
    // for its length.
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain", juce::NormalisableRange<float> (0.0f, 10.0f, 0.5f), 2.0f));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "Mode", juce::StringArray { "a", "b", "c" }, 1));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "excluded", 1 }, "Excluded", 0.0f, 1.0f, 0.5f));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "has space", 1 }, "Space", 0.0f, 1.0f, 0.5f));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { juce::String (longId), 1 }, "Long", 0.0f, 1.0f, 0.5f));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { juce::String (tooLongId), 1 }, "Too long", 0.0f, 1.0f, 0.5f));
        // The skew of 0.3 makes the mapping from normalised to plain values non-linear, which
        // gives the round trip test a harder case than a straight range.
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "skew", 1 }, "Skew", juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f), 1000.0f));
        return layout;
    }

    // This is what marks "bypass" as the bypass parameter. It stays out of presets even when the
    // exclusion list is empty.
    juce::AudioProcessorParameter* getBypassParameter() const override { return state.getParameter ("bypass"); }

    juce::AudioProcessorValueTreeState state;
};

std::vector<std::string> idsOf (const std::vector<juce::AudioProcessorParameterWithID*>& parameters)
{
    std::vector<std::string> ids;
    for (const auto* parameter : parameters)
        ids.push_back (parameter->paramID.toStdString());
    return ids;
}

// Compares stored patterns, because == on floats would accept -0.0 for 0.0.
std::uint32_t bitsOf (float value)
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

class SmallProcessorCapture : public ::testing::Test
{
protected:
    SmallProcessorCapture()
    {
        // The context keeps a bare pointer, so the processor has to outlive it. Declaring the
        // processor first ensures that.
        context.processor = &processor;
        context.productCode = "Sml1";
        context.productName = "Small";
        context.excludedParameterIds = { "excluded" };
    }

    SmallProcessor processor;
    PresetContext context;
};
} // namespace

//==============================================================================
TEST_F (SmallProcessorCapture, CollectsParametersWithUsableIdsInOrder)
{
    EXPECT_EQ (idsOf (collectPresetParameters (context)), (std::vector<std::string> { "gain", "mode", SmallProcessor::longId, "skew" }));

    context.excludedParameterIds.clear();
    // Clearing the list brings back "excluded" alone, and at its place in the layout, not at the
    // end.
    EXPECT_EQ (idsOf (collectPresetParameters (context)), (std::vector<std::string> { "gain", "mode", "excluded", SmallProcessor::longId, "skew" }));

    context.processor = nullptr;
    EXPECT_TRUE (collectPresetParameters (context).empty());
}

TEST_F (SmallProcessorCapture, CapturesCurrentNormalisedValues)
{
    // The value is normalised: 0.35 of the 0 to 10 range is 3.5, which lies on the 0.5 grid. The
    // check below still compares with what the parameter reports, as rounding may shift the last
    // bit.
    processor.state.getParameter ("gain")->setValueNotifyingHost (0.35f);
    processor.state.getParameter ("mode")->setValueNotifyingHost (1.0f);

    const auto data = capturePreset (context, " Untrimmed ");
    EXPECT_EQ (data.product, "Sml1");
    EXPECT_EQ (data.name, " Untrimmed ") << "checking the name is the writer's business";
    ASSERT_EQ (data.parameters.size(), 4u);
    EXPECT_EQ (data.parameters[0].id, "gain");
    EXPECT_EQ (data.parameters[0].value, processor.state.getParameter ("gain")->getValue());
    EXPECT_EQ (data.parameters[1].value, 1.0f);
    EXPECT_TRUE (data.extras.empty());

    // The hook receives the preset being built and may add extras to it. Without a hook the list
    // stays empty, as checked above.
    context.captureExtras = [] (PresetData& preset)
    { preset.extras.push_back ({ "notes", "added" }); };
    const auto withExtras = capturePreset (context, "x");
    ASSERT_EQ (withExtras.extras.size(), 1u);
    EXPECT_EQ (withExtras.extras[0].value, "added");
}

TEST_F (SmallProcessorCapture, RoundTripMatchesWhatTheParameterReportsBack)
{
    for (const auto* id : { "gain", "mode", "skew" })
    {
        auto* parameter = processor.state.getParameter (id);
        // The values -0.5 and 1.5 lie outside the normalised range and must be clamped before
        // conversion. The rest include the ends and points that fall between grid steps.
        for (auto value : { -0.5f, 0.0f, 0.01f, 0.33f, 0.5f, 0.77f, 0.999f, 1.0f, 1.5f })
        {
            const auto clamped = juce::jlimit (0.0f, 1.0f, value);
            EXPECT_EQ (roundTripNormalised (*parameter, value), parameter->convertTo0to1 (parameter->convertFrom0to1 (clamped))) << id << " " << value;
        }
    }

    // 0.33 becomes 3.3, the nearest step is 3.5, and that converts back to 0.35.
    EXPECT_FLOAT_EQ (roundTripNormalised (*processor.state.getParameter ("gain"), 0.33f), 0.35f) << "3.3 snaps to the 0.5 grid";
}

TEST_F (SmallProcessorCapture, StoreUsesOverridesOrTheUserFolder)
{
    const auto store = getPresetStore (context);
    EXPECT_EQ (store.productCode, "Sml1");
    ASSERT_EQ (store.folders.size(), 1u);
    // Without overrides the store falls back on the user folder derived from the product name, not
    // from the product code.
    EXPECT_EQ (store.folders[0], getUserPresetFolders ("Small")[0]);
    EXPECT_NE (store.folders[0].find ("/Tarvel Audio/Presets/Small"), std::string::npos);

    context.folderOverrides = { "/one", "/two" };
    // Overrides take the place of the user folder and are not added to it.
    EXPECT_EQ (getPresetStore (context).folders, (std::vector<std::string> { "/one", "/two" }));
}

//==============================================================================
TEST (VelmoraPresetCapture, SavesAllParametersInLayoutOrderAndReadsThemBack)
{
    VelmoraAudioProcessor processor;
    auto context = makePresetContext (processor);

    // Builds the expected order by hand: the global parameters, then the crossovers, then all
    // fields of one band before the next band starts.
    std::vector<std::string> expected;
    for (const auto* id : velmora::globalParameterIds)
        expected.push_back (id);
    for (int i = 0; i < velmora::numCrossovers; ++i)
        expected.push_back (velmora::xoverParameterId (i).toStdString());
    for (int band = 0; band < velmora::numBands; ++band)
        for (const auto* field : velmora::bandFieldNames)
            expected.push_back (velmora::bandParameterId (band, field).toStdString());

    const auto collected = collectPresetParameters (context);
    ASSERT_EQ (collected.size(), static_cast<std::size_t> (velmora::numParameters));
    EXPECT_EQ (idsOf (collected), expected);

    // Moved away from their previous settings so that the round trip carries some values a fresh
    // processor would not show.
    processor.setParameterFromPlainValue ("mix", 37.0f);
    processor.setParameterFromPlainValue (velmora::bandParameterId (2, "thresh"), -17.5f);
    processor.setParameterFromPlainValue (velmora::bandParameterId (5, "solo"), 1.0f);

    TemporaryFolder folder;
    // Points the store at the temporary folder, so the test neither reads nor writes the user's
    // own presets.
    context.folderOverrides = { folder.path().string() };
    const auto store = getPresetStore (context);

    const auto captured = capturePreset (context, "Session");
    std::string text;
    ASSERT_EQ (writePresetText (captured, text).code, 0);
    std::filesystem::path path;
    // The store turns the preset name into a path, and the listing below must find the file at
    // that same place.
    ASSERT_TRUE (store.savePathInFolder (store.folders[0], captured.name, path));
    ASSERT_TRUE (replaceFileAtomically (pathToUtf8 (path), text));

    const auto listed = store.listPresets();
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0].name, "Session");

    PresetData loaded;
    const auto result = loadPresetFile (store, listed[0].path, loaded);
    ASSERT_EQ (result.code, 0) << result.message;
    EXPECT_EQ (loaded.product, "Vlm1");
    ASSERT_EQ (loaded.parameters.size(), collected.size());
    for (std::size_t i = 0; i < collected.size(); ++i)
    {
        EXPECT_EQ (loaded.parameters[i].id, expected[i]);
        // Loading fills a separate PresetData and leaves the processor alone, so its current
        // values still serve as the reference. Equal bits mean that the text form loses nothing of
        // a float.
        EXPECT_EQ (bitsOf (loaded.parameters[i].value), bitsOf (collected[i]->getValue())) << expected[i];
    }
}
