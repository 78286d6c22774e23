// What the header, the options menu and the keys do; the band shown and the
// accent colour that follows it; the band status and harmonics lines.

#include "editor/VelmoraAudioProcessorEditor.h"

#include "engine/ParameterIds.h"
#include "engine/VelmoraAudioProcessor.h"
#include "ui_kit/FeelSlider.h"
#include "ui_kit/glass/GlassPainters.h"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace
{
juce::Colour lightTwinOf (juce::Colour c)
{
    return SpectrumCrossoverDisplay::lightVariant (c, 0.7407407f);
}

// Switch parameters are stored as floats, so anything above 0.5 counts as on. A null pointer reads
// as off, so callers need not test it.
bool isSet (const std::atomic<float>* value) noexcept
{
    return value != nullptr && value->load() > 0.5f;
}
} // namespace

// Values below 1000 go through a stream with the classic locale, so the decimal point is a dot
// whatever the program's locale, with at most six significant digits: 350 gives "350 Hz". From
// 1000 up there are two decimals: 3500 gives "3.50 kHz".
juce::String formatFrequency (float hz)
{
    if (hz < 1000.0f)
    {
        std::ostringstream out;
        out.imbue (std::locale::classic());
        out << (double) hz;
        return juce::String (out.str()) + " Hz";
    }

    return juce::String (hz / 1000.0f, 2) + " kHz";
}

//==============================================================================
void VelmoraAudioProcessorEditor::setUpHeaderActions()
{
    using Safe = juce::Component::SafePointer<VelmoraAudioProcessorEditor>;

    // Wraps an action so that open value entries are closed before it runs, and drops the action
    // when closeValueEntries returns false. A slot change or an undo therefore never starts with
    // an entry still open.
    const auto guarded = [this] (std::function<void()> action)
    {
        return [this, action = std::move (action)]
        {
            if (closeValueEntries())
                action();
        };
    };

    slotAButton.onClick = guarded ([this]
                                   { audioProcessor.selectSlot (false); });
    slotBButton.onClick = guarded ([this]
                                   { audioProcessor.selectSlot (true); });
    copyButton.onClick = guarded ([this]
                                  { audioProcessor.captureToOtherSlot(); });
    undoButton.onClick = guarded ([this]
                                  { audioProcessor.getGuardedUndo().undo(); });
    redoButton.onClick = guarded ([this]
                                  { audioProcessor.getGuardedUndo().redo(); });
    linkAllButton.onClick = [this, safe = Safe (this)]
    {
        // The toggle state after the click, taken before anything can change it.
        const auto on = linkAllButton.getToggleState();
        // Closing an entry can end with the editor gone, so the pointer is tested after that call
        // and before a member is used.
        if (closeValueEntries() && safe != nullptr)
            audioProcessor.setLinkAll (on);
    };
    optionsButton.onClick = [this]
    { showOptionsMenu(); };
}

// Builds the menu anew for each opening, so the tick shows the parameter's current value.
juce::PopupMenu VelmoraAudioProcessorEditor::buildOptionsMenu()
{
    using Safe = juce::Component::SafePointer<VelmoraAudioProcessorEditor>;
    juce::PopupMenu menu;

    juce::PopupMenu::Item lowLatency ("Low Latency (suppress input OS)");
    lowLatency.setTicked (isSet (lowLatencyValue));
    // The action runs after the menu has closed, possibly when the editor no longer exists, so it
    // holds a SafePointer instead of a bare this.
    lowLatency.setAction ([safe = Safe (this)]
                          {
                              if (safe != nullptr)
                                  safe->toggleLowLatency(); });
    menu.addItem (std::move (lowLatency));
    menu.addSeparator();

    tooltipHost.addOptionsItems (menu);
    tooltipHost.addShortcutsItem (menu, [safe = Safe (this)]
                                  {
                                      if (safe != nullptr)
                                          safe->openShortcutSheet(); });

    juce::PopupMenu::Item controller ("Controller...");
    controller.setAction ([safe = Safe (this)]
                          {
                              if (safe != nullptr)
                                  safe->showControllerSheet(); });
    menu.addItem (std::move (controller));
    return menu;
}

