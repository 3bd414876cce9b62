#pragma once

#include "core/ParameterManager.h"
#include "core/TolvanAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <thread>

namespace zendro::test
{
/** The smallest processor a ParameterManager can be registered with. */
class BareProcessor : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "Bare"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** Runs a job on a thread of its own and waits for it, standing in for a host's audio thread
    (or any other thread that is not the message thread). */
inline void runOnOtherThread (const std::function<void()>& job)
{
    std::thread thread (job);
    thread.join();
}

/** Saves a processor's state into a block. */
inline juce::MemoryBlock saveState (TolvanAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** Every parameter value of a processor (host and hidden), by ID. */
inline std::map<juce::String, float> allValues (TolvanAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    auto& manager = processor.getParameterManager();

    for (auto* id : { "power", "host_bypass", "input_gain", "output_gain", "focus", "push", "harmonics", "dimension",
                      "harmonics_type", "ceiling", "linearphase", "dither", "quality", "stereo", "stlink", "help" })
        values[id] = manager.getValue (id);

    return values;
}
} // namespace zendro::test
