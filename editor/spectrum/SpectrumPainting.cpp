// The display's paint: the cached background, then the live layers over it.

#include "editor/spectrum/SpectrumCrossoverDisplay.h"

#include "ui_kit/PaintedRuns.h"
#include "ui_kit/glass/GlassFonts.h"
#include "ui_kit/glass/GlassPainters.h"

#include <cmath>

namespace
{
const juce::Colour displayBase { 0xff0b0d11 };
const juce::Colour neutralText { 0xffc4cad3 };
const juce::Colour brightText { 0xfff2f5f8 };
const juce::Colour mutedGrey { 0xff79818c };
const juce::Colour postStroke { 0xff86d4f2 };
const juce::Colour crossoverAccent { 0xffff4a2b };
const juce::Colour activeHandle { 0xffff7d57 };
const juce::Colour idleCrossoverLine { 0xff52565d };

// The values serve both as label text, cast to int, and as positions through levelToY, so they
// need to be whole numbers for a label to name its own line. The loops over them use a fixed count
// of 4.
constexpr float levelLabels[4] { -12.0f, -24.0f, -36.0f, -48.0f };

// Grid cells for drawing the crossover lines and the gain bars only where the
// clip reaches them.
constexpr int lineCell = 16;
constexpr int barCell = 16;

/** Whether anything drawn inside an area can show through the clip: the
    renderer checks a shape only against the clip's bounds, so a shape
    between the areas being painted would be built and clipped for nothing. */
bool showsIn (const juce::Graphics& g, juce::Rectangle<float> area)
{
    // The area is rounded outwards and widened by a pixel, so a shape with soft or fractional
    // edges is not dropped at the clip's border: 10.4 to 12.2 is tested as 9 to 14.
    return g.clipRegionIntersects (area.getSmallestIntegerContainer().expanded (1));
}

/** The area a line of a thickness covers. */
juce::Rectangle<float> lineArea (float x1, float y1, float x2, float y2, float thickness)
{
    // The corners may come in either order. The growth gives a level or upright line, whose
    // rectangle has no height or width, a real area: at y = 50 with a thickness of 4.5 it covers
    // 47.75 to 52.25.
    return juce::Rectangle<float> (juce::Point<float> (x1, y1), juce::Point<float> (x2, y2)).expanded (thickness * 0.5f);
}

/** Takes every rectangle with an area out of the clip. */
void excludeAll (juce::Graphics& g, const juce::Rectangle<int>* areas, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (! areas[i].isEmpty())
            g.excludeClipRegion (areas[i]);
}

/** Takes out of the clip the rectangles that reach into a shape's area: the
    others change none of its pixels, and each hole makes the renderer's
    clipping of the shape dearer. */
void excludeCrossing (juce::Graphics& g, const juce::Rectangle<int>* areas, size_t count, juce::Rectangle<float> shape)
{
    // The same rounding and one-pixel margin as in showsIn, so a label that touches only the soft
    // edge of the shape is still cut out.
    const auto reach = shape.getSmallestIntegerContainer().expanded (1);
    for (size_t i = 0; i < count; ++i)
        if (! areas[i].isEmpty() && areas[i].intersects (reach))
            g.excludeClipRegion (areas[i]);
}

juce::String frequencyReadout (float frequency)
{
    // Below 1000 the value is rounded to whole hertz, and from there on it is shown in kilohertz
    // with two decimals: 440.4 gives "440 Hz" and 2500 gives "2.50 kHz".
    if (frequency < 1000.0f)
        return juce::String (juce::roundToInt (frequency)) + " Hz";

    return juce::String (frequency / 1000.0f, 2) + " kHz";
}
} // namespace

//==============================================================================
void SpectrumCrossoverDisplay::setAccentColour (juce::Colour colour, bool crossfade)
{
    // The same colour is ignored only once a background exists, so a first call with the initial
    // colour still gets one rendered.
    if (colour == accentColour && cachedBackground.isValid())
        return;

    accentColour = colour;
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    auto progress = 1.0f;
    if (crossfade && cachedBackground.isValid())
    {
        // The image on screen becomes the one to fade from. What lands in cachedBackground is out
        // of date until paint renders it again, which is why backgroundDirty has to be set below.
        // Without a fade, progress stays at 1 and paintCurveLayer draws the new background alone.
        std::swap (cachedBackground, previousBackground);
        progress = 0.0f;
    }

    backgroundDirty = true;
    crossfadeProgress = progress;
    repaintAll();
}