void VelmoraAudioProcessorEditor::showOptionsMenu()
{
    // A menu takes its look from its own setting, not from the button it opens under.
    auto menu = buildOptionsMenu();
    menu.setLookAndFeel (&getLookAndFeel());
    // Returns at once; the choice arrives later through the item's own action. The deletion check
    // dismisses the menu if the editor goes away while it is open.
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (&optionsButton)
                            .withDeletionCheck (*this)
                            .withMinimumWidth (250),
                        [safe = juce::Component::SafePointer<VelmoraAudioProcessorEditor> (this)] (int)
                        {
                            // A menu closed by a choice can leave its picture
                            // where it covered the window, as the window is
                            // not always told to paint there again.
                            if (safe != nullptr)
                                safe->repaint();
                        });
}

// Flips the parameter as one undo step, then updates the status lines, which mention low latency.
void VelmoraAudioProcessorEditor::toggleLowLatency()
{
    const juce::Component::SafePointer<VelmoraAudioProcessorEditor> safeThis (this);
    if (! closeValueEntries() || safeThis == nullptr)
        return;

    if (auto* parameter = audioProcessor.parameters.getParameter ("lowLatency"))
    {
        // A named transaction of its own keeps this change from merging with an earlier one in the
        // undo history. The gesture calls around the change tell the host where it starts and
        // ends.
        audioProcessor.getGuardedUndo().beginNewTransaction ("Low latency");
        parameter->beginChangeGesture();
        // The value is normalised from 0 to 1, so a switch flips by writing the opposite end:
        // above 0.5 becomes 0, anything else becomes 1.
        parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);
        parameter->endChangeGesture();
    }

    // Telling the host runs its listeners, so the editor is checked again before it is touched.
    if (safeThis != nullptr)
        refreshBandStatus();
}

//==============================================================================
void VelmoraAudioProcessorEditor::registerShortcuts()
{
    using juce::KeyPress;
    // commandModifier is Ctrl on Windows and Linux and Command on macOS; cmd holds the matching
    // name for the texts.
    const auto ctrl = juce::ModifierKeys::commandModifier;
    const auto cmd = orvan::ui::ShortcutList::commandKeyName();
    // The same guard as on the header buttons, so a key and its button behave alike.
    const auto guarded = [this] (std::function<void()> action)
    {
        return [this, action = std::move (action)]
        {
            if (closeValueEntries())
                action();
        };
    };

    shortcutList.addGestureRows();
    shortcutList.section = "VELMORA";
    shortcutList.addKey (KeyPress ('z', ctrl, 0), "Undo", guarded ([this]
                                                                   { audioProcessor.getGuardedUndo().undo(); }));
    // One entry holds two key presses, either of which runs redo; the text beside it is what the
    // sheet prints.
    shortcutList.addEntry (orvan::ui::toKeyPressArray ({ KeyPress ('z', ctrl | juce::ModifierKeys::shiftModifier, 0), KeyPress ('y', ctrl, 0) }),
                           cmd + " SHIFT Z or " + cmd + " Y",
                           "Redo",
                           guarded ([this]
                                    { audioProcessor.getGuardedUndo().redo(); }));
    // A row without keys or action is there for the sheet only. keyPressed passes over such rows
    // and handles the digits, and the question mark below, itself.
    shortcutList.addEntry ({}, "1 to 6", juce::String::fromUTF8 ("Show that band \xe2\x80\x94 the control bar retargets"), {});
    // No guard here, as keyPressed ignores shortcuts while a text editor has the focus: an "s"
    // typed into a field does not solo the band.
    shortcutList.addKey (KeyPress ('s'), "Solo the shown band", [this]
                         { toggleShownBandParameter ("solo"); });
    shortcutList.addKey (KeyPress ('m'), "Mute the shown band", [this]
                         { toggleShownBandParameter ("mute"); });
    shortcutList.addKey (KeyPress ('b'), "Bypass the shown band (its ON key)", [this]
                         { toggleShownBandParameter ("on"); });
    // The slot in use is read when the key is pressed, not when the shortcut is registered.
    shortcutList.addKey (KeyPress ('a'), "Toggle the A / B slot", guarded ([this]
                                                                           { audioProcessor.selectSlot (! audioProcessor.usingB.load()); }));
    shortcutList.addEntry ({}, "?", "Open this shortcut sheet", {});

    shortcutList.section = "SPECTRUM DISPLAY";
    const char* rows[][2] {
        { "Drag a crossover", "Move the band split, anchored; SHIFT = fine" },
        { "Wheel over a crossover", "Step a semitone; SHIFT = 10 cents" },
        { "Drag a threshold", "Whole dB within 0.15 dB, 0 dB within 0.35 dB; SHIFT = fine, no snap" },
        { "Wheel over a threshold", "Step 1.0 dB; SHIFT = 0.1 dB" },
        { "Double-click / Enter split", "Type exact Hz or kHz; constrained by adjacent splits" },
        { "Double-click a threshold", "Reset it to the default" },
        { "Click a band", "Select it; the S / M badges toggle solo and mute" },
    };
    // These describe mouse gestures, so they too have neither keys nor action.
    for (const auto& row : rows)
        shortcutList.addEntry ({}, row[0], row[1], {});
}

