// What the window draws itself: the backdrop, the header's logo, title and
// separators, the hairlines, the engine strip with its caption, harmonics
// line and flow diagram, the footer caption, and the band status line over
// the children. All of it fades in with the intro and takes the accent.

#include "editor/VelmoraAudioProcessorEditor.h"

#include "art_store/Store.h"
#include "editor/EditorScale.h"
#include "ui_kit/PaintedRuns.h"
#include "ui_kit/glass/GlassFonts.h"
#include "ui_kit/glass/GlassPainters.h"

#include <HeaderLogoResources.h>

#include <cmath>
#include <limits>

namespace
{
// Paints in layers from back to front, with the intro's item opacities multiplied into the
// colours. The costly strip glass is kept in backgroundImage and rendered again by
// renderStripBackground only when backgroundDirty is set, which paint must settle before it draws
// the backdrop, because a finished strip lets it leave that part of the backdrop out. The flow
// diagram's geometry and alphas come from getFlowLayout and glowAlphas, and getGlowAreas uses the
// same layout to say which parts depend on the glow.
const juce::Colour windowBase { 0xff050608 }, stripBase { 0xff0b0d11 }, divider { 0xff272c35 }, captionText { 0xff79818c },
    harmonicsTextColour { 0xff4e555f };

/** A colour with its alpha replaced. */
juce::Colour at (juce::Colour c, float a)
{
    // The colour's own alpha is ignored. An a of 0.03 gives 7.65, so alpha 8; the limits keep the
    // byte from wrapping when a lies outside 0 to 1.
    return c.withAlpha ((juce::uint8) juce::jlimit (0, 255, juce::roundToInt (255.0f * a)));
}

/** A colour with its alpha multiplied. */
juce::Colour times (juce::Colour c, float a)
{
    return c.withMultipliedAlpha (juce::jlimit (0.0f, 1.0f, a));
}

/** Halves an image: each pixel the rounded mean of a 2 x 2 block, outside pixels zero. */
juce::Image halve (const juce::Image& source)
{
    // Odd sizes round up, so 5 pixels become 3 and the last column or row is made from blocks that
    // are partly outside the source.
    const auto w = (source.getWidth() + 1) / 2, h = (source.getHeight() + 1) / 2;
    juce::Image out (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (out, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            int sums[4] {};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                {
                    // Pixels outside add nothing, yet the sum is still divided by four. An opaque
                    // edge pixel with only two source pixels becomes (510 + 2) / 4 = 128, a soft
                    // edge.
                    const auto sx = 2 * x + dx, sy = 2 * y + dy;
                    if (sx >= source.getWidth() || sy >= source.getHeight())
                        continue;
                    const auto* p = src.getPixelPointer (sx, sy);
                    // Reads four bytes per pixel, so the source must be ARGB; getHeaderLogo
                    // converts the picture before it calls halve. ARGB pixels are premultiplied,
                    // so plain averaging does not bleed colour out of transparent ones.
                    for (int c = 0; c < 4; ++c)
                        sums[c] += p[c];
                }
            auto* q = dst.getPixelPointer (x, y);
            for (int c = 0; c < 4; ++c)
                q[c] = (juce::uint8) ((sums[c] + 2) / 4);
        }
    return out;
}
} // namespace

//==============================================================================
const VelmoraAudioProcessorEditor::HeaderLogo& VelmoraAudioProcessorEditor::getHeaderLogo()
{
    // Built on the first call and then shared by every editor. If decoding fails the levels stay
    // empty for the rest of the run, and paintHeader then starts the title at the left edge of its
    // row.
    static const HeaderLogo logo = []
    {
        HeaderLogo result;
        auto image = tarvel::family::art::Store::decodeImage (HeaderLogoResources::header_logo_png, HeaderLogoResources::header_logo_pngSize);
        if (! image.isValid())
            return result;

        result.levels.push_back (image.convertedToFormat (juce::Image::ARGB));
        // Level 0 is the full picture and each further level halves the one before. A height of 64
        // gives 64, 32, 16, 8, 4 and 2: halving stops once the last height is under 4, or at eight
        // levels.
        while (result.levels.size() < 8 && result.levels.back().getHeight() >= 4)
            result.levels.push_back (halve (result.levels.back()));
        return result;
    }();
    return logo;
}

juce::Rectangle<float> VelmoraAudioProcessorEditor::headerSeparatorBetween (const juce::Component& a, const juce::Component& b) const
{
    // The two components may have different parents, so both bounds are brought into the editor's
    // coordinates before they are compared.
    return headerSeparatorBetween (getLocalArea (a.getParentComponent(), a.getBounds()), getLocalArea (b.getParentComponent(), b.getBounds()));
}

juce::Rectangle<float> VelmoraAudioProcessorEditor::headerSeparatorBetween (juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    const auto middle = ((float) a.getRight() + (float) b.getX()) / 2.0f;
    // Rounds to a whole pixel, halves away from zero, so the one-pixel line stays sharp. A gap
    // from 100 to 109 has its middle at 104.5 and puts the line at 105.
    const auto x = middle < 0.0f ? -std::floor (-middle + 0.5f) : std::floor (middle + 0.5f);
    // The height follows the taller of the two, but the line is centred vertically on a alone.
    const auto height = 0.64f * (float) juce::jmax (a.getHeight(), b.getHeight());
    return { x, (float) a.getY() + (float) a.getHeight() / 2.0f - height / 2.0f, 1.0f, height };
}

void VelmoraAudioProcessorEditor::renderStripBackground (float p)
{
    // The image is measured in physical pixels: a strip 1120 wide at p = 1.5 needs 1680. The
    // minimum of 1 keeps the image valid for tiny areas.
    const auto size = juce::Point<int> (juce::jmax (1, juce::roundToInt ((float) stripArea.getWidth() * p)), juce::jmax (1, juce::roundToInt ((float) stripArea.getHeight() * p)));
    if (! backgroundImage.isValid() || backgroundImage.getWidth() != size.x || backgroundImage.getHeight() != size.y || backgroundImage.getFormat() != juce::Image::RGB)
        backgroundImage = juce::Image (juce::Image::RGB, size.x, size.y, false, juce::NativeImageType());

    juce::Graphics g (backgroundImage);
    // From here on everything is drawn in the strip's logical units, and the transform spreads it
    // over the physical pixels.
    g.addTransform (juce::AffineTransform::scale (p));
    const auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) stripArea.getWidth(), (float) stripArea.getHeight());
    g.setColour (stripBase);
    g.fillRect (area);

    orvan::glass::GlassBackdropStyle style;
    style.fill = 0.035f;
    style.glow = 0.125f;
    style.secondGlow = 0.05f;
    style.hueShift = 0.06f;
    style.floorGlow = 0.06f;
    style.vignette = 0.12f;
    style.grain = 0.008f;
    style.glowX = 0.5f;
    style.glowY = 0.3f;
    style.haze = 0.11f;
    // Takes the hue the accent is fading to, not the one currently shown, so the glass does not
    // have to be rendered for each step of a fade.
    orvan::glass::paintGlassBackdrop (g, area, orvan::glass::warmYellowHue (accentFade.target), style, 1.0f);
    orvan::glass::drawTopHighlight (g, area, 0.0f, 0.07f);

    g.setColour (at (juce::Colours::white, 0.03f));
    g.fillRect (10.0f, 2.2f, area.getWidth() - 20.0f, 1.0f);
    g.setColour (at (juce::Colours::black, 0.18f));
    g.fillRect (10.0f, area.getHeight() - 1.5f, area.getWidth() - 20.0f, 1.0f);

    backgroundDirty = false;
    ++backgroundRenderCount;
}

void VelmoraAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto s = velmora::editor::uiScaleFor (getWidth(), getHeight());
    const auto accent = lookAndFeel.getAccent();
    const auto r0 = intro.getItemState (0).opacity, r3 = intro.getItemState (3).opacity;
    const auto progress = intro.getOverallProgress();

    // The strip's glass, rendered again only when something it shows changed.
    const auto p = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // A first paint, or a move to a display with another pixel density, makes the rendered glass
    // the wrong size. The approximate comparison keeps float noise from causing a new render.
    if (! juce::approximatelyEqual (p, backgroundScale))
    {
        backgroundScale = p;
        backgroundDirty = true;
    }
    // Hidden at the start of the intro, the strip waits for the frame that shows it.
    if (backgroundDirty && ! stripArea.isEmpty() && r3 > 0.0f)
        renderStripBackground (p);

    // The backdrop is drawn with the intro's opacity and needs an opaque ground while it is
    // translucent. At 0.996 its alpha is already about 254 of 255.
    if (progress < 0.996f)
        g.fillAll (windowBase);

    if (backdrop.width > 0 && backdrop.height > 0 && backdrop.layers[1].isValid())
        if (const auto o = juce::jlimit (0.0f, 1.0f, progress); o > 0.0f)
        {
            if (backdrop.isCrossfading() && backdrop.layers[0].isValid())
            {
                // During a crossfade layer 0 is the outgoing picture, drawn at the full intro
                // opacity, and layer 1 is laid over it with a rising share. At an eased value of
                // 0.5 with o = 1, half of each is seen.
                g.setOpacity (o);
                g.drawImageAt (backdrop.layers[0], 0, 0);
                g.setOpacity (o * orvan::glass::easeOut (backdrop.crossfadeElapsed / backdrop.crossfadeDuration));
            }
            else
            {
                g.setOpacity (o);
            }
            // The strip's glass covers the backdrop once it is fully shown.
            const juce::Graphics::ScopedSaveState saved (g);
            // The image has to be up to date and fully opaque before the backdrop beneath it may
            // be skipped. A one-pixel rim is still painted under the strip's edge. The saved state
            // ends with this block, so the strip and texts drawn later are not clipped by it.
            if (r3 >= 1.0f && backgroundImage.isValid() && ! backgroundDirty)
                g.excludeClipRegion (stripArea.reduced (1));
            // Layer 1 is drawn with the opacity left in g by whichever branch ran above, so
            // nothing may reset it in between.
            orvan::ui::drawImageWherePainted (g, *this, backdrop.layers[1], 1.0f);
            g.setOpacity (1.0f);
        }

    // Laying out text costs more than the few pixels a moving part repaints:
    // what lies outside the area being painted is not drawn at all.
    if (g.clipRegionIntersects (headerArea.withHeight (headerArea.getHeight() + 1)))
        paintHeader (g, s, r0);

    if (! stripArea.isEmpty())
    {
        g.setOpacity (r3);
        orvan::ui::drawImageWherePainted (g, *this, backgroundImage, p, stripArea.getPosition());
        g.setOpacity (1.0f);

        g.setColour (at (divider, r3 * 0.7f));
        g.fillRect (0, stripArea.getY(), getWidth(), 1);
        g.setColour (at (accent, r3 * 0.08f));
        g.fillRect (0, stripArea.getY() + 1, getWidth(), 1);

        // Both captions share this box, one at its left and one at its right. The limits keep
        // width and height from going negative in a small strip, and the height stops at 20.
        const juce::Rectangle<int> caption (stripArea.getX() + 16, stripArea.getY() + 8, juce::jmax (0, stripArea.getWidth() - 32), juce::jmin (juce::jmax (0, stripArea.getHeight() - 16), 20));
        if (g.clipRegionIntersects (caption))
        {
            g.setColour (times (accent, r3));
            g.setFont (orvan::glass::glassFontWithKerning (12.0f * s, 0.22f, true));
            g.drawText ("HARMONICS ENGINE", caption, juce::Justification::centredLeft, true);
            g.setColour (times (harmonicsTextColour, r3));
            g.setFont (orvan::glass::glassFontWithKerning (10.0f * s, 0.16f, true));
            g.drawText (harmonicsText, caption, juce::Justification::centredRight, true);
        }

        // The outer nodes lie 2 pixels inside flowArea but their halos have a radius of 4.5, so
        // they stick out by 2.5. The margin of 8 makes sure a repaint there still draws them.
        if (flowArea.getWidth() > 150 && flowArea.getHeight() > 0 && g.clipRegionIntersects (flowArea.expanded (8)))
            paintFlowDiagram (g, s, r3, accent);
    }

    // The footer has no intro item of its own and fades in with the strip's opacity.
    g.setColour (at (divider, r3 * 0.7f));
    g.fillRect (0, footerArea.getY(), getWidth(), 1);
    g.setColour (at (juce::Colours::white, r3 * 0.05f));
    g.fillRect (0, footerArea.getY() + 1, getWidth(), 1);

    if (footerCaptionArea.getWidth() > 150 && footerCaptionArea.getHeight() > 0 && g.clipRegionIntersects (footerCaptionArea))
    {
        const auto area = footerCaptionArea.toFloat();
        const auto tw = juce::jmin (124.0f * s, area.getWidth());
        // The lines beside the caption stop 10 pixels short of this box. In an area from 0 to 300
        // at s = 1 the box spans 88 to 212, so the lines run from 0 to 78 and from 222 to 300.
        const auto text = juce::Rectangle<float> (tw, 13.0f * s).withCentre (area.getCentre());
        g.setColour (times (captionText, r3));
        g.setFont (orvan::glass::glassFontWithKerning (9.0f * s, 0.2f, true));
        g.drawText ("OUTPUT STAGE", text, juce::Justification::centred, true);

        const auto cy = area.getCentreY();
        g.setColour (at (divider, r3 * 0.9f));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (area.getX(), cy, text.getX() - 10.0f, cy + 1.0f));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (text.getRight() + 10.0f, cy, area.getRight(), cy + 1.0f));
        g.setColour (at (accent, r3 * 0.35f));
        g.fillEllipse (juce::Rectangle<float> (3.0f, 3.0f).withCentre ({ area.getX() + 1.5f, cy }));
        g.fillEllipse (juce::Rectangle<float> (3.0f, 3.0f).withCentre ({ area.getRight() - 1.5f, cy }));
    }
}

