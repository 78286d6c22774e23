/*
 * Sizes a plugin editor from a stored or given size, then follows what the host, the user and the
 * display do to it. restore reads the settings, fits the result to the display and hands it to
 * applySize, which sets the size and may leave a hostRequest open. After that the timer drives the
 * work: checkHostResponse settles the request, save writes a finished resize, and a changed
 * display area leads to a new fit. Resizing can destroy the object, so after a false return no
 * member may be touched.
 */
#include "ui_kit/EditorSize.h"

namespace orvan::ui
{
namespace
{
constexpr int hostAnswerTimeoutMs = 1000;
constexpr int hostWatchPeriodMs = 100;
constexpr int savePeriodMs = 300;
constexpr int displayWatchPeriodMs = 500;
constexpr int saveRetryPeriodMs = 1000;

// Display margins kept free around the window.
constexpr int sideMargin = 16;
constexpr int topBottomMargin = 32;

constexpr juce::int64 fitScaleSteps = 1000000;

bool isMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

bool fitsInto (WindowSize size, WindowSize area)
{
    return size.width <= area.width && size.height <= area.height;
}

// Rounds to the nearest pixel: 601 at step 500000 gives (300500000 + 500000) / 1000000 = 301. The
// product needs 64 bits, as 3000 * 1000000 already exceeds a 32-bit int.
int scaled (int dimension, juce::int64 step)
{
    return (int) (((juce::int64) dimension * step + fitScaleSteps / 2) / fitScaleSteps);
}
} // namespace

EditorSize::EditorSize (juce::AudioProcessorEditor& editorToManage, const juce::String& editorId, WindowSize designedSize)
    : editor (editorToManage)
    , id (editorId)
    , defaultSize (designedSize)
{
    editor.addComponentListener (this);
}

EditorSize::~EditorSize()
{
    // Weak references are cleared first, so a setEditorSize still on the call stack sees that the
    // object is gone. destroying then keeps save and scheduleTimer from starting the timer again.
    masterReference.clear();
    destroying = true;
    stopTimer();
    editor.removeComponentListener (this);

    // Writes a resize the timer has not got to yet. With a host request open the size is not
    // settled, so nothing is written.
    if (savePending && ! hostRequest.has_value() && isMessageThread())
        save();
}

WindowSize EditorSize::getCurrentSize() const
{
    return { editor.getWidth(), editor.getHeight() };
}

std::optional<WindowSize> EditorSize::getParentSize() const
{
    auto* parent = editor.getParentComponent();

    if (parent == nullptr)
        return std::nullopt;

    // Converted to the editor's coordinates, so the two sizes compare even when the editor is
    // scaled by a transform. A parent whose corner is not at the editor's origin does not simply
    // wrap the editor, so it counts as having no comparable size.
    const auto area = editor.getLocalArea (parent, parent->getLocalBounds());

    if (area.getPosition() != juce::Point<int>() || area.getWidth() <= 0 || area.getHeight() <= 0)
        return std::nullopt;

    return WindowSize { area.getWidth(), area.getHeight() };
}

WindowSize EditorSize::constrain (WindowSize size) const
{
    auto* constrainer = editor.getConstrainer();

    if (constrainer == nullptr)
        return { juce::jmax (1, size.width), juce::jmax (1, size.height) };

    const auto clampToLimits = [constrainer] (int width, int height)
    {
        // The minimum is applied last, so it wins if the limits contradict each other.
        return WindowSize { juce::jmax (constrainer->getMinimumWidth(), juce::jmin (constrainer->getMaximumWidth(), width)),
                            juce::jmax (constrainer->getMinimumHeight(), juce::jmin (constrainer->getMaximumHeight(), height)) };
    };

    const auto clamped = clampToLimits (size.width, size.height);
    juce::Rectangle<int> bounds (editor.getX(), editor.getY(), clamped.width, clamped.height);
    const juce::Rectangle<int> noLimits (-268435456, -268435456, 536870912, 536870912);
    // Presented as a drag of the bottom and right edges, which leaves the top left corner fixed.
    // The huge limits rectangle keeps screen bounds out of the result, so just the size rules
    // count.
    constrainer->checkBounds (bounds, editor.getBounds(), noLimits, false, false, true, true);

    // An aspect ratio applied by checkBounds can push a dimension past its limit again, hence the
    // second clamp.
    const auto result = clampToLimits (bounds.getWidth(), bounds.getHeight());
    return { juce::jmax (1, result.width), juce::jmax (1, result.height) };
}

WindowSize EditorSize::fitToDisplay (WindowSize size, WindowSize area) const
{
    const auto wanted = constrain (size);

    if (fitsInto (wanted, area))
        return wanted;

    // Clips each dimension on its own first, which loses the least: without a constrainer, 1000 x
    // 600 in an area of 800 x 700 becomes 800 x 600.
    const auto clipped = constrain ({ juce::jmin (wanted.width, area.width), juce::jmin (wanted.height, area.height) });

    if (fitsInto (clipped, area))
        return clipped;

    // An aspect ratio or a minimum stops a plain clip: look for the largest
    // common scale of both dimensions that fits.
    auto best = constrain ({ 1, 1 });
    // Binary search over the scale, starting at step 500000, half size. A fit raises low and a
    // miss lowers high, which relies on a larger scale not giving a smaller size. If no step fits,
    // best stays at the constrained 1 x 1, which may exceed the area.
    juce::int64 low = 0, high = fitScaleSteps;

    while (low <= high)
    {
        const auto step = low + (high - low) / 2;
        const auto candidate = constrain ({ scaled (wanted.width, step), scaled (wanted.height, step) });

        if (fitsInto (candidate, area))
        {
            best = candidate;
            low = step + 1;
        }
        else
        {
            high = step - 1;
        }
    }

    return best;
}

EditorSize::DisplayArea EditorSize::getDisplayArea() const
{
    auto* peer = editor.getPeer();

    // A peer without a native window (one that paints into an image) lies on
    // no display, so there is nothing to fit.
    if (peer == nullptr || peer->getNativeHandle() == nullptr || ! editor.isVisible())
        return {};

    if (auto* parent = editor.getParentComponent())
    {
        // isShowing also covers a minimised window; an editor without a parent has to ask its peer
        // instead.
        if (! parent->isShowing())
            return {};
    }
    else if (peer->isMinimised())
    {
        return {};
    }

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (editor.getScreenBounds());

    if (display == nullptr)
        return {};

    const auto user = display->userArea;
    // A user area of 1920 x 1080 leaves 1888 x 1016. One no larger than its margins gives 0,
    // raised to 1 on return.
    const juce::Rectangle<int> usable (user.getX() + sideMargin,
                                       user.getY() + topBottomMargin,
                                       user.getWidth() > 2 * sideMargin ? user.getWidth() - 2 * sideMargin : 0,
                                       user.getHeight() > 2 * topBottomMargin ? user.getHeight() - 2 * topBottomMargin : 0);
    const auto local = editor.getLocalArea (nullptr, usable);

    return { { juce::jmax (1, local.getWidth()), juce::jmax (1, local.getHeight()) }, true };
}

juce::String EditorSize::statusForFit (WindowSize fitted, WindowSize wanted, WindowSize area) const
{
    // Tested first, because a minimum that exceeds the area may also differ from the wanted size
    // and must not be reported as fitted.
    if (! fitsInto (fitted, area))
        return minimumExceedsDisplayText;

    if (fitted != wanted)
        return fittedToDisplayText;

    return {};
}

void EditorSize::restore (std::optional<WindowSize> overrideSize)
{
    if (! isMessageThread())
        return;

    settings.reload();
    const auto stored = constrain (settings.getEditorSize (id, defaultSize.width, defaultSize.height));
    const auto wanted = overrideSize.has_value() ? constrain (*overrideSize) : stored;
    // Holds the stored size even when an override is applied, since save compares against what the
    // settings contain.
    savedSize = stored;
    restored = true;

    displayArea = getDisplayArea();
    auto target = wanted;
    juce::String status;

    if (displayArea.valid)
    {
        target = fitToDisplay (wanted, displayArea.size);
        status = statusForFit (target, wanted, displayArea.size);
    }

    // Must be set before applySize, which copies it into pendingStatus.
    statusText = status;
    applySize (target, false);
}

bool EditorSize::setEditorSize (WindowSize size)
{
    // The resize calls listeners, which may delete this object; the weak reference detects that.
    // While applying is set, componentMovedOrResized ignores the resize, which would otherwise
    // count as a new choice to save.
    const juce::WeakReference<EditorSize> self (this);
    applying = true;
    editor.setSize (size.width, size.height);

    if (self == nullptr)
        return false;

    applying = false;
    return true;
}

bool EditorSize::applySize (WindowSize size, bool userInitiated)
{
    auto before = getCurrentSize();
    auto parentBefore = getParentSize();

    // A series of requests is judged against the size before the first one.
    if (hostRequest.has_value())
    {
        // From 800 x 600, a request for 900 x 650 followed by one for 1000 x 700 before any answer
        // still has 800 x 600 as the size to return to.
        before = hostRequest->editorBefore;
        parentBefore = hostRequest->parentBefore;
    }

    hostRequest.reset();
    savePending = false;

    if (userInitiated)
    {
        restoreTarget.reset();
        pendingStatus = {};
    }
    else
    {
        // Lets save and componentMovedOrResized recognise this size as the system's choice, and
        // keeps its status text for a late confirmation by the host.
        restoreTarget = size;
        pendingStatus = statusText;
    }

    // Only a host whose window follows the editor can answer; otherwise the
    // editor's own size is the whole story.
    if (parentBefore.has_value() && *parentBefore == before && size != before)
        hostRequest = HostRequest { before, *parentBefore, size, juce::Time::getMillisecondCounterHiRes() + hostAnswerTimeoutMs, userInitiated };

    if (! setEditorSize (size))
        return false;

    if (hostRequest.has_value())
    {
        if (! checkHostResponse (juce::Time::getMillisecondCounterHiRes()))
            return false;
    }
    else
    {
        if (getCurrentSize() != size)
            statusText = hostKeptText;

        // No answer is awaited here, so a user's choice is written at once.
        savePending = userInitiated;

        if (userInitiated)
            save();
    }

    if (! destroying)
        scheduleTimer();

    return true;
}

bool EditorSize::checkHostResponse (double nowMs)
{
    if (! hostRequest.has_value())
        return true;

    const auto request = *hostRequest;
    const auto current = getCurrentSize();
    const auto parent = getParentSize();

    // The request is settled when the editor has left the requested size or the parent has taken
    // on the editor's size. Going from 800 x 600 to 1000 x 700, an editor found at 960 x 672 was
    // adjusted, one back at 800 x 600 was kept, and a parent at 1000 x 700 means acceptance, with
    // the status unchanged.
    const bool answered = current != request.requested || (parent.has_value() && *parent == current);

    if (answered)
    {
        if (current != request.requested)
            statusText = current == request.editorBefore ? hostKeptText : hostAdjustedText;

        // Cleared before save, which writes nothing while a request is open.
        hostRequest.reset();

        if (request.userInitiated && current != request.editorBefore)
        {
            savePending = true;
            save();
        }

        return true;
    }

    if (nowMs < request.deadlineMs)
        return true;

    hostRequest.reset();
    savePending = false;

    // The host window never followed: put the editor back where it matches.
    if (parent.has_value() && *parent == request.parentBefore)
    {
        statusText = hostKeptText;
        return setEditorSize (request.editorBefore);
    }

    return true;
}

void EditorSize::save()
{
    if (! isMessageThread() || ! restored || ! savePending || hostRequest.has_value())
        return;

    const auto current = getCurrentSize();
    const bool chosenBySystem = restoreTarget.has_value() && *restoreTarget == current;

    // Skips a size the system chose, one the constrainer would alter and one already stored. The
    // pending flag is still cleared below, as there is nothing left to write.
    if (! chosenBySystem && constrain (current) == current && current != savedSize)
    {
        juce::NamedValueSet values;
        values.set ("editor." + id + ".width", current.width);
        values.set ("editor." + id + ".height", current.height);

        // savePending stays set when writing fails, so a later call tries again.
        if (! settings.getFile().writeValues (values))
        {
            if (! destroying)
                startTimer (saveRetryPeriodMs);

            return;
        }

        savedSize = current;
    }

    savePending = false;
    scheduleTimer();
}

void EditorSize::scheduleTimer()
{
    if (destroying)
        return;

    // An open request comes first because its deadline has to be watched. Starting a running timer
    // resets its countdown, so resizes in quick succession keep postponing the save until 300 ms
    // pass without one.
    if (hostRequest.has_value())
        startTimer (hostWatchPeriodMs);
    else if (savePending)
        startTimer (savePeriodMs);
    else if (restored && editor.getPeer() != nullptr)
        startTimer (displayWatchPeriodMs);
    else
        stopTimer();
}

void EditorSize::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (! restored || applying)
        return;

