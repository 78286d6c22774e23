// Patches: pieces of a set's full picture with light layers and lifts, at the
// size the picture has on screen; and the jobs that prepare the product set.

#include "art_store/ArtImageProcessing.h"
#include "art_store/Store.h"

#include <cmath>

namespace tarvel::family::art
{
namespace
{
// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
double roundHalfAway (double v)
{
    return v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5);
}

/** A master-pixel box of a lift, with its softness padding. */
juce::Rectangle<int> liftBox (const PatchLift& lift, double mx, double my, double& softness)
{
    // The soft edge is at least one master pixel wide, and half of it lies outside the lift, hence
    // the padding. A lift at x = 10, 20 wide, without feather and with mx = 2 covers 20 to 60, and
    // its box runs from 19 to 61.
    softness = lift.feather > 0.0f && lift.feather * mx > 1.0 ? lift.feather * mx : 1.0;
    const auto pad = juce::jmax (softness * 0.5 + 0.5, 1.0);
    const auto x = lift.x * mx - pad, y = lift.y * my - pad;
    const auto w = juce::jmax (lift.width * mx + 2.0 * pad, 0.0), h = juce::jmax (lift.height * my + 2.0 * pad, 0.0);
    const auto left = (int) std::floor (x), top = (int) std::floor (y);
    return { left, top, (int) std::ceil (x + w) - left, (int) std::ceil (y + h) - top };
}

// An empty box is left out so that its position, such as (0, 0), cannot stretch the region.
juce::Rectangle<int> unite (juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    if (b.isEmpty())
        return a;
    return a.isEmpty() ? b : a.getUnion (b);
}
} // namespace

// Builds the cache key from everything in the request that shapes the pixels, in order. Gain
// counts in thousandths, so 1.25 becomes 1250 and gains that round to the same thousandth share a
// patch. A feather of zero or less is left out because all such values render with the same edge.
juce::String Store::patchKey (const PatchRequest& request)
{
    auto key = request.setName + "|patch|" + request.cropName + "|" + juce::String (request.width) + "x" + juce::String (request.height);
    for (const auto& layer : request.layers)
        key << "|" << layer.stem << appearanceKey (layer.tint);
    for (const auto& lift : request.lifts)
    {
        key << "|lift" << juce::String (lift.x) << " " << juce::String (lift.y) << " " << juce::String (lift.width) << " " << juce::String (lift.height)
            << ":" << juce::String (lift.radius) << ":" << juce::String (juce::roundToInt (lift.gain * 1000.0f));
        if (lift.feather > 0.0f)
            key << ":" << juce::String (lift.feather);
    }
    return key;
}

