#pragma once

#include "art_store/Store.h"
#include "editor/BandControls.h"
#include "editor/EditorArtLease.h"
#include "editor/VlmLookAndFeel.h"
#include "editor/spectrum/SpectrumCrossoverDisplay.h"
#include "midi_learn/ControllerSheet.h"
#include "presets/PresetComboBox.h"
#include "presets/PresetManager.h"
#include "ui_kit/ControllerContext.h"
#include "ui_kit/EditorSize.h"
#include "ui_kit/FrameWatchdog.h"
#include "ui_kit/KeyButton.h"
#include "ui_kit/RendererChoice.h"
#include "ui_kit/ShortcutList.h"
#include "ui_kit/TooltipHost.h"
#include "ui_kit/WindowSystemEvents.h"
#include "ui_kit/glass/CachedBackdrop.h"
#include "ui_kit/glass/ColourTransition.h"
#include "ui_kit/glass/FlatMeter.h"
#include "ui_kit/glass/GlassLookAndFeel.h"
#include "ui_kit/glass/StaggeredReveal.h"
#include "updates/UpdateNotice.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class VelmoraAudioProcessor;

/** A frequency as the status line shows it: "120 Hz", "87.25 Hz", "6.00 kHz". */
juce::String formatFrequency (float hz);

/** A region of the product art set's contract; null when the set or the region is not there. */
const tarvel::family::art::ArtRegion* findTrayRegion (const juce::String& name, const juce::String& setName = tarvel::family::art::Store::productArtSetName);

/** The region of an art set, or else the region as the window was designed
    (its rectangle and keys, no pictures): what a tray falls back to when
    its art set is missing or damaged. Null for a name no tray uses. */
const tarvel::family::art::ArtRegion* findTrayRegionOrDesign (const juce::String& name, const juce::String& setName = tarvel::family::art::Store::productArtSetName);

/** The cells of a region's keys: a column when the first two keys line up in x, else a row. */
std::vector<juce::Rectangle<float>> computeKeyCells (const tarvel::family::art::ArtRegion& region);

/** The design rectangle a tray's art is placed against. */
juce::Rectangle<float> getTrayAnchor (bool bandTray);

/**
    The plugin window: a header with the preset box and the slot, undo and
    link buttons, the spectrum area with the level meters and the floating bar
    of the shown band, the engine strip and the output footer.

    It builds every child in its constructor and tears them down in reverse
    order after it has let go of its look-and-feel; the display's vertical
    blank (or, when that stops, a watchdog timer) drives one frame refresh at a
    time. Message thread only.
*/
class VelmoraAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    public orvan::ui::ControllerContext
{
public:
    explicit VelmoraAudioProcessorEditor (VelmoraAudioProcessor& processor);
    ~VelmoraAudioProcessorEditor() override;

    //==============================================================================
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    bool keyPressed (const juce::KeyPress& key) override;
    void learnController (const juce::String& parameterId) override;

    //==============================================================================
    /** One vertical blank at time t (seconds on the high-resolution counter):
        at most one frame per minFrameInterval. */
    void onVBlank (double t);

    /** The watchdog's frame, given the time since its last one in ms. */
    void onWatchdogFrame (float intervalMs);

    /** True while frames are worth making: visible, and shown on a parent or a
        window that the window system has not unmapped, minimised or (where it
        tells) covered. */
    bool isEditorShowing() const;

    /** What a frame does while the window is not on screen: the analyser's
        rings are emptied, so nothing piles up and nothing is painted. */
    void drainHiddenFrame();

    /** One frame, e ms after the previous one. */
    void updateFrame (float elapsedMs);

    /** Shows what the processor's shown-preset record holds, from scratch. */
    void syncPresetBox();

    /** Places the controls of one band (0..5) inside the floating bar. */
    void layoutBandControls (int band);

    /** Closes every open exact-value entry (the display's and all 53 knobs'),
        ending their gestures; false only when the editor was deleted meanwhile. */
    bool closeValueEntries();

    //==============================================================================
    /** Builds one band's controls, hidden. */
    void buildBandControls (int band);
    void configureBandKnobTexts (BandControlGroup& group);

    /** Gives a knob's readout its opening text (the number of the slider's
        text) and its parser, and the slider's tooltip with the entry hint. */
    static void attachValueEntry (vlmui::PrecisionKnob& knob, std::function<std::optional<float> (const juce::String&)> parser);

    static std::unique_ptr<vlmui::PrecisionKnob> makePrecisionKnob (juce::AudioProcessorValueTreeState& state,
                                                                    const juce::String& parameterId,
                                                                    const juce::String& displayName,
                                                                    double defaultValue,
                                                                    const orvan::ui::FeelSettings& feel);
    static std::unique_ptr<juce::TextButton> makeTextButton (const juce::String& text);

