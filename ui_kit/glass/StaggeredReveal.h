#pragma once

namespace orvan::glass
{
/** A row of items fading in one after another, each sliding in over a short
    distance. The owner starts it and advances it once per frame. */
struct StaggeredReveal
{
    enum State
    {
        idle = 0, ///< everything shown
        armed = 1, ///< everything hidden, waiting for the first frame
        running = 2
    };

    /** How one item is drawn at the moment. */
    struct ItemState
    {
        float opacity = 1.0f;
        float offset = 0.0f;
    };

    float stagger = 40.0f; ///< ms between the starts of consecutive items
    float itemDuration = 280.0f; ///< ms of one item's fade
    float distance = 8.0f; ///< offset an item travels while it fades in
    int state = idle;
    int count = 1;
    float elapsed = 0.0f; ///< ms since the run began

    /** Hides everything until the next frame starts the run. */
    void start() noexcept;

    /** One frame: an armed reveal starts running (without adding time); a
        running one moves on and returns to idle once every item is in. */
    void advance (float frameIntervalMs) noexcept;

    /** The length of the whole run, in ms. */
    float getSpan() const noexcept;

    /** Opacity and offset of item i (indices beyond the row act as its ends). */
    ItemState getItemState (int index) const;

    /** Progress of the run as a whole, 0..1, starting a little late. */
    float getOverallProgress() const;
};
} // namespace orvan::glass
