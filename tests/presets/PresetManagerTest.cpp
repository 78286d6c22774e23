/*
 * Drives a real PresetManager through saving, loading, renaming, deleting and revealing presets,
 * using a processor and a temporary folder that belong to the fixture. Dialog tests start an
 * action, wait for its alert on the message loop, check the wording, press a button and then
 * compare files and parameter values. The shown preset name lives in two places, the manager and
 * the processor, and the tests pin down which actions change one, both or neither. Failing actions
 * are listed in a table that feeds one parameterised test. An alert has to be awaited before it is
 * typed into or pressed, and the manager has to go before the objects it works on.
 */
#include "presets/PresetManager.h"
#include "engine/VelmoraAudioProcessor.h"
#include "presets/PresetCapture.h"
#include "support/DialogDriver.h"
#include "support/MinimalProcessor.h"
#include "support/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>

namespace
{
using namespace velmora::test;
using tarvel::presets::PresetContext;
using tarvel::presets::PresetEntry;
using tarvel::presets::PresetManager;
using tarvel::presets::PresetResult;

// The members are public because the lambdas in the failure table are not part of a derived
// fixture, yet they reach in to prepare files and swap the manager.
class PresetManagerTest : public ::testing::Test
{
public:
    PresetManagerTest()
    {
        // A new JUCE component has empty bounds, so the owner gets a size before any manager
        // receives it.
        owner.setSize (800, 600);
        manager = makeManager();
    }

    ~PresetManagerTest() override
    {
        // The manager goes while the processor, owner and folder still exist. The short run of the
        // message loop then delivers messages that closing dialogs may have posted, before those
        // members are destroyed too.
        manager.reset();
        runMessageLoopFor (20);
    }

    // Builds a manager on the shared processor and temporary folder but does not install it.
    // Assigning the result to the manager member destroys the previous one, after the new one has
    // been constructed.
    std::unique_ptr<PresetManager> makeManager (const std::function<void (PresetContext&)>& adjust = {})
    {
        auto context = makePresetContext (processor);
        context.folderOverrides = { folder.path().string() };

        // Runs after the defaults are set, so a test can override the folder list or any other
        // field. Calling an empty std::function would throw, hence the check.
        if (adjust)
            adjust (context);

        // The context is moved away here, so every adjustment has to be made before this line.
        auto result = std::make_unique<PresetManager> (std::move (context), &owner);
        // Records the requested folder instead of opening it. Since the lambda captures the
        // fixture and not a value, it reads openerWorks at the time of the call, and a test may
        // change the flag after the manager is built.
        result->revealFolder = [this] (const juce::File& shown)
        {
            revealed.push_back (shown);
            return openerWorks;
        };
        return result;
    }

    // Builds the path expected for a name, such as "Warm" to "Warm.trpreset" in the temporary
    // folder. It does not check that the file exists.
    std::filesystem::path fileFor (const std::string& stem) const { return folder.path() / (stem + ".trpreset"); }

    // Finds a preset by its exact listed name, letter case included, so callers pass the spelling
    // that was stored.
    PresetEntry entryFor (const std::string& name) const
    {
        for (const auto& entry : manager->getStore().listPresets())
            if (entry.name == name)
                return entry;

        // An unlisted name still yields an entry with the path it would have had. The missing-file
        // case depends on this to load "Vanished".
        return { name, fileFor (name).string() };
    }

    /** Expects the open alert to carry title and message, then closes it by its OK button. */
    void expectError (const juce::String& title, const std::string& message, const juce::String& snapshotName = {})
    {
        auto* alert = waitForAlert();
        // A fatal assertion returns from this helper only, which protects the dereferences below;
        // the calling test carries on after it.
        ASSERT_NE (alert, nullptr) << "no alert for " << message;
        if (snapshotName.isNotEmpty())
            saveSnapshot (*alert, snapshotName);
        EXPECT_EQ (alert->getName(), title);
        // The message may hold a path or other non-ASCII text, so it is converted explicitly as
        // UTF-8.
        EXPECT_EQ (alert->getDescription(), juce::String::fromUTF8 (message.c_str()));
        EXPECT_EQ (buttonTexts (*alert), juce::StringArray ("OK"));
        EXPECT_TRUE (pressAlertButton (*alert, "OK"));
    }