void SpectrumCrossoverDisplay::setRevealLevel (float level)
{
    // Clamped before the comparison, so repeated calls beyond the range, such as 1.2 and then 1.5,
    // cause no further repaint.
    level = juce::jlimit (0.0f, 1.0f, level);
    if (level == revealLevel)
        return;

    revealLevel = level;
    repaintAll();
}

// Mixes the top colour 28% of the way between two blues in HSV and keeps it opaque, as
// paintCurveLayer applies the alpha when it builds the gradient.
void SpectrumCrossoverDisplay::updateFillColours()
{
    const juce::Colour from (0xff32475f), to (0xff86d4f2);
    constexpr float amount = 0.28f;

    // Hue is a circle from 0 to 1, so a step longer than half of it is turned to go the short way
    // round: from 0.9 to 0.1 the step is -0.8, which becomes 0.2. The two colours here are only
    // about 0.04 apart, so neither branch applies to them.
    auto hueStep = to.getHue() - from.getHue();
    if (hueStep > 0.5f)
        hueStep -= 1.0f;
    else if (hueStep < -0.5f)
        hueStep += 1.0f;

    auto hue = from.getHue() + hueStep * amount;
    // Brings a hue that left the range back into 0 to 1: -0.01 has a floor of -1 and becomes 0.99.
    hue -= std::floor (hue);

    fillTopColour = juce::Colour::fromHSV (hue,
                                           from.getSaturation() + (to.getSaturation() - from.getSaturation()) * amount,
                                           from.getBrightness() + (to.getBrightness() - from.getBrightness()) * amount,
                                           1.0f);
    fillBottomColour = juce::Colour (0xff141c28);
}

juce::Path SpectrumCrossoverDisplay::buildSpectrumPath (const std::array<float, 192>& values, juce::Rectangle<float> plot) const
{
    // Dividing by 191, the number of gaps between 192 values, puts the first value on the plot's
    // left edge and the last on its right edge. A plot 955 wide has a point every 5 units.
    const auto point = [&] (int i)
    { return juce::Point<float> (plot.getX() + (float) i * plot.getWidth() / 191.0f, levelToY (values[(size_t) i])); };

    juce::Path path;
    path.startNewSubPath (point (0));

    // Each value is a control point and each piece ends halfway to the next value, so neighbouring
    // pieces join without a corner. The curve therefore passes through the midpoints rather than
    // the inner values: for heights 10, 20 and 40 the first piece bends towards 20 and ends at 30.
    // The loop stops at 190 because it reads i + 1.
    for (int i = 1; i < 191; ++i)
    {
        const auto control = point (i);
        const auto next = point (i + 1);
        path.quadraticTo (control, (control + next) * 0.5f);
    }

    // The last piece ended halfway between values 190 and 191, so a short straight line takes the
    // path to the right edge, where the filled area expects it to end.
    path.lineTo (point (191));
    return path;
}

// Paint calls this while soloGlyph is empty, so that one outline stands for the whole set. It has
// to run before updateLabelExclusions, which measures the band and level outlines.
void SpectrumCrossoverDisplay::buildGlyphs()
{
    soloGlyph = makeTextOutline ("S", orvan::glass::glassFontWithKerning (11.0f, 0.0f, true));
    muteGlyph = makeTextOutline ("M", orvan::glass::glassFontWithKerning (11.0f, 0.0f, true));

    for (int b = 0; b < 6; ++b)
        bandGlyphs[(size_t) b] = makeTextOutline ("B" + juce::String (b + 1), orvan::glass::glassFontWithKerning (9.5f, 0.08f, true));

    for (size_t j = 0; j < 4; ++j)
        levelGlyphs[j] = makeTextOutline (juce::String ((int) levelLabels[j]), orvan::glass::glassFontWithKerning (9.0f, 0.04f, false));
}