void VelmoraAudioProcessorEditor::paintHeader (juce::Graphics& g, float s, float r0)
{
    const auto row = juce::Rectangle<int> (headerArea.getX() + 16, headerArea.getY() + 9, juce::jmax (0, headerArea.getRight() - 16 - (headerArea.getX() + 16)),
                                           juce::jmax (0, headerArea.getHeight() - 18));

    // The logo, from the reduced copy that is just larger than its box.
    auto titleLeft = (float) row.getX();
    const auto& logo = getHeaderLogo();
    if (! logo.levels.empty())
    {
        const auto& full = logo.levels.front();
        // The logo is at most 22 pixels high whatever the window's scale, and its width follows
        // from the full picture's proportions.
        const auto h = juce::jmin ((float) row.getHeight(), 22.0f);
        const auto w = h * (float) full.getWidth() / (float) full.getHeight();
        const auto box = juce::Rectangle<float> ((float) row.getX(), (float) row.getY() + ((float) row.getHeight() - h) / 2.0f, w, h);
        titleLeft = box.getRight() + 14.0f;

        if (! box.isEmpty())
        {
            size_t level = 0;
            // Only the software renderer gets a reduced copy, since shrinking a large picture in
            // one go would make it skip source pixels. Other renderers scale the full picture
            // themselves.
            if (dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext()) != nullptr)
            {
                const auto deviceWidth = box.getWidth() * g.getInternalContext().getPhysicalPixelScaleFactor();
                // Takes the smallest level still at least as wide as the box in device pixels. For
                // a picture 400 wide and a box of 99 device pixels, 200 and 100 pass and 50 does
                // not, so level 2 is used. The small tolerance lets an exact match pass despite
                // float error.
                while (level + 1 < logo.levels.size() && (float) full.getWidth() / (float) (1 << (level + 1)) >= deviceWidth - 0.001f)
                    ++level;
            }
            const auto& image = logo.levels[level];
            g.setOpacity (juce::jlimit (0.0f, 1.0f, r0));
            // The scale comes from the chosen copy's real size, because halve rounds odd sizes up
            // and a level need not be an exact fraction of the full picture.
            g.drawImageTransformed (image, juce::AffineTransform::scale (box.getWidth() / (float) image.getWidth(), box.getHeight() / (float) image.getHeight()).translated (box.getX(), box.getY()));
            g.setOpacity (1.0f);
        }
    }

    // The title, tighter when the wide spacing does not fit.
    const auto right = juce::jmax (titleLeft, juce::jmin ((float) presetBox.getX() - 12.0f, (float) row.getRight()));
    const auto titleBox = juce::Rectangle<float>::leftTopRightBottom (titleLeft, (float) row.getY(), right, (float) row.getBottom());
    auto font = orvan::glass::glassFontWithKerning (10.0f * s, 0.28f, true);
    if (font.getStringWidthFloat ("VELMORA") > titleBox.getWidth())
        font = orvan::glass::glassFontWithKerning (10.0f * s, 0.12f, true);
    g.setFont (font);
    g.setColour (times (captionText, r0));
    g.drawText ("VELMORA", titleBox, juce::Justification::centredLeft, false);

    g.setColour (at (divider, r0 * 0.9f));
    // The separators use the chip's reserved area instead of updateNotice, which may be null, so
    // they stay in place with or without a notice.
    const auto chip = updateChipArea;
    g.fillRect (headerSeparatorBetween (presetBox, slotAButton));
    g.fillRect (headerSeparatorBetween (copyButton, undoButton));
    g.fillRect (headerSeparatorBetween (getLocalArea (redoButton.getParentComponent(), redoButton.getBounds()), chip));
    g.fillRect (headerSeparatorBetween (chip, getLocalArea (linkAllButton.getParentComponent(), linkAllButton.getBounds())));

    g.setColour (at (divider, r0 * 0.7f));
    // This line lies one pixel below headerArea, which is why paint tests an area one pixel taller
    // before it calls this method.
    g.fillRect (0, headerArea.getBottom(), getWidth(), 1);
}

