#pragma once

#include "core/TolvanAudioProcessor.h"

#include <utility>
#include <vector>

namespace zendro::bench
{
/** The processing chain as the plug-in runs it, for the benchmarks: owned by the plug-in's own
    processor, every parameter at its default except the case's settings (real units by
    parameter ID), all applied by the processor's parameter pass in one silent block, as a host's
    first block applies them. A case then times the chain itself (getEffect().process), so the
    figures hold the chain alone while its settings can never drift from the plug-in's. Needs
    JUCE initialised (the benchmarks' main does it). */
class PluginChain
{
public:
    using Settings = std::vector<std::pair<const char*, float>>;

    PluginChain (double sampleRate, int blockSize, const Settings& settings = {})
    {
        for (const auto& [id, value] : settings)
            processor.getParameterManager().setValue (id, value);

        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> silence (processor.getTotalNumOutputChannels(), blockSize);
        silence.clear();
        juce::MidiBuffer midi;
        processor.processBlock (silence, midi);
    }

    Effect& getEffect() noexcept { return processor.getEffect(); }

private:
    TolvanAudioProcessor processor;
};
} // namespace zendro::bench