    // While a request is open, checkHostResponse judges the new size instead.
    if (wasResized && ! hostRequest.has_value())
    {
        if (restoreTarget.has_value() && *restoreTarget == getCurrentSize())
        {
            // The host confirmed a size the system chose.
            statusText = pendingStatus;
            savePending = false;
        }
        else
        {
            restoreTarget.reset();
            statusText = {};
            savePending = true;
        }
    }

    scheduleTimer();
}

void EditorSize::componentVisibilityChanged (juce::Component&)
{
    scheduleTimer();
}

void EditorSize::componentParentHierarchyChanged (juce::Component&)
{
    scheduleTimer();
}

void EditorSize::timerCallback()
{
    if (! checkHostResponse (juce::Time::getMillisecondCounterHiRes()))
        return;

    // A held button may mean the user is still dragging the window edge, so saving and fitting
    // wait for a later tick.
    if (! juce::ModifierKeys::getCurrentModifiers().isAnyMouseButtonDown() && ! hostRequest.has_value())
    {
        save();

        if (! hostRequest.has_value())
        {
            const auto area = getDisplayArea();

            if (area.valid != displayArea.valid || (area.valid && area.size != displayArea.size))
            {
                // Recorded before the fit, so an unchanged area is not judged again on the next
                // tick. The fit starts from the current size, so a move to a larger display does
                // not restore the size from before an earlier shrink.
                displayArea = area;

                if (area.valid)
                {
                    const auto current = getCurrentSize();
                    const auto fitted = fitToDisplay (current, area.size);
                    statusText = statusForFit (fitted, current, area.size);

                    if (fitted != current && ! applySize (fitted, false))
                        return;
                }
            }
        }
    }

    scheduleTimer();
}
} // namespace orvan::ui
