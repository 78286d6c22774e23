#pragma once

#include "art_store/ArtUsers.h"
#include "engine/EngineSettings.h"
#include "engine/GuardedUndo.h"
#include "engine/GuardedUndoOwner.h"
#include "engine/ParameterIds.h"
#include "engine/dsp/DspEngine.h"
#include "midi_learn/MidiLearn.h"
#include "presets/PresetContext.h"
#include "presets/ShownPreset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <new>

/**
    The Velmora plugin processor: owns the parameters, the undo history and its
    lock-guarded wrapper, the DSP engine, the A/B slots, the link-all state, the
    shown-preset record and the MIDI-learn engine.

    The audio thread reads parameters only through the cached raw-value
    pointers and takes no lock; everything else runs on the message thread,
    and state, program, slot and undo work runs under processorLock.
*/
class VelmoraAudioProcessor : public juce::AudioProcessor,
                              public tarvel::GuardedUndoOwner,
                              public juce::AudioProcessorValueTreeState::Listener,
                              public juce::Timer
{
public:
    /** Value-tree type of the parameter state, and the saved DSP version's attribute. */
    static const juce::Identifier PARAMETERS;
    static const juce::Identifier dspVersionId;

    static constexpr int latencyTimerMs = 33;
    static constexpr int midiPumpMs = 10;
    /** The latency timer rests at latencyRestingMs once latencyQuietTicks ticks
        in a row found nothing flagged, and is back at latencyTimerMs when a
        report went out or a setting that moves the latency changed on the
        message thread (settings changed on other threads are found by the
        resting tick). */
    static constexpr int latencyRestingMs = 250;
    static constexpr int latencyQuietTicks = 30;
    /** The settings the engine's latency follows. */
    static constexpr const char* latencyParameterIds[] = { "lookaheadMs", "harmInMode", "harmOs", "lowLatency" };

    VelmoraAudioProcessor();
    ~VelmoraAudioProcessor() override;

    // The processor holds cache-line aligned state: allocate it accordingly.
    static void* operator new (std::size_t size);
    static void operator delete (void* p) noexcept;
    static void* operator new (std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete (void* p, const std::nothrow_t&) noexcept;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    tarvel::GuardedUndo& getGuardedUndo() override;
    void parameterChanged (const juce::String& parameterId, float newValue) override;
    void timerCallback() override;

    //==============================================================================
    /** Every parameter and the DSP version, converted for the engine. Audio
        thread: no lock, no allocation, one atomic load per value. */
    velmora::EngineSettings makeEngineSettings() const noexcept;

    /** The processor side of the preset context's batch hooks. While a batch
        is in progress link-all does not propagate. */
    void beginBatchUpdate();
    void endBatchUpdate();

    /** Each band's link-all reference takes its current threshold. */
    void snapshotThresholdReferences();

    /** Has the latency timer tick at latencyTimerMs again, when it runs. Message thread. */
    void hurryLatencyReport();

    /** Makes a "PARAMETERS" tree the live parameter tree: clears the undo
        history, tells MIDI learn, resets the engine and retakes the link-all
        references. Parameters the tree names without a usable value, or does not
        name at all, keep their current value. Does nothing for any other tree.
        The tree is taken over as it is: nothing else may hold it. */
    void applyStateTree (juce::ValueTree tree);

    /** Makes slot B (true) or slot A (false) active: the live state is stored
        into the slot being left and the other slot's tree is applied, keeping the
        live controller mappings. Does nothing if that slot is already active. */
    void selectSlot (bool useB);

    /** Copies the live parameter tree into the inactive slot. */
    void captureToOtherSlot();

    /** Turns link-all editing on or off; turning it on retakes the threshold references. */
    void setLinkAll (bool on);

    /** Sets a parameter, notifying the host, to a plain value snapped to its range.
        An ID that names no parameter does nothing. */
    void setParameterFromPlainValue (const juce::String& parameterId, float plainValue);

    /** The crossover frequencies the engine splits at for the current
        crossover values and sample rate (crossover 1 first): in order, 20 Hz
        apart and below the top the rate allows. Any thread. */
    std::array<float, velmora::numCrossovers> getEffectiveCrossovers() const noexcept;

    /** The link-all reference threshold of a band, in dB. */
    float getThresholdReference (int band) const noexcept { return thresholdRefs[band]; }

    /** The stored trees of the A/B slots. */
    const juce::ValueTree& getSlotA() const noexcept { return slotA; }
    const juce::ValueTree& getSlotB() const noexcept { return slotB; }

    /** The MIDI-learn engine. */
    tarvel::midi::MidiLearn& getMidiLearn() noexcept { return midiLearn; }

    //==============================================================================
private:
    /** A mono input feeds both sides of a stereo output. */
    void copyMonoInputToStereo (juce::AudioBuffer<float>& buffer) const noexcept;

    juce::UndoManager undoManager;
    tarvel::GuardedUndo guardedUndo;

public:
    juce::AudioProcessorValueTreeState parameters;
    velmora::dsp::DspEngine engine;
    tarvel::presets::ShownPreset shownPreset;

private:
    tarvel::family::art::ProcessorArtUse artUse;

    std::atomic<float>* bandValues[velmora::numBands][velmora::numBandFields] {};
    std::atomic<float>* globalValues[velmora::numGlobalParameters] {};
    std::atomic<float>* xoverValues[velmora::numCrossovers] {};

public:
    juce::CriticalSection processorLock;

private:
    juce::ValueTree slotA, slotB;

public:
    std::atomic<bool> usingB { false };
    std::atomic<bool> linkAll { false };

private:
    std::atomic<int> dspVersion { 2 };
    std::atomic<bool> batchInProgress { false };
    float thresholdRefs[velmora::numBands] {};
    int quietLatencyTicks = 0;
    std::atomic<int> currentProgram { 0 };
    tarvel::midi::MidiLearn midiLearn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraAudioProcessor)
};

/** What the editor's preset manager gets from the processor: the processor, the
    product code and name, batch hooks bound to beginBatchUpdate and
    endBatchUpdate, and the shown-preset record. */
tarvel::presets::PresetContext makePresetContext (VelmoraAudioProcessor& processor);
