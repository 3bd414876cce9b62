#pragma once

#include "core/ParameterManager.h"
#include "core/PresetManager.h"
#include "core/TolvanPluginProcessor.h"
#include "dsp/dynamics/EnvelopeFollower.h"
#include "processing/Effect.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The product's audio processor: the object every format wrapper creates per instance.

    It declares the buses, owns the parameter records, the parameter manager and the processing
    chain, and implements what the host drives: preparation, the per-block order of work,
    the latency report and saving and restoring the state.

    Threading: processBlock runs on the host's audio thread and neither allocates nor locks;
    getStateInformation may run on any host thread; state restores are applied on the message
    thread (posted there when they arrive elsewhere, guarded by a weak reference).
*/
class TolvanAudioProcessor : public juce::AudioProcessor,
                             public tolvan::TolvanPluginProcessor,
                             private juce::Timer
{
public:
    using ParamData = tolvan::ParameterManager::ParamData;

    TolvanAudioProcessor();
    ~TolvanAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    juce::AudioProcessorParameter* getBypassParameter() const override;

    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    /** Offline (non-realtime) rendering also makes the chain wait for its linear-phase FIRs. */
    void setNonRealtime (bool isNonRealtime) noexcept override;
    void reset() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    /** Saves the current state as User/<name>.tln, replacing a preset of that name. The name is
        made a legal file name first; one that is then empty or only dots is refused (false). */
    bool saveUserPreset (const juce::String& presetName) override;

    /** Applies preset content while keeping the editor's current scale. Message thread. */
    void applyPresetStateKeepingScale (const void* data, int sizeInBytes);

    /** Message thread: sends a measured AUTO MATCH value to the host as one gesture, if one
        waits. The processor's own timer calls it every 33 ms unless an open editor has taken
        that over (see below). */
    void deliverAutoMatch();

    /** Message thread: an open editor calls deliverAutoMatch() on its own refresh and rests the
        processor's timer meanwhile, so the two do not wake the message thread separately. */
    void setAutoMatchDeliveredByEditor (bool deliveredByEditor);

    //==============================================================================
    tolvan::ParameterManager& getParameterManager() noexcept { return parameterManager; }
    tolvan::PresetManager* getPresetManager() noexcept { return presetManager.get(); }
    Effect& getEffect() noexcept { return effect; }

    //==============================================================================
    static juce::File getMakerDataFolder();
    static juce::File getPresetsFolder();
    static juce::File getUserPresetsFolder();

    /** "Factory/Default Preset.tln" in the presets folder, loaded at construction when it exists. */
    static tolvan::PresetManager::Preset getDefaultPreset();

private:
    //==============================================================================
    void createParameterRecords();
    void updateEnabledState();
    void reportLatency();
    void restoreState (const juce::MemoryBlock& state, juce::uint32 generation);
    static void replaceNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept;
    void measureInputLevel (const juce::AudioBuffer<float>& buffer, int ins, int outs);
    void performAutoMatch (float level);
    void timerCallback() override;

    //==============================================================================
    // The records outlive the manager and every copy of their converters.
    ParamData powerParam, hostBypassParam, inputGainParam, outputGainParam, focusParam, pushParam,
        harmonicsParam, dimensionParam, harmonicsTypeParam, ceilingParam, linearPhaseParam, ditherParam,
        qualityParam, stereoParam, stereoLinkParam, helpParam;

    bool powerOn = true;
    bool hostBypassed = false;
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    juce::RangedAudioParameter* ceilingParameter = nullptr;

public:
    /** Held input level (linear), written by every block, read by the editor. */
    std::atomic<float> inputLevel { 0.0f };

private:
    tolvan::ParameterManager parameterManager;
    std::unique_ptr<tolvan::PresetManager> presetManager;
    Effect effect;

public:
    /** Set by the editor's AUTO MATCH button, consumed by the next block. */
    std::atomic<bool> autoMatchRequested { false };

private:
    juce::tavo::EnvelopeFollower inputLevelFollower;

    // AUTO MATCH's value, measured on the audio thread and sent to the host as one gesture from
    // the message thread: hosts drop gestures that arrive from the audio thread.
    std::atomic<float> autoMatchValue { 0.0f };
    std::atomic<bool> autoMatchPending { false };

    // Restores are numbered as they arrive, so a posted one never overwrites a later restore.
    std::atomic<juce::uint32> latestStateGeneration { 0 };

    // True while the constructor runs, on whatever thread the host constructs on: the default
    // preset is applied at once there, since nothing else can touch the state yet.
    bool constructing = true;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TolvanAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvanAudioProcessor)
};