// The name is the band-independent part of the parameter's id, such as "solo"; bandParameterId
// joins it with the band's index. The index is limited to 0 to 5, as shownBand can be negative,
// and an unknown id does nothing.
void VelmoraAudioProcessorEditor::toggleShownBandParameter (const juce::String& name)
{
    const auto band = juce::jlimit (0, 5, shownBand);
    auto* parameter = audioProcessor.parameters.getParameter (velmora::bandParameterId (band, name.toRawUTF8()));
    if (parameter == nullptr)
        return;

    // A new transaction for each toggle makes it a separate undo step.
    audioProcessor.getGuardedUndo().beginNewTransaction();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);
    parameter->endChangeGesture();
}

void VelmoraAudioProcessorEditor::openShortcutSheet()
{
    // Created on first use and kept. Bounds and entries are set at every opening, so the sheet
    // follows the present window size and shortcut list.
    if (shortcutSheet == nullptr)
    {
        shortcutSheet = std::make_unique<orvan::ui::ShortcutSheet>();
        addChildComponent (*shortcutSheet);
    }

    shortcutSheet->setBounds (getLocalBounds());
    shortcutSheet->getList().entries = shortcutList.entries;
    // setBounds lays out only when the size changes, and it ran before the entries were replaced.
    // This call lays out the new rows, unless the sheet has no width.
    if (shortcutSheet->getWidth() > 0)
        shortcutSheet->resized();

    // The sheet must be visible before it asks for the keyboard, since a hidden component cannot
    // take the focus.
    shortcutSheet->setVisible (true);
    shortcutSheet->toFront (true);
    shortcutSheet->grabKeyboardFocus();
}

namespace
{
/** Every FeelSlider of a component tree, depth first, in child order. */
void collectFeelSliders (juce::Component& component, std::vector<juce::Component::SafePointer<orvan::ui::FeelSlider>>& sliders)
{
    // The list holds SafePointers because working on one slider may delete others. Collecting them
    // first also means that the tree is not walked while it may change.
    if (auto* slider = dynamic_cast<orvan::ui::FeelSlider*> (&component))
        sliders.emplace_back (slider);
    for (auto* child : component.getChildren())
        collectFeelSliders (*child, sliders);
}
} // namespace

