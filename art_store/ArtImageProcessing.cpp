/*
 * Does pixel work on software images: a separable Lanczos-3 resampler, a cropping copy to ARGB and
 * a tinted light added in linear light. The resampler clips its area, copies straight across at
 * scale 1, and otherwise builds a weight table for each axis and works through bands of rows, on
 * extra threads when the job is large. The bands share one read-only job record and write separate
 * destination rows, so they need no lock, but the threads must be joined before that record goes
 * out of scope. Resampling and cropping repeat edge pixels outside the source, whereas adding
 * light skips positions outside either image.
 */
#include "art_store/ArtImageProcessing.h"

#include <climits>
#include <cmath>

namespace tarvel::family::art
{
// resampleLanczos joins what this returns, so the thread must be joinable. A starter that cannot
// make one should throw, and the caller then does those rows itself.
std::function<std::thread (std::function<void()>)> startResampleThread = [] (std::function<void()> work)
{ return std::thread (std::move (work)); };

juce::Image makeArtImage (juce::Image::PixelFormat format, int width, int height)
{
    return juce::Image (format, juce::jmax (1, width), juce::jmax (1, height), true, juce::SoftwareImageType());
}

//==============================================================================
void LanczosTable::build (int outputOffset, int outputCount, double scale)
{
    // When shrinking, the kernel is widened by 1 / scale so that it covers all the input under an
    // output sample; when enlarging, it keeps its natural radius of 3. Scale 0.5 gives stretch 2,
    // radius 6 and 13 taps, while scale 2 gives radius 3 and 7 taps. The scale must be above zero.
    const auto stretch = juce::jmax (1.0 / scale, 1.0);
    const auto radius = 3.0 * stretch;
    taps = 2 * (int) std::ceil (radius) + 1;
    first.assign ((size_t) juce::jmax (0, outputCount), 0);
    weights.assign ((size_t) juce::jmax (0, outputCount) * (size_t) taps, 0.0f);

    for (int l = 0; l < outputCount; ++l)
    {
        // Lines up pixel centres, not corners. At scale 0.5, output 0 is centred on input 0.5,
        // midway between pixels 0 and 1, and its first tap is ceil (0.5 - 6) = -5. Negative
        // indices are expected here: the code that reads the source clamps them.
        const auto centre = (l + outputOffset + 0.5) / scale - 0.5;
        const auto start = (int) std::ceil (centre - radius);
        first[(size_t) l] = start;

        double sum = 0.0;
        auto* row = weights.data() + (size_t) l * (size_t) taps;

        for (int j = 0; j < taps; ++j)
        {
            const auto x = (start + j - centre) / stretch;
            double w = 0.0;
            // The formula below is 0 / 0 at the centre, where its limit is 1. Taps at a distance
            // of 3 or more keep weight 0.
            if (std::abs (x) < 1.0e-9)
                w = 1.0;
            else if (std::abs (x) < 3.0)
                w = 3.0 * std::sin (juce::MathConstants<double>::pi * x) * std::sin (juce::MathConstants<double>::pi * x / 3.0)
                    / (juce::MathConstants<double>::pi * juce::MathConstants<double>::pi * x * x);

            row[j] = (float) w;
            sum += (double) row[j];
        }

        // Scales the row of weights to add up to 1, so a flat colour keeps its brightness. The sum
        // was taken from the stored floats, so that their rounding is evened out too.
        if (sum != 0.0)
            for (int j = 0; j < taps; ++j)
                row[j] = (float) ((double) row[j] / sum);
    }
}

//==============================================================================
namespace
{
// What the bands of one resampling share. resampleLanczos fills it completely before any thread
// starts, and it is only read afterwards. The two pointers refer to bitmap data on that function's
// stack and own nothing.
struct ResampleJob
{
    const juce::Image::BitmapData* source;
    juce::Image::BitmapData* destination;
    juce::Point<int> srcOrigin, dstOrigin;
    juce::Rectangle<int> area;
    int bytes;
    LanczosTable horizontal, vertical;
    std::vector<int> columns; // per output column and tap: the source column read
    // For each output column, the half-open range of taps that holds its non-zero weights; both
    // are 0 when it has none.
    std::vector<int> nonZeroFirst, nonZeroEnd;
    // The first and last source column, both included, that a non-zero tap reads. Only these are
    // converted to floats.
    int minColumn = 0, maxColumn = 0;
};

// Filters rows firstRow up to, but not including, endRow, counted from the top of the area. Each
// input row is filtered horizontally when first needed and kept in a ring, and the vertical pass
// then sums ring rows by weight. Ring and buffers are local, so calls for different rows can run
// side by side.
void resampleRows (const ResampleJob& job, int firstRow, int endRow)
{
    const auto m = job.area.getWidth();
    const auto b = job.bytes;
    const auto taps = job.vertical.taps;
    const auto hTaps = job.horizontal.taps;
    const auto rowFloats = (size_t) m * (size_t) b + 4;
    const auto& src = *job.source;

    std::vector<float> ring ((size_t) taps * rowFloats, 0.0f);
    // The canvas row held by each ring slot; INT_MIN marks a slot that has not been filled yet.
    std::vector<int> tags ((size_t) taps, INT_MIN);
    std::vector<float> sourceRow ((size_t) src.width * (size_t) b + 4, 0.0f);
    std::vector<float> accumulator ((size_t) m * (size_t) b, 0.0f);

    for (int y = firstRow; y < endRow; ++y)
    {
        std::fill (accumulator.begin(), accumulator.end(), 0.0f);
        const auto* vWeights = job.vertical.weights.data() + (size_t) y * (size_t) taps;

        for (int j = 0; j < taps; ++j)
        {
            const auto w = vWeights[j];
            if (w == 0.0f)
                continue;

            const auto r = job.vertical.first[(size_t) y] + j;
            // Rows above the canvas origin are negative, and so is their remainder in C++, hence
            // the second step: with 7 taps, row -2 goes to slot 5. The taps of one output row are
            // consecutive, so no two of them share a slot.
            const auto slot = ((r % taps) + taps) % taps;
            auto* slotRow = ring.data() + (size_t) slot * rowFloats;

            // Neighbouring output rows share most of their input rows, so a slot is refilled only
            // when it holds another row. At scale 0.5 the window of 13 rows moves by about two per
            // output row.
            if (tags[(size_t) slot] != r)
            {
                // Turns the canvas row into a source row and repeats the top or bottom row beyond
                // the edge.
                const auto sourceY = juce::jlimit (0, src.height - 1, r - job.srcOrigin.y);
                const auto* line = src.getLinePointer (sourceY);
                for (int x = job.minColumn; x <= job.maxColumn; ++x)
                    for (int c = 0; c < b; ++c)
                        sourceRow[(size_t) (x * b + c)] = (float) line[x * src.pixelStride + c];

                std::fill (slotRow, slotRow + rowFloats, 0.0f);
                for (int x = 0; x < m; ++x)
                {
                    const auto* hWeights = job.horizontal.weights.data() + (size_t) x * (size_t) hTaps;
                    const auto* columns = job.columns.data() + (size_t) x * (size_t) hTaps;
                    float sum[4] {};
                    for (int t = job.nonZeroFirst[(size_t) x]; t < job.nonZeroEnd[(size_t) x]; ++t)
                    {
                        const auto* pixel = sourceRow.data() + (size_t) columns[t] * (size_t) b;
                        for (int c = 0; c < b; ++c)
                            sum[c] += hWeights[t] * pixel[c];
                    }
                    for (int c = 0; c < b; ++c)
                        slotRow[(size_t) (x * b + c)] = sum[c];
                }
                tags[(size_t) slot] = r;
            }

            for (size_t i = 0; i < accumulator.size(); ++i)
                accumulator[i] += w * slotRow[i];
        }

        // Here y counts from the top of the area, so it is moved to the canvas first and then to
        // the destination's own rows.
        auto* out = job.destination->getLinePointer (job.area.getY() + y - job.dstOrigin.y)
                    + (job.area.getX() - job.dstOrigin.x) * job.destination->pixelStride;

        for (int x = 0; x < m; ++x)
        {
            const auto* value = accumulator.data() + (size_t) x * (size_t) b;
            auto* pixel = out + x * job.destination->pixelStride;

            if (b == 4)
            {
                // The negative lobes of the kernel can push values past their range. With
                // premultiplied pixels a colour must not exceed its alpha either, so colours are
                // clamped to it: alpha 100 with colour 104.2 gives 100. Adding 0.5 before the cast
                // rounds to nearest.
                const auto alpha = juce::jlimit (0.0f, 255.0f, value[3]);
                for (int c = 0; c < 3; ++c)
                    pixel[c] = (juce::uint8) (juce::jlimit (0.0f, alpha, value[c]) + 0.5f);
                pixel[3] = (juce::uint8) (alpha + 0.5f);
            }
            else
            {
                for (int c = 0; c < b; ++c)
                    pixel[c] = (juce::uint8) (juce::jlimit (0.0f, 255.0f, value[c]) + 0.5f);
            }
        }
    }
}
} // namespace

void resampleLanczos (const juce::Image& source,
                      juce::Point<int> srcOrigin,
                      juce::Image& destination,
                      juce::Point<int> dstOrigin,
                      juce::Rectangle<int>& area,
                      double scaleX,
                      double scaleY)
{
    // Clipped before the checks, so the caller gets the clipped area back even if no pixel is
    // written.
    area = area.getIntersection ({ dstOrigin.x, dstOrigin.y, destination.getWidth(), destination.getHeight() });
    if (area.isEmpty() || ! source.isValid() || ! destination.isValid() || source.getFormat() != destination.getFormat())
        return;

    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (destination, juce::Image::BitmapData::readWrite);
    const auto b = src.pixelStride;
    // resampleRows sums the channels of a pixel in an array of four.
    if (b > 4)
        return;

    const auto n = area.getHeight(), m = area.getWidth();

    // At scale 1 each output sample falls exactly on one input pixel, so the filter comes down to
    // a shifted copy.
    if (scaleX == 1.0 && scaleY == 1.0)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto* line = src.getLinePointer (juce::jlimit (0, src.height - 1, y - srcOrigin.y));
            auto* out = dst.getLinePointer (y - dstOrigin.y);
            for (int x = area.getX(); x < area.getRight(); ++x)
                std::memcpy (out + (x - dstOrigin.x) * dst.pixelStride,
                             line + juce::jlimit (0, src.width - 1, x - srcOrigin.x) * src.pixelStride,
                             (size_t) b);
        }
        return;
    }

    // The values follow the order in which ResampleJob declares its members.
    ResampleJob job { &src, &dst, srcOrigin, dstOrigin, area, b, {}, {}, {}, {}, {} };
    job.horizontal.build (area.getX(), m, scaleX);
    job.vertical.build (area.getY(), n, scaleY);

    const auto hTaps = job.horizontal.taps;
    job.columns.resize ((size_t) m * (size_t) hTaps);
    job.nonZeroFirst.assign ((size_t) m, 0);
    job.nonZeroEnd.assign ((size_t) m, 0);
    bool anyColumn = false;
    int minColumn = 0, maxColumn = 0;

    for (int x = 0; x < m; ++x)
    {
        auto firstNonZero = -1, endNonZero = 0;
        for (int t = 0; t < hTaps; ++t)
        {
            // Clamping once here, for each tap, spares the inner loop of resampleRows any edge
            // test.
            const auto column = juce::jlimit (0, src.width - 1, job.horizontal.first[(size_t) x] + t - srcOrigin.x);
            job.columns[(size_t) x * (size_t) hTaps + (size_t) t] = column;
            if (job.horizontal.weights[(size_t) x * (size_t) hTaps + (size_t) t] != 0.0f)
            {
                if (firstNonZero < 0)
                    firstNonZero = t;
                endNonZero = t + 1;
                minColumn = anyColumn ? juce::jmin (minColumn, column) : column;
                maxColumn = anyColumn ? juce::jmax (maxColumn, column) : column;
                anyColumn = true;
            }
        }
        // A column without a non-zero weight still has -1 here, which becomes the empty range 0 to
        // 0.
        job.nonZeroFirst[(size_t) x] = juce::jmax (0, firstNonZero);
        job.nonZeroEnd[(size_t) x] = endNonZero;
    }

    job.minColumn = minColumn;
    job.maxColumn = maxColumn;

    // hardware_concurrency may return 0 when the number is unknown, which gives one worker.
    // Otherwise one core is left free and the count stops at 8: 4 cores give 3 workers, 16 give 8.
    // The calling thread is one of them.
    const auto hardware = (int) std::thread::hardware_concurrency();
    const auto workers = hardware < 2 ? 1 : juce::jmin (hardware - 1, 8);
    // Estimates the multiplications: about n / scaleY input rows pass the horizontal filter and n
    // rows the vertical one. For 200 x 200 output of 4 bytes at scale 0.5 that is (400 * 13 + 200
    // * 13) * 800 = 6240000, enough for threads.
    const auto work = ((double) n / scaleY * hTaps + (double) n * job.vertical.taps) * m * b;

    if (work < 4000000.0 || n < 4 * workers || workers < 2)
    {
        resampleRows (job, 0, n);
        return;
    }

    // Rounded up so that the bands cover all rows, which can leave the last ones empty: 30 rows
    // over 7 workers make bands of 5, and the band for k = 6 would start at row 30 and is skipped.
    const auto band = (n + workers - 1) / workers;
    std::vector<std::thread> threads;
    // Stays at workers if all threads start, and then the catch-up loop further down has nothing
    // to do.
    int firstUnstarted = workers;

    for (int k = 1; k < workers; ++k)
    {
        const auto from = k * band, to = juce::jmin ((k + 1) * band, n);
        if (from >= to)
            continue;

        try
        {
            threads.push_back (startResampleThread ([&job, from, to]
                                                    { resampleRows (job, from, to); }));
        }
        catch (...)
        {
            // No thread: the rest of the rows are done here instead.
            firstUnstarted = k;
            break;
        }
    }

    // The calling thread takes the first band while the others run.
    resampleRows (job, 0, juce::jmin (band, n));

    for (int k = firstUnstarted; k < workers; ++k)
    {
        const auto from = k * band, to = juce::jmin ((k + 1) * band, n);
        if (from < to)
            resampleRows (job, from, to);
    }

    // The threads hold a reference to job and, through it, to the bitmap data, so they must end
    // before this function returns.
    for (auto& thread : threads)
        thread.join();
}

