// The two banks of bitmap keys under the band controls and in the engine
// strip: patches of the "velmora" art set per key state, lit, hovered,
// pressed or dimmed, composed at the deck's physical size.

#include "editor/VelmoraAudioProcessorEditor.h"

#include "art_store/Store.h"
#include "editor/EditorScale.h"
#include "engine/ParameterIds.h"
#include "engine/VelmoraAudioProcessor.h"
#include "ui_kit/ControlFeel.h"
#include "ui_kit/glass/GlassFonts.h"

#include <cmath>
#include <cstring>
#include <map>

namespace
{
using namespace tarvel::family::art;

// Turns parameter values and pointer state into pictures of keys that lie over the real buttons
// and selectors. buildTrayPatches describes each key as a patch, and drawTrayArt asks the art
// store for the pictures, composes them into one cached image and draws keys itself where no
// picture can be had. All geometry is in art units on the designed window, and getTrayOrigin ties
// those units to the place of a real control. Pointer events only change the hovered and pressed
// state and ask for a repaint, while computeTrayState packs the parameters behind the keys' looks
// into a number.
struct TrayCaption
{
    const char* text;
    // Measured in art units from the designed window's corner, not from the tray's;
    // drawTrayCaption scales these and adds the tray's origin.
    float x, y, w, h;
};

constexpr TrayCaption bandCaptions[] { { "DETECT", 941, 491, 65, 15 }, { "MODE", 1016, 491, 65, 15 } };
constexpr TrayCaption engineCaptions[] { { "MODE", 178, 670, 172, 15 }, { "OS", 364, 670, 128, 15 }, { "LEVEL", 506, 670, 62, 15 } };

bool isSet (const std::atomic<float>* value) noexcept
{
    // A parameter that was not found counts as off.
    return value != nullptr && value->load() > 0.5f;
}

int indexOf (const std::atomic<float>* value, int highest) noexcept
{
    // A missing parameter selects entry 0, and values past the end are held at the last entry, so
    // the result can be used as a key index.
    return value == nullptr ? 0 : juce::jlimit (0, highest, juce::roundToInt (value->load()));
}

bool enabledWithParents (const juce::Component* c)
{
    // JUCE's isEnabled already takes the parents into account, so a key inside a disabled parent
    // counts as disabled.
    return c != nullptr && c->isEnabled();
}

int roundHalfAway (float v)
{
    // Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3, where juce::roundToInt would
    // give the even neighbours 2 and -2.
    return (int) (v < 0.0f ? -std::floor (-v + 0.5f) : std::floor (v + 0.5f));
}

juce::String keyLabel (const juce::String& region, int key)
{
    static const std::map<juce::String, juce::StringArray> labels {
        { "bandkeys", { "ON", "SOLO", "MUTE" } }, { "detect", { "RMS", "PEAK" } }, { "bmode", { "DOWN", "UP" } },
        { "emode", { "DET ONLY", "AUDIBLE" } },   { "os", { "OFF", "2X", "4X" } }, { "comp", { "COMP" } },
    };
    const auto found = labels.find (region);
    // A key number past the list gives an empty string, as StringArray checks its index.
    return found == labels.end() ? juce::String() : found->second[key];
}

/** A key drawn in place of its missing picture, in art units. */
void drawVectorKey (juce::Graphics& g, const VelmoraAudioProcessorEditor::TrayPatch& patch)
{
    if (patch.key.isEmpty())
        return;

    const auto alpha = patch.dimmed ? 0.45f : 1.0f;
    // A dimmed key does not glow even when lit, so in this drawn form a dimmed key looks the same
    // whether it is on or off.
    const auto glowing = patch.lit && ! patch.dimmed;
    // The outline is one unit wide and centred on its path, so half a unit of inset keeps it
    // inside the key.
    const auto r = patch.key.reduced (0.5f);
    const auto corner = juce::jmin (3.0f, r.getHeight() * 0.25f);

    auto face = juce::Colour (0xff1d2129);
    // Pressed is tested before hover because a held button can report both.
    if (patch.pressed)
        face = juce::Colour (0xff14171c);
    else if (patch.hover)
        face = juce::Colour (0xff2a303a);

    g.setColour (face.withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (r, corner);
    if (glowing)
    {
        g.setColour (patch.light.withAlpha (0.18f));
        g.fillRoundedRectangle (r, corner);
    }
    g.setColour ((glowing ? patch.light.withAlpha (0.85f) : juce::Colour (0xff3a414c)).withMultipliedAlpha (alpha));
    g.drawRoundedRectangle (r, corner, 1.0f);

    g.setFont (orvan::glass::glassFontWithKerning (juce::jmin (9.5f, r.getHeight() * 0.5f), 0.08f, true));
    g.setColour ((glowing ? patch.light : juce::Colour (0xffc4cad3)).withMultipliedAlpha (alpha));
    g.drawText (patch.label, r, juce::Justification::centred, false);
}

void drawTrayCaption (juce::Graphics& g, const TrayCaption& caption, float s, juce::Point<float> origin, float alpha)
{
    g.setFont (orvan::glass::glassFontWithKerning (9.5f, 0.12f, true));
    g.setColour (juce::Colour (0xff79818c).withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (255.0f * alpha))));
    g.drawText (caption.text, juce::Rectangle<float> (origin.x + caption.x * s, origin.y + caption.y * s, caption.w * s, caption.h * s), juce::Justification::centred, false);
}
} // namespace