VelmoraAudioProcessorEditor::FlowLayout VelmoraAudioProcessorEditor::getFlowLayout (float s) const
{
    FlowLayout l;
    const auto area = flowArea.toFloat();
    // The line sits 6 pixels below the middle to leave room for the captions above it.
    l.cy = area.getY() + area.getHeight() / 2.0f + 6.0f;
    // For an area 400 wide starting at 100 the nodes are at 102, 268, 388 and 498.
    l.nodes = { area.getX() + 2.0f, area.getX() + 0.42f * area.getWidth(), area.getX() + 0.72f * area.getWidth(), area.getRight() - 2.0f };

    // At s = 1 the captions reach from 21.5 to 8.5 pixels above the line, which leaves 4 pixels to
    // the top of the halos.
    const auto top = l.cy - 15.0f * s - 6.5f * s, height = 13.0f * s;
    l.compressCaption = { l.nodes[1] - 85.0f * s, top, 170.0f * s, height };
    l.sumCaption = { l.nodes[2] - 30.0f * s, top, 60.0f * s, height };
    l.inCaption = { l.nodes[0] + 4.0f - 15.0f * s, top, 30.0f * s, height };
    l.outCaption = { l.nodes[3] - 5.0f - 15.0f * s, top, 30.0f * s, height };
    return l;
}