//==============================================================================
juce::Image cropToArgb (const juce::Image& source, juce::Rectangle<int> area)
{
    auto result = makeArtImage (juce::Image::ARGB, area.getWidth(), area.getHeight());
    if (! source.isValid())
        return result;

    const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (result, juce::Image::BitmapData::writeOnly);

    // Runs over the size of the result, which is at least 1 x 1, so even an empty area copies the
    // pixel at its position, or the nearest edge pixel.
    for (int y = 0; y < dst.height; ++y)
    {
        const auto* line = src.getLinePointer (juce::jlimit (0, src.height - 1, area.getY() + y));
        auto* out = dst.getLinePointer (y);
        for (int x = 0; x < dst.width; ++x)
        {
            const auto* pixel = line + juce::jlimit (0, src.width - 1, area.getX() + x) * src.pixelStride;
            auto* target = out + x * dst.pixelStride;
            if (src.pixelStride == 4)
            {
                std::memcpy (target, pixel, 4);
            }
            else if (src.pixelStride == 3)
            {
                std::memcpy (target, pixel, 3);
                target[3] = 255;
            }
            else
            {
                // A single-channel source is spread over the three colours as an opaque grey.
                target[0] = target[1] = target[2] = pixel[0];
                target[3] = 255;
            }
        }
    }

    return result;
}

