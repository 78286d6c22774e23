/*
 * Decides when a tooltip card appears, what it says and what the look-and-feel learns about its
 * surroundings. timerCallback polls the component under the pointer and passes it to getTipFor,
 * which applies the delays, movement limits and click blocking kept in timing and returns either
 * encoded card text or an empty string. Non-empty text goes to JUCE's displayTip, and placing the
 * card then calls back into findAnchor, findAvoidAreas and findTint. Clicks seen on the parent and
 * changes of the enabled state reset the same timing state, so the next poll starts from a clean
 * wait.
 */
#include "ui_kit/TooltipCardWindow.h"

#include "ui_kit/WindowSystemEvents.h"

namespace orvan::ui
{
namespace
{
const juce::String defaultHint = juce::String::fromUTF8 ("Turn tooltips off in the options menu (\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2).");

/** Unsigned millisecond counters compared across a wrap. */
bool isBefore (juce::uint32 a, juce::uint32 b) { return (juce::int32) (a - b) < 0; }
} // namespace

// Gives an empty string for a component that offers no tooltips or is blocked by a modal one.
juce::String readTooltip (juce::Component& c)
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
        if (! c.isCurrentlyBlockedByAnotherModalComponent())
            return client->getTooltip();
    return {};
}

//==============================================================================
void TooltipCardWindow::Timing::endCard (juce::uint32 now)
{
    // Only a card that is up records an end time, so repeated calls do not stretch the window in
    // which the next tip counts as recent.
    if (cardShowing)
    {
        cardShowing = false;
        hadCard = true;
        lastCardEnd = now;
    }
}

// Two blocks start here: clickKey silences the clicked tip until the pointer reaches another one,
// and blockUntil silences every tip for clickBlock milliseconds.
void TooltipCardWindow::Timing::noteClick (juce::uint32 now, const juce::String& key)
{
    endCard (now);
    clickKey = key;
    dwellStart = now;
    blockUntil = now + (juce::uint32) clickBlock;
}

//==============================================================================
TooltipCardWindow::TooltipCardWindow (juce::Component* parent, int delay)
    : juce::TooltipWindow (parent, 0)
{
    // The base class is given a delay of 0 because getTipFor does all the waiting; a second delay
    // in JUCE would add to it.
    timing.newTipDelay = juce::jmax (delay, 100);

    // getTipFor reads time, pointer and buttons through these three functions, so replacing them
    // changes its whole view of the input.
    clock = []
    { return juce::Time::getMillisecondCounter(); };
    mousePosition = []
    { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition(); };
    mouseButtonsDown = []
    { return juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown(); };

    setOpaque (false);
    // Without this the card could itself become the component under the pointer and hide the
    // control it explains from the poll.
    setInterceptsMouseClicks (false, false);
    installProviders();
    setLookAndFeel (&lookAndFeel);

    // Listening on the parent, not the whole desktop: a desktop listener has
    // the pointer's position asked of the window system ten times a second.
    // JUCE's window registers itself there for clicks and wheels that should
    // dismiss a tip; the watch on the parent hides the card for those.
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    watchedParent = parent;
    if (parent != nullptr)
        parent->addMouseListener (&watch, true);
}

TooltipCardWindow::~TooltipCardWindow()
{
    if (auto* parent = watchedParent.getComponent())
        parent->removeMouseListener (&watch);
    // The component must let go of lookAndFeel before that object is destroyed.
    setLookAndFeel (nullptr);
}