// Puts the window into a settled state before the sheet opens: entries closed, the shortcut sheet
// dismissed, wheel gestures ended. Each of these steps may end the editor or the sheet, so the
// pointers are tested after them and the method gives up if one is null.
void VelmoraAudioProcessorEditor::showControllerSheet()
{
    const juce::Component::SafePointer<VelmoraAudioProcessorEditor> safeThis (this);

    if (! closeValueEntries())
        return;

    if (shortcutSheet != nullptr)
    {
        shortcutSheet->dismiss();
        if (safeThis == nullptr)
            return;
    }

    if (controllerSheet == nullptr)
        controllerSheet = std::make_unique<tarvel::midi::ControllerSheet> (audioProcessor.getMidiLearn(), *this, editorSize, tarvel::midi::SheetStyle::getDefault());

    // The sheet gets its own pointer, because it could be destroyed while the editor lives on.
    const juce::Component::SafePointer<tarvel::midi::ControllerSheet> sheet (controllerSheet.get());
    // The accent follows the shown band, so a sheet built earlier is given the current one at each
    // opening.
    sheet->restyle (lookAndFeel.getAccent());
    if (safeThis == nullptr || sheet == nullptr)
        return;

    std::vector<juce::Component::SafePointer<orvan::ui::FeelSlider>> sliders;
    collectFeelSliders (*this, sliders);
    for (auto& slider : sliders)
    {
        // Ends any wheel change still in progress, so no slider is left in the middle of a gesture
        // under the sheet.
        if (slider != nullptr)
            slider->endWheelGesture();
        if (safeThis == nullptr || sheet == nullptr)
            return;
    }

    // Added as a child only the first time; bounds are set at each opening, and open comes last,
    // when the sheet has its place and size.
    if (sheet->getParentComponent() == nullptr)
        addChildComponent (*sheet);
    sheet->setBounds (getLocalBounds());
    if (safeThis == nullptr || sheet == nullptr)
        return;

    sheet->open();
}

// Offers the key to one handler after another: the controller sheet, a focused text editor, the
// shortcut sheet, the question mark, the band digits, then the shortcut list. True means that the
// key is used up; false lets it travel on, so the order decides who gets it.
bool VelmoraAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    if (controllerSheet != nullptr && controllerSheet->isVisible())
    {
        // Only Escape without modifiers closes the sheet. Shift and Escape falls through to the
        // return below and is swallowed.
        if (key.getKeyCode() == juce::KeyPress::escapeKey && key.getModifiers().withoutMouseButtons() == juce::ModifierKeys() && key.getTextCharacter() == 0)
        {
            controllerSheet->close();
            return true;
        }
        // Swallows everything but Tab, so shortcuts cannot change the sound behind the open sheet
        // while Tab can still move the focus.
        return key.getKeyCode() != juce::KeyPress::tabKey;
    }

    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    if (shortcutSheet != nullptr && shortcutSheet->isVisible())
    {
        if (key.getKeyCode() == juce::KeyPress::escapeKey)
        {
            shortcutSheet->dismiss();
            return true;
        }
        // Other keys are left unhandled and do not reach the shortcuts below.
        return false;
    }

    const auto character = key.getTextCharacter();
    // Tested by character and not by key code, since the question mark sits on different keys in
    // different keyboard layouts and often needs Shift.
    if (character == '?')
    {
        openShortcutSheet();
        return true;
    }

    // The character gives the band index: '3' - '1' is 2, the third band. With a modifier held the
    // digit is not taken here.
    if (! key.getModifiers().withoutMouseButtons().isAnyModifierKeyDown() && character >= '1' && character <= '6')
    {
        selectBand ((int) (character - '1'));
        return true;
    }

    for (const auto& entry : shortcutList.entries)
    {
        if (! entry.action)
            continue;

        for (const auto& press : entry.keys)
        {
            // Mouse buttons are removed from the modifiers, so a shortcut still matches while a
            // button is held.
            const auto sameModifiers = press.getModifiers() == key.getModifiers().withoutMouseButtons();
            // The characters have to agree only when both presses carry one. KeyPress ('s') has
            // none, so it passes this test and is decided by its code.
            const auto sameCharacter = press.getTextCharacter() == character || press.getTextCharacter() == 0 || character == 0;
            auto a = press.getKeyCode(), b = key.getKeyCode();
            // Codes below 256 are compared without regard to case, so 's' (115) matches a key
            // reported as 'S' (83). Higher codes stand for special keys and must be equal.
            const auto sameCode = a == b || (a < 256 && b < 256 && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) a) == juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) b));

            if (sameModifiers && sameCharacter && sameCode)
            {
                // Runs a copy, because the action may destroy the editor and its list with it.
                // Nothing of the editor is used afterwards.
                auto action = entry.action;
                action();
                return true;
            }
        }
    }

    return false;
}