    /** Runs the Save dialog with typed text. */
    void saveThroughDialog (const juce::String& typed)
    {
        // Returns as soon as Save is pressed. When the name is already taken, a replace question
        // follows, and the caller has to wait for it and answer it.
        manager->askSave();
        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        ASSERT_TRUE (typeIntoAlert (*alert, typed));
        ASSERT_TRUE (pressAlertButton (*alert, "Save"));
    }

    VelmoraAudioProcessor processor;
    TemporaryFolder folder;
    juce::Component owner;
    std::vector<juce::File> revealed;
    // The answer the recording opener gives; false plays the part of a system that fails to open
    // the folder.
    bool openerWorks = true;
    // Declared last so that it is destroyed first: it holds references to the processor and owner,
    // and its opener lambda uses the members above.
    std::unique_ptr<PresetManager> manager;
};

//==============================================================================
TEST_F (PresetManagerTest, SaveDialogWritesTheTrimmedNameAndListsIt)
{
    setPlain (processor, "band2_ratio", 7.0f);
    // The name shown at the moment the dialog opens is what its text field should offer.
    manager->shownUserPresetName = "Earlier";

    manager->askSave();
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Save preset");
    EXPECT_EQ (alert->getDescription(), "Name this preset:");
    EXPECT_EQ (buttonTexts (*alert), juce::StringArray ("Save", "Cancel"));
    ASSERT_NE (alert->getTextEditor ("name"), nullptr);
    EXPECT_EQ (alert->getTextEditor ("name")->getText(), "Earlier");

    // The editor keeps the outer spaces as typed; they are dropped only on saving, so "  Warm Pad
    // " ends up as "Warm Pad" in the file, its name and the listing.
    ASSERT_TRUE (typeIntoAlert (*alert, "  Warm Pad  "));
    EXPECT_EQ (alert->getTextEditor ("name")->getText(), "  Warm Pad  ");
    saveSnapshot (*alert, "save-dialog.png");
    ASSERT_TRUE (pressAlertButton (*alert, "Save"));

    ASSERT_TRUE (std::filesystem::is_regular_file (fileFor ("Warm Pad")));
    const auto stored = readPresetFile (fileFor ("Warm Pad"));
    EXPECT_EQ (stored.name, "Warm Pad");
    // Pins the number of captured parameters, so adding or removing a saved parameter means
    // changing this count.
    EXPECT_EQ (stored.parameters.size(), 92u);
    // Both sides are normalised values, not the plain ratio of 7 set above, and they must match
    // exactly.
    EXPECT_EQ (storedValue (stored, "band2_ratio"), parameterOf (processor, "band2_ratio").getValue());

    const auto listing = manager->getStore().listPresets();
    ASSERT_EQ (listing.size(), 1u);
    EXPECT_EQ (listing[0].name, "Warm Pad");
    EXPECT_EQ (manager->shownUserPresetName, "Warm Pad");
    // Saving updates the manager's shown name only; the processor's copy stays empty here, whereas
    // loading a preset fills both.
    EXPECT_TRUE (processor.shownPreset.get().userPresetName.isEmpty());
}

TEST_F (PresetManagerTest, NameDialogTakesAtMost64Characters)
{
    manager->askSave();
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    // Of the 70 characters entered, the field keeps 64, so the limit already applies in the editor
    // and not just on saving.
    ASSERT_TRUE (typeIntoAlert (*alert, juce::String::repeatedString ("x", 70)));
    EXPECT_EQ (alert->getTextEditor ("name")->getText().length(), 64);
    EXPECT_TRUE (pressAlertButton (*alert, "Cancel"));
    EXPECT_TRUE (manager->getStore().listPresets().empty());
}

TEST_F (PresetManagerTest, SavingAnExistingNameAsksToReplaceAndSavesTheSettingsOfThatMoment)
{
    setPlain (processor, "band1_thresh", -10.0f);
    ASSERT_TRUE (manager->savePreset ("Warm", false).wasOk());
    // Kept to prove that cancelling leaves the file byte for byte as it was.
    const auto original = readBytes (fileFor ("Warm"));

    // The settings must differ from the saved ones, or a file wrongly written despite Cancel would
    // look the same as the original.
    setPlain (processor, "band1_thresh", -20.0f);
    manager->askSave();
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    // The direct save above made "Warm" the shown name, so the dialog offers it without typing.
    EXPECT_EQ (alert->getTextEditor ("name")->getText(), "Warm");
    ASSERT_TRUE (pressAlertButton (*alert, "Save"));

    auto* question = waitForAlert();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getName(), "Replace preset?");
    EXPECT_EQ (question->getDescription(), "A preset called \"Warm\" already exists. Replace it with the current settings?");
    EXPECT_EQ (buttonTexts (*question), juce::StringArray ("Replace", "Cancel"));
    saveSnapshot (*question, "replace-question.png");
    ASSERT_TRUE (pressAlertButton (*question, "Cancel"));
    EXPECT_EQ (readBytes (fileFor ("Warm")), original);