// Called on every poll, this both advances the timing state and answers with the text to show. An
// empty result means no card, and clearing cardText along with it makes the next card a fresh one.
juce::String TooltipCardWindow::getTipFor (juce::Component& c)
{
    const auto now = clock();
    const auto mouse = mousePosition();
    const bool buttons = mouseButtonsDown();

    const auto restAgain = [&]
    {
        timing.dwellStart = now;
        timing.restPosition = mouse;
    };
    const auto noCard = [&]
    {
        cardText = {};
        return juce::String();
    };

    // timing tracks the card that was granted, isVisible what is on screen. onScreen tells a card
    // that has not been displayed yet from one that was displayed and then hidden; only the latter
    // ends here and waits again.
    if (timing.cardShowing)
    {
        if (isVisible())
        {
            onScreen = true;
        }
        else if (onScreen)
        {
            // JUCE hid the card on its own.
            timing.endCard (now);
            timing.dwellStart = now;
            onScreen = false;
        }
    }

    juce::String tip;
    // JUCE's own getTipFor returns nothing while a button is down, so that check is bypassed then
    // and the pressed component still gets a key. When tooltips are off, the toggle button alone
    // keeps its tip.
    if ((enabled || &c == toggleButton.getComponent()) && (buttons || juce::TooltipWindow::getTipFor (c).isNotEmpty()))
        tip = readTooltip (c);
    const auto key = tipKey (&c, tip);

    // Each poll with a button held moves the block forward, so it runs from the last poll that saw
    // the button down.
    if (buttons)
    {
        timing.endCard (now);
        timing.clickKey = key;
        timing.blockUntil = now + (juce::uint32) timing.clickBlock;
        timing.currentKey = key;
        restAgain();
        return noCard();
    }

    // Leaving the clicked component, even for a place without a tip, clears clickKey, so coming
    // back can show its tip again.
    if (key != timing.currentKey)
    {
        timing.endCard (now);
        timing.currentKey = key;
        restAgain();
        if (key != timing.clickKey)
            timing.clickKey = {};
    }

    if (key.isEmpty())
        return noCard();

    if (timing.cardShowing)
    {
        // The distance is taken from where the card appeared, so small movements keep it up and
        // slow drifting still ends it.
        if (timing.cardPosition.getDistanceFrom (mouse) > timing.hideDistance)
        {
            timing.endCard (now);
            restAgain();
            return noCard();
        }
    }
    else
    {
        // The pointer has to stay near one point for the whole delay; moving further than
        // restartDistance starts the wait again from the new position.
        if (timing.restPosition.getDistanceFrom (mouse) > timing.restartDistance)
        {
            restAgain();
            return noCard();
        }
        if (key == timing.clickKey || isBefore (now, timing.blockUntil))
            return noCard();

        const bool seen = timing.seenTips.count (key) > 0;
        // Unsigned subtraction gives the right elapsed time even after the millisecond counter
        // wraps.
        const bool recent = timing.hadCard && now - timing.lastCardEnd < (juce::uint32) timing.recentWindow;
        // A tip seen before takes precedence over a recent card, and the full delay applies only
        // when neither holds.
        const int delay = seen ? timing.seenTipDelay : (recent ? timing.recentTipDelay : timing.newTipDelay);
        if (now - timing.dwellStart < (juce::uint32) delay)
            return noCard();

        timing.cardShowing = true;
        timing.cardPosition = mouse;
        // Mode 2 marks a tip shown earlier and leads to the short card. Once seenTips is full,
        // further tips are not remembered and keep counting as new.
        timing.cardMode = seen ? 2 : 1;
        if (timing.seenTips.size() < Timing::maxSeenTips)
            timing.seenTips.insert (key);
    }

    if (timing.cardMode == 0)
        return noCard();

    if (cardText.isNotEmpty() && cardKey == key)
    {
        // The same card goes on; a changed body is rebuilt in place.
        if (tip != cardTip)
        {
            // Reusing the variant keeps the hint on a card whose text changes while it is up,
            // without spending hintBudget again.
            cardText = buildCard (c, tip, cardVariant);
            cardTip = tip;
        }
        return cardText;
    }

    // Variant 0 is the full card, 1 adds the hint and 2 drops the detail. The budget falls once
    // per new card with a hint, not once per poll.
    int variant = timing.cardMode == 2 ? 2 : 0;
    if (timing.cardMode != 2 && hintBudget > 0 && &c != toggleButton.getComponent())
    {
        variant = 1;
        --hintBudget;
        if (onHintShown)
            onHintShown();
    }

    cardText = buildCard (c, tip, variant);
    cardKey = key;
    cardTip = tip;
    cardVariant = variant;
    onScreen = false;
    // findAnchor uses this to place the card beside the component it was built for, without
    // searching by position.
    cardComponent = &c;
    return cardText;
}