//==============================================================================
bool VelmoraAudioProcessorEditor::selectBand (int band)
{
    // Out-of-range bands are limited to 0 to 5. The method returns false only when the editor was
    // destroyed on the way, in which case the caller must not touch it again.
    band = juce::jlimit (0, 5, band);
    const juce::Component::SafePointer<VelmoraAudioProcessorEditor> safeThis (this);

    if (band != shownBand)
    {
        display.closeValueEntries();
        if (safeThis == nullptr)
            return false;
    }

    // Set before the steps below, since refreshBandStatus and applyAccentColour read it to find
    // the band's controls.
    shownBand = band;

    for (int b = 0; b < 6; ++b)
        for (auto* component : bandGroups[(size_t) b].components())
        {
            if (component == nullptr)
                continue;

            if (b != band)
                if (auto* knob = dynamic_cast<vlmui::PrecisionKnob*> (component))
                {
                    // A knob's entry is dismissed before the knob is hidden, so no entry stays
                    // open on a band that is out of sight.
                    knob->dismissEntry();
                    if (safeThis == nullptr)
                        return false;
                }

            component->setVisible (b == band);
            if (safeThis == nullptr)
                return false;
        }

    // The display is told only when it differs, so a choice it already holds is not sent back to
    // it.
    if (display.getSelectedBand() != band)
        display.selectBand (band);
    if (safeThis == nullptr)
        return false;

    const auto colour = SpectrumCrossoverDisplay::bandColours[(size_t) band];
    lookAndFeel.lightColour = colour;
    layoutBandControls (band);
    // Signatures are never negative, so -1 forces the refresh that follows to rebuild the texts.
    statusCacheBand = -1;

    if (! refreshBandStatus())
        return false;

    const auto showing = isEditorShowing();

    // A visible window fades to the new colour; a hidden one takes it at once. If it is visible
    // and already heading for this colour, the running fade is left alone.
    if (showing && colour != accentFade.target)
        accentFade.transitionTo (colour, 280.0f);
    else if (! showing)
        accentFade.reset (colour);

    display.setAccentColour (colour, showing);

    // The glass takes the band's colour; the opaque fill under it stays the window's.
    const auto base = orvan::glass::warmYellowHue (colour);
    if (base != backdrop.layerColours[1])
    {
        // A default colour means that the layer was never painted, so there is nothing to fade
        // from.
        const auto hadColour = backdrop.layerColours[1] != juce::Colour();
        if (showing && hadColour && backdrop.width > 0 && backdrop.height > 0)
        {
            // Layer 0 is the outgoing picture and layer 1 the incoming one. The swap moves the
            // present picture to 0 without painting it again, and the old buffer is reused for the
            // new colour. The duration equals that of the accent fade, so glass and controls
            // change together.
            backdrop.layerColours[0] = backdrop.layerColours[1];
            std::swap (backdrop.layers[0], backdrop.layers[1]);
            backdrop.layerColours[1] = base;
            backdrop.renderLayer (backdrop.layers[1], base);
            backdrop.crossfadeDuration = 280.0f;
            backdrop.crossfadeElapsed = 0.0f;
        }
        else
        {
            // With equal colours in both layers and no duration there is nothing to blend, and the
            // picture is rebuilt directly.
            backdrop.layerColours[0] = backdrop.layerColours[1] = base;
            backdrop.crossfadeDuration = 0.0f;
            backdrop.refresh();
        }
    }

    backgroundDirty = true;
    // Uses the fade's present colour, not its target, so a fade that has just begun does not jump
    // to its end.
    applyAccentColour (accentFade.getCurrentColour());
    repaint();
    return true;
}

