/*
 * Connects the host to the multiband engine and owns the parameters, undo wrapper and MIDI learn.
 * The constructor caches a pointer to each parameter's atomic value, and processBlock turns these
 * into one settings snapshot that the engine works from, with no lookup by name. Latency travels
 * the other way: the engine raises a flag, and a timer passes the new figure to the host.
 */
#include "engine/VelmoraAudioProcessor.h"

#include "editor/VelmoraAudioProcessorEditor.h"
#include "engine/ParameterLayout.h"
#include "ui_kit/TimerPeriod.h"

namespace
{
// Shared by the new and delete operators below, because memory from an aligned new must be freed
// with the same alignment.
constexpr std::align_val_t processorAlignment { 64 };

// Indices into globalValues, in the order of velmora::globalParameterIds.
enum GlobalIndex
{
    // The constructor fills the array by position, so a name moved here but not in the ID list
    // would feed one setting from another's parameter.
    harmIn,
    harmInMode,
    harmOs,
    harmComp,
    lowLatency,
    harmOut,
    mix,
    outputTrim,
    lookaheadMs
};

// Indices into a band's row of bandValues, in the order of velmora::bandFieldNames.
enum BandField
{
    thresh,
    ratio,
    knee,
    attack,
    release,
    makeup,
    range,
    mode,
    detector,
    detHpfHz,
    on,
    solo,
    mute
};

// A null pointer means the parameter was not found; the caller's fallback then takes its place.
float load (const std::atomic<float>* value, float fallback) noexcept
{
    return value != nullptr ? value->load() : fallback;
}

// Switches are held as 0 or 1, so the halfway mark tells them apart without an exact float
// comparison.
bool isOn (const std::atomic<float>* value, bool fallback) noexcept
{
    return value != nullptr ? value->load() > 0.5f : fallback;
}

// Choice parameters hold their index as a whole float, so 2.0 for "4x" becomes 2.
int truncated (const std::atomic<float>* value, int fallback) noexcept
{
    return value != nullptr ? static_cast<int> (value->load()) : fallback;
}
} // namespace

// StateFormat takes a tree of this type as the current form, so the two spellings must agree.
const juce::Identifier VelmoraAudioProcessor::PARAMETERS ("PARAMETERS");
const juce::Identifier VelmoraAudioProcessor::dspVersionId ("dspVersion");

//==============================================================================
void* VelmoraAudioProcessor::operator new (std::size_t size)
{
    return ::operator new (size, processorAlignment);
}

void VelmoraAudioProcessor::operator delete (void* p) noexcept
{
    ::operator delete (p, processorAlignment);
}

void* VelmoraAudioProcessor::operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // On failure this returns null, and the new expression then skips the constructor and gives
    // null to its caller.
    return ::operator new (size, processorAlignment, std::nothrow);
}

// Called when the constructor throws after the nothrow new; an ordinary delete uses the form
// without the tag.
void VelmoraAudioProcessor::operator delete (void* p, const std::nothrow_t&) noexcept
{
    ::operator delete (p, processorAlignment);
}

//==============================================================================
VelmoraAudioProcessor::VelmoraAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , guardedUndo (&undoManager, &processorLock)
    , parameters (*this, &undoManager, PARAMETERS, velmora::createParameterLayout())
    , midiLearn (parameters, &processorLock, "Velmora")
{
    // The pointers stay valid as long as the parameter state lives, so the audio thread can read
    // through them without a search.
    for (int i = 0; i < velmora::numGlobalParameters; ++i)
        globalValues[i] = parameters.getRawParameterValue (velmora::globalParameterIds[i]);

    for (int i = 0; i < velmora::numCrossovers; ++i)
        xoverValues[i] = parameters.getRawParameterValue (velmora::xoverParameterId (i));

    for (int band = 0; band < velmora::numBands; ++band)
    {
        for (int field = 0; field < velmora::numBandFields; ++field)
        {
            const auto id = velmora::bandParameterId (band, velmora::bandFieldNames[field]);
            bandValues[band][field] = parameters.getRawParameterValue (id);

            // An ID that was not found leaves a null pointer, which the load helpers accept, and
            // gets no listener.
            if (bandValues[band][field] != nullptr)
                parameters.addParameterListener (id, this);
        }
    }

    for (const auto* id : latencyParameterIds)
        parameters.addParameterListener (id, this);

    // copyState gives a separate deep copy each time, so a change to one slot can't reach the
    // other or the live state.
    slotA = parameters.copyState();
    slotB = parameters.copyState();

    // Must follow the loops above, because it reads the thresholds through the cached pointers.
    snapshotThresholdReferences();

    startTimer (latencyTimerMs);

    midiLearn.ensureGestures();

    // The pump is a timer and needs a message thread; the check looks for a message manager
    // without creating one.
    if (auto* pump = midiLearn.getPump())
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            pump->startTimer (midiPumpMs);
}