void TooltipCardWindow::timerCallback()
{
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    auto* under = source.isTouch() ? nullptr : source.getComponentUnderMouse();

    // Another window's components are left to that window's tooltips. With
    // the pointer off this window and no card up there is nothing to poll
    // for: the watch starts the poll again when the pointer comes back.
    if (under == nullptr || (getParentComponent() != nullptr && under->getPeer() != getPeer()))
    {
        // The timer stops only with the card hidden. With a card up, having no component under the
        // pointer falls through to the empty tip and hides it, while another window's component
        // leaves it as it is.
        if (! isVisible())
        {
            pollTimer().stopTimer();
            return;
        }
        if (under != nullptr)
            return;
    }

    const auto tip = under != nullptr ? getTipFor (*under) : juce::String();

    // Reading the mouse buttons asked the window system, which may have read input ahead of its turn.
    deliverQueuedWindowEvents (getPeer());

    if (tip.isEmpty())
    {
        if (isVisible())
            hideTip();

        shownTip = {};
        return;
    }

    // Displaying only on a change keeps the card where it first appeared instead of moving it to
    // the pointer on every poll.
    if (! isVisible() || tip != shownTip)
    {
        shownTip = tip;
        displayTip (source.getScreenPosition().roundToInt(), tip);
    }
}

void TooltipCardWindow::setTooltipsEnabled (bool on)
{
    if (on == enabled)
        return;

    enabled = on;
    if (timing.cardShowing)
        timing.endCard (clock());
    // Forgetting both keys makes the component under the pointer count as newly entered, so its
    // full wait starts over.
    timing.currentKey = {};
    timing.clickKey = {};
    hideTip();
}

juce::String TooltipCardWindow::buildCard (juce::Component& c, const juce::String& tip, int variant)
{
    auto parts = TooltipCardLookAndFeel::parseTip (tip);

    // A tip the user has already seen comes back without its detail paragraph.
    if (variant == 2)
        parts.detail = {};

    if (variant == 1 && &c != toggleButton.getComponent())
    {
        // The hint can name the button only if it can be seen: one labelled "Help" gives "The Help
        // key turns these off." Otherwise customHint is used, or defaultHint when that is empty.
        if (isToggleButtonShowing())
        {
            juce::String name = "Tips";
            if (auto* button = dynamic_cast<juce::Button*> (toggleButton.getComponent()))
                if (button->getButtonText().trim().isNotEmpty())
                    name = button->getButtonText().trim();
            parts.hint = "The " + name + " key turns these off.";
        }
        else
        {
            parts.hint = customHint.isNotEmpty() ? customHint : defaultHint;
        }
    }

    return encodeCardText (parts);
}

void TooltipCardWindow::noteMouseActivity (const juce::MouseEvent& e)
{
    auto* parent = getParentComponent();
    auto* origin = e.originalComponent;
    // Only events that began on the parent or inside it count; the rest leave the card and the
    // timing alone.
    if (parent == nullptr || origin == nullptr || (origin != parent && ! parent->isParentOf (origin)))
        return;

    timing.noteClick (clock(), tipKey (origin, readTooltip (*origin)));
    cardText = {};
    shownTip = {};
    hideTip();
}

void TooltipCardWindow::resumePolling()
{
    // The running check matters because starting a timer again resets its count. A source that
    // cannot hover, such as touch, never starts the poll.
    if (! pollTimer().isTimerRunning() && juce::Desktop::getInstance().getMainMouseSource().canHover())
        pollTimer().startTimer (pollIntervalMs);
}

bool TooltipCardWindow::isToggleButtonShowing() const
{
    auto* parent = getParentComponent();
    auto* button = toggleButton.getComponent();
    if (parent == nullptr || button == nullptr || ! parent->isParentOf (button))
        return false;

    // A visible button inside a hidden container cannot be seen, so each level below the parent is
    // checked.
    for (auto* c = button; c != nullptr && c != parent; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}

//==============================================================================
void TooltipCardWindow::installProviders()
{
    lookAndFeel.anchorProvider = [this] (const juce::String& tip, juce::Point<int> position)
    { return findAnchor (tip, position); };
    lookAndFeel.avoidProvider = [this] (juce::Rectangle<int> anchor)
    { return findAvoidAreas (anchor); };
    lookAndFeel.tintProvider = [this]
    { return findTint(); };
}

std::optional<TooltipCardLookAndFeel::Anchor> TooltipCardWindow::findAnchor (const juce::String& tip, juce::Point<int> position)
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return std::nullopt;

    juce::Component* target = nullptr;
    // Encoded text belongs to a card built by getTipFor, so its component is known. For other text
    // the search climbs from the deepest component at the position to the first that has a tip.
    if (tip[0] == 0x1f && cardComponent != nullptr)
    {
        target = cardComponent.getComponent();
    }
    else
    {
        for (auto* c = parent->getComponentAt (position); c != nullptr && c != parent; c = c->getParentComponent())
        {
            if (readTooltip (*c).isNotEmpty())
            {
                target = c;
                break;
            }
        }
    }

    if (target == nullptr || target == parent || ! parent->isParentOf (target))
        return std::nullopt;

    TooltipCardLookAndFeel::Anchor anchor;
    anchor.bounds = parent->getLocalArea (target, target->getLocalBounds());
    const bool isSlider = dynamic_cast<juce::Slider*> (target) != nullptr;
    anchor.isControl = isSlider || dynamic_cast<juce::Button*> (target) != nullptr || dynamic_cast<juce::ComboBox*> (target) != nullptr;
    // The 20 px match the strips findAvoidAreas adds above and below other sliders.
    anchor.keepClear = isSlider ? 20.0f : 0.0f;
    return anchor;
}