//==============================================================================
const ArtRegion* findTrayRegion (const juce::String& name, const juce::String& setName)
{
    const auto* set = Store::getInstance()->findSet (setName);
    if (set == nullptr)
        return nullptr;
    const auto found = set->regions.find (name.toStdString());
    return found == set->regions.end() ? nullptr : &found->second;
}

const ArtRegion* findTrayRegionOrDesign (const juce::String& name, const juce::String& setName)
{
    // A region with an empty rectangle has no place on the window and is treated like a missing
    // one.
    if (const auto* region = findTrayRegion (name, setName); region != nullptr && ! region->rect.isEmpty())
        return region;

    // Built once and not changed afterwards, so the pointers returned into it stay valid for the
    // whole run. These regions carry only a rectangle and keys, so their patches have no state
    // picture and end up in drawVectorKey.
    static const auto designed = []
    {
        const auto region = [] (juce::Rectangle<int> rect, std::vector<juce::Rectangle<float>> keys)
        {
            ArtRegion r;
            r.rect = rect;
            r.keys = std::move (keys);
            return r;
        };
        std::map<juce::String, ArtRegion> regions;
        regions["bandkeys"] = region ({ 930, 455, 165, 45 }, { { 943, 468, 42, 19 }, { 990, 468, 42, 19 }, { 1037, 468, 42, 19 } });
        regions["detect"] = region ({ 930, 500, 80, 110 }, { { 946, 515, 55, 36 }, { 946, 558, 55, 36 } });
        regions["bmode"] = region ({ 1010, 500, 90, 110 }, { { 1021, 515, 55, 36 }, { 1021, 558, 55, 36 } });
        regions["emode"] = region ({ 170, 675, 185, 50 }, { { 181, 690, 81, 25 }, { 266, 690, 81, 25 } });
        regions["os"] = region ({ 355, 675, 145, 50 }, { { 367, 690, 38, 25 }, { 409, 690, 38, 25 }, { 451, 690, 38, 25 } });
        regions["comp"] = region ({ 500, 675, 75, 50 }, { { 509, 690, 56, 25 } });
        return regions;
    }();

    const auto found = designed.find (name);
    return found == designed.end() ? nullptr : &found->second;
}

