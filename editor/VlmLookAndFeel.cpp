/*
 * Paints rotary sliders, buttons, combo boxes and slider labels for a JUCE plug-in editor, using
 * component properties to choose between its own styles and the GlassLookAndFeel base. A rotary
 * slider goes to one of two knob painters, which fetch a prerendered frame from the art Store and
 * draw a track and value arc around it. Two caches keyed by slider address hold the last knob
 * image and the slow-changing strokes, and string keys decide when each is redone. In a window, a
 * missing frame is queued with the Store while the paint shows the older image or a flat disc.
 * prefetchKnob repeats the painters' size arithmetic for hidden sliders so that their frames can
 * be ready beforehand.
 */
#include "editor/VlmLookAndFeel.h"

#include "art_store/Store.h"

#include "ui_kit/glass/GlassFonts.h"
#include "ui_kit/glass/ScopedTransparencyLayer.h"
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace vlmui
{
namespace
{
using namespace tarvel::family::art;

const juce::Colour track { 0xff272c35 };
const juce::Colour muted { 0xff79818c };
const juce::Colour bright { 0xfff2f5f8 };
const juce::Colour normalText { 0xffc4cad3 };

// Angle 0 points straight up and angles grow clockwise, the convention of addCentredArc, so ticks,
// pointers and arcs can share one angle. With radius 10 and angle pi/2 the result is 10 to the
// right of the centre.
juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

juce::Path arc (juce::Point<float> centre, float radius, float from, float to)
{
    juce::Path path;
    // The last argument starts a new sub-path at the arc's first point, so no line is drawn to it
    // from elsewhere.
    path.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    return path;
}

bool isFocused (const juce::Component& c)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    // Focus in a child counts too, for example while the slider's text box is being edited.
    return focused != nullptr && (focused == &c || c.isParentOf (focused));
}

/** Some mouse source holds a button down with the pointer over the component (or, with children, over one of them). */
bool isPressedOver (const juce::Component& c, bool includeChildren)
{
    for (const auto& source : juce::Desktop::getInstance().getMouseSources())
    {
        // isDragging is true from the moment a button goes down, before the pointer has moved.
        if (! source.isDragging())
            continue;

        auto* under = source.getComponentUnderMouse();
        if (under == &c || (includeChildren && under != nullptr && c.isParentOf (under)))
            return true;
    }
    return false;
}

float physicalScaleOf (juce::Graphics& g)
{
    // Held at 1 or above, so a shrunken context still gets images with at least one pixel per
    // logical unit, and dividing by the result is well defined.
    return juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

double roundHalfAway (double v)
{
    // Halves move away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. juce::roundToInt
    // would take both to the even neighbour.
    return v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5);
}
} // namespace

//==============================================================================
ArtKnobSize chooseArtKnobSize (const juce::Slider& slider, float radius, float factor)
{
    // Dividing the wanted size by the editor's width relative to 1120 keeps the choice of art
    // steady when a layout grows in proportion. Radius 30 with factor 0.95 wants 57: at width 1120
    // that picks 60, if present, with scale 0.95. At width 1680 with radius 45 it wants 85.5,
    // which divided by 1.5 is again 57, so 60 stays and the scale becomes 1.425.
    auto c = 1.0f;
    if (auto* editor = slider.findParentComponentOfClass<juce::AudioProcessorEditor>(); editor != nullptr && editor->getWidth() > 0)
        c = (float) editor->getWidth() / 1120.0f;

    const auto wanted = 2.0f * factor * radius;
    auto* store = Store::getInstance();
    int chosen = 0, largest = 0;

    // Ascending order matters: the first size that is large enough is also the smallest such size.
    // Sizes absent from the store are skipped.
    for (const int px : { 48, 60, 72, 84 })
    {
        const auto* set = store->findSetWithKnob (Store::familySetName, px);
        if (set == nullptr || set->knobs.count (px) == 0)
            continue;

        if ((float) px >= wanted / c)
        {
            chosen = px;
            break;
        }
        largest = px;
    }

    // Nothing was large enough, so the largest size found is enlarged. It stays 0 if the store has
    // none of the sizes.
    if (chosen == 0)
        chosen = largest;

    // A size of 0 tells callers there is no art, and the scale of 1 avoids dividing by it.
    // Otherwise the scale turns the nominal knob size into the wanted diameter.
    return { chosen, chosen >= 1 ? wanted / (float) chosen : 1.0f };
}

