/*
 * Checks the fixed answers a new processor gives its host, and that zero-based indices become
 * one-based parameter ids, so index 5 yields an id that starts with band6.
 */
#include "engine/ParameterIds.h"
#include "engine/VelmoraAudioProcessor.h"

#include <gtest/gtest.h>

TEST (ProcessorBasics, ReportsItsIdentity)
{
    VelmoraAudioProcessor processor;
    EXPECT_EQ (processor.getName(), juce::String ("Velmora"));
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
}

TEST (ParameterIds, BuildsCrossoverAndBandIds)
{
    EXPECT_EQ (velmora::xoverParameterId (0), juce::String ("xover1"));
    EXPECT_EQ (velmora::bandParameterId (5, "detHpfHz"), juce::String ("band6_detHpfHz"));
    EXPECT_EQ (velmora::numParameters, 92);
}