    /** Shows one band's controls (clamped to 0..5) and recolours the window
        toward it; false only when the editor was deleted meanwhile. */
    bool selectBand (int band);

    /** Pushes one accent colour to every place that shows it. */
    void applyAccentColour (juce::Colour accent);

    /** Rebuilds the band status and harmonics lines and what depends on the
        same switches, when something changed; false when the editor went. */
    bool refreshBandStatus();

    /** The OPTIONS menu as the "..." button shows it. */
    juce::PopupMenu buildOptionsMenu();
    void showOptionsMenu();
    void toggleLowLatency();

    void registerShortcuts();
    void openShortcutSheet();

    /** Opens the controller-mapping sheet over the window (made on first use). */
    void showControllerSheet();
    tarvel::midi::ControllerSheet* getControllerSheet() noexcept { return controllerSheet.get(); }
    void toggleShownBandParameter (const juce::String& name);

    const juce::String& getBandStatusText() const noexcept { return bandStatusText; }
    const juce::String& getHarmonicsText() const noexcept { return harmonicsText; }
    int getShownBand() const noexcept { return shownBand; }
    const orvan::glass::ColourTransition& getAccentFade() const noexcept { return accentFade; }
    orvan::ui::ShortcutSheet* getShortcutSheet() noexcept { return shortcutSheet.get(); }
    const orvan::ui::ShortcutList& getShortcutList() const noexcept { return shortcutList; }

    /** The 48 band knobs, band by band, then IN DRIVE, OUT EXCITER, LOOKAHEAD, MIX and OUTPUT. */
    std::vector<vlmui::PrecisionKnob*> getAllKnobs() const;

    //==============================================================================
    /** The bar behind the shown band's controls: paints only, from a cached image. */
    class FloatingBar : public juce::Component
    {
    public:
        FloatingBar();
        void paint (juce::Graphics& g) override;

        /** The shadow, body, edge, highlight and grain of a bar of this size:
            what the image holds. It takes neither accent nor state. */
        static void paintBody (juce::Graphics& g, int width, int height);

        /** Times the body was drawn into the image: once per size and pixel scale. */
        int getBodyRenderCount() const noexcept { return bodyRenderCount; }

        /** Margin around the body that the drop shadow needs. */
        static constexpr int shadowMargin = 26;

    private:
        juce::Image body;
        float bodyScale = 0.0f;
        int bodyRenderCount = 0;
    };

    //==============================================================================
    /** One key as a tray draws it: its state picture, light, lifts and cell. */
    struct TrayPatch
    {
        juce::String stateStem;
        std::vector<tarvel::family::art::PatchLayer> layers;
        std::vector<tarvel::family::art::PatchLift> lifts;
        juce::Rectangle<float> area;
        float opacity = 1.0f;

        // What the key shows when its picture is missing: a drawn key.
        juce::String label;
        juce::Rectangle<float> key;
        juce::Colour light;
        bool lit = false, hover = false, pressed = false, dimmed = false;
    };

    /** The bitmap keys under the band controls (band tray) or in the engine
        strip: the visible face of the switches and selectors laid over them. */
    class KeyTrays : public juce::Component
    {
    public:
        KeyTrays (VelmoraAudioProcessorEditor& owner, bool bandTray);

        void paint (juce::Graphics& g) override;
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;

        /** The hovered key from a pointer event of a listened selector (null: the pointer left). */
        void updateHover (const juce::MouseEvent* e);

        void drawTrayArt (juce::Graphics& g, juce::Point<float> origin, float s, const std::vector<TrayPatch>& patches);

        const bool isBandTray;
        juce::String hoveredRegion;
        int hoveredKey = -1;
        bool pressed = false;

        struct TrayArtCache
        {
            juce::Image image;
            juce::String key;
            juce::Point<int> offset;
        };
        const TrayArtCache& getCache() const noexcept { return cache; }

        /** The art set the keys come from (the product's own unless changed). */
        const juce::String& getArtSetName() const noexcept { return artSetName; }
        void setArtSetName (const juce::String& name);

    private:
        float uiScale() const;

        VelmoraAudioProcessorEditor& owner;
        TrayArtCache cache;
        juce::String artSetName { tarvel::family::art::Store::productArtSetName };
        juce::Point<float> pointer { -1.0e6f, -1.0e6f };
        bool pressedSeen = false;
    };

    juce::Point<float> getTrayOrigin (const KeyTrays& tray) const;
    std::vector<TrayPatch> buildTrayPatches (const KeyTrays& tray, bool interactive) const;
    int computeTrayState() const;
    void preloadTrayArt();