// Divides the region's rectangle among its keys without gaps, so that the cells put together cover
// the region. It expects the keys in order from left to right or from top to bottom; a single key
// gets the whole rectangle.
std::vector<juce::Rectangle<float>> computeKeyCells (const ArtRegion& region)
{
    std::vector<juce::Rectangle<float>> cells;
    const auto& keys = region.keys;
    if (keys.empty())
        return cells;

    const auto rect = region.rect.toFloat();
    // The first two keys decide the direction: if their left edges agree within half a unit the
    // keys are stacked, otherwise they form a row.
    const auto column = keys.size() >= 2 && std::abs (keys[0].getX() - keys[1].getX()) < 0.5f;

    for (size_t i = 0; i < keys.size(); ++i)
    {
        if (column)
        {
            // Neighbouring cells meet halfway between their keys. The designed detect keys end at
            // 551 and begin at 558, so the cells divide at 554.5, and the outer ones run on to the
            // region's edges at 500 and 610.
            const auto top = i == 0 ? rect.getY() : (keys[i - 1].getBottom() + keys[i].getY()) * 0.5f;
            const auto bottom = i + 1 == keys.size() ? rect.getBottom() : (keys[i].getBottom() + keys[i + 1].getY()) * 0.5f;
            cells.push_back (juce::Rectangle<float>::leftTopRightBottom (rect.getX(), top, rect.getRight(), bottom));
        }
        else
        {
            // The same for a row: the designed band keys divide at 987.5 and 1034.5 between 930
            // and 1095.
            const auto left = i == 0 ? rect.getX() : (keys[i - 1].getRight() + keys[i].getX()) * 0.5f;
            const auto right = i + 1 == keys.size() ? rect.getRight() : (keys[i].getRight() + keys[i + 1].getX()) * 0.5f;
            cells.push_back (juce::Rectangle<float>::leftTopRightBottom (left, rect.getY(), right, rect.getBottom()));
        }
    }
    return cells;
}

juce::Rectangle<float> getTrayAnchor (bool bandTray)
{
    // The art-unit rectangles that correspond to the band's on button and to the engine's mode
    // selector, the two controls getTrayOrigin measures from.
    return bandTray ? juce::Rectangle<float> (943, 466, 42, 20) : juce::Rectangle<float> (178, 670, 172, 48);
}

//==============================================================================
VelmoraAudioProcessorEditor::KeyTrays::KeyTrays (VelmoraAudioProcessorEditor& ownerToUse, bool band)
    : isBandTray (band), owner (ownerToUse)
{
    // The tray is only a picture, so clicks have to pass through to the controls that do the work.
    setInterceptsMouseClicks (false, false);
}

void VelmoraAudioProcessorEditor::KeyTrays::setArtSetName (const juce::String& name)
{
    if (name == artSetName)
        return;
    artSetName = name;
    // The cache key holds picture names but not the set's name, so a composite of the old set
    // could be taken for the new one if it were kept.
    cache = {};
    repaint();
}

float VelmoraAudioProcessorEditor::KeyTrays::uiScale() const
{
    return velmora::editor::uiScaleFor (owner.getWidth(), owner.getHeight());
}

void VelmoraAudioProcessorEditor::KeyTrays::updateHover (const juce::MouseEvent* e)
{
    // The event may come from another component, so its position is converted to the tray's.
    // Without an event the pointer is put far outside, which the test below recognises and which
    // leaves no key hovered.
    pointer = e != nullptr ? e->getEventRelativeTo (this).position : juce::Point<float> (-1.0e6f, -1.0e6f);

    juce::String region;
    int key = -1;

    if (pointer.x > -100000.0f)
    {
        const auto origin = owner.getTrayOrigin (*this);
        // Undoes the drawing transform, so the pointer can be compared directly with regions and
        // keys in art units.
        const auto p = (pointer - origin) / uiScale();

        // Only the selectors are tested by position, since one component stands for several keys.
        // The buttons report their own state, which buildTrayPatches reads.
        static const char* const bandSelectors[] { "detect", "bmode" };
        static const char* const engineSelectors[] { "emode", "os" };
        for (const auto* name : isBandTray ? bandSelectors : engineSelectors)
            if (const auto* r = findTrayRegionOrDesign (name, artSetName))
            {
                const auto cells = computeKeyCells (*r);
                for (size_t i = 0; i < cells.size() && i < r->keys.size(); ++i)
                {
                    const auto& k = r->keys[i];
                    const auto& cell = cells[i];
                    // The left and top edges belong to the cell and the right and bottom ones do
                    // not, so a pointer on a shared border hits just one key.
                    const auto inCell = cell.getX() <= p.x && p.x < cell.getRight() && cell.getY() <= p.y && p.y < cell.getBottom();
                    // The key reacts up to 2 units around its face. A designed detect key from 515
                    // to 551 accepts 513 up to, but not including, 553.
                    const auto inKey = k.getX() - 2.0f <= p.x && p.x < k.getX() - 2.0f + juce::jmax (k.getWidth() + 4.0f, 0.0f)
                                       && k.getY() - 2.0f <= p.y && p.y < k.getY() - 2.0f + juce::jmax (k.getHeight() + 4.0f, 0.0f);
                    if (inCell && inKey)
                    {
                        region = name;
                        key = (int) i;
                    }
                }
            }
    }

    // A press changes the picture without the pointer reaching another key, so it is compared as
    // well. Moves within one key cause no repaint.
    if (region != hoveredRegion || key != hoveredKey || pressed != pressedSeen)
    {
        hoveredRegion = region;
        hoveredKey = key;
        pressedSeen = pressed;
        repaint();
    }
}

