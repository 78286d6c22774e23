#pragma once

#include "ui_kit/TooltipCardLookAndFeel.h"

#include <set>

namespace orvan::ui
{
/** The tooltip window of one editor. It decides when a card shows and which
    card: a full card the first times a tip is met (with a turn-tips-off hint
    while the hint budget lasts), a compact one for a tip already seen, and
    none while the mouse moves, shortly after a click, or when tips are off. */
class TooltipCardWindow : public juce::TooltipWindow
{
public:
    /** Resting, showing and recent-card timing, with the state it tracks. */
    struct Timing
    {
        int newTipDelay = 850;
        int recentTipDelay = 400;
        int seenTipDelay = 1800;
        int clickBlock = 1200;
        int recentWindow = 900;
        float restartDistance = 3.0f;
        float hideDistance = 10.0f;

        juce::String currentKey, clickKey;
        juce::uint32 dwellStart = 0, blockUntil = 0, lastCardEnd = 0;
        juce::Point<float> restPosition, cardPosition;
        bool cardShowing = false;
        bool hadCard = false;
        int cardMode = 0; // 0 none, 1 full, 2 compact
        std::set<juce::String> seenTips;

        static constexpr size_t maxSeenTips = 1024;

        void endCard (juce::uint32 now);
        void noteClick (juce::uint32 now, const juce::String& key);
    };

    TooltipCardWindow (juce::Component* parent, int delay);
    ~TooltipCardWindow() override;

    juce::String getTipFor (juce::Component& c) override;

    void setTooltipsEnabled (bool on);
    bool areTooltipsEnabled() const noexcept { return enabled; }

    /** The card text for a tip: 0 full, 1 full with the hint line, 2 compact. */
    juce::String buildCard (juce::Component& c, const juce::String& tip, int variant);

    /** Any click, drag or wheel inside the parent hides the card and blocks cards for a while. */
    void noteMouseActivity (const juce::MouseEvent& e);

    /** The poll at JUCE's rate; it stops by itself while the pointer is off
        the window and no card shows, and the pointer entering or moving over
        the parent starts it again. */
    void resumePolling();
    bool isPolling() const noexcept { return pollTimer().isTimerRunning(); }
    static constexpr int pollIntervalMs = 123;

    TooltipCardLookAndFeel& getCardLookAndFeel() noexcept { return lookAndFeel; }
    const Timing& getTiming() const noexcept { return timing; }

    juce::Component::SafePointer<juce::Component> toggleButton;
    std::function<std::vector<detail::Avoid>()> extraAvoidAreas;
    juce::String customHint;
    int hintBudget = 0;
    std::function<void()> onHintShown;

    /** Time and mouse sources, replaceable so the timing rules can be driven
        deterministically. */
    std::function<juce::uint32()> clock;
    std::function<juce::Point<float>()> mousePosition;
    std::function<bool()> mouseButtonsDown;

private:
    /** The poll. JUCE's own waits one more poll after a tip first appears;
        the timing here is all in getTipFor, so a card shows on the poll that
        finds it due. */
    void timerCallback() override;

    struct Watch : public juce::MouseListener
    {
        explicit Watch (TooltipCardWindow& w)
            : window (w) {}
        void mouseDown (const juce::MouseEvent& e) override { window.noteMouseActivity (e); }
        void mouseDrag (const juce::MouseEvent& e) override { window.noteMouseActivity (e); }
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&) override { window.noteMouseActivity (e); }
        void mouseEnter (const juce::MouseEvent&) override { window.resumePolling(); }
        void mouseMove (const juce::MouseEvent&) override { window.resumePolling(); }
        TooltipCardWindow& window;
    };

    /** JUCE's window keeps its poll a private base; it is reached as the
        Timer it is (a cast that may name an inaccessible base). */
    juce::Timer& pollTimer() noexcept { return *(juce::Timer*) this; }
    const juce::Timer& pollTimer() const noexcept { return *(const juce::Timer*) this; }

    void installProviders();
    std::optional<TooltipCardLookAndFeel::Anchor> findAnchor (const juce::String& tip, juce::Point<int> position);
    std::vector<detail::Avoid> findAvoidAreas (juce::Rectangle<int> anchor);
    std::optional<juce::Colour> findTint();
    bool isToggleButtonShowing() const;

    TooltipCardLookAndFeel lookAndFeel;
    Watch watch { *this };
    juce::Component::SafePointer<juce::Component> watchedParent;
    Timing timing;
    juce::Component::SafePointer<juce::Component> cardComponent;
    juce::String cardText, cardKey, cardTip, shownTip;
    int cardVariant = 0;
    bool onScreen = false;
    bool enabled = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TooltipCardWindow)
};

/** Reads the tooltip text of a component that is a tooltip client and not
    blocked by a modal component; empty otherwise. */
juce::String readTooltip (juce::Component& c);
} // namespace orvan::ui