    //==============================================================================
    // What the rest of the window and its tests look at.
    tarvel::presets::PresetComboBox& getPresetBox() noexcept { return presetBox; }
    tarvel::presets::PresetManager& getPresetManager() noexcept { return presetManager; }
    juce::TextButton& getSlotAButton() noexcept { return slotAButton; }
    juce::TextButton& getSlotBButton() noexcept { return slotBButton; }
    juce::TextButton& getCopyButton() noexcept { return copyButton; }
    juce::TextButton& getUndoButton() noexcept { return undoButton; }
    juce::TextButton& getRedoButton() noexcept { return redoButton; }
    juce::TextButton& getLinkAllButton() noexcept { return linkAllButton; }
    juce::TextButton& getOptionsButton() noexcept { return optionsButton; }
    juce::TextButton& getCompButton() noexcept { return compButton; }
    KeyTrays& getBandTray() noexcept { return bandTray; }
    KeyTrays& getEngineTray() noexcept { return engineTray; }
    BandControlGroup& getBandGroup (int band) noexcept { return bandGroups[(size_t) juce::jlimit (0, 5, band)]; }
    vlmui::PrecisionKnob* getInDriveKnob() noexcept { return inDriveKnob.get(); }
    vlmui::PrecisionKnob* getOutExciterKnob() noexcept { return outExciterKnob.get(); }
    vlmui::PrecisionKnob* getLookaheadKnob() noexcept { return lookaheadKnob.get(); }
    vlmui::PrecisionKnob* getMixKnob() noexcept { return mixKnob.get(); }
    vlmui::PrecisionKnob* getOutputKnob() noexcept { return outputKnob.get(); }
    orvan::glass::SegmentSelector* getModeSelector() noexcept { return modeSelector.get(); }
    orvan::glass::SegmentSelector* getOsSelector() noexcept { return osSelector.get(); }
    vlmui::VlmLookAndFeel& getVlmLookAndFeel() noexcept { return lookAndFeel; }
    SpectrumCrossoverDisplay& getDisplay() noexcept { return display; }
    orvan::glass::FlatMeter& getInputMeter() noexcept { return inputMeter; }
    orvan::glass::FlatMeter& getOutputMeter() noexcept { return outputMeter; }
    FloatingBar& getFloatingBar() noexcept { return floatingBar; }
    orvan::ui::EditorSize& getEditorSize() noexcept { return editorSize; }
    orvan::ui::FrameWatchdog& getFrameWatchdog() noexcept { return frameWatchdog; }
    tarvel::updates::UpdateNotice& getUpdateNotice() noexcept { return *updateNotice; }
    tarvel::updates::UpdateCard& getUpdateCard() noexcept { return *updateCard; }
    const orvan::glass::CachedBackdrop& getBackdrop() const noexcept { return backdrop; }
    const orvan::glass::StaggeredReveal& getIntro() const noexcept { return intro; }

    juce::Rectangle<int> getHeaderArea() const noexcept { return headerArea; }
    juce::Rectangle<int> getStripArea() const noexcept { return stripArea; }
    juce::Rectangle<int> getFlowArea() const noexcept { return flowArea; }
    juce::Rectangle<int> getFooterArea() const noexcept { return footerArea; }
    juce::Rectangle<int> getBarArea() const noexcept { return barArea; }
    juce::Rectangle<int> getStatusArea() const noexcept { return statusArea; }
    juce::Rectangle<int> getFooterCaptionArea() const noexcept { return footerCaptionArea; }
    /** The slot kept for the update notice's chip. */
    juce::Rectangle<int> getUpdateChipArea() const noexcept { return updateChipArea; }

    float getActivityGlow() const noexcept { return activityGlow; }
    /** The glow the flow diagram was last marked dirty for: what it paints. */
    float getShownGlow() const noexcept { return shownGlow; }

    /** Where the flow diagram draws what its glow lights: the line with its
        nodes and the two glowing captions (empty when it is not drawn). */
    std::array<juce::Rectangle<int>, 3> getGlowAreas() const;

    /** The five opacities the glow gives the flow diagram at a reveal level,
        as the bytes it paints with; the glow repaints when one changes. */
    static std::array<juce::uint8, 5> glowAlphas (float glow, float reveal) noexcept;
    bool isBackgroundDirty() const noexcept { return backgroundDirty; }
    int getBackgroundRenderCount() const noexcept { return backgroundRenderCount; }

    /** The maker's logo and its chain of halved copies (level 0 the logo; empty when it cannot be read). */
    struct HeaderLogo
    {
        std::vector<juce::Image> levels;
    };
    static const HeaderLogo& getHeaderLogo();

    /** The 1-pixel separator between two header children. */
    juce::Rectangle<float> headerSeparatorBetween (const juce::Component& a, const juce::Component& b) const;
    static juce::Rectangle<float> headerSeparatorBetween (juce::Rectangle<int> a, juce::Rectangle<int> b);

    /** Fades and slides each region of the window as the intro says. */
    void updateTransition();
    static void applyRevealState (juce::Component& component, float opacity, float offset);