//==============================================================================
namespace
{
// Finds the nearest entry of the 16384-step table for a linear value: 0.5 gives 8192. Sums of
// light above 1 stop at the last entry.
int toIndex (float linear) noexcept
{
    return juce::jlimit (0, 16383, (int) (linear * 16383.0f + 0.5f));
}

void pullTowardTint (int* rgb, float energy, float base, float saturation, float strength, const float* tintNorm)
{
    // The pull grows with the share of the added light and is complete once that light equals the
    // base: energy 0.1 on base 0.3 gives 0.2 / 0.4 = 0.5. The small constant prevents a division
    // by zero when both are 0.
    auto weight = 2.0f * energy / (energy + base + 0.000001f);
    if (weight < 0.0f)
        return;
    weight = juce::jmin (weight, 1.0f);

    const auto largest = juce::jmax (rgb[0], rgb[1], rgb[2]);
    // Also keeps the divisions below valid: a grey tint has saturation 0, and a black pixel has v
    // = 0.
    if (weight == 0.0f || saturation <= 0.0f || largest == 0)
        return;

    const auto v = (float) largest / 255.0f;
    const auto sat = 1.0f - ((float) juce::jmin (rgb[0], rgb[1], rgb[2]) / 255.0f) / v;
    // The saturation to aim for: at least strength, no less than the pixel already has, but never
    // more than the tint's own.
    const auto ls = juce::jlimit (0.0f, saturation, juce::jmax (strength, sat));

    for (int c = 0; c < 3; ++c)
    {
        // Keeps the brightness v and moves the ratio of the channels towards the tint. With
        // saturation 0.5, ls 0.25 and tintNorm 0.5 at v = 1, the target is 0.75 * 255 = 191.25. A
        // channel with tintNorm 1 aims at full v.
        const auto target = (1.0f - (ls / saturation) * (1.0f - tintNorm[c])) * v * 255.0f;
        rgb[c] = juce::jlimit (0, 255, juce::roundToInt ((target - (float) rgb[c]) * weight + (float) rgb[c]));
    }
}
} // namespace