    // A name that differs only in letter case counts as the same preset, and the question quotes
    // the stored spelling, not the typed one.
    saveThroughDialog ("warm");
    question = waitForAlert();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getDescription(), "A preset called \"Warm\" already exists. Replace it with the current settings?");

    // Changed while the question is open: the threshold was -20 when Save was pressed and is -30
    // when Replace is. The file must hold -30, so the settings are captured on confirmation.
    setPlain (processor, "band1_thresh", -30.0f);
    ASSERT_TRUE (pressAlertButton (*question, "Replace"));

    // One preset, in the file it always had, with the settings of the moment
    // the user confirmed.
    const auto listing = manager->getStore().listPresets();
    ASSERT_EQ (listing.size(), 1u);
    EXPECT_EQ (listing[0].path, fileFor ("Warm").string());
    EXPECT_EQ (storedValue (readPresetFile (fileFor ("Warm")), "band1_thresh"), parameterOf (processor, "band1_thresh").getValue());
    // The shown name follows the spelling just typed, although the file is still Warm.trpreset.
    EXPECT_EQ (manager->shownUserPresetName, "warm");
}

TEST_F (PresetManagerTest, NamesDifferingOnlyInLetterCaseAskToReplaceAndKeepOneFile)
{
    // Each repeat is one character of three UTF-8 bytes. With "Warm" in front, the name has 35
    // characters but 4 + 31 * 3 = 97 bytes, so it fits the 64-character field while being much
    // longer in bytes.
    std::string euros;
    for (int i = 0; i < 31; ++i)
        euros += "\xe2\x82\xac";

    const std::vector<std::pair<std::string, std::string>> cases {
        { "Warm", "warm" },
        { "Warm" + euros, "wARM" + euros },
    };

    for (const auto& [first, second] : cases)
    {
        SCOPED_TRACE (first);
        // Empties the folder between cases, since the counts of one below would otherwise include
        // the preset left by the previous case.
        for (const auto& entry : manager->getStore().listPresets())
            std::filesystem::remove (entry.path);

        ASSERT_TRUE (manager->savePreset (first, false).wasOk());
        saveThroughDialog (juce::String::fromUTF8 (second.c_str()));

        auto* question = waitForAlert();
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (question->getName(), "Replace preset?");
        EXPECT_EQ (question->getDescription(), juce::String::fromUTF8 (("A preset called \"" + first + "\" already exists. Replace it with the current settings?").c_str()));
        ASSERT_TRUE (pressAlertButton (*question, "Replace"));

        const auto listing = manager->getStore().listPresets();
        ASSERT_EQ (listing.size(), 1u);
        // Replacing takes over the new spelling as the listed name.
        EXPECT_EQ (listing[0].name, second);
        // Counts files on disk and not listed presets, so a second file that the listing leaves
        // out or merges would still be noticed.
        EXPECT_EQ (countFiles (folder.path()), 1u);
    }
}

