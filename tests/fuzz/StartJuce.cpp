// libFuzzer's start-up hook for the targets that need JUCE's message manager:
// it runs once, before the first input.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velmora::fuzz::startJuce();
    return 0;
}