std::array<juce::Rectangle<int>, 3> VelmoraAudioProcessorEditor::getGlowAreas() const
{
    // Uses the same size limits as paint: when the diagram is not drawn, the three areas are
    // empty.
    if (flowArea.getWidth() <= 150 || flowArea.getHeight() <= 0)
        return {};

    // The nodes' 9-pixel halos are the widest and tallest of the line's parts;
    // the captions' glyphs may reach a pixel past their boxes.
    const auto l = getFlowLayout (velmora::editor::uiScaleFor (getWidth(), getHeight()));
    const auto line = juce::Rectangle<float>::leftTopRightBottom (l.nodes[0] - 4.5f, l.cy - 4.5f, l.nodes[3] + 4.5f, l.cy + 4.5f);
    return { line.getSmallestIntegerContainer().expanded (1), l.compressCaption.getSmallestIntegerContainer().expanded (2), l.sumCaption.getSmallestIntegerContainer().expanded (2) };
}

// Gives the alphas of the wide line, the thin line, the halos, the node centres and the two middle
// captions, in that order. As they are already rounded to bytes, two glow values with equal
// results paint the same diagram, provided colour and reveal are equal too.
std::array<juce::uint8, 5> VelmoraAudioProcessorEditor::glowAlphas (float glow, float reveal) noexcept
{
    const auto byte = [reveal] (float a)
    { return (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (255.0f * (a * reveal))); };
    // Fully revealed, the thin line goes from alpha 56 at glow 0 to 158 at glow 1.
    return { byte (0.05f + 0.09f * glow), byte (0.22f + 0.4f * glow), byte (0.1f + 0.16f * glow), byte (0.45f + 0.5f * glow), byte (0.52f + 0.3f * glow) };
}