//==============================================================================
TEST_F (PresetManagerTest, LoadingAppliesEveryParameterAsOneBatch)
{
    // Each band gets its own value, so bands that were moved together would show up. The loops
    // index this array by band, which requires numBands to be at most six.
    const float thresholds[] = { -12.0f, -18.0f, -24.0f, -30.0f, -36.0f, -42.0f };
    for (int band = 0; band < velmora::numBands; ++band)
        setPlain (processor, velmora::bandParameterId (band, "thresh"), thresholds[band]);
    setPlain (processor, "xover3", 2500.0f);
    ASSERT_TRUE (manager->savePreset ("Staggered", false).wasOk());

    // Leave out one parameter from the file: loading puts it back to its default.
    auto stored = readPresetFile (fileFor ("Staggered"));
    // The edited copy is written back to the file and also serves below as the list of values to
    // expect, now without the removed parameter.
    stored.parameters.erase (std::remove_if (stored.parameters.begin(), stored.parameters.end(), [] (const auto& p)
                                             { return p.id == "mix"; }),
                             stored.parameters.end());
    std::string text;
    ASSERT_TRUE (tarvel::presets::writePresetText (stored, text).wasOk());
    ASSERT_TRUE (writeBytes (fileFor ("Staggered"), text));

    // Moves every parameter well away from its default: one of 0.25 goes to 0.8, one of 0.9 goes
    // to 0.2. A parameter that loading fails to touch therefore cannot pass as restored.
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.2f : 0.8f);

    // With link-all on, a threshold change outside a batch would move every band.
    processor.setLinkAll (true);
    // Cleared just before loading, so finding it set afterwards shows that the load requested the
    // reset.
    processor.engine.resetRequest.store (false);

    juce::String loadedName;
    manager->onUserPresetLoaded = [&loadedName] (const juce::String& name)
    { loadedName = name; };

    const auto result = manager->loadUserPreset (entryFor ("Staggered"));
    ASSERT_TRUE (result.wasOk()) << result.message;

    for (int band = 0; band < velmora::numBands; ++band)
    {
        const auto id = velmora::bandParameterId (band, "thresh");
        EXPECT_FLOAT_EQ (getPlain (processor, id), thresholds[band]) << id;
        // The threshold reference is held apart from the parameter and has to land on the same
        // value, or the two would disagree after a load.
        EXPECT_FLOAT_EQ (processor.getThresholdReference (band), thresholds[band]) << id;
    }

    // Compares exactly, without a tolerance: a loaded parameter must read back as the very float
    // in the file.
    for (const auto& saved : stored.parameters)
        EXPECT_EQ (parameterOf (processor, saved.id).getValue(), saved.value) << saved.id;

    EXPECT_EQ (parameterOf (processor, "mix").getValue(), parameterOf (processor, "mix").getDefaultValue());
    EXPECT_TRUE (processor.engine.resetRequest.load());
    EXPECT_EQ (manager->shownUserPresetName, "Staggered");
    EXPECT_EQ (processor.shownPreset.get().userPresetName, "Staggered");
    EXPECT_EQ (loadedName, "Staggered");
    // A successful load is silent; alerts are for failures.
    EXPECT_EQ (countAlertWindows(), 0);
}

/** A processor with one parameter whose snapping moves every value down by a
    few floats, so a stored value never reads back as itself. */
class SnappingProcessor : public MinimalProcessor
{
public:
    explicit SnappingProcessor (int ulpsDown)
    {
        // Both conversions return their input, so the plain and normalised values are the same and
        // any difference comes from the snap function alone.
        juce::NormalisableRange<float> range (
            0.0f,
            1.0f,
            [] (float, float, float proportion)
            { return proportion; },
            [] (float, float, float value)
            { return value; },
            [ulpsDown] (float, float, float value)
            {
                // Steps to the next lower float each time, and stays at zero once there. Snapping
                // is deliberately not idempotent: a value snapped twice with ulpsDown 2 ends four
                // floats lower.
                for (int i = 0; i < ulpsDown; ++i)
                    value = std::nextafter (value, 0.0f);
                return value;
            });

        addParameter (parameter = new juce::AudioParameterFloat (juce::ParameterID ("p", 1), "P", range, 0.25f));
    }

    // Not owned here: addParameter hands the parameter to the AudioProcessor base, so the pointer
    // is valid for as long as this object.
    juce::AudioParameterFloat* parameter = nullptr;
};

TEST_F (PresetManagerTest, LoadingSetsTheNearestFloatThatReadsBackAsTheStoredValue)
{
    // Each read-back snaps twice, so it comes from the float 2 * ulpsDown
    // steps above: within the 4 steps searched for ulpsDown 2, so the stored
    // value reads back exactly; not for ulpsDown 3, when the stored value
    // itself is set and reads back 6 steps lower.
    const float stored = 0.6f;
    // Computes the expected result in the same single-float steps as the snap, because a fixed
    // decimal offset would not match the spacing of floats near 0.6.
    auto below = [] (float value, int steps)
    {
        for (int i = 0; i < steps; ++i)
            value = std::nextafter (value, 0.0f);
        return value;
    };
    const struct
    {
        int ulpsDown;
        float expected;
    } cases[] = { { 2, stored }, { 3, below (stored, 6) } };

    for (const auto& c : cases)
    {
        SnappingProcessor snapping (c.ulpsDown);
        PresetContext context;
        context.processor = &snapping;
        // Has to equal the code written into the file below; a preset with another product's code
        // is refused.
        context.productCode = "Vlm1";
        context.productName = "Velmora";
        context.folderOverrides = { folder.path().string() };
        PresetManager snappingManager (std::move (context), &owner);

        ASSERT_TRUE (writePresetFile (fileFor ("Snap"), "Snap", "Vlm1", { { "p", stored } }));
        ASSERT_TRUE (snappingManager.loadUserPreset ({ "Snap", fileFor ("Snap").string() }).wasOk());
        // AudioParameterFloat keeps getValue private, so the normalised value is read through the
        // base class.
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (snapping.parameter)->getValue(), c.expected) << c.ulpsDown;
    }
}