// Slots 0 to 5 hold the label block of each band and slots 6 to 9 the level labels. The curves
// avoid only the last four, while the gain edges, threshold lines and crossover lines avoid all
// ten. The offsets repeat those used when the text is drawn, so the two have to change together.
void SpectrumCrossoverDisplay::updateLabelExclusions (juce::Rectangle<float> plot)
{
    for (int b = 0; b < 6; ++b)
    {
        const auto [lower, upper] = getBandEdges (b);
        const auto centre = (frequencyToX (lower) + frequencyToX (upper)) * 0.5f;

        // The band name is drawn in a box 12 high that starts 4 below the plot's top, so its
        // centre is at 10. In the same way the gain readout's box starts at 36, which puts its
        // centre at 42.
        auto area = bandGlyphs[(size_t) b].bounds.withCentre ({ centre, plot.getY() + 10.0f });
        area = area.getUnion (getSoloMuteButtonBounds (b, 0).translated (0.0f, -1.0f));
        area = area.getUnion (getSoloMuteButtonBounds (b, 1).translated (0.0f, -1.0f));

        if (readRaw (onValues[(size_t) b]) > 0.5f)
            area = area.getUnion (gainLabelOutline[(size_t) b].bounds.withCentre ({ centre, plot.getY() + 42.0f }));
        else
            area = area.getUnion ({ centre - 30.0f, plot.getY() + 37.0f, 60.0f, 10.0f });

        labelExclusions[(size_t) b] = area.expanded (4.0f, 2.0f).getSmallestIntegerContainer();
    }

    // The label starts 8 in from the plot's left edge, so a width of 11 more than the text leaves
    // 3 free after it. The area ends on the grid line and starts 14 above it.
    for (size_t j = 0; j < 4; ++j)
        labelExclusions[6 + j] = juce::Rectangle<float> (plot.getX(), levelToY (levelLabels[j]) - 14.0f, levelGlyphs[j].bounds.getWidth() + 11.0f, 14.0f)
                                     .getSmallestIntegerContainer();
}

//==============================================================================
bool SpectrumCrossoverDisplay::CurveLayerSource::operator== (const CurveLayerSource& other) const noexcept
{
    // Any difference here makes updateCurveLayer redraw the whole layer. A new value that
    // paintCurveLayer depends on has to join this comparison, or old pixels stay on screen. Moved
    // curves are left out on purpose of this test, as curveVersion tracks them and allows a
    // smaller redraw.
    return plot == other.plot && scale == other.scale && reveal == other.reveal && crossfade == other.crossfade
           && backgroundRenders == other.backgroundRenders && fillTop == other.fillTop && fillBottom == other.fillBottom;
}

// Brings curveLayer up to date with as little drawing as possible: everything when the image is
// new or one of its inputs changed, only the curves' area when just they moved, and nothing
// otherwise.
void SpectrumCrossoverDisplay::updateCurveLayer (juce::Rectangle<float> plot)
{
    const auto s = lastPaintScale;
    // The layer holds physical pixels, so 300 units at a scale of 1.25 need 375. The minimum of 1
    // keeps the image valid when the component has no size.
    const auto pixelWidth = juce::jmax (1, juce::roundToInt ((float) getWidth() * s));
    const auto pixelHeight = juce::jmax (1, juce::roundToInt ((float) getHeight() * s));
    const CurveLayerSource source { plot, s, revealLevel, crossfadeProgress, renderCount, fillTopColour, fillBottomColour };

    getCurvePaths (plot);
    const auto rows = getCurveRows();

    // Opaque all over, like the background it starts from.
    juce::Rectangle<int> stale;
    if (! curveLayer.isValid() || curveLayer.getWidth() != pixelWidth || curveLayer.getHeight() != pixelHeight)
    {
        // The image is created without being cleared, so its pixels are undefined until the full
        // redraw requested on the next line has covered them.
        curveLayer = juce::Image (juce::Image::RGB, pixelWidth, pixelHeight, false, juce::NativeImageType());
        stale = getLocalBounds();
    }
    else if (! (source == curveLayerSource))
    {
        stale = getLocalBounds();
    }
    else if (curveVersion != curveLayerVersion)
    {
        // Only the curves moved: what lies outside both the old and the new
        // ones is as it was.
        stale = getCurveArea (rows, curveLayerRows, plot);
    }

    // Stored before the early return, so the next call compares with this state even if nothing
    // had to be drawn. The old rows must not be replaced any earlier, as getCurveArea needs them
    // to cover the place the curves have left.
    curveLayerSource = source;
    curveLayerVersion = curveVersion;
    curveLayerRows = rows;

    stale = stale.getIntersection (getLocalBounds());
    if (stale.isEmpty())
        return;

    ++curveLayerRenders;
    juce::Graphics layer (curveLayer);
    // With the scale in place, the clip and all the drawing use component units, while the result
    // lands on the layer's physical pixels.
    layer.addTransform (juce::AffineTransform::scale (s));
    layer.reduceClipRegion (stale);
    paintCurveLayer (layer, plot);
}

