#include "engine/dsp/DspEngine.h"

#include <algorithm>

namespace velmora::dsp
{
DspEngine::DspEngine() = default;

void DspEngine::prepare (double, int maxBlockSize)
{
    preFifo.setCapacity (AnalyserFifo::initialCapacity);
    postFifo.setCapacity (postFifoCapacityFor (maxBlockSize));
}

int DspEngine::postFifoCapacityFor (int maxBlockSize) noexcept
{
    return std::max (1024, 8 * maxBlockSize);
}
} // namespace velmora::dsp