TEST_F (PresetManagerTest, SkippedParametersKeepTheirValue)
{
    // The predicate is asked by parameter id, and returning true leaves that parameter out of the
    // load.
    manager = makeManager ([] (PresetContext& context)
                           { context.skipParameterOnLoad = [] (const std::string& id)
                             { return id == "outputTrim"; }; });
    setPlain (processor, "outputTrim", 6.0f);
    // No parameters are passed for this file. Loading it would put outputTrim back to its default
    // like the others, were it not skipped.
    ASSERT_TRUE (writePresetFile (fileFor ("Bare"), "Bare"));

    ASSERT_TRUE (manager->loadUserPreset (entryFor ("Bare")).wasOk());
    EXPECT_FLOAT_EQ (getPlain (processor, "outputTrim"), 6.0f);
    EXPECT_EQ (parameterOf (processor, "band3_ratio").getValue(), parameterOf (processor, "band3_ratio").getDefaultValue());
}

//==============================================================================
TEST_F (PresetManagerTest, RenameDialogRenamesTheFileAndTheShownName)
{
    ASSERT_TRUE (manager->savePreset ("Old", false).wasOk());
    // Saving set only the manager's copy, so the processor's is set by hand to check that renaming
    // updates both.
    processor.shownPreset.setUserPresetName ("Old");
    int changes = 0;
    // Installed after the save, so the count covers the rename alone, which must notify exactly
    // once.
    manager->onPresetsChanged = [&changes]
    { ++changes; };

    manager->askRename (entryFor ("Old"));
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Rename preset");
    EXPECT_EQ (alert->getDescription(), "New name:");
    EXPECT_EQ (alert->getTextEditor ("name")->getText(), "Old");
    EXPECT_EQ (buttonTexts (*alert), juce::StringArray ("Rename", "Cancel"));
    ASSERT_TRUE (typeIntoAlert (*alert, " New "));
    saveSnapshot (*alert, "rename-dialog.png");
    ASSERT_TRUE (pressAlertButton (*alert, "Rename"));

    EXPECT_FALSE (std::filesystem::exists (fileFor ("Old")));
    // The name is stored inside the file as well, so renaming has to rewrite the content and not
    // just move the file. The typed spaces are trimmed here too.
    EXPECT_EQ (readPresetFile (fileFor ("New")).name, "New");
    EXPECT_EQ (manager->shownUserPresetName, "New");
    EXPECT_EQ (processor.shownPreset.get().userPresetName, "New");
    EXPECT_EQ (changes, 1);
}

TEST_F (PresetManagerTest, RenamingAnotherPresetLeavesTheShownNames)
{
    ASSERT_TRUE (manager->savePreset ("Other", false).wasOk());
    // The most recent save decides the manager's shown name, so "Shown" has to be saved second.
    ASSERT_TRUE (manager->savePreset ("Shown", false).wasOk());
    processor.shownPreset.setUserPresetName ("Shown");

    ASSERT_TRUE (manager->renamePreset (entryFor ("Other"), "Moved").wasOk());
    EXPECT_EQ (manager->shownUserPresetName, "Shown");
    EXPECT_EQ (processor.shownPreset.get().userPresetName, "Shown");
}

