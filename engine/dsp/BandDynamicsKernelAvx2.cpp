// The band kernel compiled for AVX2 (see the build file); the engine calls it
// only on a CPU that has AVX2.
#define VELMORA_BAND_KERNEL_ENTRY runBandsAvx2
#include "engine/dsp/BandDynamicsKernel.h"