void VelmoraAudioProcessorEditor::KeyTrays::mouseMove (const juce::MouseEvent& e) { updateHover (&e); }
void VelmoraAudioProcessorEditor::KeyTrays::mouseEnter (const juce::MouseEvent& e) { updateHover (&e); }
void VelmoraAudioProcessorEditor::KeyTrays::mouseDrag (const juce::MouseEvent& e) { updateHover (&e); }
void VelmoraAudioProcessorEditor::KeyTrays::mouseExit (const juce::MouseEvent&) { updateHover (nullptr); }

void VelmoraAudioProcessorEditor::KeyTrays::mouseDown (const juce::MouseEvent& e)
{
    // Only the left button works the keys, so only it presses their pictures.
    pressed = orvan::ui::isPlainLeftPress (e);
    // pressed has to be set before this call, which compares it with pressedSeen to decide on the
    // repaint.
    updateHover (&e);
}

void VelmoraAudioProcessorEditor::KeyTrays::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;
    updateHover (&e);
}

void VelmoraAudioProcessorEditor::KeyTrays::paint (juce::Graphics& g)
{
    const auto s = uiScale();
    const auto origin = owner.getTrayOrigin (*this);
    drawTrayArt (g, origin, s, owner.buildTrayPatches (*this, true));

    if (isBandTray)
    {
        for (const auto& caption : bandCaptions)
            drawTrayCaption (g, caption, s, origin, 1.0f);
        return;
    }

    const auto audible = isSet (owner.harmInModeValue);
    const auto lowLatency = isSet (owner.lowLatencyValue);
    drawTrayCaption (g, engineCaptions[0], s, origin, 1.0f);
    // The captions fade under the same conditions that dim their keys in buildTrayPatches: OS
    // needs audible mode without low latency, and LEVEL needs audible mode.
    drawTrayCaption (g, engineCaptions[1], s, origin, audible && ! lowLatency ? 1.0f : 0.42f);
    drawTrayCaption (g, engineCaptions[2], s, origin, audible ? 1.0f : 0.42f);
}

