// Draws every art master, both contract.json files and the header logo.
//
//   velmora_artgen OUTPUT_FOLDER
//
// writes OUTPUT_FOLDER/family, OUTPUT_FOLDER/velmora and OUTPUT_FOLDER/logo.
// Everything is drawn from the description below with JUCE's software
// renderer and no fonts (labels use the generator's own stroked letters), so
// the same build makes the same files on every machine.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace
{
using juce::Colour;
namespace Colours = juce::Colours;
using juce::Image;
using juce::Point;
using juce::Rectangle;

// Angles are worked out in double and narrowed to float only when a point is made from them.
constexpr double pi = 3.14159265358979323846;

//==============================================================================
// The generator's own letters: polylines on a 4 x 6 grid, y downwards.
const std::map<juce::juce_wchar, std::vector<std::vector<Point<float>>>>& glyphs()
{
    // Each letter is a list of lines and each line needs at least one point, because drawLabel
    // starts from its first. A character that is not here, such as B, is left blank, so a new
    // label may need a new entry.
    static const std::map<juce::juce_wchar, std::vector<std::vector<Point<float>>>> table {
        { 'A', { { { 0, 6 }, { 0, 2 }, { 2, 0 }, { 4, 2 }, { 4, 6 } }, { { 0, 3.5f }, { 4, 3.5f } } } },
        { 'C', { { { 4, 0 }, { 0, 0 }, { 0, 6 }, { 4, 6 } } } },
        { 'D', { { { 0, 0 }, { 0, 6 }, { 3, 6 }, { 4, 5 }, { 4, 1 }, { 3, 0 }, { 0, 0 } } } },
        { 'E', { { { 4, 0 }, { 0, 0 }, { 0, 6 }, { 4, 6 } }, { { 0, 3 }, { 3, 3 } } } },
        { 'F', { { { 4, 0 }, { 0, 0 }, { 0, 6 } }, { { 0, 3 }, { 3, 3 } } } },
        { 'K', { { { 0, 0 }, { 0, 6 } }, { { 4, 0 }, { 0, 3 }, { 4, 6 } } } },
        { 'L', { { { 0, 0 }, { 0, 6 }, { 4, 6 } } } },
        { 'M', { { { 0, 6 }, { 0, 0 }, { 2, 3 }, { 4, 0 }, { 4, 6 } } } },
        { 'N', { { { 0, 6 }, { 0, 0 }, { 4, 6 }, { 4, 0 } } } },
        { 'O', { { { 0, 0 }, { 4, 0 }, { 4, 6 }, { 0, 6 }, { 0, 0 } } } },
        { 'P', { { { 0, 6 }, { 0, 0 }, { 4, 0 }, { 4, 3 }, { 0, 3 } } } },
        { 'R', { { { 0, 6 }, { 0, 0 }, { 4, 0 }, { 4, 3 }, { 0, 3 } }, { { 1, 3 }, { 4, 6 } } } },
        { 'S', { { { 4, 0 }, { 0, 0 }, { 0, 3 }, { 4, 3 }, { 4, 6 }, { 0, 6 } } } },
        { 'T', { { { 0, 0 }, { 4, 0 } }, { { 2, 0 }, { 2, 6 } } } },
        { 'U', { { { 0, 0 }, { 0, 6 }, { 4, 6 }, { 4, 0 } } } },
        { 'V', { { { 0, 0 }, { 2, 6 }, { 4, 0 } } } },
        { 'W', { { { 0, 0 }, { 1, 6 }, { 2, 3 }, { 3, 6 }, { 4, 0 } } } },
        { 'X', { { { 0, 0 }, { 4, 6 } }, { { 4, 0 }, { 0, 6 } } } },
        { '2', { { { 0, 0 }, { 4, 0 }, { 4, 3 }, { 0, 3 }, { 0, 6 }, { 4, 6 } } } },
        { '4', { { { 0, 0 }, { 0, 3 }, { 4, 3 } }, { { 3, 0 }, { 3, 6 } } } },
    };
    return table;
}

/** Strokes text in the generator's letters, centred in a box; letters are
    height tall with strokes of the given width. */
void drawLabel (juce::Graphics& g, const juce::String& text, Rectangle<float> box, float height, float stroke, Colour colour, juce::PathStrokeType::JointStyle joints = juce::PathStrokeType::mitered)
{
    // The grid is 6 units high and 4 wide, and letters start 6 units apart, which leaves a gap of
    // 2. The last gap is taken off the width so that the text centres: SOLO at height 6 has unit 1
    // and is 4 x 6 - 2 = 22 wide.
    const auto unit = height / 6.0f;
    const auto advance = 6.0f * unit;
    const auto width = (float) text.length() * advance - 2.0f * unit;
    auto x = box.getCentreX() - width * 0.5f;
    const auto y = box.getCentreY() - height * 0.5f;

    // All letters go into one path that is stroked once, so places where strokes cross are not
    // painted twice.
    juce::Path path;
    for (auto c : text)
    {
        const auto found = glyphs().find (c);
        if (found != glyphs().end())
            for (const auto& line : found->second)
            {
                path.startNewSubPath (x + line[0].x * unit, y + line[0].y * unit);
                for (size_t i = 1; i < line.size(); ++i)
                    path.lineTo (x + line[i].x * unit, y + line[i].y * unit);
            }
        x += advance;
    }

    g.setColour (colour);
    // Square ends carry each stroke half its width past its last point, so the drawn text stands
    // out of the nominal height by half a stroke at the top and bottom.
    g.strokePath (path, juce::PathStrokeType (stroke, joints, juce::PathStrokeType::square));
}

//==============================================================================
bool writePng (const Image& image, const juce::File& file)
{
    // A JUCE file stream opens an existing file at its end. Without the deletion, a second run
    // would add its picture after the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

/** A grey mask as an RGB image with equal channels, from the alpha of an ARGB drawing. */
Image greyFromAlpha (const Image& drawing)
{
    // Only coverage survives: the drawing's colours are dropped and an alpha of 128 becomes the
    // grey 128, 128, 128. The masks are drawn in white for that reason, but any colour would give
    // the same result.
    Image grey (Image::RGB, drawing.getWidth(), drawing.getHeight(), true, juce::SoftwareImageType());
    const Image::BitmapData src (drawing, Image::BitmapData::readOnly);
    Image::BitmapData dst (grey, Image::BitmapData::writeOnly);

    for (int y = 0; y < drawing.getHeight(); ++y)
        for (int x = 0; x < drawing.getWidth(); ++x)
        {
            const auto a = src.getPixelColour (x, y).getAlpha();
            dst.setPixelColour (x, y, Colour (a, a, a));
        }

    return grey;
}

// Draws the whole picture shifted so that the area's corner lands at 0, 0, and lets the small
// image clip the rest. The grey flag only picks a format without alpha; it converts no colours, so
// the picture has to be grey already.
Image crop (const Image& picture, Rectangle<int> area, bool grey)
{
    Image piece (grey ? Image::RGB : Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (piece);
    g.drawImageAt (picture, -area.getX(), -area.getY());
    return piece;
}

juce::var pair (double a, double b)
{
    return juce::Array<juce::var> { a, b };
}

// The order is x, y, width, height, as whole pixels or design units. rectF keeps the same order
// for fractional values.
juce::var rect (Rectangle<int> r)
{
    return juce::Array<juce::var> { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
}

juce::var rectF (Rectangle<float> r)
{
    return juce::Array<juce::var> { (double) r.getX(), (double) r.getY(), (double) r.getWidth(), (double) r.getHeight() };
}

juce::var colourArray (int r, int g, int b)
{
    return juce::Array<juce::var> { r, g, b };
}

bool writeJson (const juce::var& value, const juce::File& file)
{
    // The fixed line ending keeps the file the same on each platform, as JUCE would otherwise
    // write a carriage return too. Numbers get at most eight decimals.
    return file.replaceWithText (juce::JSON::toString (value, false, 8) + "\n", false, false, "\n");
}

//==============================================================================
// The family set: four knobs, a lamp and a head key.
struct KnobDescription
{
    // Frames are laid out in rows of cols cells. The first index of cell is the scale, 0 for x2
    // and 1 for x36, and the second picks width or height. The mean colour is copied into the
    // contract and is not measured from the drawing, so changing the body's colours does not
    // update it.
    int px, frames, cols;
    int cell[2][2]; // x2 and x36 cell width and height
    int mean[3];
};

// Each frame count is odd, so the middle frame points straight up. The steps are 4.5 degrees for
// 61 frames, 3.75 for 73 and 3 for 91.
const KnobDescription knobDescriptions[] {
    { 48, 61, 8, { { 49, 49 }, { 84, 85 } }, { 24, 26, 30 } },
    { 60, 61, 8, { { 57, 58 }, { 99, 100 } }, { 24, 26, 30 } },
    { 72, 73, 9, { { 65, 65 }, { 114, 114 } }, { 24, 27, 30 } },
    { 84, 91, 10, { { 71, 70 }, { 124, 126 } }, { 24, 27, 30 } },
};

// Indexed by the scale number that the loops below count through: 0 names its files x2, 1 names
// them x36.
constexpr double scales[2] { 2.0, 3.6 };
// Centre and radius are fractions of the body's size. makeKnob writes the same two numbers into
// the contract as literals, so a change here has to be made there too.
constexpr float knobCentreY = 0.49168330430984497f;
constexpr float knobRadius = 0.3333333134651184f;

int bodySize (int px, int scale)
{
    // The frame is half as large again as the knob, which leaves room for the shadow. A 48 px knob
    // has a frame of 72, giving 144 pixels at x2 and 259.2, rounded to 259, at x36.
    const auto frame = 1.5 * px;
    return scale == 0 ? (int) (frame * 2.0) : juce::roundToInt (frame * 3.6);
}

/** The body: a dark turned disc with a rim, a soft shadow and knurl ticks. */
Image drawKnobBody (int size, bool dim)
{
    Image image (Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    const Point<float> c (0.5f * (float) size, knobCentreY * (float) size);
    const auto r = knobRadius * (float) size;
    // The dimmed body goes through this for its surfaces only. The shadow does not, so both
    // versions darken the background equally.
    const auto shade = [dim] (Colour colour)
    { return dim ? colour.withMultipliedBrightness (0.62f).withMultipliedSaturation (0.6f) : colour; };

    // Shadow: a falling-off ring below the disc, with real partial alpha.
    juce::ColourGradient shadow (Colours::black.withAlpha (0.55f), c.x, c.y + 0.08f * r, Colours::transparentBlack, c.x, c.y + 0.08f * r + 1.35f * r, true);
    g.setGradientFill (shadow);
    // The disc of shadow has the radius at which its gradient reaches zero, 1.35 r, so it fades
    // out with no visible edge. Lowered by 0.08 r it still fits the picture: its bottom lies at
    // about 0.97 of the height.
    g.fillEllipse (Rectangle<float> (2.7f * r, 2.7f * r).withCentre (c.translated (0.0f, 0.08f * r)));

    juce::ColourGradient face (shade (Colour (0xff454a53)), c.x - 0.45f * r, c.y - 0.55f * r, shade (Colour (0xff121418)), c.x + 0.5f * r, c.y + 0.7f * r, true);
    g.setGradientFill (face);
    g.fillEllipse (Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c));

    g.setColour (shade (Colour (0xff2d323b)));
    // The rim is 0.04 r wide and centred on 0.98 r, so it covers 0.96 r to r and stays within the
    // disc.
    g.drawEllipse (Rectangle<float> (2.0f * r, 2.0f * r).withCentre (c).reduced (0.02f * r), 0.04f * r);

    for (int i = 0; i < 48; ++i)
    {
        // The ticks stand 7.5 degrees apart. Sine for x and minus cosine for y puts zero at the
        // top and turns clockwise, since y grows downwards; drawCapFrame uses the same convention.
        const auto a = (float) (2.0 * pi * i / 48.0);
        const Point<float> dir (std::sin (a), -std::cos (a));
        // The opacity runs through 0.35, 0.475 and 0.6 in turn, which gives the edge an uneven,
        // worked look.
        g.setColour (shade (Colour (0xff5a606b)).withAlpha (0.35f + 0.25f * (float) (i % 3) / 2.0f));
        g.drawLine ({ c + dir * (0.88f * r), c + dir * (0.97f * r) }, 0.018f * r + 0.4f);
    }

    // Inner face where the pointer travels.
    juce::ColourGradient inner (shade (Colour (0xff2a2e35)), c.x, c.y - 0.6f * r, shade (Colour (0xff1b1e23)), c.x, c.y + 0.6f * r, false);
    // Painted last, with a radius of 0.75 r. The ticks begin at 0.88 r and stay uncovered, and the
    // pointer's outer dot ends at about 0.74 r, so the pointer stays on this face through its
    // whole turn.
    g.setGradientFill (inner);
    g.fillEllipse (Rectangle<float> (1.5f * r, 1.5f * r).withCentre (c));
    return image;
}

struct CapFrame
{
    // The cell's top left corner in pixels of the body picture at the same scale. All three images
    // share this corner and one size.
    Point<int> at;
    Image cap, capDim, light;
};

/** One rotation frame: the pointer in a cap cell and its glow in a light cell. */
CapFrame drawCapFrame (int frameIndex, int frames, int size, int cellWidth, int cellHeight)
{
    // Must be the centre and radius that drawKnobBody uses for this size, or the pointer would
    // turn about a point beside the disc's middle.
    const Point<float> c (0.5f * (float) size, knobCentreY * (float) size);
    const auto r = knobRadius * (float) size;
    // Runs from -135 to 135 degrees. With 61 frames, frame 0 gives -135, frame 30 gives 0 and
    // frame 60 gives 135. At least two frames are needed, since the divisor is one less than the
    // count.
    const auto angle = (-135.0 + 270.0 * frameIndex / (frames - 1)) * pi / 180.0;
    const Point<float> dir ((float) std::sin (angle), (float) -std::cos (angle));
    const auto pointer = c + dir * (0.4167f * r);

    CapFrame result;
    // Centres the cell on the pointer, rounds to whole pixels and keeps it inside the body
    // picture, which needs a cell no larger than the body.
    result.at = { juce::jlimit (0, size - cellWidth, juce::roundToInt (pointer.x - 0.5f * (float) cellWidth)),
                  juce::jlimit (0, size - cellHeight, juce::roundToInt (pointer.y - 0.5f * (float) cellHeight)) };
    // Holds the fraction that the rounding took away, so the pointer does not jitter from frame to
    // frame. For the 48 px knob at x2 pointing up, the pointer's middle is at y 50.8; the cell 49
    // high starts at 26, and the pointer is drawn at 24.8 within it.
    const auto local = pointer - result.at.toFloat();

    // Shadow first, then the pointer, then a dot at its outer end. Brightness changes the pointer
    // and the dot, so the bright and dim caps have the same shape and shadow.
    const auto drawPointer = [&] (Image& target, float brightness)
    {
        juce::Graphics g (target);
        const auto from = local - dir * (0.27f * r), to = local + dir * (0.27f * r);
        g.setColour (Colour (0xff0a0b0d).withAlpha (0.6f));
        g.drawLine ({ from.translated (0.0f, 0.04f * r), to.translated (0.0f, 0.04f * r) }, 0.14f * r);
        g.setColour (Colour::fromHSV (0.6f, 0.05f, brightness, 1.0f));
        g.drawLine ({ from, to }, 0.085f * r);
        g.setColour (Colours::white.withAlpha (0.5f * brightness));
        g.fillEllipse (Rectangle<float> (0.1f * r, 0.1f * r).withCentre (to));
    };

    result.cap = Image (Image::ARGB, cellWidth, cellHeight, true, juce::SoftwareImageType());
    drawPointer (result.cap, 0.92f);
    result.capDim = Image (Image::ARGB, cellWidth, cellHeight, true, juce::SoftwareImageType());
    drawPointer (result.capDim, 0.5f);

    Image glow (Image::ARGB, cellWidth, cellHeight, true, juce::SoftwareImageType());
    {
        juce::Graphics g (glow);
        // The gradient ends at 0.4 r, which is also the radius of the disc filled with it, so the
        // glow has no hard edge. The solid line drawn afterwards keeps the pointer itself fully
        // lit.
        juce::ColourGradient gradient (Colours::white, local.x, local.y, Colours::transparentWhite, local.x + 0.4f * r, local.y, true);
        gradient.addColour (0.35, Colours::white.withAlpha (0.45f));
        g.setGradientFill (gradient);
        g.fillEllipse (Rectangle<float> (0.8f * r, 0.8f * r).withCentre (local));
        g.setColour (Colours::white);
        g.drawLine ({ local - dir * (0.25f * r), local + dir * (0.25f * r) }, 0.07f * r);
    }
    result.light = greyFromAlpha (glow);
    return result;
}

// Writes one knob's pictures at both scales and returns its contract entry. A failed write turns
// ok false and nothing here turns it back; the write stands to the left of each && so that the
// remaining pictures are still made. The var that is returned takes over the new object by
// reference count.
juce::var makeKnob (const KnobDescription& knob, const juce::File& folder, bool& ok)
{
    auto* description = new juce::DynamicObject();
    const auto stem = "knob" + juce::String (knob.px);
    description->setProperty ("px", knob.px);
    description->setProperty ("frames", knob.frames);
    description->setProperty ("frame", 1.5 * knob.px);
    // These names carry no scale or extension; the files written below add _x2.png or _x36.png to
    // the same stems, so names and files have to change together.
    description->setProperty ("body", stem + "_body");
    description->setProperty ("cap", stem + "_cap");
    description->setProperty ("light", stem + "_light");
    description->setProperty ("centre", pair (0.5, 0.49168330430984497));
    description->setProperty ("radius", 0.3333333134651184);
    description->setProperty ("mean", colourArray (knob.mean[0], knob.mean[1], knob.mean[2]));
    // Must agree with the sweep in drawCapFrame, which is written out there as numbers.
    description->setProperty ("rangeDeg", 270);
    description->setProperty ("finish", "turned");

    // The dim set has no light of its own, since only one light sheet is drawn for each scale.
    auto* dim = new juce::DynamicObject();
    dim->setProperty ("body", stem + "_bodydim");
    dim->setProperty ("cap", stem + "_capdim");
    description->setProperty ("dim", dim);

    auto* masters = new juce::DynamicObject();
    for (int scale = 0; scale < 2; ++scale)
    {
        const auto size = bodySize (knob.px, scale);
        const auto cw = knob.cell[scale][0], ch = knob.cell[scale][1];
        // Rounds up, so a last row that is only partly filled still gets its space: 61 frames in 8
        // columns give 68 / 8 = 8 rows, the last with 5 frames.
        const auto rows = (knob.frames + knob.cols - 1) / knob.cols;
        const auto suffix = juce::String ("_") + (scale == 0 ? "x2" : "x36") + ".png";

        ok = writePng (drawKnobBody (size, false), folder.getChildFile (stem + "_body" + suffix)) && ok;
        ok = writePng (drawKnobBody (size, true), folder.getChildFile (stem + "_bodydim" + suffix)) && ok;

        Image cap (Image::ARGB, knob.cols * cw, rows * ch, true, juce::SoftwareImageType());
        Image capDim (Image::ARGB, knob.cols * cw, rows * ch, true, juce::SoftwareImageType());
        Image light (Image::RGB, knob.cols * cw, rows * ch, true, juce::SoftwareImageType());
        juce::Array<juce::var> at;

        {
            // The three drawing contexts end with this block, before the sheets are written to
            // disk.
            juce::Graphics capG (cap), dimG (capDim), lightG (light);
            for (int i = 0; i < knob.frames; ++i)
            {
                const auto frame = drawCapFrame (i, knob.frames, size, cw, ch);
                // Fills row by row: frame 10 with 8 columns goes to column 2 of row 1. The list of
                // positions is added to in the same order, so its index is the frame number.
                const auto x = (i % knob.cols) * cw, y = (i / knob.cols) * ch;
                capG.drawImageAt (frame.cap, x, y);
                dimG.drawImageAt (frame.capDim, x, y);
                lightG.drawImageAt (frame.light, x, y);
                at.add (juce::Array<juce::var> { frame.at.x, frame.at.y });
            }
        }

        ok = writePng (cap, folder.getChildFile (stem + "_cap" + suffix)) && ok;
        ok = writePng (capDim, folder.getChildFile (stem + "_capdim" + suffix)) && ok;
        ok = writePng (light, folder.getChildFile (stem + "_light" + suffix)) && ok;

        // Holds what is needed to put a cell back on the body: the body's size, the cell size, the
        // columns of the sheet and the corner for each frame.
        auto* grid = new juce::DynamicObject();
        grid->setProperty ("size", size);
        grid->setProperty ("cell", juce::Array<juce::var> { cw, ch });
        grid->setProperty ("cols", knob.cols);
        grid->setProperty ("at", at);
        masters->setProperty (scale == 0 ? "x2" : "x36", grid);
    }

    description->setProperty ("masters", masters);
    return description;
}

// Makes the knobs, the lamp and the head key. The contract is written even when a picture failed,
// but the result is true only if everything succeeded.
bool makeFamily (const juce::File& folder)
{
    bool ok = folder.createDirectory().wasOk();

    auto* root = new juce::DynamicObject();
    root->setProperty ("family", "tarvel");
    root->setProperty ("set", "family");
    root->setProperty ("masters", juce::Array<juce::var> { "x2", "x36" });
    root->setProperty ("fonts", juce::Array<juce::var>());

    auto* knobs = new juce::DynamicObject();
    for (const auto& knob : knobDescriptions)
        knobs->setProperty ("knob" + juce::String (knob.px), makeKnob (knob, folder, ok));
    root->setProperty ("knobs", knobs);

    // Lamp: a small housing and its light.
    const int lampSizes[2] { 40, 73 };
    for (int scale = 0; scale < 2; ++scale)
    {
        const auto n = lampSizes[scale];
        // The lamp is drawn on a 20 x 20 grid stretched over the picture. At x36 the picture is 73
        // pixels, one more than 20 x 3.6, so a unit is 3.65 and the lamp still fills it evenly.
        const auto u = (float) n / 20.0f;
        const Point<float> c (10.0f * u, 10.0f * u);
        Image body (Image::ARGB, n, n, true, juce::SoftwareImageType());
        {
            juce::Graphics g (body);
            g.setColour (Colours::black.withAlpha (0.4f));
            // The parts are stacked from widest to narrowest: a shadow 15 units across and a
            // little low, the housing at 13, and the dark opening at 8.
            g.fillEllipse (Rectangle<float> (15.0f * u, 15.0f * u).withCentre (c.translated (0.0f, 0.6f * u)));
            juce::ColourGradient housing (Colour (0xff3b4048), c.x, c.y - 6.0f * u, Colour (0xff131518), c.x, c.y + 6.0f * u, false);
            g.setGradientFill (housing);
            g.fillEllipse (Rectangle<float> (13.0f * u, 13.0f * u).withCentre (c));
            g.setColour (Colour (0xff0c0d10));
            g.fillEllipse (Rectangle<float> (8.0f * u, 8.0f * u).withCentre (c));
        }
        Image glow (Image::ARGB, n, n, true, juce::SoftwareImageType());
        {
            juce::Graphics g (glow);
            // The glow is clear at 5.5 units, the edge of the disc it fills. That is wider than
            // the opening, so some light spills onto the housing.
            juce::ColourGradient light (Colours::white, c.x, c.y, Colours::transparentWhite, c.x + 5.5f * u, c.y, true);
            g.setGradientFill (light);
            g.fillEllipse (Rectangle<float> (11.0f * u, 11.0f * u).withCentre (c));
        }
        const auto suffix = juce::String ("_") + (scale == 0 ? "x2" : "x36") + ".png";
        ok = writePng (body, folder.getChildFile ("lamp_body" + suffix)) && ok;
        ok = writePng (greyFromAlpha (glow), folder.getChildFile ("lamp_light" + suffix)) && ok;
    }

    auto* lamp = new juce::DynamicObject();
    // Size and centre are in the same 20-unit grid as the drawing above, not in pixels.
    lamp->setProperty ("size", pair (20, 20));
    lamp->setProperty ("centre", pair (10, 10));
    lamp->setProperty ("r", 3.6);
    lamp->setProperty ("body", "lamp_body");
    lamp->setProperty ("light", "lamp_light");
    lamp->setProperty ("masters", juce::Array<juce::var> { "x2", "x36" });
    root->setProperty ("lamp", lamp);

    // Head key: a long rounded key, plain and hovered.
    const int keySizes[2][2] { { 408, 54 }, { 736, 98 } };
    for (int scale = 0; scale < 2; ++scale)
    {
        const auto w = keySizes[scale][0], h = keySizes[scale][1];
        // The unit comes from the width alone. At x36 the design's 204 x 27 would be 734.4 x 97.2;
        // the picture is rounded up to 736 x 98, which makes the unit about 3.61, and 27 of those
        // still fit the height.
        const auto u = (float) w / 204.0f;
        for (const bool hover : { false, true })
        {
            Image key (Image::ARGB, w, h, true, juce::SoftwareImageType());
            juce::Graphics g (key);
            const Rectangle<float> cell (2.0f * u, 2.0f * u, 200.0f * u, 23.0f * u);
            g.setColour (Colours::black.withAlpha (0.45f));
            // The shadow reaches 25 + 1.2 + 0.6 = 26.8 units, just inside the 27 of the picture. A
            // deeper one would be cut off at the bottom.
            g.fillRoundedRectangle (cell.translated (0.0f, 1.2f * u).expanded (0.6f * u), 5.0f * u);
            juce::ColourGradient face (Colour (hover ? 0xff3a3f47 : 0xff2c3037), 0.0f, cell.getY(), Colour (hover ? 0xff23262c : 0xff1a1c21), 0.0f, cell.getBottom(), false);
            g.setGradientFill (face);
            g.fillRoundedRectangle (cell, 5.0f * u);
            g.setColour (Colours::white.withAlpha (hover ? 0.16f : 0.08f));
            // The light edge starts 6 units in, past the corners' radius of 5, so it stays on the
            // straight part of the top.
            g.drawLine (cell.getX() + 6.0f * u, cell.getY() + 0.8f * u, cell.getRight() - 6.0f * u, cell.getY() + 0.8f * u, 0.6f * u);
            const auto suffix = juce::String ("_") + (scale == 0 ? "x2" : "x36") + ".png";
            ok = writePng (key, folder.getChildFile (juce::String (hover ? "headkey_hover" : "headkey_body") + suffix)) && ok;
        }
    }

    auto* headKey = new juce::DynamicObject();
    headKey->setProperty ("size", pair (204, 27));
    // The same rectangle that the key's face is drawn in above; the rest of the 204 x 27 is margin
    // for the shadow.
    headKey->setProperty ("cell", rectF ({ 2.0f, 2.0f, 200.0f, 23.0f }));
    headKey->setProperty ("edge", 1.1);
    headKey->setProperty ("ends", juce::Array<juce::var> { 16, 16 });
    headKey->setProperty ("body", "headkey_body");
    headKey->setProperty ("hover", "headkey_hover");
    root->setProperty ("headkey", headKey);

    return writeJson (root, folder.getChildFile ("contract.json")) && ok;
}

//==============================================================================
// The velmora set: the key trays, cut from one full picture per scale and state.
struct RegionDescription
{
    // Keys, labels and lights run side by side: entry k of each list belongs to the same key, so
    // the three need equal lengths.
    const char* name;
    Rectangle<int> rect;
    std::vector<Rectangle<float>> keys;
    std::vector<const char*> labels;
    // Bit k of a mask says that key k is down, so 0 is none and 1, 2 and 4 are the first, second
    // and third key alone.
    std::vector<int> states; // the down masks that have a picture
    // One slot for each possible mask, 2 to the power of the number of keys: 2, 4 or 8. Masks
    // without a picture keep an empty slot.
    int stateSlots; // length of the states list
    std::vector<Rectangle<int>> lights;
};

const std::vector<RegionDescription>& regions()
{
    // Places are in units of the 1120 x 800 design. Each light rectangle is its key grown by one
    // unit on every side: a key at 943, 468 of 42 x 19 has its light at 942, 467 of 44 x 21.
    static const std::vector<RegionDescription> table {
        { "bandkeys", { 930, 455, 165, 45 }, { { 943, 468, 42, 19 }, { 990, 468, 42, 19 }, { 1037, 468, 42, 19 } }, { "ON", "SOLO", "MUTE" }, { 0, 1, 2, 4 }, 8, { { 942, 467, 44, 21 }, { 989, 467, 44, 21 }, { 1036, 467, 44, 21 } } },
        { "detect", { 930, 500, 80, 110 }, { { 946, 515, 55, 36 }, { 946, 558, 55, 36 } }, { "RMS", "PEAK" }, { 0, 1, 2 }, 4, { { 945, 514, 57, 38 }, { 945, 557, 57, 38 } } },
        { "bmode", { 1010, 500, 90, 110 }, { { 1021, 515, 55, 36 }, { 1021, 558, 55, 36 } }, { "DOWN", "UP" }, { 0, 1, 2 }, 4, { { 1020, 514, 57, 38 }, { 1020, 557, 57, 38 } } },
        { "emode", { 170, 675, 185, 50 }, { { 181, 690, 81, 25 }, { 266, 690, 81, 25 } }, { "DET", "AUD" }, { 0, 1, 2 }, 4, { { 180, 689, 83, 27 }, { 265, 689, 83, 27 } } },
        { "os", { 355, 675, 145, 50 }, { { 367, 690, 38, 25 }, { 409, 690, 38, 25 }, { 451, 690, 38, 25 } }, { "OFF", "2X", "4X" }, { 0, 1, 2, 4 }, 8, { { 366, 689, 40, 27 }, { 408, 689, 40, 27 }, { 450, 689, 40, 27 } } },
        { "comp", { 500, 675, 75, 50 }, { { 509, 690, 56, 25 } }, { "COMP" }, { 0, 1 }, 2, { { 508, 689, 58, 27 } } },
    };
    return table;
}

/** A rectangle of the 1120 x 800 design at a scale: exact at x2, rounded
    outward in integer arithmetic at x36. */
Rectangle<int> atScale (Rectangle<int> r, int scale)
{
    if (scale == 0)
        return r * 2;

    // The near edges round down and the far edges round up, so no part of the design rectangle is
    // lost. For x 942 and width 44, the edges are 3391 and 3550, 159 pixels for 158.4. This relies
    // on coordinates that are not negative.
    const auto x0 = r.getX() * 36 / 10, y0 = r.getY() * 36 / 10;
    const auto x1 = (r.getRight() * 36 + 9) / 10, y1 = (r.getBottom() * 36 + 9) / 10;
    return { x0, y0, x1 - x0, y1 - y0 };
}

/** Where a key's label sits on its face, up or down. */
Rectangle<float> labelBox (Rectangle<float> face, bool down)
{
    // An upright key loses one unit at the bottom, which lifts its label by half a unit. A key
    // that is down keeps its full face, so its label sinks further than the face does, by 1.2 in
    // all.
    return face.withTrimmedBottom (down ? 0.0f : 1.0f);
}

float labelHeight (Rectangle<float> face)
{
    // The lowest keys are 19 high and 0.32 of that is 6.08, so all the keys in the table now get 6
    // and their labels match. Only a face lower than 18.75 would get smaller letters.
    return juce::jmin (6.0f, face.getHeight() * 0.32f);
}

// Strokes thick enough that their middle keeps its full darkness when the
// window shows the art at its smallest; bevelled, so a W grows no spikes.
constexpr float labelStroke = 1.05f;

/** Every tray region with its keys down as the mask says. */
Image drawTrayPicture (int scale, int downMask)
{
    const auto s = (float) scales[scale];
    // The sizes are 1120 x 800 times 2 and times 3.6. The transform below lets everything after it
    // be drawn in design units at either scale.
    Image picture (Image::ARGB, scale == 0 ? 2240 : 4032, scale == 0 ? 1600 : 2880, true, juce::SoftwareImageType());
    juce::Graphics g (picture);
    g.addTransform (juce::AffineTransform::scale (s));

    for (const auto& region : regions())
    {
        const auto bay = region.rect.toFloat();
        g.setColour (Colours::black.withAlpha (0.5f));
        g.fillRoundedRectangle (bay.reduced (1.5f).translated (0.0f, 0.6f), 5.0f);
        juce::ColourGradient well (Colour (0xff15171b), 0.0f, bay.getY(), Colour (0xff0d0e11), 0.0f, bay.getBottom(), false);
        g.setGradientFill (well);
        g.fillRoundedRectangle (bay.reduced (2.0f), 4.5f);

        for (size_t k = 0; k < region.keys.size(); ++k)
        {
            const auto key = region.keys[k];
            // A region with fewer keys than the mask's bit simply shows them all up.
            const auto down = (downMask & (1 << k)) != 0;
            const auto face = down ? key.translated (0.0f, 0.7f) : key;

            g.setColour (Colours::black.withAlpha (down ? 0.35f : 0.6f));
            // The shadow is placed from the key's resting position, not its moved face. A key that
            // is down sinks by 0.7 while its shadow shrinks and fades, which makes it look pressed
            // in.
            g.fillRoundedRectangle (key.translated (0.0f, down ? 0.5f : 1.3f).expanded (0.4f), 3.2f);
            juce::ColourGradient gradient (Colour (down ? 0xff82878f : 0xff8a8f98), 0.0f, face.getY(), Colour (down ? 0xff686c73 : 0xff6e737b), 0.0f, face.getBottom(), false);
            g.setGradientFill (gradient);
            g.fillRoundedRectangle (face, 3.0f);
            g.setColour (Colours::white.withAlpha (down ? 0.1f : 0.28f));
            g.drawLine (face.getX() + 3.0f, face.getY() + 0.6f, face.getRight() - 3.0f, face.getY() + 0.6f, 0.5f);

            // A down key is the lit one: its label is darker still, so it
            // stays readable on the face that the light brightens around it.
            drawLabel (g, region.labels[k], labelBox (face, down), labelHeight (face), labelStroke, Colour (down ? 0xff08090b : 0xff2b2e33), juce::PathStrokeType::beveled);
            if (down)
            {
                // A short dark bar near the bottom edge, 30 percent of the face wide, marks the
                // key that is down without any help from the light.
                g.setColour (Colour (0xff1b1d21).withAlpha (0.8f));
                g.fillRoundedRectangle (Rectangle<float> (face.getWidth() * 0.3f, 1.2f).withCentre ({ face.getCentreX(), face.getBottom() - 3.0f }), 0.6f);
            }
        }
    }

    return picture;
}

/** The light mask of every key: a soft glow inside its light rectangle. */
Image drawTrayLights (int scale)
{
    const auto s = (float) scales[scale];
    Image glow (Image::ARGB, scale == 0 ? 2240 : 4032, scale == 0 ? 1600 : 2880, true, juce::SoftwareImageType());
    juce::Graphics g (glow);
    g.addTransform (juce::AffineTransform::scale (s));

    for (const auto& region : regions())
        for (const auto& light : region.lights)
        {
            const auto area = light.toFloat().reduced (1.5f);
            // The glow is round, with half the area's width as its radius. It is clear at the left
            // and right ends, while on keys wider than high the rectangle cuts it off at the top
            // and bottom where it still has some strength.
            juce::ColourGradient gradient (Colours::white.withAlpha (0.9f), area.getCentreX(), area.getCentreY(), Colours::transparentWhite, area.getRight(), area.getCentreY(), true);
            gradient.addColour (0.6, Colours::white.withAlpha (0.35f));
            g.setGradientFill (gradient);
            g.fillRoundedRectangle (area, 3.0f);
        }

    // The light falls on the face around the label, not on its letters: a
    // tinted glow over dark strokes would leave coloured text on a coloured
    // face. The letters are cut out a little wider than they are drawn.
    Image letters (Image::ARGB, glow.getWidth(), glow.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics lg (letters);
        lg.addTransform (juce::AffineTransform::scale (s));
        for (const auto& region : regions())
            for (size_t k = 0; k < region.keys.size(); ++k)
            {
                // Uses the place of a key that is down, because that is the face a light is meant
                // to fall on. The shift of 0.7 and the label box must match drawTrayPicture, or
                // the cut would miss the letters.
                const auto face = region.keys[k].translated (0.0f, 0.7f);
                // The added 1.2 widens each stroke by 0.6 on both sides. The white is arbitrary,
                // as only the alpha of this picture is read.
                drawLabel (lg, region.labels[k], labelBox (face, true), labelHeight (face), labelStroke + 1.2f, Colours::white, juce::PathStrokeType::beveled);
            }
    }

    Image::BitmapData light (glow, Image::BitmapData::readWrite);
    const Image::BitmapData cut (letters, Image::BitmapData::readOnly);
    for (int y = 0; y < glow.getHeight(); ++y)
        for (int x = 0; x < glow.getWidth(); ++x)
            if (const auto covered = cut.getPixelColour (x, y).getAlpha(); covered > 0)
            {
                const auto c = light.getPixelColour (x, y);
                // Scales the glow by the part the letter leaves uncovered. With a glow of 200,
                // full cover of 255 gives 0 and a soft edge of 51 gives 200 x 204 / 255 = 160. The
                // product is worked out as an int and only the result is narrowed.
                light.setPixelColour (x, y, c.withAlpha ((juce::uint8) (c.getAlpha() * (255 - covered) / 255)));
            }

    return greyFromAlpha (glow);
}

// Works in two passes: first the pictures, scale by scale, then the contract, region by region.
// Both build file names from the region's name, _m with the mask or _l with the light's number,
// and must go on agreeing.
bool makeVelmora (const juce::File& folder)
{
    bool ok = folder.createDirectory().wasOk();
    auto* crops = new juce::DynamicObject();
    auto* regionsObject = new juce::DynamicObject();

    // Records where a piece lies in the full picture at both scales, using the same atScale that
    // cut it, so the two cannot drift apart.
    const auto addCrop = [&] (const juce::String& name, Rectangle<int> design)
    {
        auto* crop = new juce::DynamicObject();
        crop->setProperty ("x2", rect (atScale (design, 0)));
        crop->setProperty ("x36", rect (atScale (design, 1)));
        crops->setProperty (name, crop);
    };

    for (int scale = 0; scale < 2; ++scale)
    {
        const auto suffix = juce::String ("_") + (scale == 0 ? "x2" : "x36") + ".png";
        // The full pictures live for one scale only. At x36 each takes about 46 MB, and there are
        // four.
        std::map<int, Image> pictures;
        // This list has to contain every mask used in the region table. The map would otherwise
        // hand back an empty image for a missing one, and the crop would come out blank.
        for (const int mask : { 0, 1, 2, 4 })
            pictures[mask] = drawTrayPicture (scale, mask);
        const auto lights = drawTrayLights (scale);

        for (const auto& region : regions())
        {
            for (const auto mask : region.states)
                ok = writePng (crop (pictures[mask], atScale (region.rect, scale), false),
                               folder.getChildFile (juce::String (region.name) + "_m" + juce::String (mask) + suffix))
                     && ok;

            // There is one light file per key and scale, whatever the mask, since a light looks
            // the same in each state.
            for (size_t k = 0; k < region.lights.size(); ++k)
                ok = writePng (crop (lights, atScale (region.lights[k], scale), true),
                               folder.getChildFile (juce::String (region.name) + "_l" + juce::String ((int) k) + suffix))
                     && ok;
        }
    }

    for (const auto& region : regions())
    {
        auto* description = new juce::DynamicObject();
        description->setProperty ("type", "bay");
        // Decided by the number of keys: COMP stands alone and is a toggle, and the other regions
        // are choices.
        description->setProperty ("group", region.keys.size() > 1 ? "choice" : "toggle");
        description->setProperty ("rect", rect (region.rect));

        juce::Array<juce::var> keys, states, lights;
        for (const auto& key : region.keys)
            keys.add (rectF (key));
        // The position in this list is the mask itself. For OFF, 2X and 4X, slots 0, 1, 2 and 4
        // get names, while 3, 5, 6 and 7 stay empty to keep the later ones in place.
        for (int slot = 0; slot < region.stateSlots; ++slot)
        {
            const auto has = std::find (region.states.begin(), region.states.end(), slot) != region.states.end();
            states.add (has ? juce::String (region.name) + "_m" + juce::String (slot) : juce::String());
            if (has)
                addCrop (juce::String (region.name) + "_m" + juce::String (slot), region.rect);
        }
        for (size_t k = 0; k < region.lights.size(); ++k)
        {
            const auto stem = juce::String (region.name) + "_l" + juce::String ((int) k);
            auto* light = new juce::DynamicObject();
            light->setProperty ("file", stem);
            light->setProperty ("rect", rect (region.lights[k]));
            lights.add (light);
            addCrop (stem, region.lights[k]);
        }

        description->setProperty ("keys", keys);
        description->setProperty ("states", states);
        description->setProperty ("lights", lights);
        regionsObject->setProperty (region.name, description);
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("set", "velmora");
    root->setProperty ("masters", juce::Array<juce::var> { "x2", "x36" });
    root->setProperty ("fonts", juce::Array<juce::var>());
    root->setProperty ("frame", pair (1120, 800));
    root->setProperty ("deck", "");
    root->setProperty ("regions", regionsObject);
    root->setProperty ("crops", crops);
    // As with the family set, the contract is written even after a failed picture, and the failure
    // still shows in the result.
    return writeJson (root, folder.getChildFile ("contract.json")) && ok;
}

//==============================================================================
bool makeLogo (const juce::File& folder)
{
    Image logo (Image::ARGB, 394, 96, true, juce::SoftwareImageType());
    {
        juce::Graphics g (logo);
        const Point<float> c (48.0f, 48.0f);
        juce::ColourGradient ring (Colour (0xffff7d57), 20.0f, 20.0f, Colour (0xffe5533a), 76.0f, 76.0f, false);
        g.setGradientFill (ring);
        // The stroke of 7 is centred on a radius of 36, so the ring ends 39.5 from the middle and
        // leaves 8.5 free at the top and bottom of the 96.
        g.drawEllipse (Rectangle<float> (72.0f, 72.0f).withCentre (c), 7.0f);

        juce::Path wave;
        // Runs from x 26 to 70, which centres it on the ring's middle at 48. A cycle takes 22
        // steps, so there are two, and the height fades from 13 to 13 x (1 - 44 / 60), about 3.5,
        // at the right end.
        wave.startNewSubPath (26.0f, 50.0f);
        for (int i = 1; i <= 44; ++i)
            wave.lineTo (26.0f + (float) i, 50.0f - 13.0f * (float) std::sin (i * pi / 11.0) * (1.0f - (float) i / 60.0f));
        g.setColour (Colour (0xfff2f5f8));
        g.strokePath (wave, juce::PathStrokeType (4.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // At height 44 the six letters are about 249 wide and sit centred in the 280 of the box.
        // The joints are left at the default sharp corners, unlike the tray labels.
        drawLabel (g, "TARVEL", { 104.0f, 20.0f, 280.0f, 56.0f }, 44.0f, 7.0f, Colour (0xfff2f5f8));
    }
    return folder.createDirectory().wasOk() && writePng (logo, folder.getChildFile ("header_logo.png"));
}
} // namespace

int main (int argc, char** argv)
{
    // A path relative to the working folder is refused because juce::File expects an absolute one.
    if (argc != 2 || ! juce::File::isAbsolutePath (juce::String::fromUTF8 (argv[1])))
    {
        std::fprintf (stderr, "usage: velmora_artgen OUTPUT_FOLDER (an absolute path)\n");
        return 2;
    }

    const juce::File output (juce::String::fromUTF8 (argv[1]));
    // A set that fails stops the ones after it, so a failed run can leave some of the folders
    // unwritten. Exit code 1 means such a failure, and 2 means wrong arguments.
    const auto ok = makeFamily (output.getChildFile ("family")) && makeVelmora (output.getChildFile ("velmora"))
                    && makeLogo (output.getChildFile ("logo"));
    return ok ? 0 : 1;
}