// Gives the colour to the controls that are there for every band and to the shown band's group.
// Hidden groups are left out; selectBand calls this again when one of them is shown.
void VelmoraAudioProcessorEditor::applyAccentColour (juce::Colour accent)
{
    const auto twin = lightTwinOf (accent);
    lookAndFeel.setAccentColours (accent, twin);

    for (auto* selector : { modeSelector.get(), osSelector.get() })
        if (selector != nullptr)
        {
            selector->setAccentColours (accent, twin);
            selector->repaint();
        }

    inputMeter.setAccentColour (accent);
    outputMeter.setAccentColour (accent);
    display.updateFillColours();

    auto& group = bandGroups[(size_t) juce::jlimit (0, 5, shownBand)];
    for (auto* selector : { group.detect.get(), group.mode.get() })
        if (selector != nullptr)
        {
            selector->setAccentColours (accent, twin);
            selector->repaint();
        }

    // Borrowed pointers to the shown band's knobs and the shared ones. Some may be null and are
    // skipped in the loop.
    std::vector<vlmui::PrecisionKnob*> knobs;
    for (const auto& knob : group.knobs)
        knobs.push_back (knob.get());
    for (auto* knob : { inDriveKnob.get(), outExciterKnob.get(), lookaheadKnob.get(), mixKnob.get(), outputKnob.get() })
        knobs.push_back (knob);

    for (auto* knob : knobs)
    {
        if (knob == nullptr)
            continue;

        knob->getLabel().setColour (juce::Label::textColourId, juce::Colour (0xff79818c));
        if (auto* readout = knob->getReadout())
        {
            // Background and text are fixed colours and only the accent follows the band. The
            // style must be filled in before applyEditorColours puts it to use.
            readout->style.background = juce::Colour (0xff15181d);
            readout->style.text = juce::Colour (0xfff2f5f8);
            readout->style.accent = accent;
            readout->applyEditorColours();
            readout->repaint();
        }
        knob->repaint();
    }

    // These are not handed the accent; the look and feel received it above, so a repaint is
    // enough. The casts give the list a single element type.
    for (auto* c : { (juce::Component*) group.on.get(), (juce::Component*) group.solo.get(), (juce::Component*) group.mute.get(), (juce::Component*) &compButton, (juce::Component*) &slotAButton, (juce::Component*) &slotBButton, (juce::Component*) &copyButton, (juce::Component*) &undoButton, (juce::Component*) &redoButton, (juce::Component*) &linkAllButton, (juce::Component*) &optionsButton, (juce::Component*) &bandTray, (juce::Component*) &engineTray })
        if (c != nullptr)
            c->repaint();
}

