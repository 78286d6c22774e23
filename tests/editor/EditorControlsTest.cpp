/*
 * Checks the editor's controls on a window that is never shown: how knobs are bound to parameters,
 * how values become text and text becomes values, where controls sit, and what the buttons and the
 * preset field draw. The fixture gives each test a fresh processor and editor, and its helpers
 * reach one band's knob, its slider's text conversion, or its readout's typed entry. Most tests
 * run a table of rows through one of these helpers, so a new case is usually a new row. Refused
 * entries also pass their message on through a shared static string. The last test builds its own
 * window, because it changes the size.
 */
#include "editor/VelmoraAudioProcessorEditor.h"
#include "engine/VelmoraAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/ParameterRecorder.h"
#include "support/PresetTestSupport.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

namespace
{
using namespace velmora::test;
using vlmui::PrecisionKnob;
using K = BandControlGroup;

class EditorControlsTest : public ::testing::Test
{
public:
    EditorControlsTest()
        : editor (processor) {}

    // Both indexes count from 0 and are not checked here: b runs from 0 to 5, and knob is one of
    // K's constants. The group keeps the knob, so the reference is good only while the editor
    // lives.
    PrecisionKnob& band (int b, int knob) { return *editor.getBandGroup (b).knobs[(size_t) knob]; }

    // This and read() ask the slider to convert only; neither sets a value, so table rows cannot
    // affect one another.
    static juce::String shown (PrecisionKnob& knob, double value) { return knob.getSlider().getTextFromValue (value); }
    static double read (PrecisionKnob& knob, const juce::String& text) { return knob.getSlider().getValueFromText (text); }

    /** What the readout's exact entry makes of a typed text. */
    static std::optional<float> typed (PrecisionKnob& knob, const juce::String& text)
    {
        auto* readout = knob.getReadout();
        // The entry is opened before its field is filled, so that the text replaces whatever the
        // entry opened with.
        readout->beginEditing();
        readout->getTypingField().setText (text);
        const auto accepted = readout->commitEditing();
        // The description is read between commit and cancel, while it still holds what the refused
        // commit reported.
        const auto message = readout->getDescription();
        // Closes an entry that a refused text may have left open, so the next row starts from a
        // closed readout.
        readout->cancelEditing();
        if (! accepted)
        {
            lastRefusal = message;
            return std::nullopt;
        }
        // The result is in the parameter's own unit, not the typed one: "50" on the IN DRIVE knob
        // comes back as 0.5.
        return readout->getShownValue();
    }

    // Static because typed() is, so it outlives a single test. Only a refusal writes it; an
    // accepted text leaves the earlier message in place.
    static inline juce::String lastRefusal;

