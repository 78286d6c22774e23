// The shaper's loop compiled for AVX2 (see the build file); called only on a
// CPU that has AVX2. The loop is the same element by element, so it gives
// the same bits.
#include "engine/dsp/HarmonicShaper.h"

namespace velmora::dsp
{
namespace
{
struct Avx2Isa
{
};
} // namespace

void kernels::harmonicShaperAvx2 (float* samples, int numSamples, float a, float normaliser, float wet) noexcept
{
    detail::shapeSamples<Avx2Isa> (samples, numSamples, a, normaliser, wet);
}
} // namespace velmora::dsp