TEST_F (PresetManagerTest, DeleteDialogDeletesTheFileAndClearsTheShownNames)
{
    ASSERT_TRUE (manager->savePreset ("Keep", false).wasOk());
    // Saved last so that "Gone" is the shown preset while "Keep" is the one deleted first.
    ASSERT_TRUE (manager->savePreset ("Gone", false).wasOk());
    processor.shownPreset.setUserPresetName ("Gone");

    manager->confirmDelete (entryFor ("Keep"));
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Delete preset?");
    EXPECT_EQ (alert->getDescription(), "Delete \"Keep\"? This cannot be undone.");
    EXPECT_EQ (buttonTexts (*alert), juce::StringArray ("Delete", "Cancel"));
    ASSERT_TRUE (pressAlertButton (*alert, "Cancel"));
    EXPECT_TRUE (std::filesystem::exists (fileFor ("Keep")));

    manager->confirmDelete (entryFor ("Keep"));
    alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    saveSnapshot (*alert, "delete-question.png");
    ASSERT_TRUE (pressAlertButton (*alert, "Delete"));
    EXPECT_FALSE (std::filesystem::exists (fileFor ("Keep")));
    // Deleting a preset that is not shown leaves both names alone; deleting the shown one, further
    // down, clears both.
    EXPECT_EQ (manager->shownUserPresetName, "Gone");
    EXPECT_EQ (processor.shownPreset.get().userPresetName, "Gone");

    manager->confirmDelete (entryFor ("Gone"));
    alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    ASSERT_TRUE (pressAlertButton (*alert, "Delete"));
    EXPECT_FALSE (std::filesystem::exists (fileFor ("Gone")));
    EXPECT_TRUE (manager->shownUserPresetName.isEmpty());
    EXPECT_TRUE (processor.shownPreset.get().userPresetName.isEmpty());
}

