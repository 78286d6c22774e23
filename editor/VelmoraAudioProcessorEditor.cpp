/*
 * Builds the plugin window and keeps it in step with the processor by polling. The constructor
 * creates the children, then sets the size, which runs the first layout; after that the vertical
 * blank, or the watchdog timer in its place, calls updateFrame, which reads the processor's
 * atomics and repaints only areas whose look has changed. The preset box follows two counters kept
 * in the processor's shown-preset record. Ending a value entry can run host code that deletes the
 * editor, so methods that do so hold a SafePointer and stop touching members once it is null.
 */
#include "editor/VelmoraAudioProcessorEditor.h"

#include "art_store/Store.h"
#include "editor/EditorScale.h"
#include "engine/ParameterIds.h"
#include "engine/VelmoraAudioProcessor.h"
#include "presets/FactoryPreset.h"
#include "VelmoraProductInfo.h"
#include "ui_kit/PaintedRuns.h"
#include "ui_kit/glass/GlassPainters.h"

#include <ProductArtResources.h>

#include <cmath>

using velmora::editor::scaled;
using velmora::editor::uiScaleFor;

namespace
{
const juce::Colour windowBackground { 0xff050608 };
} // namespace

//==============================================================================
VelmoraAudioProcessorEditor::VelmoraAudioProcessorEditor (VelmoraAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , audioProcessor (p)
    , editorSize (*this, "Velmora", { velmora::editor::designWidth, velmora::editor::designHeight })
    , tooltipHost (*this)
    , presetManager (makePresetContext (p), this)
    , display (p)
    , vblank (this, [this]
              { onVBlank (juce::Time::getMillisecondCounterHiRes() * 0.001); })
{
    // Comes before any layout, since placing the trays looks up their regions by the name of this
    // art set.
    registerProductArtSet();

    setLookAndFeel (&lookAndFeel);
    lookAndFeel.setAccentColours (juce::Colour (0xffff4a2b), juce::Colour (0xffff7d57));

    backdrop.style = { 0.03f, 0.1f, 0.04f, 0.06f, 0.072f, 0.14f, 0.008f, 0.32f, 0.02f, 0.085f };
    backdrop.refresh();
    backdrop.setBaseColour (windowBackground);

    lookUpRawValues();

    // Children added later lie above earlier ones, so the display goes in first and the floating
    // bar covers its lower part.
    addAndMakeVisible (display);

    for (auto* meter : { &inputMeter, &outputMeter })
    {
        addAndMakeVisible (*meter);
        orvan::ui::PaintedRunsCachedImage::attachTo (*meter);
    }

    addAndMakeVisible (floatingBar);
    addAndMakeVisible (bandTray);
    addAndMakeVisible (engineTray);

    setUpHeader();

    // All six bands must exist before selectBand (0) below and before the first layout, which
    // anchors the band tray to the shown band's ON switch.
    for (int band = 0; band < 6; ++band)
        buildBandControls (band);

    display.onBandSelected = [this] (int band)
    { selectBand (band); };

    buildEngineAndFooterControls();

    // Grabbing a threshold in the display closes a typed entry still open on the same band's
    // threshold knob, so two edits of one parameter do not overlap.
    display.onThresholdGrab = [this] (int band)
    {
        if (juce::isPositiveAndBelow (band, 6))
            bandGroups[(size_t) band].knobs[BandControlGroup::threshold]->dismissEntry();
    };

    selectBand (0);

    // The update notice: the chip in the header, its card over everything.
    updateCard = std::make_unique<tarvel::updates::UpdateCard>();
    // Added hidden, unlike the other children: the card appears only when a click on the notice
    // opens it.
    addChildComponent (*updateCard);
    updateNotice = std::make_unique<tarvel::updates::UpdateNotice> (*updateCard,
                                                                    tarvel::updates::UpdateNoticeConfig { velmora::product::code, velmora::product::version,
                                                                                                          velmora::product::updateServiceOrigin });
    updateNotice->onClick = [this]
    {
        if (updateCard != nullptr)
            updateCard->open();
    };
    addChildComponent (*updateNotice);
    updateNotice->refresh();
    // The notice was added after the card and would lie above it; this lifts the card back on top
    // without taking keyboard focus.
    updateCard->toFront (false);

    registerShortcuts();

    setWantsKeyboardFocus (true);
    setTitle ("Velmora");
    setDescription ("Six-band dynamics processor with a two-stage harmonics engine");

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    // Setting the size calls resized() straight away, so the controls, the notice and the card
    // have to be built by this point, and the limits set.
    setSize (velmora::editor::designWidth, velmora::editor::designHeight);

    // Four reveal steps, indexed from 0; step 3 is the one the harmonics flow uses in updateFrame.
    // The transition is applied once here so the first paint already shows the starting state.
    intro.count = 4;
    intro.elapsed = 0.0f;
    intro.state = orvan::glass::StaggeredReveal::armed;
    updateTransition();

    frameWatchdog.isActive = [this]
    { return isEditorShowing(); };
    frameWatchdog.onFrame = [this] (float intervalMs)
    { onWatchdogFrame (intervalMs); };

    // A rate below 1 Hz leaves the watchdog off, and the vertical blank is then the only source of
    // frames.
    if (frameWatchdog.rateHz >= 1)
        frameWatchdog.startTimer (frameWatchdog.getTimerPeriodMs());

    // Runs after the limits and the design size are set, so that the constructor does not
    // overwrite what it restores.
    editorSize.restore();
    preloadTrayArt();
}

VelmoraAudioProcessorEditor::~VelmoraAudioProcessorEditor()
{
    // Open entries are ended while the knobs and the processor reference are still valid. The
    // result is of no use here, as the editor is already going.
    closeValueEntries();
    // The look-and-feel is a member and dies before the Component base class, which must not be
    // left pointing at it.
    setLookAndFeel (nullptr);
}

void VelmoraAudioProcessorEditor::registerProductArtSet()
{
    using tarvel::family::art::Store;
    Store::getInstance()->registerSet (Store::productArtSetName,
                                       { ProductArtResources::namedResourceList, ProductArtResources::originalFilenames, ProductArtResources::namedResourceListSize, ProductArtResources::getNamedResource });
}

void VelmoraAudioProcessorEditor::setUpHeader()
{
    presetBox.setTextWhenNothingSelected ("PRESETS");

    const auto& factory = tarvel::presets::getFactoryPresets();
    // Item ids are the program index plus 1, because a ComboBox reserves id 0 for "nothing
    // selected". Unnamed presets are skipped without shifting the others: index 4 keeps id 5 even
    // if index 3 has no name.
    for (size_t i = 0; i < factory.size(); ++i)
        if (factory[i].name != nullptr && *factory[i].name != 0)
            presetBox.addItem (factory[i].name, (int) i + 1);

    presetBox.onChange = [this]
    { applyChosenFactoryPreset(); };
    presetBox.manager = &presetManager;
    // User presets start far above the factory ids, so the two ranges stay apart as long as there
    // are fewer than 10000 factory presets.
    presetBox.firstUserItemId = 10000;
    presetBox.canChangePreset = [this]
    { return canChangePreset(); };

    // Saves, renames and deletes finish in their dialogs, after the menu has
    // closed: the box then shows what they left shown.
    presetManager.onPresetsChanged = [this]
    { showShownPresetAfterChange(); };

    addAndMakeVisible (presetBox);
    // Recorded before the first frame, so updateFrame does not take the program that was already
    // loaded for a change and clear a shown user preset.
    lastProgram = audioProcessor.getCurrentProgram();
    syncPresetBox();

    setUpHeaderActions();
    linkAllButton.setClickingTogglesState (true);
    // Set without notification: this copies the processor's state into the button and must not
    // count as a click.
    linkAllButton.setToggleState (audioProcessor.linkAll.load(), juce::dontSendNotification);

    for (auto* button : { &slotAButton, &slotBButton, &copyButton, &undoButton, &redoButton, &linkAllButton, &optionsButton })
    {
        button->getProperties().set ("v2", "word");
        addAndMakeVisible (*button);
    }

    presetBox.getProperties().set ("v2", "field");

    // The escapes are the UTF-8 bytes of an em dash, hence fromUTF8. The space after the last one
    // matters: a hex escape swallows any hex digit that follows, so "\x94" directly before the "f"
    // of "factory" would read as one longer number.
    presetBox.setTooltip (juce::String::fromUTF8 ("PRESETS \xe2\x80\x94 factory starting points and your own saved presets; loading replaces the current settings. Save, rename and delete your own from this menu"));
    slotAButton.setTooltip (juce::String::fromUTF8 ("A \xe2\x80\x94 switch to state slot A; edits land in the active slot"));
    slotBButton.setTooltip (juce::String::fromUTF8 ("B \xe2\x80\x94 switch to state slot B; compare two setups with COPY"));
    copyButton.setTooltip (juce::String::fromUTF8 ("COPY \xe2\x80\x94 copies the active slot's state into the other slot"));
    undoButton.setTooltip (juce::String::fromUTF8 ("UNDO \xe2\x80\x94 steps back through parameter changes"));
    redoButton.setTooltip (juce::String::fromUTF8 ("REDO \xe2\x80\x94 reapplies an undone change"));
    linkAllButton.setTooltip (juce::String::fromUTF8 ("LINK ALL \xe2\x80\x94 edits reach all six bands; thresholds move relatively, ON/SOLO/MUTE stay per-band"));
    optionsButton.setTooltip (juce::String::fromUTF8 ("OPTIONS \xe2\x80\x94 UI preferences; tooltips on/off, keyboard shortcuts"));
}

void VelmoraAudioProcessorEditor::lookUpRawValues()
{
    auto& state = audioProcessor.parameters;
    // These pointers belong to the parameter state and are only borrowed. An unknown id gives
    // null, which readRaw turns into 0.
    harmInValue = state.getRawParameterValue ("harmIn");
    harmInModeValue = state.getRawParameterValue ("harmInMode");
    lowLatencyValue = state.getRawParameterValue ("lowLatency");

    // Filled field by field, not band by band: entry = field * 6 + band, so "detector" (field 4)
    // of band 2 is entry 26. The 30 switches are followed by harmOs at 30, harmComp at 31 and the
    // five crossovers at 32 to 36. A new entry needs the array size of 37 in the header raised
    // with it.
    size_t next = 0;
    for (const char* field : { "on", "mute", "solo", "mode", "detector" })
        for (int band = 0; band < 6; ++band)
            watchedValues[next++] = state.getRawParameterValue (velmora::bandParameterId (band, field));

    watchedValues[next++] = state.getRawParameterValue ("harmOs");
    watchedValues[next++] = state.getRawParameterValue ("harmComp");

    for (int i = 0; i < 5; ++i)
        watchedValues[next++] = state.getRawParameterValue (velmora::xoverParameterId (i));

    // Checks in debug builds only that the loops filled the array exactly: 5 * 6 + 2 + 5 = 37.
    jassert (next == watchedValues.size());
}

float VelmoraAudioProcessorEditor::readRaw (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? value->load() : 0.0f;
}

//==============================================================================
void VelmoraAudioProcessorEditor::visibilityChanged()
{
    rendererChoice.apply (*this);

    // An entry holds a parameter gesture open, which must not outlast the window being visible.
    if (! isVisible())
        closeValueEntries();
}

void VelmoraAudioProcessorEditor::parentHierarchyChanged()
{
    // A new parent can bring a new native window, so both the renderer choice and the visibility
    // watch are pointed at the current one.
    rendererChoice.apply (*this);
    visibilityWatch.follow (getPeer());
}

void VelmoraAudioProcessorEditor::learnController (const juce::String& parameterId)
{
    // The sheet is opened before listening starts. audioProcessor is a member, so it may be
    // reached only if the editor survived opening the sheet.
    const juce::Component::SafePointer<VelmoraAudioProcessorEditor> safeThis (this);
    showControllerSheet();
    if (safeThis != nullptr)
        audioProcessor.getMidiLearn().startListening (parameterId);
}

bool VelmoraAudioProcessorEditor::closeValueEntries()
{
    // Ending a pending gesture can run host code, which may close the window.
    const juce::Component::SafePointer<VelmoraAudioProcessorEditor> safeThis (this);
    // The display's entries go first, then the knobs one at a time, with a check after each.
    // getAllKnobs returns a vector of its own, but the pointers in it die with the editor, so the
    // loop must not take another step once safeThis is null.
    display.closeValueEntries();
    if (safeThis == nullptr)
        return false;

    for (auto* knob : getAllKnobs())
    {
        knob->dismissEntry();
        if (safeThis == nullptr)
            return false;
    }

    return true;
}

//==============================================================================
void VelmoraAudioProcessorEditor::resized()
{
    // Only the display's entries are closed on a resize. That too can delete the editor, and every
    // line below uses members.
    const juce::Component::SafePointer<VelmoraAudioProcessorEditor> safeThis (this);
    display.closeValueEntries();
    if (safeThis == nullptr)
        return;

    const auto w = getWidth(), h = getHeight();
    const auto s = uiScaleFor (w, h);
    const auto px = [s] (float designLength)
    { return scaled (designLength, s); };

    // The backdrop is rebuilt only for a real change of size; a layout at the same size, or an
    // empty one, leaves it alone.
    if (w > 0 && h > 0 && (w != backdrop.width || h != backdrop.height))
    {
        backdrop.width = w;
        backdrop.height = h;
        backdrop.refresh();
    }

    // Header: packed against the right edge; the left is the title's.
    auto rest = getLocalBounds();
    // Each slice below is cut from what the previous ones left, so the order of the calls is the
    // order on screen, from right to left. In design units the slices and gaps come to 731, and
    // the title has what remains. Changing one width moves everything to its left.
    headerArea = rest.removeFromTop (juce::jmin (h, px (46)));
    auto row = headerArea.reduced (px (16), px (9));

    optionsButton.setBounds (row.removeFromRight (px (30)).withSizeKeepingCentre (px (30), px (24)));
    row.removeFromRight (px (8));
    linkAllButton.setBounds (row.removeFromRight (px (86)));
    row.removeFromRight (px (10));
    updateChipArea = row.removeFromRight (px (118)).withSizeKeepingCentre (px (118), px (24));
    if (updateNotice != nullptr)
        updateNotice->setBounds (updateChipArea);
    // The card gets the whole window, while the notice gets only its slot in the header.
    if (updateCard != nullptr)
        updateCard->setBounds (getLocalBounds());
    row.removeFromRight (px (10));
    redoButton.setBounds (row.removeFromRight (px (56)));
    undoButton.setBounds (row.removeFromRight (px (56)));
    row.removeFromRight (px (14));
    copyButton.setBounds (row.removeFromRight (px (50)));
    row.removeFromRight (px (2));
    slotBButton.setBounds (row.removeFromRight (px (24)));
    slotAButton.setBounds (row.removeFromRight (px (24)));
    row.removeFromRight (px (14));
    presetBox.setBounds (row.removeFromRight (px (229)));

    const auto knobScale = velmora::editor::knobScaleFor (s);
    for (auto* knob : { inDriveKnob.get(), outExciterKnob.get(), lookaheadKnob.get(), mixKnob.get(), outputKnob.get() })
        if (knob != nullptr)
            knob->setUiScale (knobScale);

    const auto place = [] (juce::Component* c, juce::Rectangle<int> bounds)
    {
        if (c != nullptr)
            c->setBounds (bounds);
    };

    // Footer: LOOKAHEAD on the left, MIX and OUTPUT on the right.
    footerArea = rest.removeFromBottom (px (48));
    auto footerRow = footerArea.reduced (px (16), px (5));
    place (outputKnob.get(), footerRow.removeFromRight (px (180)));
    footerRow.removeFromRight (px (10));
    place (mixKnob.get(), footerRow.removeFromRight (px (180)));
    place (lookaheadKnob.get(), footerRow.removeFromLeft (px (180)));
    // What is left between LOOKAHEAD and MIX, inset by 26 on both sides.
    footerCaptionArea = footerRow.reduced (px (26), 0);

    // Engine strip: caption row, then IN DRIVE, MODE, OS, COMP, the flow and OUT EXCITER.
    stripArea = rest.removeFromBottom (px (134));
    // In design units: 134 less two insets of 7 and the caption row of 19 leaves 101 for the
    // controls. The tray rectangles in layoutBandControls repeat these positions (16 + 146 + 16 =
    // 178 for MODE, 178 + 172 + 14 = 364 for OS), so the two have to change together.
    auto controls = stripArea.reduced (px (16), px (7));
    controls.removeFromTop (px (19));
    place (inDriveKnob.get(), controls.removeFromLeft (px (146)));
    controls.removeFromLeft (px (16));
    place (modeSelector.get(), controls.removeFromLeft (px (172)).withSizeKeepingCentre (px (172), px (48)));
    controls.removeFromLeft (px (14));
    place (osSelector.get(), controls.removeFromLeft (px (128)).withSizeKeepingCentre (px (128), px (48)));
    controls.removeFromLeft (px (14));
    const auto compSlice = controls.removeFromLeft (px (62));
    const auto selectorRow = compSlice.withSizeKeepingCentre (compSlice.getWidth(), px (48));
    // COMP is lower than the selectors and shares their bottom edge, not their centre. In a slice
    // 101 high the selectors span 26 to 74, and COMP, 31 high, spans 43 to 74.
    const auto compHeight = juce::jmin (px (48), px (31));
    compButton.setBounds (compSlice.withSizeKeepingCentre (px (62), compSlice.getHeight())
                              .withHeight (compHeight)
                              .withY (selectorRow.getBottom() - compHeight));
    place (outExciterKnob.get(), controls.removeFromRight (px (146)));
    // The flow diagram takes the middle, so this must follow the cuts from both sides.
    flowArea = controls.reduced (px (26), 0);
    backgroundDirty = true;

    // The display takes what is left between header and strip.
    const auto headerHeight = headerArea.getHeight();
    const auto displayHeight = rest.getHeight();
    // The side margins hold the meters: 8 of gap, 36 of meter, 8 of gap. The last one is built
    // from the bar's height of 152, so it has to follow that number.
    display.setPlotMargins (px (52), px (52), px (14) + px (152));
    display.setBounds (0, headerHeight, w, displayHeight);

    // With a display 500 high in design units, the meters are 312 high and run from 8 to 320 below
    // the header, and the bar runs from 340 to 492.
    const auto meterHeight = displayHeight - px (36) - px (152);
    inputMeter.setBounds (px (8), headerHeight + px (8), px (36), meterHeight);
    outputMeter.setBounds (w - px (36) - px (8), headerHeight + px (8), px (36), meterHeight);

    // barArea is the visible body. The component is larger by shadowMargin on each side, in
    // unscaled pixels, to make room for the shadow; controls are placed by barArea, not by the
    // component's bounds.
    barArea = { px (14), headerHeight + displayHeight - px (152) - px (8), w - 2 * px (14), px (152) };
    const auto margin = FloatingBar::shadowMargin;
    floatingBar.setBounds (barArea.getX() - margin,
                           barArea.getY() - margin,
                           juce::jmax (0, barArea.getWidth() + 2 * margin),
                           juce::jmax (0, barArea.getHeight() + 2 * margin));

    // Last, because it divides up the barArea computed just above.
    layoutBandControls (shownBand);
}

void VelmoraAudioProcessorEditor::layoutBandControls (int band)
{
    // shownBand is -1 until a band has been selected, and barArea is empty until the first layout;
    // either way there is nothing to place yet.
    if (band < 0 || band > 5 || barArea.getWidth() < 1 || barArea.getHeight() < 1)
        return;

    const auto s = uiScaleFor (getWidth(), getHeight());
    const auto px = [s] (float designLength)
    { return scaled (designLength, s); };
    auto& group = bandGroups[(size_t) band];

    auto inner = barArea.reduced (px (20), px (7));
    auto topRow = inner.removeFromTop (px (22));
    // The status text leaves 205 on the right, of which the switches use 150; the other 55 keep
    // the two apart.
    statusArea = topRow.removeFromLeft (topRow.getWidth() - px (205));

    // Switches: ON, SOLO and MUTE in the right 150 of the top row.
    auto row = topRow.removeFromRight (px (150)).reduced (px (7), px (1));
    // In design units 150 less two insets of 7 is 136; less two gaps of 5 and split in three, that
    // gives 42 each. MUTE takes the remainder of the row, so pixels lost in the division end up
    // there.
    const auto n = juce::jmax (0, (row.getWidth() - 2 * px (5)) / 3);
    if (group.on != nullptr)
        group.on->setBounds (row.removeFromLeft (n));
    row.removeFromLeft (px (5));
    if (group.solo != nullptr)
        group.solo->setBounds (row.removeFromLeft (n));
    row.removeFromLeft (px (5));
    if (group.mute != nullptr)
        group.mute->setBounds (row);

    inner.removeFromTop (px (2));

    // Detector and mode share 150, so each half is 75 and, inset by 5, 65 wide. That matches the
    // caption rectangles used for the tray below.
    auto column = inner.removeFromRight (px (150));
    const auto detectArea = column.removeFromLeft (column.getWidth() / 2).reduced (px (5), px (2));
    if (group.detect != nullptr)
        group.detect->setBounds (detectArea);
    if (group.mode != nullptr)
        group.mode->setBounds (column.reduced (px (5), px (2)));

    // Knobs side by side, centred in what is left.
    const auto k = juce::jmin (inner.getWidth() / 8, px (116));
    const auto x0 = inner.getX() + (inner.getWidth() - 8 * k) / 2;
    const auto knobScale = velmora::editor::knobScaleFor (s);
    for (int i = 0; i < BandControlGroup::numKnobs; ++i)
        if (auto* knob = group.knobs[(size_t) i].get())
        {
            knob->setUiScale (knobScale);
            knob->setBounds (x0 + i * k, inner.getY(), k, inner.getHeight());
        }

    // Key trays: around their art and captions, placed against their anchors.
    for (auto* tray : { &bandTray, &engineTray })
    {
        // The band tray follows the shown band's switch, whichever band was passed in. The casts
        // give both branches of the conditional one type.
        const juce::Component* anchor = tray->isBandTray ? (juce::Component*) bandGroups[(size_t) juce::jlimit (0, 5, shownBand)].on.get()
                                                         : (juce::Component*) modeSelector.get();
        if (anchor == nullptr)
            continue;

        juce::Rectangle<float> united;
        // Empty rectangles are left out, and the first real one replaces the empty start value: a
        // union with a rectangle at 0, 0 would stretch the tray to the window's corner.
        const auto add = [&united] (juce::Rectangle<float> r)
        {
            if (! r.isEmpty())
                united = united.isEmpty() ? r : united.getUnion (r);
        };
        const char* const bandRects[] { "bandkeys", "detect", "bmode" };
        const char* const engineRects[] { "emode", "os", "comp" };
        for (const auto* name : tray->isBandTray ? bandRects : engineRects)
            if (const auto* region = findTrayRegionOrDesign (name, tray->getArtSetName()))
                add (region->rect.toFloat());
        if (tray->isBandTray)
        {
            // Captions above the keys, in the same design coordinates as the art regions.
            add ({ 941, 491, 65, 15 });
            add ({ 1016, 491, 65, 15 });
        }
        else
        {
            add ({ 178, 670, 172, 15 });
            add ({ 364, 670, 128, 15 });
            add ({ 506, 670, 62, 15 });
        }

        if (united.isEmpty())
        {
            tray->setBounds ({});
            continue;
        }

        // Maps design coordinates to the window by way of the anchor: the anchor's real position
        // plus the scaled distance from its design position. With the anchor at 300, its design x
        // at 200, the art at 180 and a scale of 1.5, left is 300 + (180 - 200) * 1.5 = 270.
        const auto design = getTrayAnchor (tray->isBandTray).getPosition();
        const auto left = (float) anchor->getX() - design.x * s + united.getX() * s;
        const auto top = (float) anchor->getY() - design.y * s + united.getY() * s;
        const auto right = left + united.getWidth() * s, bottom = top + united.getHeight() * s;
        // Rounded outwards with 2 px to spare on each side, so art on fractional pixels is not cut
        // off. A span from 10.4 to 50.2 gives x = 8 and a width of 45, ending at 53.
        const auto fl = (int) std::floor (left), ft = (int) std::floor (top);
        tray->setBounds (fl - 2, ft - 2, juce::jmax (0, (int) std::ceil (right) - fl + 4), juce::jmax (0, (int) std::ceil (bottom) - ft + 4));
    }
}

//==============================================================================
bool VelmoraAudioProcessorEditor::isEditorShowing() const
{
    // Without a native window nothing can be on screen, and the watch has nothing to be compared
    // with.
    auto* peer = getPeer();
    if (peer == nullptr)
        return false;

    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    // Asking the window system whether the window is minimised is a request
    // and an answer per call; the watch knows without asking.
    return visibilityWatch.isFollowing (peer) ? visibilityWatch.isOnScreen() : isShowing();
}

void VelmoraAudioProcessorEditor::drainHiddenFrame()
{
    display.drainAnalyserRings();
}

void VelmoraAudioProcessorEditor::onVBlank (double t)
{
    visibilityWatch.follow (getPeer());
    if (! isEditorShowing())
    {
        drainHiddenFrame();
        return;
    }

    // Noted before the rate limit, so a blank that is skipped below still tells the watchdog that
    // blanks are arriving.
    frameWatchdog.lastExternalFrame = t;

    // With 12.5 ms as the minimum, every blank at 60 Hz (16.7 ms) makes a frame, while at 120 Hz
    // (8.3 ms) every second one does. The negative start value lets the first blank through.
    if (lastVBlankAccepted >= 0.0 && t - lastVBlankAccepted < minFrameInterval)
        return;

    lastVBlankAccepted = t;
    // The first frame has no predecessor and counts as one 60 Hz frame. Later gaps are held to 100
    // ms, so after a pause of two seconds the animations go on from where they were and do not
    // jump to their end.
    const auto elapsed = lastFrameTime < 0.0 ? 16.666666 : juce::jlimit (0.0, 100.0, (t - lastFrameTime) * 1000.0);
    lastFrameTime = t;
    updateFrame ((float) elapsed);
    orvan::ui::deliverQueuedWindowEvents (getPeer());
}

void VelmoraAudioProcessorEditor::onWatchdogFrame (float intervalMs)
{
    updateFrame (intervalMs);
    orvan::ui::deliverQueuedWindowEvents (getPeer());
}

void VelmoraAudioProcessorEditor::repaintClipped (juce::Rectangle<int> area)
{
    area = area.getIntersection (getLocalBounds());
    if (! area.isEmpty())
        repaint (area);
}

void VelmoraAudioProcessorEditor::updateFrame (float e)
{
    // Checked again here because the watchdog and outside callers arrive without going through
    // onVBlank.
    if (! isEditorShowing())
        return;

    ++frameCount;
    lastFrameElapsed = e;

    // While the intro runs the whole window repaints on each frame, which is why the glow below
    // needs no repaint of its own until it ends.
    if (intro.state != orvan::glass::StaggeredReveal::idle)
    {
        intro.advance (e);
        updateTransition();
        repaint();
    }

    // The accent crossfade, and the backdrop's beside it.
    if (accentFade.isRunning())
    {
        // Held at the duration so the fade ends exactly on its target; a negative frame time
        // counts as zero.
        accentFade.elapsed = juce::jmin (accentFade.duration, accentFade.elapsed + juce::jmax (e, 0.0f));
        applyAccentColour (accentFade.getCurrentColour());
        for (const auto& area : { statusArea, stripArea, headerArea, footerArea })
            repaintClipped (area);
    }
    if (backdrop.isCrossfading())
        backdrop.crossfadeElapsed = juce::jmin (backdrop.crossfadeDuration, backdrop.crossfadeElapsed + juce::jmax (e, 0.0f));

    const juce::Component::SafePointer<VelmoraAudioProcessorEditor> safeThis (this);

    // Hidden by now: everything that moves settles at once.
    if (! isEditorShowing() && (intro.state != orvan::glass::StaggeredReveal::idle || accentFade.isRunning()))
    {
        intro.state = orvan::glass::StaggeredReveal::idle;
        accentFade.reset (accentFade.target);
        updateTransition();
        applyAccentColour (accentFade.getCurrentColour());
    }

    // Meters.
    auto& engine = audioProcessor.engine;
    inputMeter.setLevels (engine.inputPeakDb.load(), engine.inputRmsDb.load());
    outputMeter.setLevels (engine.outputPeakDb.load(), engine.outputRmsDb.load());
    inputMeter.tick();
    outputMeter.tick();

    // Activity glow of the harmonics flow: gain reduction and drive.
    float reduction = 0.0f;
    // Only reduction counts; a band with positive gain adds nothing. Gains of -6, -3 and +2 dB sum
    // to 9, and with a raw harmIn of 0.5 the target is 9 / 24 + 0.375 = 0.75.
    for (const auto& gain : engine.bandGainDb)
        reduction += juce::jmax (0.0f, -gain.load());

    const auto target = juce::jlimit (0.0f, 1.0f, reduction / 24.0f + readRaw (harmInValue) * 0.75f);
    // Each frame covers 18 % of the remaining gap: from 0 towards 0.75 the glow goes to 0.135,
    // then to about 0.246.
    activityGlow += (target - activityGlow) * 0.18f;

    // The glow lights the line, its nodes and two captions; they repaint when
    // one of their opacities moves by a level, and nothing else does.
    if (intro.state != orvan::glass::StaggeredReveal::idle)
    {
        shownGlow = activityGlow;
    }
    else if (const auto reveal = intro.getItemState (3).opacity; glowAlphas (activityGlow, reveal) != glowAlphas (shownGlow, reveal))
    {
        shownGlow = activityGlow;
        for (const auto& area : getGlowAreas())
            repaintClipped (area);
    }

    display.updateFromProcessor (e);

    // safeThis is tested first, since the display update may have deleted the editor;
    // refreshBandStatus reports the same with false. Nothing below may run in either case.
    if (safeThis == nullptr || ! refreshBandStatus())
        return;

    // Only the shown band's selectors are animated. The clamp keeps the index valid while
    // shownBand is still -1.
    for (auto* selector : { modeSelector.get(), osSelector.get(), bandGroups[(size_t) juce::jlimit (0, 5, shownBand)].detect.get(), bandGroups[(size_t) juce::jlimit (0, 5, shownBand)].mode.get() })
        if (selector != nullptr)
            selector->animate();

    // The key trays repaint whole when what they show has changed.
    if (const auto state = computeTrayState(); state != trayState)
    {
        trayState = state;
        bandTray.repaint();
        engineTray.repaint();
    }

    if (updateNotice != nullptr)
        updateNotice->refresh();

    // Slots and link-all follow the processor, also after a state load.
    slotAButton.setToggleState (! audioProcessor.usingB.load(), juce::dontSendNotification);
    slotBButton.setToggleState (audioProcessor.usingB.load(), juce::dontSendNotification);
    linkAllButton.setToggleState (audioProcessor.linkAll.load(), juce::dontSendNotification);

    // Undo and redo only try the processor lock; a busy one leaves the last bits.
    auto& undo = audioProcessor.getGuardedUndo();
    undoButton.setEnabled (undo.canUndo());
    redoButton.setEnabled (undo.canRedo());

    // Preset box.
    auto& shown = audioProcessor.shownPreset;

    // Handled before the program check. syncPresetBox takes over both counters, so a restore that
    // also changed the program is not seen below as a program change, which would clear the user
    // preset it has just shown.
    if (shown.stateRestoreCount.load() != seenStateRestoreCount)
    {
        lastProgram = audioProcessor.getCurrentProgram();
        syncPresetBox();
    }

    const auto current = audioProcessor.getCurrentProgram();
    const auto programChanges = shown.programChangeCount.load();

    // The counter catches what the index cannot: the same program chosen again.
    if (current != lastProgram || programChanges != seenProgramChangeCount)
    {
        lastProgram = current;
        seenProgramChangeCount = programChanges;
        presetManager.clearShownUserPreset();
        presetBox.setSelectedId (current + 1, juce::dontSendNotification);
    }
}

//==============================================================================
void VelmoraAudioProcessorEditor::applyChosenFactoryPreset()
{
    // Id 0, nothing selected, becomes -1 and is ignored.
    const auto program = presetBox.getSelectedId() - 1;

    if (program < 0 || ! closeValueEntries())
        return;

    // Set ahead of the call, so the next frame does not find a differing index for a change made
    // here.
    lastProgram = program;
    audioProcessor.setCurrentProgram (program);
}

bool VelmoraAudioProcessorEditor::canChangePreset()
{
    return closeValueEntries();
}

void VelmoraAudioProcessorEditor::showShownPresetAfterChange()
{
    if (! presetBox.showShownUserPreset())
        syncPresetBox();
}

void VelmoraAudioProcessorEditor::syncPresetBox()
{
    auto& shown = audioProcessor.shownPreset;
    // The counters are read before the record. A change that lands in between is then either
    // already in the copy or shows up as a new count on the next frame; read the other way round,
    // it could be missed.
    seenStateRestoreCount = shown.stateRestoreCount.load();
    seenProgramChangeCount = shown.programChangeCount.load();

    int index = -1;
    juce::String name;
    {
        // The lock is held only to copy two values; the calls on the box and the manager come
        // after it is released.
        const juce::SpinLock::ScopedLockType sl (shown.lock);
        index = shown.index;
        name = shown.userPresetName;
    }

    presetManager.pullShownUserPreset();
    const auto current = audioProcessor.getCurrentProgram();

    // A user preset's name wins, then a valid factory index. With neither, program 0 selects
    // nothing and the box shows its "PRESETS" text, while program 4 selects id 5.
    if (name.isNotEmpty())
        presetBox.showPreset (name, 0, false);
    else if (juce::isPositiveAndBelow (index, audioProcessor.getNumPrograms()))
        presetBox.showPreset (audioProcessor.getProgramName (index), index + 1, ! (index == current && current != 0));
    else
        presetBox.setSelectedId (current != 0 ? current + 1 : 0, juce::dontSendNotification);
}

//==============================================================================
VelmoraAudioProcessorEditor::FloatingBar::FloatingBar()
{
    setOpaque (false);
    orvan::ui::PaintedRunsCachedImage::attachTo (*this);
    // The bar covers part of the display, so clicks have to pass through it.
    setInterceptsMouseClicks (false, false);
}

void VelmoraAudioProcessorEditor::FloatingBar::paint (juce::Graphics& g)
{
    // The shadow and grain cost milliseconds; they are drawn once per size and
    // pixel scale into a transparent image, the way the window's own cache of
    // this component holds them, so painting is a copy wherever it is asked for.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto bounds = getLocalBounds() * scale;
    // Compared in physical pixels as well as by scale, so a move to a screen with another pixel
    // density redraws the body even if the component keeps its size.
    if (! body.isValid() || body.getBounds() != bounds.withZeroOrigin() || ! juce::approximatelyEqual (scale, bodyScale))
    {
        body = juce::Image (juce::Image::ARGB, juce::jmax (1, bounds.getWidth()), juce::jmax (1, bounds.getHeight()), true);
        juce::Graphics bodyGraphics (body);
        // paintBody works in component units; the transform makes it fill the image at full pixel
        // resolution.
        bodyGraphics.addTransform (juce::AffineTransform::scale (scale));
        paintBody (bodyGraphics, getWidth(), getHeight());
        bodyScale = scale;
        ++bodyRenderCount;
    }
    // The factor comes from the image's real size and not from 1 / scale, because whole pixels
    // need not equal size times scale and the picture has to fit the component exactly.
    g.drawImageTransformed (body, juce::AffineTransform::scale ((float) getWidth() / (float) body.getWidth(), (float) getHeight() / (float) body.getHeight()));
}

void VelmoraAudioProcessorEditor::FloatingBar::paintBody (juce::Graphics& g, int width, int height)
{
    constexpr float margin = (float) shadowMargin;
    constexpr float corner = 16.0f;
    const auto bw = (float) juce::jmax (0, width - 2 * shadowMargin);
    const auto bh = (float) juce::jmax (0, height - 2 * shadowMargin);
    const juce::Rectangle<float> body (margin, margin, bw, bh);

    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x8c), 22, { 0, 9 })
        .drawForRectangle (g, { shadowMargin, shadowMargin, juce::roundToInt (bw), juce::roundToInt (bh) });

    g.setColour (juce::Colour (0xff14161c));
    g.fillRoundedRectangle (body, corner);

    g.setColour (juce::Colour (0xff272c35).withAlpha ((juce::uint8) 0xf2));
    // Moved in by half a pixel so that the 1 px stroke lies inside the body's edge.
    g.drawRoundedRectangle (margin + 0.5f, margin + 0.5f, juce::jmax (0.0f, bw - 1.0f), juce::jmax (0.0f, bh - 1.0f), corner, 1.0f);

    orvan::glass::drawTopHighlight (g, body, corner, 0.07f);

    // The lines and the grain are rectangular; the clip keeps them inside the rounded corners.
    juce::Graphics::ScopedSaveState clipped (g);
    juce::Path shape;
    shape.addRoundedRectangle (body, corner);
    g.reduceClipRegion (shape);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x08));
    // 42 is the margin of 26 plus the corner of 16, and 32 is both corners. With a body 900 wide,
    // spanning 26 to 926, the line runs from 42 to 910 and stays on the straight part of the edge.
    // A new margin or corner size means new numbers here.
    g.fillRect (juce::Rectangle<float> (42.0f, 28.2f, bw - 32.0f, 1.0f));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x2e));
    g.fillRect (juce::Rectangle<float> (42.0f, bh + margin - 1.5f, bw - 32.0f, 1.0f));
    orvan::glass::drawGrain (g, body, 0.008f);
}