//==============================================================================
bool VelmoraAudioProcessorEditor::refreshBandStatus()
{
    const juce::Component::SafePointer<VelmoraAudioProcessorEditor> safeThis (this);
    if (shownBand < 0)
        return true;

    const auto b = (size_t) juce::jlimit (0, 5, shownBand);
    // watchedValues holds runs of six, one value per band: ON from 0, MUTE from 6, SOLO from 12,
    // upward mode from 18. For band index 2 these are 2, 8, 14 and 20.
    const auto on = isSet (watchedValues[b]);
    const auto mute = isSet (watchedValues[6 + b]);
    bool anySolo = false;
    for (size_t i = 0; i < 6; ++i)
        anySolo = anySolo || isSet (watchedValues[12 + i]);
    // True when some band is soloed but not this one.
    const auto soloExcluded = anySolo && ! isSet (watchedValues[12 + b]);
    const auto up = isSet (watchedValues[18 + b]);
    const auto audible = isSet (harmInModeValue);
    const auto lowLatency = isSet (lowLatencyValue);

    // The index 0 to 5 fits in the lowest three bits and each switch has a bit above them: index 2
    // with ON and audible gives 2 + 8 + 128 = 138. Any further switch used in the texts needs its
    // own bit, or its changes would go unnoticed below.
    const auto signature = (int) b | (on ? 8 : 0) | (mute ? 16 : 0) | (soloExcluded ? 32 : 0) | (up ? 64 : 0) | (audible ? 128 : 0) | (lowLatency ? 256 : 0);

    // The edges of the split that is heard.
    const auto crossovers = audioProcessor.getEffectiveCrossovers();
    // The outer bands have a crossover on one side only, so 20 Hz and 20 kHz stand in for the
    // missing edge.
    const auto low = b == 0 ? 20.0f : crossovers[b - 1];
    const auto high = b == 5 ? 20000.0f : crossovers[b];

    // Equal within float rounding, relative to the larger value: about 0.0001 Hz at 1000 Hz. The
    // smallest normal float keeps the limit above zero when both are zero.
    const auto same = [] (float x, float y)
    { return std::abs (x - y) <= juce::jmax (std::numeric_limits<float>::min(), std::numeric_limits<float>::epsilon() * juce::jmax (std::abs (x), std::abs (y))); };
    if (signature == statusCacheBand && same (low, statusCacheLow) && same (high, statusCacheHigh))
        return true;

    statusCacheBand = signature;
    statusCacheLow = low;
    statusCacheHigh = high;

    // Mute outranks solo exclusion, which outranks the compressor's state. Band index 1 from 120
    // to 350 Hz, on and not muted, reads "BAND 2   120 Hz - 350 Hz   DOWNWARD".
    const juce::String word = mute ? "MUTED" : soloExcluded ? "SOLO EXCLUDED"
                                           : on             ? (up ? "UPWARD LIFT" : "DOWNWARD")
                                                            : "COMP OFF";
    bandStatusText = "BAND " + juce::String ((int) b + 1) + "   " + formatFrequency (low) + " - " + formatFrequency (high) + "   " + word;
    // Added only where MUTED or SOLO EXCLUDED took the place of COMP OFF, so it never appears
    // twice.
    if (! on && (mute || soloExcluded))
        bandStatusText << " / COMP OFF";

    harmonicsText = audible ? (lowLatency ? "AUDIBLE PRE-SAT  /  OS PAUSED: LOW LATENCY" : "AUDIBLE PRE-SAT  /  EXCITER AUTO-MATCHED")
                            : "DRIVE FEEDS THE DETECTORS ONLY";

    if (osSelector != nullptr)
    {
        // The choice has an effect only with audible pre-saturation and without low latency; COMP
        // below depends on the first condition alone.
        osSelector->setEnabled (audible && ! lowLatency);
        osSelector->setTooltip (audible && lowLatency ? "OS is suppressed by Low Latency in Options. Lookahead remains active and still adds latency."
                                : audible             ? "OS oversamples audible pre-saturation 2x/4x, reducing aliasing with added latency."
                                                      : "OS is stored while Detector Only mode is selected. It applies to audible pre-saturation.");
    }

    compButton.setEnabled (audible);
    compButton.setTooltip (audible ? "COMP trims audible pre-saturation by a fixed 6 dB x IN DRIVE (-6 dB at 100 %). It is not a loudness match: driven bands still get louder. The output exciter has its own auto-matching."
                                   : "COMP is stored while Detector Only mode is selected. It trims audible pre-saturation only; output exciter auto-matching is independent.");

    auto& group = bandGroups[b];
    for (auto& knob : group.knobs)
    {
        // Knobs already in the right state are skipped, so their entries stay open.
        if (knob == nullptr || knob->isEnabled() == on)
            continue;
        // The entry is dismissed before the knob is disabled, or it could stay open on a control
        // that is no longer in use.
        knob->dismissEntry();
        if (safeThis == nullptr)
            return false;
        knob->setEnabled (on);
        if (safeThis == nullptr)
            return false;
    }
    for (auto* selector : { group.detect.get(), group.mode.get() })
        if (selector != nullptr && selector->isEnabled() != on)
            selector->setEnabled (on);

    const auto rangeTip = up ? "RANGE caps upward lift. The existing engine ceiling is 30 dB, even when the stored range is larger or MAX."
                             : "RANGE caps downward gain reduction. MAX preserves the original 60 dB limit.";
    if (auto& range = group.knobs[BandControlGroup::range]; range != nullptr)
    {
        // Slider and readout each get the text, so it shows over either part of the knob.
        range->getSlider().setTooltip (rangeTip);
        if (auto* readout = range->getReadout())
            readout->setTooltip (rangeTip);
    }
    if (group.on != nullptr)
        group.on->setTooltip ("ON engages this band's compressor. Audible pre-saturation and the output exciter can still process when COMP OFF.");

    repaintClipped (barArea);
    repaintClipped (stripArea);
    return true;
}