// Expects a context scaled by lastPaintScale, with the glyphs and labelExclusions already prepared
// by paint. The clip decides how much is redrawn, so every step here has to respect it.
void SpectrumCrossoverDisplay::paintCurveLayer (juce::Graphics& g, juce::Rectangle<float> plot)
{
    // 3. Background images, physical pixel for physical pixel: only the part
    // under the clip, as an image is clipped over its whole height.
    {
        const juce::Graphics::ScopedSaveState saved (g);
        // Cancels the context's scale so that image pixels meet layer pixels one to one. The clip
        // is converted the other way: 10 to 20 at a scale of 1.5 selects image pixels 15 to 30.
        const auto toComponent = juce::AffineTransform::scale (1.0f / lastPaintScale);
        const auto underClip = (g.getClipBounds().toFloat() * lastPaintScale).getSmallestIntegerContainer();
        const auto copyUnderClip = [&] (const juce::Image& image, const juce::AffineTransform& transform)
        { orvan::ui::drawImagePart (g, image, underClip, transform); };

        if (cachedBackground.isValid() && crossfadeProgress < 1.0f && previousBackground.isValid())
        {
            // Below full reveal the images are translucent, so the base colour goes first to hide
            // what the layer held before. The old background is drawn at the reveal level and the
            // new one over it: with a reveal of 0.8 and an eased progress of 0.5, their opacities
            // are 0.8 and 0.4.
            if (revealLevel < 1.0f)
                g.fillAll (displayBase);
            g.setOpacity (revealLevel);
            copyUnderClip (previousBackground, toComponent);
            g.setOpacity (orvan::glass::easeOut (crossfadeProgress) * revealLevel);
            copyUnderClip (cachedBackground, toComponent);
            g.setOpacity (1.0f);
        }
        else if (cachedBackground.isValid())
        {
            // From 0.996 upwards the image is about one 8-bit step from opaque, so it is drawn at
            // full opacity and needs no base under it.
            if (revealLevel < 0.996f)
            {
                g.fillAll (displayBase);
                g.setOpacity (revealLevel);
            }
            copyUnderClip (cachedBackground, toComponent);
            g.setOpacity (1.0f);
        }
        else
        {
            g.fillAll (displayBase);
        }
    }

    // 4-5. The areas the curves keep clear of.
    const auto* levelAreas = labelExclusions.data() + 6;

    // 6. PRE line.
    const auto& curves = getCurvePaths (plot);
    const auto& prePath = curves[0];
    {
        // The saved state ends with this block, so the holes for the level labels do not reach the
        // POST area, which is filled underneath them.
        const juce::Graphics::ScopedSaveState saved (g);
        excludeAll (g, levelAreas, 4);
        g.setColour (mutedGrey.withAlpha (0.32f));
        g.strokePath (prePath, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    // 7. POST area and its strokes.
    const auto& postPath = curves[1];
    {
        // The outline is closed along the plot's bottom on a copy. The original stays open, so the
        // strokes below follow the curve only and not the sides of the plot.
        auto filled = postPath;
        filled.lineTo (plot.getRight(), plot.getBottom());
        filled.lineTo (plot.getX(), plot.getBottom());
        filled.closeSubPath();

        // The gradient begins 30% down the plot and the top colour holds above that. For a plot
        // from 20 to 220 it runs from 80 to 220.
        g.setGradientFill (juce::ColourGradient (fillTopColour.withAlpha (0.6f * revealLevel), plot.getCentreX(), plot.getY() + 0.3f * plot.getHeight(), fillBottomColour.withAlpha (0.2f * revealLevel), plot.getCentreX(), plot.getBottom(), false));
        g.fillPath (filled);

        const juce::Graphics::ScopedSaveState saved (g);
        excludeAll (g, levelAreas, 4);
        g.setColour (postStroke.withAlpha (0.1f * revealLevel));
        // A wide, faint stroke goes under the narrow, stronger one and gives the line a soft halo.
        g.strokePath (postPath, juce::PathStrokeType (4.0f));
        g.setColour (postStroke.withAlpha (0.55f * revealLevel));
        g.strokePath (postPath, juce::PathStrokeType (1.2f));
    }

    // 8. Level labels just above their grid lines.
    for (size_t j = 0; j < 4; ++j)
        drawTextOutline (g, levelGlyphs[j], { plot.getX() + 8.0f, levelToY (levelLabels[j]) - 12.0f, levelGlyphs[j].bounds.getWidth(), 10.0f }, neutralText);
}

//==============================================================================
void SpectrumCrossoverDisplay::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto plot = getPlotBounds();

    // 1-2. The background at the context's physical scale.
    const auto scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (! juce::approximatelyEqual (scale, lastPaintScale))
    {
        // Both background images were made for the old scale. The current one is rendered again,
        // and the previous one is dropped along with any running fade, as toComponent would now
        // draw it at the wrong size.
        lastPaintScale = scale;
        backgroundDirty = true;
        previousBackground = {};
        crossfadeProgress = 1.0f;
    }

    // Fully hidden (the first frames of the window's intro), the background
    // would not show: it is rendered on the first frame that shows it, so
    // the window's first frame does not wait for it.
    if (backgroundDirty && w > 0 && h > 0 && revealLevel > 0.0f)
    {
        renderBackground();
        backgroundDirty = false;
    }

    // 3-8. The background, the curves and the level labels, from the layer
    // that keeps them, physical pixel for physical pixel.
    if (soloGlyph.path.isEmpty())
        buildGlyphs();

    // The order matters: the areas need the glyphs' bounds, and updateCurveLayer draws the curves
    // around those areas.
    updateLabelExclusions (plot);
    updateCurveLayer (plot);
    {
        const juce::Graphics::ScopedSaveState saved (g);
        orvan::ui::drawImageWherePainted (g, *this, curveLayer, lastPaintScale);
    }

    // 9. Hover fills and gain bars.
    const auto paintsOnWholePixels = orvan::ui::paintsOnWholePixels (*this, g);

    // Worked out once per band in the first loop and reused by the two after it. Separate loops
    // put all the bars under all the lines, and all the lines under the text.
    struct BandPaint
    {
        float xl, xr, centre, gain, length;
        bool on;
    };
    std::array<BandPaint, 6> bands {};

    for (int b = 0; b < 6; ++b)
    {
        const auto [lower, upper] = getBandEdges (b);
        auto& span = bands[(size_t) b];
        span.xl = frequencyToX (lower);
        span.xr = frequencyToX (upper);
        span.centre = (span.xl + span.xr) * 0.5f;
        span.gain = bandGainChange[(size_t) b];
        // A change of 24 or more fills 40% of the plot's height and smaller ones scale evenly: at
        // a height of 300, a gain of -6 gives 30 and the limit is 120.
        span.length = juce::jmin (std::abs (span.gain), 24.0f) * plot.getHeight() * 0.4f / 24.0f;
        span.on = readRaw (onValues[(size_t) b]) > 0.5f;
        const auto k = bandColours[(size_t) b];

        if (isHovered (HitKind::band, b) && b != selectedBand)
        {
            g.setColour (k.withAlpha (0.035f));
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom (span.xl, plot.getY(), span.xr, plot.getBottom()));
        }

        // A negative gain grows upwards from the plot's bottom, any other downwards from its top.
        // With the bottom at 320 and a length of 30, the moving end is at 290. The next loop
        // repeats this formula for the edge line, so both have to agree.
        const auto lift = span.gain < 0.0f;
        const auto anchored = lift ? plot.getBottom() : plot.getY();
        const auto moving = lift ? plot.getBottom() - span.length : levelToY (0.0f) + span.length;
        const auto bar = juce::Rectangle<float>::leftTopRightBottom (span.xl, juce::jmin (anchored, moving), span.xr, juce::jmax (anchored, moving));
        if (span.length > 0.75f && showsIn (g, bar))
        {
            const auto brightK = k.withBrightness (juce::jmin (1.0f, k.getBrightness() * 1.4f));
            const auto u = brightK.interpolatedWith (k.brighter (0.35f), 0.35f);
            const auto v = lightVariant (u, 0.8196721f);

            // The colour is strongest at the fixed end and fades to almost nothing at the moving
            // end, which the edge line then marks.
            juce::ColourGradient gradient (v.withAlpha (0.44f * revealLevel), span.centre, anchored, u.withAlpha (0.05f * revealLevel), span.centre, moving, false);
            gradient.addColour (0.5, u.withAlpha (0.22f * revealLevel));
            g.setGradientFill (gradient);

            // A bar is clipped row by row over its whole height: filled piece
            // by piece where the clip reaches it, split on whole pixels.
            if (paintsOnWholePixels)
                orvan::ui::forEachPaintedRun (g, bar.getSmallestIntegerContainer(), barCell, [&] (juce::Rectangle<int> run)
                                              {
                    // The run is in whole pixels, but the intersection keeps the bar's own
                    // fractional ends, so the pieces together look like a single fill.
                    if (const auto piece = bar.getIntersection (run.toFloat()); ! piece.isEmpty())
                        g.fillRect (piece); });
            else
                g.fillRect (bar);
        }
    }

    // 10. Gain edges and threshold lines, clear of every label.
    for (int b = 0; b < 6; ++b)
    {
        const auto& span = bands[(size_t) b];
        const auto k = bandColours[(size_t) b];

        if (span.length > 0.75f)
        {
            const auto y = span.gain < 0.0f ? plot.getBottom() - span.length : levelToY (0.0f) + span.length;
            // Sized for the wider of the two strokes, so one clip serves both.
            const auto edge = lineArea (span.xl, y, span.xr, y, 4.5f);
            if (showsIn (g, edge))
            {
                const orvan::ui::ScopedClipToShape clip (g, edge);
                excludeCrossing (g, labelExclusions.data(), labelExclusions.size(), edge);
                g.setColour (k.withAlpha (0.2f * revealLevel));
                g.drawLine (span.xl, y, span.xr, y, 4.5f);
                g.setColour (lightVariant (k, 0.71428573f).withAlpha (0.95f * revealLevel));
                g.drawLine (span.xl, y, span.xr, y, 1.2f);
            }
        }

        // Dragging counts as well as hovering, so the line stays highlighted when the pointer
        // moves off it during a drag.
        const auto active = isHovered (HitKind::threshold, b) || isDragged (HitKind::threshold, b);
        const auto y = levelToY (readRaw (thresholdValues[(size_t) b]));
        const auto thickness = active ? 2.2f : 1.4f;
        const auto line = lineArea (span.xl + 6.0f, y, span.xr - 6.0f, y, thickness);
        if (showsIn (g, line))
        {
            const orvan::ui::ScopedClipToShape clip (g, line);
            excludeCrossing (g, labelExclusions.data(), labelExclusions.size(), line);
            g.setColour (k.withAlpha (active ? 0.95f : (span.on ? 0.55f : 0.25f)));
            g.drawLine (span.xl + 6.0f, y, span.xr - 6.0f, y, thickness);
        }
    }

    // 11. Readouts, band names, S and M letters, "COMP OFF".
    for (int b = 0; b < 6; ++b)
    {
        const auto& span = bands[(size_t) b];
        const auto k = bandColours[(size_t) b];
        const auto c = span.centre;

        if (isHovered (HitKind::threshold, b) || isDragged (HitKind::threshold, b))
        {
            const auto thresholdDb = readRaw (thresholdValues[(size_t) b]);
            g.setFont (orvan::glass::glassFont (10.0f, true));
            g.setColour (brightText);
            g.drawText (juce::String (thresholdDb, 1) + " dB", juce::Rectangle<float> (c - 32.0f, levelToY (thresholdDb) - 18.0f, 64.0f, 14.0f), juce::Justification::centred, false);
        }

        if (span.on)
        {
            // The readout takes the band's colour only if the bar is visible and the change
            // exceeds 0.55. At a plot height of 300, a gain of 0.5 has a bar 2.5 long but a grey
            // readout.
            const auto strong = span.length > 0.75f && std::abs (span.gain) > 0.55f;
            drawTextOutline (g, gainLabelOutline[(size_t) b], { c - 24.0f, plot.getY() + 36.0f, 48.0f, 12.0f }, strong ? lightVariant (k, 0.7692308f).withAlpha (0.92f * revealLevel) : mutedGrey);
        }

        drawTextOutline (g, bandGlyphs[(size_t) b], { c - 15.0f, plot.getY() + 4.0f, 30.0f, 12.0f }, b == selectedBand ? lightVariant (k, 0.8333333f) : neutralText);

        const auto badgeColour = [&] (bool engaged, bool hovered)
        {
            if (engaged)
            {
                // An engaged badge is lit in the band's colour, and hovering lightens that result
                // once more, so both states remain visible together.
                const auto lit = lightVariant (k, 0.8333333f);
                return hovered ? lightVariant (lit, 0.86956525f) : lit;
            }
            return hovered ? brightText : neutralText;
        };

        drawTextOutline (g, soloGlyph, getSoloMuteButtonBounds (b, 0).translated (0.0f, -1.0f), badgeColour (readRaw (soloValues[(size_t) b]) > 0.5f, isHovered (HitKind::solo, b)));
        drawTextOutline (g, muteGlyph, getSoloMuteButtonBounds (b, 1).translated (0.0f, -1.0f), badgeColour (readRaw (muteValues[(size_t) b]) > 0.5f, isHovered (HitKind::mute, b)));

        if (! span.on && showsIn (g, juce::Rectangle<float> (c - 30.0f, plot.getY() + 37.0f, 60.0f, 10.0f).expanded (10.0f, 2.0f)))
        {
            g.setFont (orvan::glass::glassFontWithKerning (9.0f, 0.1f, true));
            g.setColour (mutedGrey);
            g.drawText ("COMP OFF", juce::Rectangle<float> (c - 30.0f, plot.getY() + 37.0f, 60.0f, 10.0f), juce::Justification::centred, false);
        }
    }

    // 12. Crossover lines, handles and readouts.
    const auto crossovers = getCrossoverFrequencies();
    // Five crossovers separate the six bands.
    for (int i = 0; i < 5; ++i)
    {
        const auto x = frequencyToX (crossovers[(size_t) i]);
        const auto active = isHovered (HitKind::crossover, i) || isDragged (HitKind::crossover, i);

        const auto thickness = active ? 1.8f : 1.1f;
        const auto column = lineArea (x, plot.getY(), x, plot.getBottom(), thickness);
        if (showsIn (g, column))
        {
            // Drawn piece by piece where the clip reaches it. Each piece runs a
            // pixel past its run into rows the clip leaves out, so every row
            // that shows is covered as the whole line covers it.
            const juce::Graphics::ScopedSaveState saved (g);
            excludeCrossing (g, labelExclusions.data(), labelExclusions.size(), column);
            g.setColour (active ? crossoverAccent.withAlpha ((juce::uint8) 230) : idleCrossoverLine);
            if (paintsOnWholePixels)
                orvan::ui::forEachPaintedRun (g, column.getSmallestIntegerContainer().expanded (1), lineCell, [&] (juce::Rectangle<int> run)
                                              {
                    // Limited to the plot, so the extra pixel never lengthens the line: in a plot
                    // from 20 to 220, the run 32 to 48 is drawn from 31 to 49.
                    const auto top = juce::jmax (plot.getY(), (float) run.getY() - 1.0f);
                    const auto bottom = juce::jmin (plot.getBottom(), (float) run.getBottom() + 1.0f);
                    // The searched area reaches slightly past the plot, so a run can lie wholly
                    // outside it. With the plot ending at 220, the run 221 to 222 gives 220 for
                    // both ends and is skipped.
                    if (top < bottom)
                    {
                        const orvan::ui::ScopedClipToShape pieceClip (g, lineArea (x, top, x, bottom, thickness));
                        g.drawLine (x, top, x, bottom, thickness);
                    } });
            else
                g.drawLine (x, plot.getY(), x, plot.getBottom(), thickness);
        }

        const auto diameter = active ? 7.0f : 5.0f;
        // Drawn after the line and without the label holes, so the handle stays whole on top of
        // it.
        const auto handle = juce::Rectangle<float> (diameter, diameter).withCentre ({ x, plot.getY() + 8.0f });
        if (showsIn (g, handle))
        {
            g.setColour (active ? activeHandle : mutedGrey);
            const orvan::ui::ScopedClipToShape clip (g, handle);
            g.fillEllipse (handle);
        }

        if (active)
        {
            g.setFont (orvan::glass::glassFont (10.0f, true));
            g.setColour (brightText);
            g.drawText (frequencyReadout (crossovers[(size_t) i]), juce::Rectangle<float> (x - 35.0f, plot.getY() + 15.0f, 70.0f, 14.0f), juce::Justification::centred, false);
        }
    }
}