void VelmoraAudioProcessorEditor::KeyTrays::drawTrayArt (juce::Graphics& g, juce::Point<float> origin, float s, const std::vector<TrayPatch>& patches)
{
    if (patches.empty())
        return;

    // Without the set's frame the keys are drawn on the designed window.
    auto* store = Store::getInstance();
    const auto* set = store->findSet (artSetName);
    const auto framed = set != nullptr && set->frameWidth > 0 && set->frameHeight > 0;
    const auto fw = framed ? (float) set->frameWidth : 1120.0f, fh = framed ? (float) set->frameHeight : 800.0f;

    const auto phys = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // The store scales the whole frame to W by H, even though only parts of it are used, so every
    // patch has to be asked for at this size.
    const auto W = juce::roundToInt (fw * s * phys), H = juce::roundToInt (fh * s * phys);
    const auto ox = juce::roundToInt (phys * origin.x), oy = juce::roundToInt (phys * origin.y);
    // The real scale after W and H were rounded. A width of 1022.56 becomes 1023, and placing keys
    // by s * phys instead would let them drift from the scaled picture.
    const auto sx = (float) W / fw, sy = (float) H / fh;

    const auto sizePrefix = juce::String (W) + "x" + juce::String (H);
    // Everything that changes the composite has to go into this key: state pictures, areas, tints,
    // lifts and opacity. A property left out would keep showing the old image. The tray's origin
    // is absent on purpose, since it only moves the result.
    auto key = sizePrefix;
    juce::Rectangle<int> united;
    std::vector<juce::Rectangle<int>> areas;

    for (const auto& patch : patches)
    {
        key << "|" << patch.stateStem << "@" << juce::String (patch.area.getX()) << " " << juce::String (patch.area.getY()) << " "
            << juce::String (patch.area.getWidth()) << " " << juce::String (patch.area.getHeight());
        for (const auto& layer : patch.layers)
            key << "|" << layer.stem << appearanceKey (layer.tint);
        for (const auto& lift : patch.lifts)
            key << "|lift" << juce::String (lift.x) << " " << juce::String (lift.y) << " " << juce::String (lift.width) << " " << juce::String (lift.height)
                << ":" << juce::String (lift.radius) << ":" << juce::String (juce::roundToInt (lift.gain * 1000.0f));
        if (patch.opacity < 1.0f)
            key << "|o" << juce::String (juce::roundToInt (patch.opacity * 1000.0f));

        // The edges are rounded, not the widths, so two cells that share an edge at 987.5 both get
        // 988 at scale 1 and leave no gap or overlap.
        const auto left = roundHalfAway (sx * patch.area.getX()), top = roundHalfAway (sy * patch.area.getY());
        const auto right = roundHalfAway (sx * patch.area.getRight()), bottom = roundHalfAway (sy * patch.area.getBottom());
        const juce::Rectangle<int> area (left, top, right - left, bottom - top);
        // Added even when empty, so that areas[p] belongs to patches[p] in the loop below.
        areas.push_back (area);
        if (! area.isEmpty())
            united = united.isEmpty() ? area : united.getUnion (area);
    }

    if (united.isEmpty())
        return;

    if (key != cache.key || ! cache.image.isValid())
    {
        // Starts out transparent, because the patches need not cover the whole united area.
        auto composite = juce::Image (juce::Image::ARGB, juce::jmax (1, united.getWidth()), juce::jmax (1, united.getHeight()), true, juce::SoftwareImageType());
        // The composite's place in the tray's logical coordinates, rounded outward with a pixel to
        // spare, which goes to the store with every request.
        const auto repaintArea = juce::Rectangle<float> ((float) (ox + united.getX()) / phys, (float) (oy + united.getY()) / phys,
                                                         (float) united.getWidth() / phys, (float) united.getHeight() / phys)
                                     .getSmallestIntegerContainer()
                                     .expanded (1);
        bool missing = false;
        std::vector<const TrayPatch*> drawnKeys;

        for (size_t p = 0; p < patches.size(); ++p)
        {
            const auto& patch = patches[p];
            if (patch.stateStem.isEmpty())
            {
                drawnKeys.push_back (&patch);
                continue;
            }

            PatchRequest request;
            request.setName = artSetName;
            request.cropName = patch.stateStem;
            request.layers = patch.layers;
            request.lifts = patch.lifts;
            request.width = W;
            request.height = H;

            bool pending = false;
            const auto result = store->getPatchOrQueue (this, repaintArea, request, &pending);
            if (pending)
            {
                // A pending picture leaves a hole in the composite, so this composite must not
                // enter the cache.
                missing = true;
                continue;
            }

            const auto placed = juce::Rectangle<int> (result.x, result.y, result.image.getWidth(), result.image.getHeight());
            // The store's picture may be larger or smaller than the patch's cell. Copying only the
            // overlap keeps a patch out of its neighbours' cells and the reads and writes inside
            // both images.
            const auto copy = placed.getIntersection (areas[p]);
            if (! result.image.isValid() || result.image.getFormat() != juce::Image::ARGB || copy.isEmpty())
            {
                drawnKeys.push_back (&patch);
                continue;
            }

            // A picture with nothing in it (a damaged master) is no picture.
            const auto factor = juce::roundToInt (256.0f * patch.opacity);
            const juce::Image::BitmapData src (result.image, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData dst (composite, juce::Image::BitmapData::readWrite);
            bool seen = false;
            for (int y = copy.getY(); y < copy.getBottom(); ++y)
            {
                const auto* from = src.getPixelPointer (copy.getX() - result.x, y - result.y);
                auto* to = dst.getPixelPointer (copy.getX() - united.getX(), y - united.getY());
                // At full opacity the bytes are copied as they are. Otherwise all four are scaled
                // alike, which is right for premultiplied pixels: with opacity 0.5 the factor is
                // 128 and a byte of 200 becomes 100.
                if (factor >= 256)
                    std::memcpy (to, from, (size_t) copy.getWidth() * 4);
                else
                    for (int i = 0; i < copy.getWidth() * 4; ++i)
                        to[i] = (juce::uint8) (from[i] * factor / 256);

                const auto* pixels = reinterpret_cast<const juce::PixelARGB*> (from);
                for (int x = 0; x < copy.getWidth() && ! seen; ++x)
                    seen = pixels[x].getAlpha() != 0;
            }
            if (! seen)
                drawnKeys.push_back (&patch);
        }

        if (! drawnKeys.empty())
        {
            juce::Graphics kg (composite);
            // Maps art units to composite pixels with the same scale as the pictures and moves the
            // united area's corner to zero, so drawn keys and pictures line up.
            kg.addTransform (juce::AffineTransform::scale (sx, sy).translated ((float) -united.getX(), (float) -united.getY()));
            for (const auto* patch : drawnKeys)
                drawVectorKey (kg, *patch);
        }

        // Only a complete composite replaces the cache. While pictures are pending, an older
        // composite of the same size is shown again, so the keys do not flicker. The bar after the
        // size prefix in that test keeps a height of 80 from matching one of 800.
        if (! missing)
        {
            cache = { composite, key, united.getPosition() };
        }
        else if (! (cache.image.isValid() && cache.key.startsWith (sizePrefix + "|")))
        {
            // No composite of this size exists yet, so the part that is ready is shown without
            // being stored, and the next paint tries again.
            drawArtImage (g, composite, phys, (float) (ox + united.getX()), (float) (oy + united.getY()));
            return;
        }
    }

    // cache.offset is relative to the tray's origin, so the same image serves when the tray's
    // origin moves.
    drawArtImage (g, cache.image, phys, (float) (cache.offset.x + ox), (float) (cache.offset.y + oy));
}

//==============================================================================
juce::Point<float> VelmoraAudioProcessorEditor::getTrayOrigin (const KeyTrays& tray) const
{
    // With no band shown, shownBand is negative and the first band's button serves as the anchor.
    const juce::Component* anchor = tray.isBandTray ? (juce::Component*) bandGroups[(size_t) juce::jlimit (0, 5, shownBand)].on.get()
                                                    : (juce::Component*) modeSelector.get();
    if (anchor == nullptr)
        return {};

    const auto s = velmora::editor::uiScaleFor (getWidth(), getHeight());
    const auto point = getTrayAnchor (tray.isBandTray).getPosition();
    // Gives the point in the tray where art unit (0, 0) falls, usually far outside it. With the
    // button at x = 700, the tray at 690 and s = 1, it is 10 - 943 = -933, and art x 943 lands on
    // 10. Both positions must be relative to the same parent.
    return anchor->getPosition().toFloat() - tray.getPosition().toFloat() - point * s;
}

std::vector<VelmoraAudioProcessorEditor::TrayPatch> VelmoraAudioProcessorEditor::buildTrayPatches (const KeyTrays& tray, bool interactive) const
{
    std::vector<TrayPatch> patches;
    const KnobAppearance light { lookAndFeel.lightColour.getARGB(), 1.0f, 0.0f, 1.0f };

    const auto addKeyPatch = [&patches, &light, this] (const juce::String& name, const ArtRegion& region, int i, bool lit, bool pressed, bool hover, bool dimmed, juce::Rectangle<float> area)
    {
        TrayPatch patch;
        // States are numbered by key bits, so key 2 uses state 4. Only this key's own bit is set,
        // as each patch covers just its own cell. A state without a picture falls back to state 0.
        auto index = lit || pressed ? 1 << i : 0;
        if (index >= region.states.size() || region.states[index].isEmpty())
            index = 0;
        patch.stateStem = region.states[index];
        patch.label = keyLabel (name, i);
        patch.key = juce::isPositiveAndBelow (i, (int) region.keys.size()) ? region.keys[(size_t) i] : area;
        patch.light = lookAndFeel.lightColour;
        patch.lit = lit;
        patch.hover = hover;
        patch.pressed = pressed;
        patch.dimmed = dimmed;

        // The tinted light belongs only to keys that are on and usable. A pressed key that is off
        // gets its state picture but no light.
        if (lit && ! dimmed)
            patch.layers.push_back ({ i < (int) region.lights.size() ? region.lights[(size_t) i].file : juce::String(), light });

        if (juce::isPositiveAndBelow (i, (int) region.keys.size()))
        {
            const auto k = region.keys[(size_t) i];
            // The lift covers the key's face one unit inside its edge. Dimmed comes before pressed
            // and pressed before hover, so a key has at most one lift.
            const PatchLift inset { k.getX() + 1.0f, k.getY() + 1.0f, juce::jmax (k.getWidth() - 2.0f, 0.0f), juce::jmax (k.getHeight() - 2.0f, 0.0f), 2.2f, 1.0f, 0.0f };
            if (dimmed)
            {
                auto lift = inset;
                // A dimmed key that is on keeps more of its brightness, so the current choice can
                // still be read.
                lift.gain = lit ? 0.65f : 0.3f;
                patch.lifts.push_back (lift);
            }
            else if (pressed)
            {
                auto lift = inset;
                lift.gain = 0.6f;
                patch.lifts.push_back (lift);
            }
            else if (hover)
            {
                patch.lifts.push_back ({ k.getX() + 2.6f, k.getY() + 2.6f, juce::jmax (k.getWidth() - 5.2f, 0.0f), juce::jmax (k.getHeight() - 5.2f, 0.0f), 1.4f, 1.45f, 0.0f });
            }
        }

        patch.area = area;
        patches.push_back (std::move (patch));
    };

    const auto addRegionPatches = [&] (const char* name, int selected, bool enabled)
    {
        // A region without pictures still gets its keys: they are drawn.
        const auto* region = findTrayRegionOrDesign (name, tray.getArtSetName());
        if (region == nullptr)
            return;

        const auto cells = computeKeyCells (*region);
        for (size_t i = 0; i < cells.size(); ++i)
        {
            // Without interactive the pointer is ignored and the keys are built at rest, as
            // preloadTrayArt needs them.
            const auto hovered = interactive && enabled && tray.hoveredRegion == name && tray.hoveredKey == (int) i;
            addKeyPatch (name, *region, (int) i, (int) i == selected, hovered && tray.pressed, hovered && ! tray.pressed, ! enabled, cells[i]);
        }
    };

    const auto buttonState = [interactive] (const juce::Button* button, bool enabled, bool& hover, bool& pressed)
    {
        const auto state = button != nullptr ? button->getState() : juce::Button::buttonNormal;
        // A held button counts as hovered too; this does no harm, because pressed is tested first
        // wherever the two are drawn.
        hover = interactive && enabled && state != juce::Button::buttonNormal;
        pressed = interactive && enabled && state == juce::Button::buttonDown;
    };

    if (tray.isBandTray)
    {
        const auto b = juce::jlimit (0, 5, shownBand);
        const auto& group = bandGroups[(size_t) b];
        if (const auto* region = findTrayRegionOrDesign ("bandkeys", tray.getArtSetName()))
        {
            const auto cells = computeKeyCells (*region);
            const juce::TextButton* buttons[3] { group.on.get(), group.solo.get(), group.mute.get() };
            // watchedValues holds six entries per kind, one for each band: on from 0, mute from 6,
            // solo from 12, mode from 18 and detect from 24. The keys are ordered on, solo, mute,
            // so the offsets here are not in rising order.
            const std::atomic<float>* values[3] { watchedValues[(size_t) b], watchedValues[12 + (size_t) b], watchedValues[6 + (size_t) b] };
            for (size_t i = 0; i < cells.size() && i < 3; ++i)
            {
                if (buttons[i] == nullptr)
                    continue;
                bool hover = false, pressed = false;
                const auto enabled = enabledWithParents (buttons[i]);
                buttonState (buttons[i], enabled, hover, pressed);
                // These three are never dimmed; a disabled button only stops reacting to the
                // pointer.
                addKeyPatch ("bandkeys", *region, (int) i, isSet (values[i]), pressed, hover, false, cells[i]);
            }
        }

        addRegionPatches ("detect", indexOf (watchedValues[24 + (size_t) b], 1), group.detect != nullptr && group.detect->isEnabled());
        addRegionPatches ("bmode", indexOf (watchedValues[18 + (size_t) b], 1), group.mode != nullptr && group.mode->isEnabled());
        return patches;
    }

    const auto audible = isSet (harmInModeValue);
    const auto lowLatency = isSet (lowLatencyValue);
    addRegionPatches ("emode", audible ? 1 : 0, true);
    addRegionPatches ("os", indexOf (watchedValues[30], 2), audible && ! lowLatency);

    if (const auto* region = findTrayRegionOrDesign ("comp", tray.getArtSetName()))
    {
        bool hover = false, pressed = false;
        const auto enabled = enabledWithParents (&compButton) && audible;
        buttonState (&compButton, enabled, hover, pressed);
        // Only the audible mode decides on dimming here. The button's own enabled state merely
        // affects hover and press.
        addKeyPatch ("comp", *region, 0, isSet (watchedValues[31]), pressed, hover, ! audible, region->rect.toFloat());
    }

    return patches;
}

int VelmoraAudioProcessorEditor::computeTrayState() const
{
    const auto b = (size_t) juce::jlimit (0, 5, shownBand);
    // Each value has bits of its own: the band takes 0 to 2, on, solo and mute 3 to 5, detect 6,
    // mode 7, audible 8, OS 9 and 10, COMP 11 and low latency 12. Band 2 switched on with OS at
    // index 2 and all else off gives 2 + 8 + 1024 = 1034. Hover and enabled states are not
    // included.
    return (int) b + (isSet (watchedValues[b]) ? 8 : 0) + (isSet (watchedValues[12 + b]) ? 16 : 0) + (isSet (watchedValues[6 + b]) ? 32 : 0)
           + (indexOf (watchedValues[24 + b], 1) << 6) + (indexOf (watchedValues[18 + b], 1) << 7) + (isSet (harmInModeValue) ? 256 : 0)
           + (indexOf (watchedValues[30], 2) << 9) + (isSet (watchedValues[31]) ? 2048 : 0) + (isSet (lowLatencyValue) ? 4096 : 0);
}

void VelmoraAudioProcessorEditor::preloadTrayArt()
{
    auto* store = Store::getInstance();
    const auto* set = store->findSet (Store::productArtSetName);
    // Without a usable frame there is no size to ask for, so the pictures are skipped, but the
    // knobs below are still prefetched.
    if (set != nullptr && set->frameWidth > 0 && set->frameHeight > 0)
    {
        const auto s = velmora::editor::uiScaleFor (getWidth(), getHeight());
        const auto scale = getArtDisplayScale (this);
        // Has to be rounded just as in drawTrayArt, or the pictures prepared here would have
        // another size than the ones asked for when painting.
        const auto W = juce::roundToInt ((float) set->frameWidth * s * scale), H = juce::roundToInt ((float) set->frameHeight * s * scale);

        for (const auto* tray : { &bandTray, &engineTray })
            for (const auto& patch : buildTrayPatches (*tray, false))
            {
                if (patch.stateStem.isEmpty())
                    continue;

                PatchRequest request;
                request.setName = Store::productArtSetName;
                request.cropName = patch.stateStem;
                request.layers = patch.layers;
                request.lifts = patch.lifts;
                request.width = W;
                request.height = H;
                // The result is dropped, as the call is made only so that the store has met the
                // request before the first paint.
                store->getPatch (request);
            }

        store->prepareDeckAndCrops (W, H);
    }

    // Of the band knobs only those of the shown band are prefetched, or the first band's when none
    // is shown.
    auto& group = bandGroups[(size_t) juce::jlimit (0, 5, shownBand)];
    for (const auto& knob : group.knobs)
        if (knob != nullptr)
            lookAndFeel.prefetchKnob (knob->getSlider());
    for (auto* knob : { inDriveKnob.get(), outExciterKnob.get(), lookaheadKnob.get(), mixKnob.get(), outputKnob.get() })
        if (knob != nullptr)
            lookAndFeel.prefetchKnob (knob->getSlider());
}