VelmoraAudioProcessor::~VelmoraAudioProcessor()
{
    midiLearn.shutdown();
    // Stopped before the members go, so no callback can reach a half-destroyed processor.
    stopTimer();

    for (const auto* id : latencyParameterIds)
        parameters.removeParameterListener (id, this);

    for (int band = 0; band < velmora::numBands; ++band)
        for (int field = 0; field < velmora::numBandFields; ++field)
            parameters.removeParameterListener (velmora::bandParameterId (band, velmora::bandFieldNames[field]), this);
}

//==============================================================================
const juce::String VelmoraAudioProcessor::getName() const
{
    return "Velmora";
}

void VelmoraAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock, makeEngineSettings());
    // Reported at once, so the host has the latency before the first block instead of after a
    // timer tick.
    setLatencySamples (engine.currentLatency.load());
}

void VelmoraAudioProcessor::releaseResources() {}

void VelmoraAudioProcessor::copyMonoInputToStereo (juce::AudioBuffer<float>& buffer) const noexcept
{
    // With mono in and stereo out, the input is in channel 0 alone; without the copy the right
    // channel would carry whatever the buffer held.
    if (getTotalNumInputChannels() == 1 && buffer.getNumChannels() > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
}

void VelmoraAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    copyMonoInputToStereo (buffer);

    // Taken once per block, so a parameter moved while the block runs is heard from the next one.
    const auto settings = makeEngineSettings();
    engine.processChunked (buffer, settings);
}

void VelmoraAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    copyMonoInputToStereo (buffer);

    // The dry delay alone, so a bypassed processor keeps the latency it reports.
    engine.processBypassed (buffer);
}

double VelmoraAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool VelmoraAudioProcessor::acceptsMidi() const
{
    return false;
}

bool VelmoraAudioProcessor::producesMidi() const
{
    return false;
}

std::array<float, velmora::numCrossovers> VelmoraAudioProcessor::getEffectiveCrossovers() const noexcept
{
    float requested[velmora::numCrossovers] {};
    // A missing parameter counts as 0 Hz here, whereas makeEngineSettings falls back on the
    // default frequency.
    for (int i = 0; i < velmora::numCrossovers; ++i)
        requested[i] = xoverValues[i] != nullptr ? xoverValues[i]->load() : 0.0f;

    std::array<float, velmora::numCrossovers> effective {};
    velmora::dsp::CrossoverNetwork::clampFrequencies (requested, effective.data(), getSampleRate());
    return effective;
}

juce::AudioProcessorEditor* VelmoraAudioProcessor::createEditor()
{
    return new VelmoraAudioProcessorEditor (*this);
}

bool VelmoraAudioProcessor::hasEditor() const
{
    return true;
}

bool VelmoraAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    // Mono to mono and stereo to stereo pass here, and the last line adds mono to stereo. Stereo
    // to mono is refused.
    if (in == out)
        return true;

    return in == juce::AudioChannelSet::mono() && out == juce::AudioChannelSet::stereo();
}

//==============================================================================
tarvel::GuardedUndo& VelmoraAudioProcessor::getGuardedUndo()
{
    return guardedUndo;
}