int getArtKnobFrameIndex (int px, double proportion)
{
    const auto* set = Store::getInstance()->findSetWithKnob (Store::familySetName, px);
    if (set == nullptr || set->knobs.count (px) == 0)
        return 0;

    // The last frame belongs to proportion 1, hence frames - 1: with 101 frames, 0.25 gives frame
    // 25. Proportions outside 0 to 1 land on the end frames.
    return juce::roundToInt ((set->knobs.at (px).frames - 1) * juce::jlimit (0.0, 1.0, proportion));
}

juce::String getStyleVariant (const juce::Component& component)
{
    // A component without the property yields an empty string, which matches none of the named
    // variants and so leads to the base class look.
    return component.getProperties()["v2"].toString();
}

//==============================================================================
VlmLookAndFeel::VlmLookAndFeel() = default;

VlmLookAndFeel::~VlmLookAndFeel()
{
    knobCache.clear();
    knobLayers.clear();
}

// A returned entry may still lack a valid image, because prefetchKnob and a paint waiting for its
// frame both create the entry empty.
const VlmLookAndFeel::KnobCacheEntry* VlmLookAndFeel::findKnobCacheEntry (const juce::Component* slider) const
{
    const auto found = knobCache.find (slider);
    return found == knobCache.end() ? nullptr : &found->second;
}

const VlmLookAndFeel::KnobLayer* VlmLookAndFeel::findKnobLayer (const juce::Component* slider) const
{
    const auto found = knobLayers.find (slider);
    return found == knobLayers.end() ? nullptr : &found->second;
}

// Keeps one image per slider and calls paintLayer only when the key, area or scale has changed.
// Whatever else the picture depends on has to be part of the key, or the old picture stays.
// paintLayer draws in the same coordinates as g and is called before this returns, so it may
// capture the caller's locals by reference.
void VlmLookAndFeel::drawKnobLayer (juce::Graphics& g, const juce::Slider& slider, juce::Rectangle<int> area, const juce::String& key, const std::function<void (juce::Graphics&)>& paintLayer)
{
    if (area.isEmpty())
        return;

    const auto phys = physicalScaleOf (g);
    const auto fullKey = key + "|" + area.toString() + "|" + juce::String (phys);
    auto& layer = knobLayers[&slider];

    if (layer.key != fullKey || ! layer.image.isValid())
    {
        // Drawn with the pixel grid where the window has it, so that copying
        // the image gives what drawing the strokes there would.
        const auto w = juce::jmax (1, (int) std::ceil ((float) area.getWidth() * phys));
        // Rounded up so the last partial pixel is covered: 41 units at scale 1.5 need 62 pixels.
        const auto h = juce::jmax (1, (int) std::ceil ((float) area.getHeight() * phys));
        // An image of the right size is reused, but has to be cleared first, since translucent
        // strokes would otherwise build up over the previous ones.
        if (layer.image.getWidth() != w || layer.image.getHeight() != h)
            layer.image = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        else
            layer.image.clear (layer.image.getBounds());

        juce::Graphics lg (layer.image);
        // The area's corner moves to the origin before scaling. With the area at x = 10 and scale
        // 2, a stroke at x = 12 lands on pixel 4.
        lg.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (phys));
        paintLayer (lg);
        layer.key = fullKey;
        layer.area = area;
        // Counts renders rather than paints, so it stays put while repaints reuse the image.
        ++layer.renderCount;
    }

    if (juce::approximatelyEqual (phys, 1.0f))
    {
        g.drawImageAt (layer.image, area.getX(), area.getY());
        return;
    }

    const juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // Undoing the scale makes one image pixel match one physical pixel, and the rounded offset
    // below keeps the copy on whole pixels: x = 5 at scale 1.25 becomes 6.
    g.addTransform (juce::AffineTransform::scale (1.0f / phys));
    g.drawImageAt (layer.image, juce::roundToInt ((float) area.getX() * phys), juce::roundToInt ((float) area.getY() * phys));
}