    /** Frames made so far and the elapsed time the last one was given. */
    int getFrameCount() const noexcept { return frameCount; }
    int getTrayState() const noexcept { return trayState; }
    float getLastFrameElapsed() const noexcept { return lastFrameElapsed; }

    /** Window size limits. */
    static constexpr int minimumWidth = 924, minimumHeight = 660;
    static constexpr int maximumWidth = 1680, maximumHeight = 1200;

private:
    // The preset box's glue.
    void applyChosenFactoryPreset();
    bool canChangePreset();
    void showShownPresetAfterChange();

    /** Registers the product's key-tray art with the art store (once per process). */
    static void registerProductArtSet();
    void setUpHeader();
    void setUpHeaderActions();
    void buildEngineAndFooterControls();
    void lookUpRawValues();
    void repaintClipped (juce::Rectangle<int> area);
    void renderStripBackground (float pixelScale);
    void paintHeader (juce::Graphics& g, float s, float r0);
    void paintFlowDiagram (juce::Graphics& g, float s, float r3, juce::Colour accent);

    struct FlowLayout
    {
        float cy = 0.0f;
        std::array<float, 4> nodes {};
        juce::Rectangle<float> compressCaption, sumCaption, inCaption, outCaption;
    };
    FlowLayout getFlowLayout (float s) const;
    static float readRaw (const std::atomic<float>* value) noexcept;

    //==============================================================================
    EditorArtLease artLease;
    VelmoraAudioProcessor& audioProcessor;
    vlmui::VlmLookAndFeel lookAndFeel;
    orvan::ui::EditorSize editorSize;
    std::unique_ptr<tarvel::midi::ControllerSheet> controllerSheet;
    orvan::ui::TooltipHost tooltipHost;
    orvan::ui::RendererChoice rendererChoice;

    // The box is destroyed before the manager it points at.
    tarvel::presets::PresetManager presetManager;
    tarvel::presets::PresetComboBox presetBox;
    orvan::ui::KeyButton slotAButton { "A" }, slotBButton { "B" }, copyButton { "COPY" }, undoButton { "UNDO" },
        redoButton { "REDO" }, linkAllButton { "LINK ALL" }, optionsButton { "..." };

    orvan::ui::ShortcutList shortcutList;
    std::unique_ptr<orvan::ui::ShortcutSheet> shortcutSheet;
    SpectrumCrossoverDisplay display;
    orvan::glass::FlatMeter inputMeter { "IN" }, outputMeter { "OUT" };
    FloatingBar floatingBar;
    std::array<BandControlGroup, 6> bandGroups;
    KeyTrays bandTray { *this, true }, engineTray { *this, false };
    int trayState = -1;
    std::unique_ptr<vlmui::PrecisionKnob> inDriveKnob, outExciterKnob;
    std::unique_ptr<orvan::glass::SegmentSelector> modeSelector, osSelector;
    orvan::ui::KeyButton compButton { "COMP" };
    std::unique_ptr<juce::ButtonParameterAttachment> compAttachment;
    std::unique_ptr<vlmui::PrecisionKnob> lookaheadKnob, mixKnob, outputKnob;

    int lastProgram = 0;
    int seenStateRestoreCount = 0, seenProgramChangeCount = 0;
    int shownBand = -1;
    int statusCacheBand = -1;
    float statusCacheLow = -1.0f, statusCacheHigh = -1.0f;
    juce::String bandStatusText, harmonicsText;
    orvan::glass::StaggeredReveal intro;
    orvan::glass::ColourTransition accentFade;

    double lastFrameTime = -1.0, minFrameInterval = 0.0125, lastVBlankAccepted = -1.0;
    int frameCount = 0;
    float lastFrameElapsed = 0.0f;

    orvan::glass::CachedBackdrop backdrop;
    juce::Image backgroundImage;
    bool backgroundDirty = true;
    float backgroundScale = 1.0f;
    int backgroundRenderCount = 0;

    std::atomic<float>* harmInValue = nullptr;
    std::atomic<float>* harmInModeValue = nullptr;
    std::atomic<float>* lowLatencyValue = nullptr;
    std::array<std::atomic<float>*, 37> watchedValues {};
    float activityGlow = 0.0f, shownGlow = 0.0f;

    juce::Rectangle<int> headerArea, stripArea, flowArea, footerArea, barArea, statusArea, footerCaptionArea;
    juce::Rectangle<int> updateChipArea;

    std::unique_ptr<tarvel::updates::UpdateCard> updateCard;
    std::unique_ptr<tarvel::updates::UpdateNotice> updateNotice;

    orvan::ui::WindowVisibilityWatch visibilityWatch;
    orvan::ui::FrameWatchdog frameWatchdog;
    juce::VBlankAttachment vblank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraAudioProcessorEditor)
};