void VelmoraAudioProcessorEditor::paintFlowDiagram (juce::Graphics& g, float s, float r3, juce::Colour c)
{
    const auto l = getFlowLayout (s);
    const auto alpha = glowAlphas (shownGlow, r3);
    const auto cy = l.cy;
    const auto& nodes = l.nodes;

    g.setColour (c.withAlpha (alpha[0]));
    g.drawLine (nodes[0], cy, nodes[3], cy, 3.0f);
    g.setColour (c.withAlpha (alpha[1]));
    g.drawLine (nodes[0], cy, nodes[3], cy, 1.0f);

    const auto lighter = [] (juce::Colour v)
    {
        // Moves a channel a fifth of the way to white: 100 becomes 255 - 155 * 0.8 = 131.
        const auto lift = [] (juce::uint8 x) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) x) * 0.8f); };
        return juce::Colour (lift (v.getRed()), lift (v.getGreen()), lift (v.getBlue()), v.getAlpha());
    };
    for (const auto x : nodes)
    {
        g.setColour (c.withAlpha (alpha[2]));
        g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre ({ x, cy }));
        g.setColour (lighter (c).withAlpha (alpha[3]));
        g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre ({ x, cy }));
    }

    // Laying out a caption costs more than the few pixels a glow change repaints.
    const auto shows = [&g] (juce::Rectangle<float> box)
    { return g.clipRegionIntersects (box.getSmallestIntegerContainer().expanded (2)); };
    g.setFont (orvan::glass::glassFontWithKerning (9.5f * s, 0.18f, true));
    g.setColour (c.withAlpha (alpha[4]));
    if (shows (l.compressCaption))
        g.drawText ("6 BANDS COMPRESS", l.compressCaption, juce::Justification::centred, false);
    if (shows (l.sumCaption))
        g.drawText ("SUM", l.sumCaption, juce::Justification::centred, false);
    // IN and OUT depend on the reveal but not on the glow, so getGlowAreas leaves them out.
    g.setColour (times (captionText, r3));
    if (shows (l.inCaption))
        g.drawText ("IN", l.inCaption, juce::Justification::centred, false);
    if (shows (l.outCaption))
        g.drawText ("OUT", l.outCaption, juce::Justification::centred, false);
}

void VelmoraAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // Before painting, the window system's finished-paint check may have read input ahead of its turn.
    orvan::ui::deliverQueuedWindowEvents (getPeer());

    // A sheet covers the whole window; the line would show through it.
    const auto sheetShown = (controllerSheet != nullptr && controllerSheet->isVisible()) || (shortcutSheet != nullptr && shortcutSheet->isVisible());
    // A negative shownBand gives no status line, whereas the trays treat it as the first band.
    if (sheetShown || shownBand < 0 || statusArea.isEmpty())
        return;

    const auto item = intro.getItemState (2);
    const auto colour = accentFade.getCurrentColour();
    g.setColour (colour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) colour.getAlpha() * item.opacity))));
    g.setFont (orvan::glass::glassFontWithKerning (11.0f, 0.06f, true));
    // The line is painted, not a child component, so the band bar's intro shift has to be added by
    // hand to keep them moving together.
    g.drawText (bandStatusText, statusArea.toFloat().translated (0.0f, item.offset), juce::Justification::centredLeft, true);
}