KnobAppearance VlmLookAndFeel::getKnobLight (const juce::Slider& slider) const
{
    // A press outranks hover. Children are left out, so the pointer over the slider's text box
    // does not light the knob. The result enters drawArtKnob's cache key, so a change of state
    // makes the knob look up its image again.
    const auto intensity = isPressedOver (slider, false) ? 2.2f : (slider.isMouseOver (false) ? 1.3f : 1.0f);
    return { lightColour.getARGB(), intensity, 0.0f, 1.0f };
}

void VlmLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float start, float end, juce::Slider& slider)
{
    // The order decides when both properties are set, and prefetchKnob tests them in the same
    // order. A missing property reads as false.
    if ((bool) slider.getProperties()["velmoraPrecision"])
        drawPrecisionKnob (g, x, y, width, height, position, start, end, slider);
    else if ((bool) slider.getProperties()["velmoraUtility"])
        drawUtilityKnob (g, x, y, width, height, position, start, end, slider);
    else
        GlassLookAndFeel::drawRotarySlider (g, x, y, width, height, position, start, end, slider);
}

void VlmLookAndFeel::drawPrecisionKnob (juce::Graphics& g, int x, int y, int width, int height, float position, float start, float end, juce::Slider& slider)
{
    const juce::Graphics::ScopedSaveState saved (g);
    const orvan::glass::ScopedTransparencyLayer layer (g, ! slider.isEnabled(), 0.38f);

    const juce::Point<float> centre ((float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f);
    // The arc sits 3 inside the edge, which leaves room for half of the 5 wide glow. The face is 7
    // smaller, but not below 8. A 60 by 60 slider gives l = 27 and r = 20, and prefetchKnob has to
    // arrive at the same r.
    const auto l = (float) juce::jmin (width, height) / 2.0f - 3.0f;
    const auto r = juce::jmax (l - 7.0f, 8.0f);
    const auto angle = start + (end - start) * position;

    // Comes first so that the ring and arcs lie over the face. A false result means nothing was
    // drawn, and the glass face and a separate pointer stand in.
    const auto art = drawArtKnob (g, slider, centre, r, position, 0.95f);

    // The face without art, the scale and the track stay while the value moves.
    const auto ring = juce::Rectangle<float> (2.0f * l, 2.0f * l).withCentre (centre).expanded (2.0f).getSmallestIntegerContainer();
    // With art the layer needs just the ring, widened by 2 for stroke width and clipped to the
    // slider. Without art it also holds the face, so it takes the full bounds.
    const auto layerArea = art ? ring.getIntersection ({ x, y, width, height }) : juce::Rectangle<int> (x, y, width, height);
    // The ring uses fixed colours, so with art an accent change need not redraw the layer. The
    // accent joins the key when the glass surface is part of it.
    const auto accentKey = art ? juce::String() : juce::String::toHexString ((int) quantiseAccent (getAccent()).getARGB());
    drawKnobLayer (g, slider, layerArea, juce::String ("precision|") + (art ? "art" : "glass") + accentKey + "|" + juce::String (width) + "x" + juce::String (height), [&, art] (juce::Graphics& lg)
                   {
                       if (! art)
                       {
                           const auto phys = physicalScaleOf (lg);
                           const auto& surface = getGlassSurface (juce::roundToInt (2.0f * r), phys);
                           if (surface.isValid())
                           {
                               // The surface is measured in physical pixels, so it is scaled back
                               // to logical units and centred by its own size rather than by r.
                               const auto w = (float) surface.getWidth() / phys, h = (float) surface.getHeight() / phys;
                               lg.drawImageTransformed (surface, juce::AffineTransform::scale (1.0f / phys).translated (centre.x - w / 2.0f, centre.y - h / 2.0f));
                           }
                       }

                       // Sixteen equal steps give 17 ticks with both ends included. Every fourth
                       // one, 0, 4, 8, 12 and 16, is longer and more opaque.
                       for (int i = 0; i <= 16; ++i)
                       {
                           const auto a = start + (float) i * (end - start) / 16.0f;
                           const auto major = i % 4 == 0;
                           // The cast selects the 0 to 255 overload of withAlpha. A plain int
                           // would be ambiguous with the float overload, which takes 0 to 1.
                           lg.setColour (muted.withAlpha ((juce::uint8) (major ? 140 : 61)));
                           lg.drawLine ({ onCircle (centre, l - (major ? 3.1f : 1.7f), a), onCircle (centre, l, a) }, 0.8f);
                       }

                       const juce::PathStrokeType thin (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
                       lg.setColour (track.withAlpha ((juce::uint8) 204));
                       lg.strokePath (arc (centre, l, start, end), thin); });

    // Follows the position, so it is stroked on each paint instead of being kept in the layer. The
    // wide faint glow goes down first and the narrow solid line on top.
    const auto value = arc (centre, l, start, angle);
    g.setColour (getAccent().withAlpha ((juce::uint8) 38));
    g.strokePath (value, juce::PathStrokeType (5.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour (getSecondaryAccent().withAlpha ((juce::uint8) 255));
    g.strokePath (value, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // An art frame is already chosen by position, but the glass face is the same at each value and
    // needs a pointer. With r = 20 it runs from 9.2 to 17.4 from the centre.
    if (! art)
    {
        g.setColour (bright.withAlpha ((juce::uint8) 242));
        g.drawLine ({ onCircle (centre, 0.46f * r, angle), onCircle (centre, 0.87f * r, angle) }, 1.8f);
    }

    if (isFocused (slider) || slider.isMouseOverOrDragging())
    {
        g.setColour (getAccent().withAlpha ((juce::uint8) 128));
        g.drawEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r, 1.0f);
    }
}

void VlmLookAndFeel::drawUtilityKnob (juce::Graphics& g, int x, int y, int width, int height, float position, float start, float end, juce::Slider& slider)
{
    const auto w = (float) juce::jmax (width, 0), h = (float) juce::jmax (height, 0);
    const juce::Point<float> centre ((float) x + w / 2.0f, (float) y + h / 2.0f);
    const auto m = juce::jmin (w, h);
    const auto p = m / 2.0f;
    // The inset of 4.5 is half the 9 wide glow, so the glow reaches the edge without crossing it.
    // A 60 by 60 slider gives p = 30 and q = 25.5. prefetchKnob repeats this inset and the 0.66
    // below.
    const auto q = p - 4.5f;
    const auto angle = start + (end - start) * position;

    {
        // The enclosing block ends the fade and restores the graphics state before the fallback at
        // the bottom, so the base class starts from the state it was given.
        const juce::Graphics::ScopedSaveState saved (g);
        const orvan::glass::ScopedTransparencyLayer layer (g, ! slider.isEnabled(), 0.38f);

        if (drawArtKnob (g, slider, centre, 0.66f * q, position, 1.08f))
        {
            // The focus ring and the track stay while the value moves.
            const auto focused = isFocused (slider);
            // The ring is baked into the layer, so its state is part of the key: focus takes
            // precedence over hover, and each look has its own word.
            const auto ringShown = focused || slider.isMouseOverOrDragging();
            // The ring's outer edge is at most p + 1.65, from radius p + 1 plus half the 1.3
            // stroke, so a box reaching p + 2 holds it before clipping to the slider.
            const auto area = juce::Rectangle<float> (m + 4.0f, m + 4.0f).withCentre (centre).getSmallestIntegerContainer().getIntersection ({ x, y, width, height });
            drawKnobLayer (g, slider, area, juce::String ("utility|") + (ringShown ? (focused ? "focused" : "hover") : "plain") + "|" + juce::String (width) + "x" + juce::String (height), [&] (juce::Graphics& lg)
                           {
                               if (ringShown)
                               {
                                   lg.setColour (bright.withAlpha ((juce::uint8) (focused ? 166 : 64)));
                                   lg.drawEllipse (centre.x - p - 1.0f, centre.y - p - 1.0f, juce::jmax (m + 2.0f, 0.0f), juce::jmax (m + 2.0f, 0.0f), focused ? 1.3f : 0.8f);
                               }

                               const juce::PathStrokeType round (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
                               lg.setColour (track.withAlpha ((juce::uint8) 230));
                               lg.strokePath (arc (centre, q, start, end), round); });

            // At the very bottom of the range the arc, its round caps and the dot are left out, so
            // the start of the track stays bare.
            if (position > 0.004f)
            {
                const auto value = arc (centre, q, start, angle);
                g.setColour (getAccent().withAlpha ((juce::uint8) 41));
                g.strokePath (value, juce::PathStrokeType (9.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
                // The gradient runs from the lower left to the upper right corner of the arc's
                // bounding square, so its colours stay in place while the arc grows.
                g.setGradientFill (juce::ColourGradient (getAccent(), centre.x - q, centre.y + q, getSecondaryAccent(), centre.x + q, centre.y - q, false));
                g.strokePath (value, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

                const auto dot = onCircle (centre, q, angle);
                g.setColour (getSecondaryAccent().withAlpha ((juce::uint8) 89));
                g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (dot));
                g.setColour (getSecondaryAccent().withAlpha ((juce::uint8) 255));
                g.fillEllipse (juce::Rectangle<float> (4.2f, 4.2f).withCentre (dot));
            }
            return;
        }
    }

    GlassLookAndFeel::drawRotarySlider (g, x, y, width, height, position, start, end, slider);
}

//==============================================================================
bool VlmLookAndFeel::drawArtKnob (juce::Graphics& g, juce::Slider& slider, juce::Point<float> centre, float radius, float position, float factor)
{
    // When no art is available this returns false before drawing or creating a cache entry, which
    // lets callers paint their own fallback. Past that check it returns true, even if the frame is
    // still being prepared.
    const auto size = chooseArtKnobSize (slider, radius, factor);
    const int px = size.px;
    const float s = size.scale;
    auto* store = Store::getInstance();
    const auto* set = px >= 1 ? store->findSetWithKnob (Store::familySetName, px) : nullptr;
    if (set == nullptr || set->knobs.count (px) == 0)
        return false;

    const auto& spec = set->knobs.at (px);
    const auto n = s * spec.frame;
    const juce::Rectangle<float> frameArea (centre.x - n / 2.0f, centre.y - n / 2.0f, n, n);
    // One extra unit on each side covers the shift caused by snapping the image to whole pixels
    // below.
    const auto repaintArea = frameArea.getSmallestIntegerContainer().expanded (1);

    auto& entry = knobCache[&slider];
    const auto appearance = getKnobLight (slider);
    const auto frame = juce::jlimit (0, spec.frames - 1, getArtKnobFrameIndex (px, position));
    const auto phys = physicalScaleOf (g);
    const auto target = juce::roundToInt (n * phys);
    // Names what selects the image: art size, frame, pixel size and lighting. While it is
    // unchanged, a repaint uses the cached image without asking the store for a frame.
    const auto key = juce::String (Store::familySetName) + "|" + juce::String (px) + "|" + juce::String (frame) + "|" + juce::String (target)
                     + appearanceKey (appearance);
    bool pending = false;

    if (key != entry.key || ! entry.image.isValid())
    {
        // A slider in a window can be repainted later, so a missing frame is queued instead of
        // holding up the paint. Without a window, as when drawing into an image, the frame is
        // fetched directly.
        if (slider.getPeer() != nullptr)
        {
            ArtProbeScope probe;
            auto image = store->getKnobFrame (Store::familySetName, px, frame, appearance, target, false);
            if (probe.getMissingKey().isNotEmpty())
            {
                // Registered before the job is submitted, so the repaint request is in place
                // however soon the job finishes.
                store->addPendingRepaint (&slider, repaintArea);
                // The job captures plain values, not references, because it can outlive this paint
                // call.
                store->submit (
                    probe.getMissingKey(), [px, frame, appearance, target] (Store& art)
                    { art.getKnobFrame (Store::familySetName, px, frame, appearance, target, false); },
                    false);
                // The cache entry is left alone: its old image can still be shown, and its old key
                // makes the next paint ask again.
                pending = true;
            }
            else
            {
                entry = { image, key };
            }
        }
        else
        {
            entry = { store->getKnobFrame (Store::familySetName, px, frame, appearance, target, false), key };
        }
    }

    // Snaps the corner to a whole physical pixel. With the centre at 50.25, n = 60 and scale 2,
    // the corner at 40.5 becomes 41.
    const auto ox = (float) roundHalfAway ((centre.x - n / 2.0f) * phys);
    const auto oy = (float) roundHalfAway ((centre.y - n / 2.0f) * phys);

    // The width test also accepts an older frame of the same size, so a turning knob keeps showing
    // its previous position until the new frame arrives.
    if (entry.image.isValid() && entry.image.getWidth() == target)
    {
        drawArtImage (g, entry.image, phys, ox, oy);
    }
    else if (entry.image.isValid())
    {
        // The cached image is of another size, for instance after a resize, and is stretched to
        // the target box meanwhile.
        g.drawImage (store->imageForContext (g, entry.image), { ox / phys, oy / phys, (float) target / phys, (float) target / phys });
    }
    else if (pending)
    {
        // Nothing has been cached yet, so a flat disc marks the knob. The centre and radius in
        // spec are fractions of the frame side, hence the factor n.
        g.setColour (juce::Colour (spec.mean));
        const juce::Point<float> discCentre (ox / phys + n * spec.centre.x, oy / phys + n * spec.centre.y);
        const auto discRadius = n * spec.radius;
        g.fillEllipse (discCentre.x - discRadius, discCentre.y - discRadius, 2.0f * discRadius, 2.0f * discRadius);
    }

    return true;
}

void VlmLookAndFeel::prefetchKnob (juce::Slider& slider)
{
    // A slider already showing gets its frame through painting, and one without a width has no
    // size to prepare.
    if (slider.isShowing() || slider.getWidth() <= 0)
        return;

    const auto w = (float) slider.getWidth(), h = (float) slider.getHeight();
    float radius = 0.0f, factor = 1.0f;
    if ((bool) slider.getProperties()["velmoraPrecision"])
    {
        // The 10 is the 3 and the 7 that drawPrecisionKnob subtracts. Radius and factor have to
        // match the painters, or a different image size would be prepared than the one later
        // drawn.
        radius = juce::jmax (juce::jmin (w, h) / 2.0f - 10.0f, 8.0f);
        factor = 0.95f;
    }
    else if ((bool) slider.getProperties()["velmoraUtility"])
    {
        radius = (juce::jmin (w, h) / 2.0f - 4.5f) * 0.66f;
        factor = 1.08f;
    }

    // Covers sliders with neither property, and utility knobs too small to leave a positive
    // radius.
    if (radius <= 0.0f)
        return;

    const auto size = chooseArtKnobSize (slider, radius, factor);
    const int px = size.px;
    const float s = size.scale;
    if (px < 1)
        return;

    // The lookup itself creates an empty entry, which drawArtKnob fills on a later paint.
    knobCache[&slider];
    const auto appearance = getKnobLight (slider);
    const auto frame = getArtKnobFrameIndex (px, slider.valueToProportionOfLength (slider.getValue()));
    auto* store = Store::getInstance();
    const auto* set = store->findSetWithKnob (Store::familySetName, px);

    // There is no graphics context to read a scale from, so the display scale comes from the
    // component. The prepared image fits the later paint if both scales give the same pixel size.
    if (slider.getPeer() == nullptr && set != nullptr && set->knobs.count (px) != 0)
        store->prepareKnob (Store::familySetName, px, frame, appearance, juce::roundToInt (s * set->knobs.at (px).frame * getArtDisplayScale (&slider)));
}

//==============================================================================
void VlmLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background, bool over, bool down)
{
    const auto variant = getStyleVariant (button);
    // Both variants go without a background, and drawButtonText then draws nothing for "key", so
    // such a button gets no picture from this class.
    if (variant == "key" || variant == "word")
        return;
    GlassLookAndFeel::drawButtonBackground (g, button, background, over, down);
}

void VlmLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool over, bool down)
{
    const auto variant = getStyleVariant (button);
    if (variant == "key")
        return;
    if (variant != "word")
    {
        GlassLookAndFeel::drawButtonText (g, button, over, down);
        return;
    }

    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    // The order sets precedence: disabled beats toggled, and toggled beats hover or press.
    if (! button.isEnabled())
        g.setColour (muted.withAlpha ((juce::uint8) 140));
    else if (button.getToggleState())
        g.setColour (getSecondaryAccent());
    else if (over || down)
        g.setColour (bright);
    else
        g.setColour (normalText);

    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);

    if (button.getToggleState())
    {
        // The underline follows the text width but is at least 14 wide, so very short labels still
        // get a visible mark. It is 2 high and starts 4 above the bottom, leaving a gap of 2.
        const auto u = juce::jmax (font.getStringWidthFloat (button.getButtonText()), 14.0f);
        g.setColour (getAccent());
        g.fillRoundedRectangle ((float) button.getWidth() / 2.0f - u / 2.0f, (float) button.getHeight() - 4.0f, u, 2.0f, 1.0f);
    }
}

void VlmLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool down, int bx, int by, int bw, int bh, juce::ComboBox& box)
{
    if (getStyleVariant (box) != "field")
    {
        GlassLookAndFeel::drawComboBox (g, width, height, down, bx, by, bw, bh, box);
        return;
    }

    // Children are included because the combo box's text label covers much of it and would
    // otherwise end the hover.
    const auto hover = box.isMouseOver (true);
    g.setColour (track.withAlpha ((juce::uint8) (hover ? 255 : 204)));
    g.fillRect (4.0f, (float) height - 5.0f, (float) width - 8.0f, 1.0f);

    const auto a = (float) height / 2.0f + 0.5f;
    juce::Path chevron;
    // Measured from the right edge: at width 100 the chevron runs from 82 through its tip at 86 to
    // 90.
    chevron.startNewSubPath ((float) width - 18.0f, a - 2.0f);
    chevron.lineTo ((float) width - 14.0f, a + 2.5f);
    chevron.lineTo ((float) width - 10.0f, a - 2.0f);
    g.setColour (hover ? bright : normalText);
    g.strokePath (chevron, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void VlmLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    auto* slider = dynamic_cast<juce::Slider*> (label.getParentComponent());
    // A label whose parent is a slider is its value box. It is highlighted while the slider or one
    // of its children is pressed, but not during text editing or when the slider is disabled.
    // Other labels keep the base look.
    if (slider != nullptr && ! label.isBeingEdited() && slider->isEnabled() && isPressedOver (*slider, true))
    {
        g.setColour (getSecondaryAccent());
        g.setFont (orvan::glass::glassFont (13.5f, true));
        g.drawFittedText (label.getText(), label.getLocalBounds(), label.getJustificationType(), 1);
        return;
    }
    GlassLookAndFeel::drawLabel (g, label);
}
} // namespace vlmui