juce::Range<int> overlap (int count, int a, int sizeA, int b, int sizeB) noexcept
{
    const auto start = (std::int64_t) juce::jmax (0, -a, -b);
    // Worked out in 64 bits because subtracting a large negative offset could overflow an int. For
    // count 10, a = -3 of 20 and b = 5 of 12, the start is 3 and the end is min (10, 23, 7) = 7,
    // so steps 3 to 6 remain.
    const auto end = juce::jmin ((std::int64_t) count, (std::int64_t) sizeA - a, (std::int64_t) sizeB - b);
    return start < end ? juce::Range<int> ((int) start, (int) end) : juce::Range<int>();
}

void addLight (const std::array<float, 256>& toLinear,
               const std::array<std::uint8_t, 16384>& toSrgb,
               const juce::Image& light,
               juce::Point<int> lightOrigin,
               juce::Image& destination,
               juce::Point<int> destinationOrigin,
               int width,
               int height,
               const KnobAppearance& appearance)
{
    if (appearance.intensity <= 0.0f || ! light.isValid() || ! destination.isValid())
        return;

    const juce::Image::BitmapData lightData (light, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData dst (destination, juce::Image::BitmapData::readWrite);
    if (dst.pixelStride != 4 || lightData.pixelStride < 3)
        return;

    // Components in memory order: blue, green, red.
    const int tint[3] { (int) (appearance.colour & 0xff), (int) ((appearance.colour >> 8) & 0xff), (int) ((appearance.colour >> 16) & 0xff) };
    // At least 1, so that a black tint does not divide by zero.
    const auto biggest = (float) juce::jmax (tint[0], tint[1], tint[2], 1);
    float tintLinear[3], tintNorm[3];
    for (int c = 0; c < 3; ++c)
    {
        tintLinear[c] = toLinear[(size_t) tint[c]];
        tintNorm[c] = (float) tint[c] / biggest;
    }
    const auto saturation = 1.0f - (float) juce::jmin (tint[0], tint[1], tint[2]) / biggest;
    const auto whiteness = juce::jlimit (0.0f, 1.0f, appearance.whiteness);
    const auto keep = juce::jlimit (0.0f, 1.0f, appearance.keep);
    // With keep at 1 this is 0 and the pull towards the tint is left out below; lower values ask
    // for more of the tint's saturation.
    const auto strength = (1.0f - keep) * saturation;

    // These ranges keep the pixel lookups below inside both images, so the loops need no bounds
    // test.
    const auto rows = overlap (height, lightOrigin.y, lightData.height, destinationOrigin.y, dst.height);
    const auto columns = overlap (width, lightOrigin.x, lightData.width, destinationOrigin.x, dst.width);

    for (int i = rows.getStart(); i < rows.getEnd(); ++i)
    {
        const auto ly = lightOrigin.y + i, dy = destinationOrigin.y + i;

        for (int j = columns.getStart(); j < columns.getEnd(); ++j)
        {
            const auto lx = lightOrigin.x + j, dx = destinationOrigin.x + j;

            // The mask is grey, so its first byte stands for all its channels.
            const auto q = lightData.getPixelPointer (lx, ly)[0];
            auto* pixel = dst.getPixelPointer (dx, dy);
            const int alpha = pixel[3];
            if (q == 0 || alpha == 0)
                continue;

            const auto level = toLinear[q];
            int components[3];
            // Undoes the premultiplication, since the tables expect plain colour: 64 at alpha 128
            // becomes 127. The limit of 255 keeps the result a valid table index.
            for (int c = 0; c < 3; ++c)
                components[c] = alpha == 255 ? pixel[c] : juce::jmin (255, pixel[c] * 255 / alpha);

            float base = 0.0f;
            // The base is the brightest channel before the light is added, so it must be taken
            // before the next loop overwrites components.
            if (keep < 1.0f)
                for (int c = 0; c < 3; ++c)
                    base = juce::jmax (base, toLinear[(size_t) components[c]]);

            for (int c = 0; c < 3; ++c)
            {
                const auto add = ((1.0f - whiteness) * tintLinear[c] + whiteness) * appearance.intensity * level;
                components[c] = toSrgb[(size_t) toIndex (add + toLinear[(size_t) components[c]])];
            }

            if (keep < 1.0f)
                pullTowardTint (components, level * appearance.intensity, base, saturation, strength, tintNorm);

            // Multiplies by alpha again for storage. The alpha byte itself is left alone, so light
            // does not make a pixel more opaque.
            for (int c = 0; c < 3; ++c)
                pixel[c] = (juce::uint8) (alpha == 255 ? components[c] : components[c] * alpha / 255);
        }
    }
}
} // namespace tarvel::family::art