PatchImage Store::getPatch (const PatchRequest& request)
{
    const auto* set = findSet (request.setName);
    if (set == nullptr || set->frameWidth <= 0 || set->frameHeight <= 0 || request.width < 1 || request.height < 1)
        return {};

    // One stem picks the master scale for the whole patch: the crop, else the first layer, else
    // the deck. Every other image then uses the same k, so all coordinates are in one master
    // space.
    const auto& decider = request.cropName.isNotEmpty() ? request.cropName
                          : ! request.layers.empty()    ? request.layers.front().stem
                          : ! request.lifts.empty()     ? set->deck
                                                        : juce::String();
    if (request.cropName.isEmpty() && request.layers.empty() && request.lifts.empty())
        return {};

    const auto k = useLargeMaster (*set, decider, (double) request.width / set->frameWidth) ? 1 : 0;
    const auto factor = k == 1 ? 3.6 : 2.0;
    // The factors come from the rounded master size, not from 3.6 or 2.0 directly. A frame height
    // of 333 at 3.6 gives 1198.8, so masterH is 1199 and my is about 3.6006, which puts the
    // frame's edge exactly on the master's.
    const auto masterW = roundHalfAway (set->frameWidth * factor), masterH = roundHalfAway (set->frameHeight * factor);
    const auto mx = masterW / set->frameWidth, my = masterH / set->frameHeight;
    const auto sx = request.width / masterW, sy = request.height / masterH;
    const auto key = patchKey (request);

    juce::Rectangle<int> region;
    if (request.cropName.isNotEmpty())
    {
        region = getCropRect (*set, request.cropName, k);
    }
    else
    {
        for (const auto& layer : request.layers)
            region = unite (region, getCropRect (*set, layer.stem, k));
        for (const auto& lift : request.lifts)
        {
            double softness = 1.0;
            region = unite (region, liftBox (lift, mx, my, softness));
        }
    }

    if (region.isEmpty())
        return {};

    // The region grows outwards to whole target pixels: 101 to 203 at sx = 0.5 becomes 50 to 102,
    // so w is 52. The cache holds only the image, so this place is worked out before the lookup
    // and returned with a hit too.
    const auto x0 = (int) std::floor (region.getX() * sx), y0 = (int) std::floor (region.getY() * sy);
    const auto w = (int) std::ceil (region.getRight() * sx) - x0, h = (int) std::ceil (region.getBottom() * sy) - y0;

    {
        const juce::ScopedLock sl (lock);
        if (auto cached = patchCache.get (key); cached.isValid())
            return { cached, x0, y0, w, h };
    }

    const auto base = getMaster (*set, request.cropName.isNotEmpty() ? request.cropName : set->deck, k);
    std::vector<juce::Image> lights;
    // lights keeps the order of request.layers, as the loop that adds them pairs the two by index.
    for (const auto& layer : request.layers)
        lights.push_back (getMaster (*set, layer.stem, k));
    // Leaves before anything is cached, so a patch lacking a master is not kept under this key.
    if (artMasterWasMissing())
        return {};

    juce::Image picture;
    juce::Point<int> origin;

    if (request.cropName.isNotEmpty())
    {
        picture = base.isValid() ? cropToArgb (base, base.getBounds()) : juce::Image();
        // origin is the master position of the picture's top left pixel. The lifts, the layers and
        // the final resampling all use it to go between master and picture coordinates.
        origin = region.getPosition();
    }
    else
    {
        if (! base.isValid())
            return {};

        // The margin gives the resampling filter real pixels beyond the region. The smaller of the
        // two scales has the wider reach: at 0.5 the filter needs 6 master pixels and m is 16.
        const auto m = 2 * (int) std::ceil (3.0 * juce::jmax (1.0 / juce::jmin (sx, sy), 1.0)) + 4;
        const auto window = juce::Rectangle<int> (region.getX() - m, region.getY() - m, juce::jmax (0, region.getWidth() + 2 * m), juce::jmax (0, region.getHeight() + 2 * m))
                                .getIntersection (base.getBounds());
        picture = cropToArgb (base, window);
        origin = window.getPosition();
    }

    if (picture.isValid() && picture.getFormat() == juce::Image::ARGB)
    {
        // Lifts run before the layers, so they change the picture but not the light added to it
        // later. Overlapping lifts act one after another on the same pixels.
        for (const auto& lift : request.lifts)
        {
            if (lift.gain == 1.0f || lift.width * mx <= 0.0 || lift.height * my <= 0.0)
                continue;

            double f = 1.0;
            // Clipping to the picture keeps the pixel pointers below inside the image when a lift
            // reaches past its edge.
            const auto box = liftBox (lift, mx, my, f).translated (-origin.x, -origin.y).getIntersection (picture.getBounds());
            const auto X = lift.x * mx, Y = lift.y * my, W = lift.width * mx, H = lift.height * my;
            // The radius stops at half the shorter side, so a 40 by 20 box has at most 10 and hx
            // and hy never become negative.
            const auto r = juce::jlimit (0.0, juce::jmin (W, H) / 2.0, (double) lift.radius * mx);
            const auto cx = X + W / 2.0, cy = Y + H / 2.0, hx = W / 2.0 - r, hy = H / 2.0 - r;

            juce::Image::BitmapData data (picture, juce::Image::BitmapData::readWrite);
            for (int i = box.getY(); i < box.getBottom(); ++i)
                for (int j = box.getX(); j < box.getRight(); ++j)
                {
                    const auto px = j + origin.x + 0.5, py = i + origin.y + 0.5;
                    const auto dx = std::abs (px - cx) - hx, dy = std::abs (py - cy) - hy;
                    // d is the signed distance to the rounded outline, negative inside. For a 40
                    // by 20 box with r = 4, a point 20.5 right of the centre and 0.5 below it has
                    // dx = 4.5, dy = -5.5 and d = 0.5. With f = 4 its coverage is 0.375, while a
                    // point on the outline gets 0.5.
                    const auto d = std::hypot (juce::jmax (dx, 0.0), juce::jmax (dy, 0.0)) + juce::jmin (juce::jmax (dx, dy), 0.0) - r;
                    const auto coverage = juce::jlimit (0.0, 1.0, 0.5 - d / f);
                    auto* pixel = data.getPixelPointer (j, i);
                    const int alpha = pixel[3];
                    if (coverage <= 0.0 || alpha == 0)
                        continue;

                    // Coverage blends the gain towards 1: a gain of 1.5 at coverage 0.5 acts as
                    // 1.25.
                    const auto gain = (lift.gain - 1.0) * coverage + 1.0;
                    for (int c = 0; c < 3; ++c)
                    {
                        // Alpha is divided out before the table lookup and multiplied back
                        // afterwards, because the curve applies to the plain colour. A stored 64
                        // at alpha 128 is looked up as 127.
                        auto value = alpha == 255 ? (int) pixel[c] : juce::jmin (255, pixel[c] * 255 / alpha);
                        // The clamp holds a strong gain at the table's last index used, 16383,
                        // instead of reading past it.
                        const auto index = juce::jlimit (0, 16383, (int) (gain * srgbToLinear[(size_t) value] * 16383.0 + 0.5));
                        value = linearToSrgb[(size_t) index];
                        pixel[c] = (juce::uint8) (alpha == 255 ? value : value * alpha / 255);
                    }
                }
        }
    }

    if (picture.isValid())
        for (size_t i = 0; i < request.layers.size(); ++i)
        {
            const auto rect = getCropRect (*set, request.layers[i].stem, k);
            if (! rect.isEmpty() && lights[i].isValid())
                addLight (srgbToLinear, linearToSrgb, lights[i], {}, picture, rect.getPosition() - origin, rect.getWidth(), rect.getHeight(), request.layers[i].tint);
        }

    auto output = makeArtImage (juce::Image::ARGB, w, h);
    if (picture.isValid())
    {
        juce::Rectangle<int> area (x0, y0, w, h);
        // Both origins are passed so that sampling follows the whole frame's pixel grid, which
        // lets the patch line up with the picture around it.
        resampleLanczos (picture, origin, output, { x0, y0 }, area, sx, sy);
    }

    const juce::ScopedLock sl (lock);
    // If another thread finished the same patch first, its image is returned and this one is
    // dropped, so callers share one copy.
    if (auto cached = patchCache.get (key); cached.isValid())
        return { cached, x0, y0, w, h };
    patchCache.put (key, output);
    return { output, x0, y0, w, h };
}