std::vector<detail::Avoid> TooltipCardWindow::findAvoidAreas (juce::Rectangle<int> anchor)
{
    std::vector<detail::Avoid> areas;
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return areas;

    const auto parentArea = (float) parent->getWidth() * (float) parent->getHeight();

    // A std::function is needed because the lambda calls itself to descend into containers.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& comp)
    {
        for (auto* child : comp.getChildren())
        {
            if (child == this || ! child->isVisible() || child->getWidth() == 0 || child->getHeight() == 0)
                continue;

            const auto b = parent->getLocalArea (&comp, child->getBounds());
            const auto area = (float) b.getWidth() * (float) b.getHeight();
            const auto bf = b.toFloat();

            // A child filling 60% or more of the parent is treated as a container and searched,
            // since avoiding it would leave no room. Large panels with a tip weigh only 0.35, so a
            // card may cover them at little cost. The weights set here stay below 1.5 and
            // therefore add cost without creating twin positions in placeCard.
            if (area >= 0.6f * parentArea)
                walk (*child);
            else if (b == anchor)
                continue;
            else if (dynamic_cast<juce::Slider*> (child) != nullptr)
                areas.push_back ({ { bf.getX(), bf.getY() - 20.0f, bf.getWidth(), bf.getHeight() + 40.0f }, 1.0f });
            else if (dynamic_cast<juce::Button*> (child) != nullptr || dynamic_cast<juce::ComboBox*> (child) != nullptr
                     || dynamic_cast<juce::TextEditor*> (child) != nullptr || dynamic_cast<juce::Label*> (child) != nullptr)
                areas.push_back ({ bf, 1.0f });
            else if (readTooltip (*child).isNotEmpty())
                areas.push_back ({ bf, area > 0.12f * parentArea ? 0.35f : 1.0f });
            else
                walk (*child);
        }
    };
    walk (*parent);

    if (extraAvoidAreas)
        for (const auto& a : extraAvoidAreas())
            areas.push_back (a);

    return areas;
}

std::optional<juce::Colour> TooltipCardWindow::findTint()
{
    auto* parent = getParentComponent();
    // A visible card would be part of the snapshot and colour its own tint. Eight pixels are the
    // least that still give one at the 0.125 scale.
    if (parent == nullptr || isVisible() || parent->getWidth() < 8 || parent->getHeight() < 8)
        return std::nullopt;

    auto snapshot = parent->createComponentSnapshot (parent->getLocalBounds(), true, 0.125f);
    if (! snapshot.isValid())
        return std::nullopt;

    double sumA = 0.0, sumR = 0.0, sumG = 0.0, sumB = 0.0;
    const juce::Image::BitmapData pixels (snapshot, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < pixels.height; ++y)
    {
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            // Weighting by alpha keeps transparent pixels out of the average: one opaque red pixel
            // and one fully transparent pixel give pure red, not half-dark red.
            const double a = c.getAlpha() / 255.0;
            sumA += a;
            sumR += c.getRed() / 255.0 * a;
            sumG += c.getGreen() / 255.0 * a;
            sumB += c.getBlue() / 255.0 * a;
        }
    }

    // A fully transparent snapshot has no colour to average, and the division below needs a
    // positive sum.
    if (! (sumA > 0.0))
        return std::nullopt;

    return juce::Colour::fromFloatRGBA ((float) (sumR / sumA), (float) (sumG / sumA), (float) (sumB / sumA), 1.0f);
}
} // namespace orvan::ui
