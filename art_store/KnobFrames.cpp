// Knob frames: the body at the target size with one rotation frame's cap and
// light composed over it, cached in the patch cache.

#include "art_store/ArtImageProcessing.h"
#include "art_store/Store.h"

#include <cmath>

namespace tarvel::family::art
{
// Asks for the three masters a knob frame needs and drops the returned images. The dim and scale
// choices repeat those in getKnobFrame and must stay equal to them, or the masters requested here
// are not the ones the frame uses.
void Store::requestKnobMasters (const juce::String& setName, int px, int target, bool dim)
{
    const auto* set = findSetWithKnob (setName, px);
    if (set == nullptr || target <= 1)
        return;

    const auto& knob = set->knobs.at (px);
    const auto useDim = dim && knob.dimBody.isNotEmpty() && knob.dimCap.isNotEmpty();
    // The body alone decides the scale for all three sheets. With knob.frame 64, target 128 gives
    // 2.0 and stays at scale 0, while target 129 gives about 2.016 and takes scale 1 if the body
    // has that master.
    const auto large = (double) target / (double) knob.frame > 2.001 && hasMaster (*set, knob.body, 1);
    const auto scale = large ? 1 : 0;

    getMaster (*set, useDim ? knob.dimBody : knob.body, scale);
    getMaster (*set, useDim ? knob.dimCap : knob.cap, scale);
    getMaster (*set, knob.light, scale);
}

void Store::prepareKnob (const juce::String& setName, int px, int frame, const KnobAppearance& appearance, int target)
{
    if (target <= 1)
        return;

    if (canFetchMastersNow())
        requestKnobMasters (setName, px, target, false);

    const auto key = "prepare|" + setName + "|knob|" + juce::String (px) + "|" + juce::String (target) + "|" + juce::String (frame)
                     + appearanceKey (appearance);
    // Everything is captured by value because the job can outlive the caller's arguments. The
    // image it makes is not returned: it stays in patchCache, where a later getKnobFrame with the
    // same values finds it.
    submit (
        key, [setName, px, frame, appearance, target] (Store& store)
        { store.getKnobFrame (setName, px, frame, appearance, target, false); },
        false);
}

juce::Image Store::getKnobFrame (const juce::String& setName, int px, int frameIndex, const KnobAppearance& appearance, int target, bool dim)
{
    const auto* set = findSetWithKnob (setName, px);
    if (set == nullptr || target < 2)
        return {};

    const auto& knob = set->knobs.at (px);
    const auto useDim = dim && knob.dimBody.isNotEmpty() && knob.dimCap.isNotEmpty();
    const auto& bodyStem = useDim ? knob.dimBody : knob.body;
    const auto& capStem = useDim ? knob.dimCap : knob.cap;
    // An index outside the range takes the nearest frame: with 64 frames, 70 becomes 63 and -3
    // becomes 0. The key below uses the clamped index, so such requests share one entry.
    const auto i = juce::jlimit (0, knob.frames - 1, frameIndex);
    const auto scale = (double) target / (double) knob.frame > 2.001 && hasMaster (*set, knob.body, 1) ? 1 : 0;
    const auto& grid = knob.masters[scale];

    const auto frameKey = set->name + (useDim ? "|knobdim" : "|knob") + "|" + juce::String (px) + "|" + juce::String (target) + "|"
                          + juce::String (i) + appearanceKey (appearance);
    {
        // The lock covers the lookup only, so rendering does not block other users of the cache.
        // Two threads may therefore render the same frame, which the second lookup at the end
        // settles.
        const juce::ScopedLock sl (lock);
        if (auto cached = patchCache.get (frameKey); cached.isValid())
            return cached;
    }

    const auto body = getMaster (*set, bodyStem, scale);
    const auto cap = getMaster (*set, capStem, scale);
    const auto light = getMaster (*set, knob.light, scale);
    // All three masters are requested before this check, so one that is missing does not hold back
    // the others. Returning here also keeps an incomplete frame out of the cache.
    if (artMasterWasMissing() || grid.size < 1)
        return {};

    // Target pixels per master pixel: a 96 pixel target from a 384 pixel body gives 0.25.
    const auto e = (double) target / (double) grid.size;

    // The body at the target size, shared by every frame of that size.
    const auto bodyKey = set->name + (useDim ? "|bodydim" : "|body") + "|" + juce::String (px) + "|" + juce::String (target);
    juce::Image bodyAtTarget;
    {
        const juce::ScopedLock sl (lock);
        bodyAtTarget = patchCache.get (bodyKey);
    }

    if (! bodyAtTarget.isValid())
    {
        auto made = makeArtImage (juce::Image::ARGB, target, target);
        juce::Rectangle<int> whole (0, 0, target, target);
        resampleLanczos (body, {}, made, {}, whole, e, e);

        // Another thread may have stored this body while the lock was free. Its image then wins
        // and the one made here is dropped.
        const juce::ScopedLock sl (lock);
        bodyAtTarget = patchCache.get (bodyKey);
        if (! bodyAtTarget.isValid())
        {
            patchCache.put (bodyKey, made);
            bodyAtTarget = made;
        }
    }

    // A cached image shares its pixels with everyone who gets it, so drawing the cap without this
    // copy would change the body under every other frame.
    auto frame = bodyAtTarget.createCopy();

    if (body.isValid() && cap.isValid() && i < (int) grid.at.size())
    {
        const auto at = grid.at[(size_t) i];
        const auto w = grid.cellWidth, h = grid.cellHeight;
        // Frames fill the sheet row by row: frame 10 with 8 columns of 40 by 40 cells starts at
        // (80, 40).
        const juce::Point<int> cell ((i % grid.cols) * w, (i / grid.cols) * h);
        // r is the resampling reach in master pixels, which widens when shrinking. At e = 0.25 it
        // is 13 and margin is 31, so every target pixel the cap can affect still finds real body
        // pixels around it.
        const auto r = (int) std::ceil (3.0 * juce::jmax (1.0 / e, 1.0)) + 1;
        const auto margin = 2 * r + (int) std::ceil (1.0 / e) + 1;

        const auto windowArea = juce::Rectangle<int> (at.x - margin, at.y - margin, juce::jmax (0, w + 2 * margin), juce::jmax (0, h + 2 * margin))
                                    .getIntersection ({ 0, 0, grid.size, grid.size });
        auto window = cropToArgb (body, windowArea);
        const juce::Point<int> offset (at.x - windowArea.getX(), at.y - windowArea.getY());

        // The cap cell over the window: premultiplied source-over.
        if (cap.getFormat() == juce::Image::ARGB && window.getFormat() == juce::Image::ARGB)
        {
            const juce::Image::BitmapData capData (cap, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData windowData (window, juce::Image::BitmapData::readWrite);

            // Only the part of the cell inside both images: a contract's cell
            // may be far larger than either.
            const auto xs = overlap (w, cell.x, capData.width, offset.x, windowData.width);
            const auto ys = overlap (h, cell.y, capData.height, offset.y, windowData.height);

            for (int y = ys.getStart(); y < ys.getEnd(); ++y)
                for (int x = xs.getStart(); x < xs.getEnd(); ++x)
                {
                    const auto cx = cell.x + x, cy = cell.y + y, wx = offset.x + x, wy = offset.y + y;

                    const auto* source = capData.getPixelPointer (cx, cy);
                    const int a = source[3];
                    if (a == 0)
                        continue;

                    auto* pixel = windowData.getPixelPointer (wx, wy);
                    // The colours already carry their alpha, so only the window is scaled. A
                    // window value of 200 under a cap value of 100 with alpha 128 gives 100 + 100
                    // = 200. The cap at 255 stops rounding from wrapping the byte.
                    for (int c = 0; c < 4; ++c)
                        pixel[c] = (juce::uint8) juce::jmin (255, (pixel[c] * (255 - a) + 127) / 255 + source[c]);
                }
        }

        addLight (srgbToLinear, linearToSrgb, light, cell, window, offset, w, h, appearance);

        // The redrawn area reaches r past the cell and rounds outwards. With at.x = 100, w = 40, r
        // = 13 and e = 0.25 it runs from 21 to 39.
        const auto x0 = (int) std::floor ((at.x - r) * e), y0 = (int) std::floor ((at.y - r) * e);
        juce::Rectangle<int> area (x0, y0, (int) std::ceil ((at.x + w + r) * e) - x0, (int) std::ceil ((at.y + h + r) * e) - y0);
        resampleLanczos (window, windowArea.getPosition(), frame, {}, area, e, e);
    }

    const juce::ScopedLock sl (lock);
    if (auto cached = patchCache.get (frameKey); cached.isValid())
        return cached;
    if (frame.isValid())
        patchCache.put (frameKey, frame);
    return frame;
}
} // namespace tarvel::family::art