//==============================================================================
struct FailureCase
{
    // Becomes part of the test's name and of its snapshot file. GoogleTest requires it to be
    // unique in the suite and limited to letters, digits and underscores.
    const char* what;
    // May be null when the fixture's initial state is enough.
    std::function<void (PresetManagerTest&)> prepare;
    // Receives the manager as it is after prepare, which may have replaced it.
    std::function<void (PresetManager&, PresetManagerTest&)> act;
    const char* title;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// FailureCase. Without it, a failing case would be printed as raw bytes.
void PrintTo (const FailureCase& failure, std::ostream* out)
{
    *out << failure.what;
}

// Adds only the parameter interface, because PresetManagerTest already derives from testing::Test;
// TestWithParam would bring in that base a second time.
class PresetManagerFailureTest : public PresetManagerTest,
                                 public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P (PresetManagerFailureTest, ShowsATitledAlertWithTheMessageAndChangesNothing)
{
    const auto& failure = GetParam();
    // Comes before the names are set and the files counted, since preparing may save presets or
    // install a new manager, both of which affect what is compared.
    if (failure.prepare)
        failure.prepare (*this);

    manager->shownUserPresetName = "Before";
    processor.shownPreset.setUserPresetName ("Before");
    const auto filesBefore = manager->getStore().listPresets().size();

    failure.act (*manager, *this);
    expectError (failure.title, failure.message, "error-" + juce::String (failure.what) + ".png");

    EXPECT_EQ (manager->shownUserPresetName, "Before");
    EXPECT_EQ (processor.shownPreset.get().userPresetName, "Before");
    EXPECT_EQ (manager->getStore().listPresets().size(), filesBefore);
    // The one expected alert was closed by expectError, so an alert still open here would mean the
    // failure was reported twice.
    EXPECT_EQ (findOpenAlert(), nullptr);
}

// Enters at the step that takes the typed text, without opening the name dialog, so the error is
// the first alert to appear.
void saveTyped (PresetManager& manager, const juce::String& typed)
{
    manager.saveFromDialog (typed);
}

INSTANTIATE_TEST_SUITE_P (
    Failures,
    PresetManagerFailureTest,
    ::testing::Values (
        FailureCase { "EmptyName", nullptr, [] (PresetManager& m, PresetManagerTest&)
                      { saveTyped (m, "   "); },
                      "Could not save preset",
                      "A preset needs a name." },
        FailureCase { "ControlCharacter", nullptr, [] (PresetManager& m, PresetManagerTest&)
                      { saveTyped (m, "Tab\there"); },
                      "Could not save preset",
                      "Preset names cannot contain control characters." },
        FailureCase { "NoFolder", [] (PresetManagerTest& t)
                      { t.manager = t.makeManager ([] (PresetContext& c)
                                                   {
                                                                                                                                           // With the override folders gone and a slash in the
                                                                                                                                           // product name, the manager is expected to find no
                                                                                                                                           // usable presets folder.
                                                                                                                                           c.folderOverrides.clear();
                                                                                                                                           c.productName = "no/folder"; }); },
                      [] (PresetManager& m, PresetManagerTest&)
                      { saveTyped (m, "Anything"); },
                      "Could not save preset",
                      "Could not find a place to keep presets." },
        FailureCase { "UnwritableFolder", [] (PresetManagerTest& t)
                      {
                          // A regular file stands where a parent directory is needed, so
                          // blocker/Presets cannot be created, whatever permissions the test runs
                          // with.
                          writeBytes (t.folder.path() / "blocker", "x");
                          t.manager = t.makeManager ([&t] (PresetContext& c)
                                                           { c.folderOverrides = { (t.folder.path() / "blocker" / "Presets").string() }; }); },
                      [] (PresetManager& m, PresetManagerTest&)
                      { saveTyped (m, "Anything"); },
                      "Could not save preset",
                      "Could not write the preset. Check the presets folder and free space." },
        FailureCase { "MissingFile", nullptr, [] (PresetManager& m, PresetManagerTest& t)
                      { m.loadUserPreset (t.entryFor ("Vanished")); },
                      "Could not load preset",
                      "The preset file is missing." },
        FailureCase { "OtherProduct", [] (PresetManagerTest& t)
                      { writePresetFile (t.fileFor ("Foreign"), "Foreign", "Othr"); },
                      [] (PresetManager& m, PresetManagerTest& t)
                      { m.loadUserPreset ({ "Foreign", t.fileFor ("Foreign").string() }); },
                      "Could not load preset",
                      "This preset belongs to a different plugin." },
        FailureCase { "LoadOutsideTheFolder", nullptr, [] (PresetManager& m, PresetManagerTest& t)
                      { m.loadUserPreset ({ "Elsewhere", (t.folder.path() / ".." / "Elsewhere.trpreset").string() }); },
                      "Could not load preset",
                      "That is not one of this plugin's presets." },
        FailureCase { "RenameOntoAnother", [] (PresetManagerTest& t)
                      {
                          // Both presets exist before the rename. Asking for "second" collides
                          // with "Second" despite the letter case, and the message quotes the
                          // stored spelling.
                          t.manager->savePreset ("First", false);
                          t.manager->savePreset ("Second", false); },
                      [] (PresetManager& m, PresetManagerTest& t)
                      { m.renamePreset (t.entryFor ("First"), "second"); },
                      "Could not rename preset",
                      "A preset called \"Second\" already exists." },
        FailureCase { "RenameToNothing", [] (PresetManagerTest& t)
                      { t.manager->savePreset ("First", false); },
                      [] (PresetManager& m, PresetManagerTest& t)
                      { m.renamePreset (t.entryFor ("First"), "  "); },
                      "Could not rename preset",
                      "A preset needs a name." },
        FailureCase { "DeleteOutsideTheFolder", nullptr, [] (PresetManager& m, PresetManagerTest&)
                      { m.deletePreset ({ "Passwords", "/etc/passwd.trpreset" }); },
                      "Could not delete preset",
                      "That is not one of this plugin's presets." }),
    [] (const ::testing::TestParamInfo<FailureCase>& info)
    { return std::string (info.param.what); });

TEST_F (PresetManagerTest, LoadingOffTheMessageThreadIsRefusedAndReportedOnIt)
{
    ASSERT_TRUE (writePresetFile (fileFor ("Far"), "Far"));
    // The file lists no parameters, so a load that went through would reset this ratio to its
    // default; the 9 surviving shows that nothing was applied.
    setPlain (processor, "band4_ratio", 9.0f);

    PresetResult result;
    // The message thread waits in join, so the refused load must return without needing that
    // thread, or neither would finish. Joining also makes result readable here without a lock.
    std::thread worker ([&]
                        { result = manager->loadUserPreset (entryFor ("Far")); });
    worker.join();

    EXPECT_EQ (result.code, PresetResult::wrongThread);
    EXPECT_FLOAT_EQ (getPlain (processor, "band4_ratio"), 9.0f);
    // The message loop runs again only from here, so the alert for the refused load appears now
    // and not during the call.
    expectError ("Could not load preset", "Presets must be loaded from the plugin window.");
}

//==============================================================================
TEST_F (PresetManagerTest, DestroyingTheManagerDismissesItsDialogsWithoutRunningThem)
{
    ASSERT_TRUE (manager->savePreset ("Doomed", false).wasOk());

    manager->confirmDelete (entryFor ("Doomed"));
    ASSERT_NE (waitForAlert(), nullptr);
    manager->askSave();
    // Waiting for an alert is not enough, because the delete question is already open; the count
    // of two shows that the save dialog has joined it.
    ASSERT_TRUE (runMessageLoopUntil ([this]
                                      { return manager->getOpenDialogs().size() == 2; },
                                      2000));
    // Gives the save dialog a usable name, so that running its Save action by mistake would leave
    // a file behind.
    ASSERT_TRUE (typeIntoAlert (*findOpenAlert(), "Never saved"));

    // The dialogs have to be gone as soon as the destructor returns, before any message is
    // processed.
    manager.reset();
    EXPECT_EQ (countAlertWindows(), 0);

    // Gives late dialog callbacks a chance to run. The two file checks then show that neither the
    // deletion nor the save took place.
    runMessageLoopFor (100);
    EXPECT_EQ (countAlertWindows(), 0);
    EXPECT_TRUE (std::filesystem::exists (fileFor ("Doomed")));
    EXPECT_FALSE (std::filesystem::exists (fileFor ("Never saved")));
}

TEST_F (PresetManagerTest, ShowPresetFolderCreatesTheMissingFolderAndShowsIt)
{
    // Two levels are missing, so the parent has to be created as well. The other listed folder
    // does not exist either, and the first in the list is the one chosen.
    const auto missing = folder.path() / "not yet" / "Velmora";
    manager = makeManager ([this, &missing] (PresetContext& context)
                           { context.folderOverrides = { missing.string(), (folder.path() / "other").string() }; });

    manager->showPresetFolder();
    EXPECT_TRUE (std::filesystem::is_directory (missing));
    ASSERT_EQ (revealed.size(), 1u);
    EXPECT_EQ (revealed[0].getFullPathName(), juce::String (missing.string()));
}

TEST_F (PresetManagerTest, ShowPresetFolderPrefersAFolderThatExists)
{
    // Listed first but absent, so it must be passed over for the existing second folder and must
    // not be created along the way.
    const auto missing = folder.path() / "missing";
    manager = makeManager ([this, &missing] (PresetContext& context)
                           { context.folderOverrides = { missing.string(), folder.path().string() }; });

    manager->showPresetFolder();
    EXPECT_FALSE (std::filesystem::exists (missing));
    ASSERT_EQ (revealed.size(), 1u);
    EXPECT_EQ (revealed[0].getFullPathName(), juce::String (folder.path().string()));
}

TEST_F (PresetManagerTest, ShowPresetFolderGivesThePathWhenNothingCanOpenIt)
{
    const auto where = folder.path() / "Velmora";
    // A file in the place of a parent directory makes creating a folder below it impossible.
    const auto blocked = folder.path() / "a file";
    ASSERT_TRUE (writeBytes (blocked, "not a folder"));

    // The first two cases have a usable folder and fail at opening it. The third has a working
    // opener, so its message can only come from creating the folder.
    const struct
    {
        const char* label;
        std::filesystem::path folder;
        bool hasOpener, opens;
        std::string message;
    } cases[] = {
        { "opener fails", where, true, false, "The preset folder could not be opened. It is here: " + where.string() },
        { "no opener", where, false, false, "The preset folder could not be opened. It is here: " + where.string() },
        { "folder impossible", blocked / "Velmora", true, true, "The preset folder could not be created here: " + (blocked / "Velmora").string() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        manager = makeManager ([&c] (PresetContext& context)
                               { context.folderOverrides = { c.folder.string() }; });
        openerWorks = c.opens;
        // Assigning nullptr empties the std::function, which the manager has to notice before
        // calling it.
        if (! c.hasOpener)
            manager->revealFolder = nullptr;

        manager->showPresetFolder();
        expectError ("Could not show preset folder", c.message, juce::String ("show-folder-") + (c.hasOpener ? "failed" : "none") + ".png");
        EXPECT_EQ (findOpenAlert(), nullptr);
    }
}

TEST_F (PresetManagerTest, ConstructionTakesUpTheProcessorsShownUserPreset)
{
    // Set before the manager is built, because the name is taken over during construction.
    processor.shownPreset.set (2, "Remembered");
    manager = makeManager();
    EXPECT_EQ (manager->shownUserPresetName, "Remembered");

    manager->clearShownUserPreset();
    EXPECT_TRUE (manager->shownUserPresetName.isEmpty());
    EXPECT_TRUE (processor.shownPreset.get().userPresetName.isEmpty());
    // Clearing empties the user preset name in both places but keeps the index that was stored
    // with it.
    EXPECT_EQ (processor.shownPreset.get().index, 2);
}
} // namespace