// Passes on flagged latency changes and sets its own pace: after latencyQuietTicks ticks in a row
// without a flag it slows to the resting period, and a flag brings back the fast one.
void VelmoraAudioProcessor::timerCallback()
{
    // The exchange clears the flag before the latency is read, so a change flagged after this
    // point is kept for the next tick.
    if (! engine.latencyChanged.exchange (false))
    {
        // The engine's settings have settled: nothing is likely to be flagged soon.
        if (++quietLatencyTicks >= latencyQuietTicks)
            orvan::ui::retimeIfRunning (*this, latencyRestingMs);
        return;
    }

    const auto latency = engine.currentLatency.load();
    // A flag doesn't prove a new figure: prepareToPlay may already have reported it.
    if (latency != getLatencySamples())
        setLatencySamples (latency);
    hurryLatencyReport();
}

void VelmoraAudioProcessor::hurryLatencyReport()
{
    // Without this reset the count would still be at its limit, and the next quiet tick would slow
    // the timer again.
    quietLatencyTicks = 0;
    orvan::ui::retimeIfRunning (*this, latencyTimerMs);
}

//==============================================================================
velmora::EngineSettings VelmoraAudioProcessor::makeEngineSettings() const noexcept
{
    // The initial values double as fallbacks: each line below passes the field's own default to
    // its load helper.
    velmora::EngineSettings s;

    s.harmIn = load (globalValues[harmIn], s.harmIn);
    s.harmInMode = truncated (globalValues[harmInMode], s.harmInMode);
    s.harmOs = truncated (globalValues[harmOs], s.harmOs);
    s.harmComp = isOn (globalValues[harmComp], s.harmComp);
    s.lowLatency = isOn (globalValues[lowLatency], s.lowLatency);
    s.harmOut = load (globalValues[harmOut], s.harmOut);
    s.mix = load (globalValues[mix], s.mix);
    s.outputTrim = load (globalValues[outputTrim], s.outputTrim);
    s.lookaheadMs = load (globalValues[lookaheadMs], s.lookaheadMs);

    for (int i = 0; i < velmora::numCrossovers; ++i)
        s.xover[i] = load (xoverValues[i], s.xover[i]);

    // The version is not a parameter, so it comes from its own atomic.
    s.dspVersion = dspVersion.load();

    for (int b = 0; b < velmora::numBands; ++b)
    {
        const auto& v = bandValues[b];
        auto& band = s.band[b];
        band.thresh = load (v[thresh], band.thresh);
        band.ratio = load (v[ratio], band.ratio);
        band.knee = load (v[knee], band.knee);
        band.attack = load (v[attack], band.attack);
        band.release = load (v[release], band.release);
        band.makeup = load (v[makeup], band.makeup);
        band.range = load (v[range], band.range);
        // The choice index serves as a switch: "Down" is 0 and gives false, "Up" is 1 and gives
        // true.
        band.upward = isOn (v[mode], band.upward);
        band.detector = truncated (v[detector], band.detector);
        band.detHpfHz = load (v[detHpfHz], band.detHpfHz);
        band.on = isOn (v[on], band.on);
        band.solo = isOn (v[solo], band.solo);
        band.mute = isOn (v[mute], band.mute);
    }

    return s;
}

void VelmoraAudioProcessor::beginBatchUpdate()
{
    batchInProgress.exchange (true);
}

void VelmoraAudioProcessor::endBatchUpdate()
{
    batchInProgress.exchange (false);
    // The reset is requested through an atomic, so the calling thread needn't touch engine state
    // that a running block may be using. The references are then retaken, since the batch may have
    // moved the thresholds.
    engine.resetRequest.store (true);
    snapshotThresholdReferences();
}

// Stores each band's current threshold, or 0 dB if the parameter is missing, at construction and
// after each batch.
void VelmoraAudioProcessor::snapshotThresholdReferences()
{
    for (int b = 0; b < velmora::numBands; ++b)
        thresholdRefs[b] = load (bandValues[b][thresh], 0.0f);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Picks the class's own nothrow new, so the object keeps its 64-byte alignment and a failed
    // allocation returns null to the host wrapper.
    return new (std::nothrow) VelmoraAudioProcessor();
}