    // Must stay declared before the editor: members are built in this order and destroyed in
    // reverse, so the editor has a live processor from start to end.
    VelmoraAudioProcessor processor;
    VelmoraAudioProcessorEditor editor;
};

//==============================================================================
TEST_F (EditorControlsTest, EveryKnobIsBoundWithItsFeelDefaultAndStyle)
{
    const auto knobs = editor.getAllKnobs();
    // Six bands of 8 knobs make 48, and the 5 global knobs below bring the count to 53.
    ASSERT_EQ (knobs.size(), 53u);

    // Row k is compared with knob k of a band, so the rows must keep the order of K's indexes and
    // there must be one for each of them.
    const struct
    {
        const char* field;
        const char* name;
        int mode;
        // Rows with a snap of 0 also have a detent tolerance of 0. Defaults are in the parameter's
        // unit, which makes RANGE start at the 60 that its text shows as MAX.
        double step, fine, snap, detentTolerance, defaultValue;
    } bandTable[] = {
        { "thresh", "THRESHOLD", 1, 1, 0.1, 1, 0.35, -18 },
        { "ratio", "RATIO", 2, 1.12, 1.025, 0, 0, 4 },
        { "knee", "KNEE", 1, 0.5, 0.1, 1, 0.35, 0 },
        { "attack", "ATTACK", 2, 1.1, 1.02, 0, 0, 10 },
        { "release", "RELEASE", 2, 1.1, 1.02, 0, 0, 120 },
        { "makeup", "MAKEUP", 1, 1, 0.1, 1, 0.35, 0 },
        { "range", "RANGE", 1, 1, 0.1, 1, 0.35, 60 },
        { "detHpfHz", "DET HPF", 0, 0.05, 0.01, 0, 0, 0 },
    };

    for (int b = 0; b < 6; ++b)
        for (int k = 0; k < K::numKnobs; ++k)
        {
            auto& knob = band (b, k);
            const auto& row = bandTable[k];
            SCOPED_TRACE (juce::String (b) + " " + row.name);
            EXPECT_EQ (knob.getParameterId(), velmora::bandParameterId (b, row.field));
            EXPECT_EQ (knob.getLabel().getText(), row.name);
            EXPECT_FALSE (knob.isUtility());
            // A property that was never set reads as a void var, which converts to false, so a
            // missing mark fails here as well.
            EXPECT_TRUE ((bool) knob.getSlider().getProperties()["velmoraPrecision"]);
            const auto& feel = knob.getSlider().feel;
            EXPECT_EQ (feel.stepMode, row.mode);
            EXPECT_DOUBLE_EQ (feel.step, row.step);
            EXPECT_DOUBLE_EQ (feel.fineStep, row.fine);
            EXPECT_DOUBLE_EQ (feel.snapInterval, row.snap);
            EXPECT_DOUBLE_EQ (feel.detentTolerance, row.detentTolerance);
            EXPECT_DOUBLE_EQ (feel.defaultValue, row.defaultValue);
            EXPECT_TRUE (feel.resetEnabled);
            EXPECT_NEAR (knob.getSlider().getDoubleClickReturnValue(), row.defaultValue, 1.0e-5);
            EXPECT_EQ (knob.getSlider().getProperties()["tarvel.controller.parameter"].toString(), knob.getParameterId());
        }

    // The knobs outside the bands share no common pattern of ids, so each is named with its full
    // id. Fine step, detent tolerance and label are not compared for these.
    const struct
    {
        PrecisionKnob* knob;
        const char* id;
        bool utility;
        int mode;
        double step, snap, defaultValue;
    } globalTable[] = {
        { editor.getInDriveKnob(), "harmIn", false, 1, 0.05, 0, 0 },
        { editor.getOutExciterKnob(), "harmOut", false, 1, 0.05, 0, 0 },
        { editor.getLookaheadKnob(), "lookaheadMs", true, 0, 0.05, 0, 0 },
        { editor.getMixKnob(), "mix", true, 1, 0.05, 0, 1.0 },
        { editor.getOutputKnob(), "outputTrim", true, 1, 0.5, 1.0, 0 },
    };

    for (const auto& row : globalTable)
    {
        SCOPED_TRACE (row.id);
        EXPECT_EQ (row.knob->getParameterId(), row.id);
        EXPECT_EQ (row.knob->isUtility(), row.utility);
        EXPECT_EQ (row.knob->getSlider().feel.stepMode, row.mode);
        EXPECT_DOUBLE_EQ (row.knob->getSlider().feel.step, row.step);
        EXPECT_DOUBLE_EQ (row.knob->getSlider().feel.snapInterval, row.snap);
        EXPECT_DOUBLE_EQ (row.knob->getSlider().feel.defaultValue, row.defaultValue);
    }
}

TEST_F (EditorControlsTest, ValueTextsAndTheirParsing)
{
    // The rows sit around the points where a text changes. RANGE is MAX at 59.99995 but not at
    // 59.9; DET HPF is OFF at 0.99 and cuts 1.7 down to 1 Hz, while RELEASE rounds, 120.4 to 120
    // and 120.6 to 121. MIX and IN DRIVE hold fractions, so 1.234 shows as 123 %.
    const struct
    {
        PrecisionKnob* knob;
        double value;
        const char* text;
    } shownTable[] = {
        { &band (0, K::range), 60.0, "MAX" },
        { &band (0, K::range), 59.99995, "MAX" },
        { &band (0, K::range), 59.9, "59.9 dB" },
        { &band (0, K::detHpf), 0.0, "OFF" },
        { &band (0, K::detHpf), 0.99, "OFF" },
        { &band (0, K::detHpf), 1.7, "1 Hz" },
        { &band (0, K::detHpf), 400.0, "400 Hz" },
        { &band (0, K::release), 120.4, "120 ms" },
        { &band (0, K::release), 120.6, "121 ms" },
        { &band (0, K::ratio), 4.0, "4.00:1" },
        { &band (0, K::threshold), -18.0, "-18.0 dB" },
        { editor.getMixKnob(), 1.234, "123 %" },
        { editor.getInDriveKnob(), 0.0, "0.0 %" },
        { editor.getInDriveKnob(), 0.45, "45.0 %" },
        { editor.getLookaheadKnob(), 0.04, "OFF" },
        { editor.getLookaheadKnob(), 2.5, "2.5 ms" },
    };

    // The value is added to the message because several rows share a knob.
    for (const auto& row : shownTable)
        EXPECT_EQ (shown (*row.knob, row.value), row.text) << row.value;

    // Words are matched without regard to case or surrounding blanks, a ratio is the number before
    // its colon, and a bare 50 for IN DRIVE means percent.
    const struct
    {
        PrecisionKnob* knob;
        const char* text;
        double value;
    } readTable[] = {
        { &band (0, K::range), "max", 60.0 },
        { &band (0, K::range), " Max ", 60.0 },
        { &band (0, K::detHpf), "OFF", 0.0 },
        { &band (0, K::ratio), "4:1", 4.0 },
        { editor.getInDriveKnob(), "50", 0.5 },
        { editor.getLookaheadKnob(), " off ", 0.0 },
    };

    for (const auto& row : readTable)
        EXPECT_DOUBLE_EQ (read (*row.knob, row.text), row.value) << row.text;
}

TEST_F (EditorControlsTest, ExactEntriesParseTheirUnitsAndNameTheirRangeWhenRefusing)
{
    // Unlike the slider's conversion, this path can refuse. "1.2k" is a well-formed 1200 Hz, but
    // DET HPF ends at 400, so the row expects no value; "0.5 s" becomes 500 because RELEASE counts
    // in milliseconds.
    const struct
    {
        PrecisionKnob* knob;
        const char* text;
        std::optional<float> value;
    } table[] = {
        { &band (0, K::range), "MAX", 60.0f },
        { &band (0, K::range), " max ", 60.0f },
        { &band (0, K::range), "59.9 dB", 59.9f },
        { &band (0, K::detHpf), "off", 0.0f },
        { &band (0, K::detHpf), "80 Hz", 80.0f },
        { &band (0, K::detHpf), "80", 80.0f },
        { &band (0, K::detHpf), "1.2k", std::nullopt },
        { &band (0, K::release), "0.5 s", 500.0f },
        { &band (0, K::release), "250ms", 250.0f },
        { &band (0, K::ratio), "4:1", 4.0f },
        { &band (0, K::ratio), "4", 4.0f },
        { &band (0, K::threshold), "-12 dB", -12.0f },
        { editor.getInDriveKnob(), "50", 0.5f },
        { editor.getInDriveKnob(), "abc", std::nullopt },
        { editor.getLookaheadKnob(), "OFF", 0.0f },
        { editor.getLookaheadKnob(), "2.5 ms", 2.5f },
    };

    for (const auto& row : table)
    {
        const auto value = typed (*row.knob, row.text);
        // Stops the test when only one side has a value; without that, the comparison below could
        // dereference an empty optional.
        ASSERT_EQ (value.has_value(), row.value.has_value()) << row.text;
        if (value.has_value())
            EXPECT_NEAR (*value, *row.value, 1.0e-4f) << row.text;
    }

    // Called directly, the parsers know no knob's range: 1200 Hz is accepted here although the DET
    // HPF entry above refuses it.
    EXPECT_EQ (parseFrequencyText ("1.2 kHz"), std::optional<float> (1200.0f));
    EXPECT_EQ (parseFrequencyText ("1.2k"), std::optional<float> (1200.0f));
    EXPECT_EQ (parseTimeText ("2 S"), std::optional<float> (2000.0f));
    // A number in range that is past float once in milliseconds or hertz is no value.
    EXPECT_EQ (parseTimeText ("5e35s"), std::nullopt);
    // 3e38 still fits a float, whose largest value is about 3.4e38, but times 1000 it is 3e41. In
    // the same way 5e35 seconds would be 5e38 milliseconds.
    EXPECT_EQ (parseFrequencyText ("3e38 kHz"), std::nullopt);
    // Hexadecimal is refused, although C's strtod would read 0x10 as 16.
    EXPECT_EQ (parseFrequencyText ("0x10k"), std::nullopt);

    // Each text is a proper number just outside what the knob takes, so the refusal comes from the
    // range and the message has to name both its ends.
    const struct
    {
        PrecisionKnob* knob;
        const char* text;
        const char* message;
    } refusals[] = {
        { &band (0, K::range), "70", "Invalid value. Enter 0 to 60" },
        { &band (0, K::detHpf), "500", "Invalid value. Enter 0 to 400" },
        { editor.getLookaheadKnob(), "20", "Invalid value. Enter 0 to 10" },
        { &band (0, K::threshold), "5", "Invalid value. Enter -60 to 0" },
    };

    for (const auto& row : refusals)
    {
        // Has to run before the message is compared: if the text were accepted, lastRefusal would
        // still hold the previous row's message.
        EXPECT_FALSE (typed (*row.knob, row.text).has_value()) << row.text;
        EXPECT_EQ (lastRefusal, row.message) << row.text;
    }
}

TEST_F (EditorControlsTest, CompactReadoutsAndTooltips)
{
    // Nothing is set beforehand, so these are the defaults in short form: no unit, no needless
    // decimals, and MIX's 1.0 as 100. RANGE, DET HPF and LOOKAHEAD stand at values that have a
    // word.
    const struct
    {
        PrecisionKnob* knob;
        const char* compact;
    } table[] = {
        { &band (0, K::threshold), "-18" },
        { &band (0, K::ratio), "4" },
        { &band (0, K::knee), "0" },
        { &band (0, K::attack), "10" },
        { &band (0, K::release), "120" },
        { &band (0, K::range), "MAX" },
        { &band (0, K::detHpf), "OFF" },
        { editor.getInDriveKnob(), "0" },
        { editor.getMixKnob(), "100" },
        { editor.getLookaheadKnob(), "OFF" },
        { editor.getOutputKnob(), "0" },
    };

    for (const auto& row : table)
    {
        auto* readout = row.knob->getReadout();
        ASSERT_NE (readout, nullptr);
        EXPECT_EQ (readout->formatValue (readout->getShownValue()), row.compact) << row.knob->getParameterId();
    }

    // A value named by a word shows the word, but its entry opens empty for a number.
    for (auto* knob : { &band (0, K::range), &band (0, K::detHpf), editor.getLookaheadKnob() })
    {
        auto* readout = knob->getReadout();
        readout->beginEditing();
        EXPECT_TRUE (readout->isEditing()) << knob->getParameterId();
        EXPECT_EQ (readout->getTypingField().getText(), "") << knob->getParameterId();
        readout->cancelEditing();
    }

    // The leading blank matters, since the hint is appended directly to the slider's own tooltip.
    const juce::String hint = " Click for exact entry; Return commits, Escape cancels.";
    for (int b = 0; b < 6; ++b)
        for (const auto& knob : editor.getBandGroup (b).knobs)
        {
            EXPECT_EQ (knob->getReadout()->getTooltip(), knob->getSlider().getTooltip());
            // Band knobs leave the hint out; the five global knobs below carry it, including the
            // two that are not utility knobs.
            EXPECT_FALSE (knob->getReadout()->getTooltip().endsWith (hint));
        }

    for (auto* knob : { editor.getInDriveKnob(), editor.getOutExciterKnob(), editor.getLookaheadKnob(), editor.getMixKnob(), editor.getOutputKnob() })
        EXPECT_EQ (knob->getReadout()->getTooltip(), knob->getSlider().getTooltip() + hint);

    // The three escaped bytes are an em dash in UTF-8. They need fromUTF8, as juce::String's plain
    // constructor expects ASCII.
    EXPECT_TRUE (band (2, K::threshold).getSlider().getTooltip().startsWith (juce::String::fromUTF8 ("THRESHOLD \xe2\x80\x94 level separating")));
    EXPECT_TRUE (editor.getOutputKnob()->getSlider().getTooltip().startsWith (juce::String::fromUTF8 ("OUTPUT \xe2\x80\x94 final output trim")));
    EXPECT_EQ (editor.getBandGroup (1).on->getProperties()["v2"].toString(), "key");
    EXPECT_EQ (editor.getCompButton().getProperties()["v2"].toString(), "key");
    EXPECT_EQ (editor.getModeSelector()->getComponentID(), "harmInMode");
    EXPECT_EQ (editor.getOsSelector()->getName(), "OS");
}

// All six groups exist from the start and only their visibility differs; a new editor has the
// first band selected.
TEST_F (EditorControlsTest, OnlyBandOnesGroupIsShownAndTheRestAreHidden)
{
    for (int b = 0; b < 6; ++b)
        for (auto* component : editor.getBandGroup (b).components())
            EXPECT_EQ (component->isVisible(), b == 0);

    // Band 1's knobs sit side by side in the floating bar.
    const auto bar = editor.getBarArea();
    for (int k = 0; k < K::numKnobs; ++k)
        EXPECT_TRUE (bar.contains (band (0, k).getBounds())) << k;
    // These are literal positions at the size a new editor opens with, so a change to that size or
    // to the layout needs new numbers here.
    EXPECT_EQ (editor.getBandGroup (0).on->getBounds(), juce::Rectangle<int> (943, 466, 42, 20));
    EXPECT_EQ (editor.getBandGroup (0).detect->getBounds(), juce::Rectangle<int> (941, 491, 65, 110));
    EXPECT_EQ (editor.getModeSelector()->getBounds(), juce::Rectangle<int> (178, 670, 172, 48));
    EXPECT_EQ (editor.getOsSelector()->getBounds(), juce::Rectangle<int> (364, 670, 128, 48));
}

TEST_F (EditorControlsTest, ClosingValueEntriesReachesEveryKnobAndStopsWhenTheEditorGoes)
{
    // This knob belongs to a hidden band, which shows that closing is not limited to the knobs in
    // view.
    auto& release = band (4, K::release);
    release.getReadout()->beginEditing();
    ASSERT_TRUE (release.getReadout()->isEditing());
    // True means the editor still exists after the call; the second half of the test gets false
    // from the same method.
    EXPECT_TRUE (editor.closeValueEntries());
    EXPECT_FALSE (release.getReadout()->isEditing());

    // A second window in a unique_ptr, because the callback below has to destroy it and the
    // fixture's editor is a plain member.
    auto owned = std::make_unique<VelmoraAudioProcessorEditor> (processor);
    auto& display = owned->getDisplay();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> at (display.frequencyToX (1000.0f), 250.0f);
    const auto now = juce::Time::getCurrentTime();
    juce::MouseWheelDetails notch {};
    notch.deltaY = 0.14f;
    // The wheel turn leaves a gesture open on a crossover, so that closing the entries has
    // something to end.
    display.mouseWheelMove (juce::MouseEvent (source, at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &display, &display, now, at, now, 0, false), notch);

    // A host that closes the window when a gesture ends, while the entries close.
    ParameterRecorder host (parameterOf (processor, "xover3"));
    // Runs inside closeValueEntries and destroys the editor whose method is still on the stack, so
    // that method may not touch its members afterwards.
    host.onEvent = [&owned] (ParameterRecorder::Event e)
    {
        if (e == ParameterRecorder::end)
            owned.reset();
    };
    // Only good for making the call: once it returns, the pointer refers to a destroyed editor and
    // must not be used.
    auto* raw = owned.get();
    EXPECT_FALSE (raw->closeValueEntries());
    // Also proves that the end event came during the call; had it not, the window would still be
    // here.
    EXPECT_EQ (owned, nullptr);
}

TEST_F (EditorControlsTest, WordButtonsAndTheFieldBoxDrawTheirStates)
{
    // The window is never shown here, so its intro holds every control at alpha 0: paint them as they will look.
    auto& laf = editor.getVlmLookAndFeel();
    // Draws onto a cleared, transparent image. The true passed to paintEntireComponent ignores the
    // component's own alpha, without which the picture would be empty.
    const auto paintButton = [] (juce::TextButton& button)
    {
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        button.paintEntireComponent (g, true);
        return image;
    };
    // Counts accent-coloured pixels in two rows only, the fourth and third from the bottom, so
    // accent elsewhere on the button does not count.
    const auto underline = [&laf] (const juce::Image& image)
    {
        return countPixels (image, { 0, image.getHeight() - 4, image.getWidth(), 2 }, [&laf] (juce::Colour c)
                            { return closeTo (c, laf.getAccent(), 40); });
    };

    auto& linkAll = editor.getLinkAllButton();
    const auto plain = paintButton (linkAll);
    EXPECT_EQ (underline (plain), 0);
    // Looks for nearly black pixels that are also opaque; the alpha test is needed because
    // untouched transparent pixels are black too.
    EXPECT_EQ (countPixels (plain, plain.getBounds(), [] (juce::Colour c)
                            { return c.getAlpha() > 200 && c.getBrightness() < 0.1f; }),
               0)
        << "no background";

    // Sent without notification, so only the look changes and no listener reacts to the toggle.
    linkAll.setToggleState (true, juce::dontSendNotification);
    EXPECT_GT (underline (paintButton (linkAll)), 10);
    linkAll.setEnabled (false);
    const auto disabled = paintButton (linkAll);
    EXPECT_GT (underline (disabled), 10) << "the underline stays";
    // The bottom five rows are left out to keep the underline from being counted as text. What
    // remains may hold no nearly white pixel.
    EXPECT_EQ (countPixels (disabled, disabled.getBounds().withTrimmedBottom (5), [] (juce::Colour c)
                            { return c.getBrightness() > 0.85f && c.getAlpha() > 200; }),
               0)
        << "muted text";

    // The field: an underline and a chevron, no box.
    auto& box = editor.getPresetBox();
    juce::Image field (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
    {
        juce::Graphics g (field);
        box.paintEntireComponent (g, true);
    }
    // A single row, inset by 4 on each side, must be mostly opaque over more than half the box's
    // width; a 200 pixel box would need over 100 of the 192 examined.
    EXPECT_GT (countPixels (field, { 4, box.getHeight() - 5, box.getWidth() - 8, 1 }, [] (juce::Colour c)
                            { return c.getAlpha() > 150; }),
               box.getWidth() / 2);
    EXPECT_EQ (field.getPixelAt (box.getWidth() / 2, 2).getAlpha(), 0);
}

//==============================================================================
TEST (ArtKnobSizes, FollowTheWantedDiameterAndTheWindowWidth)
{
    VelmoraAudioProcessor processor;
    VelmoraAudioProcessorEditor editor (processor);
    // Declared after the editor and so destroyed first; a JUCE component takes itself out of its
    // parent when it goes.
    juce::Slider slider;
    editor.addChildComponent (slider);

    // The wanted size is a radius: 2 x 10 x 0.95 gives a diameter of 19, drawn from the 48 pixel
    // art at 19 / 48.
    const auto small = vlmui::chooseArtKnobSize (slider, 10.0f, 0.95f);
    EXPECT_EQ (small.px, 48);
    EXPECT_FLOAT_EQ (small.scale, 19.0f / 48.0f);

    editor.setSize (1680, 1200);
    EXPECT_EQ (vlmui::chooseArtKnobSize (slider, 50.0f, 1.0f).px, 72) << "100 / 1.5 is above 60";
    // A diameter of 140 divided by 1.5 is about 93, more than the 84 that comes back, so the art
    // has to be enlarged.
    const auto large = vlmui::chooseArtKnobSize (slider, 70.0f, 1.0f);
    EXPECT_EQ (large.px, 84);
    EXPECT_GT (large.scale, 1.0f);

    // Frames run from 0 to 60 over the proportion 0 to 1, and 2.0 is held at the last one. For
    // size 50 the answer is 0 even halfway.
    EXPECT_EQ (vlmui::getArtKnobFrameIndex (48, 0.0), 0);
    EXPECT_EQ (vlmui::getArtKnobFrameIndex (48, 1.0), 60);
    EXPECT_EQ (vlmui::getArtKnobFrameIndex (48, 2.0), 60);
    EXPECT_EQ (vlmui::getArtKnobFrameIndex (50, 0.5), 0);
}
} // namespace