// Returns the patch if its masters are at hand; otherwise it queues the rendering, notes the
// repaint and returns an empty patch. A component without a peer has no window to repaint later,
// so it gets the result of a direct getPatch.
PatchImage Store::getPatchOrQueue (juce::Component* component, juce::Rectangle<int> repaintArea, const PatchRequest& request, bool* queued)
{
    if (queued != nullptr)
        *queued = false;

    if (component == nullptr || component->getPeer() == nullptr)
        return getPatch (request);

    juce::String missing;
    PatchImage result;
    {
        ArtProbeScope probe;
        result = getPatch (request);
        missing = probe.getMissingKey();
    }

    // An empty key means that no master was missing, so the result is final even if its image is
    // null.
    if (missing.isEmpty())
        return result;

    if (queued != nullptr)
        *queued = true;
    // The repaint is recorded before the job is submitted, so the job cannot run at a time when
    // the component is not yet waiting.
    addPendingRepaint (component, repaintArea);
    // The job is named after the missing key rather than the patch, and it holds its own copy of
    // the request.
    submit (
        missing, [request] (Store& store)
        { store.getPatch (request); },
        false);
    return {};
}

void Store::prepareDeckAndCrops (int width, int height)
{
    if (width <= 1 || height <= 1)
        return;

    const juce::String setName (productArtSetName);

    // The scale follows the on-screen width: for a frame width of 1000, 2000 stays at scale 0 and
    // 2100 takes scale 1 if the deck has it.
    if (canFetchMastersNow())
        if (const auto* set = findSet (setName); set != nullptr && set->deck.isNotEmpty() && set->frameWidth > 0)
            getMaster (*set, set->deck, (double) width / set->frameWidth > 2.001 && hasMaster (*set, set->deck, 1) ? 1 : 0);

    // The embedded contract names no deck: the deck job takes part in the
    // bookkeeping as foreground work and ends at once.
    submit (
        "prepare|" + setName + "|" + juce::String (width) + "x" + juce::String (height), [setName, width, height] (Store& store)
        {
                const auto* set = store.findSet (setName);
                if (set == nullptr || set->deck.isEmpty() || width <= 1 || height <= 1)
                    return;
                store.getMaster (*set, set->deck, 0); },
        false);

    // The key holds the width alone because the height plays no part in choosing a crop's scale.
    // The job finds the set again by name when it runs.
    submit (
        "prepare|" + setName + "|crops|" + juce::String (width), [setName, width] (Store& store)
        {
                const auto* set = store.findSet (setName);
                if (set == nullptr || set->frameWidth <= 0)
                    return;
                for (const auto& [name, crop] : set->crops)
                {
                    const auto stem = juce::String (name);
                    // Each crop chooses for itself, so one without a large master uses scale 0
                    // while the others take scale 1.
                    const auto large = (double) width / set->frameWidth > 2.001 && Store::hasMaster (*set, stem, 1);
                    store.getMaster (*set, stem, large ? 1 : 0);
                } },
        true);
}
} // namespace tarvel::family::art
