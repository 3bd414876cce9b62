#pragma once

#include "core/ParameterIds.h"
#include "core/TolvanAudioProcessor.h"
#include "support/JuceTestHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <regex>
#include <string>

namespace zendro::test
{
/** What a host sees of one parameter: its gestures and value changes in order, as letters
    ("b" begin, "s" set, "e" end), and the last normalised value sent. */
class HostParameterRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit HostParameterRecorder (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostParameterRecorder() override { parameter.removeListener (this); }

    void clear() { events.clear(); }

    /** Exactly one begin, then at least one value, then one end. */
    bool isOneCompleteGesture() const { return std::regex_match (events, std::regex ("bs+e")); }

    std::string events;
    float lastValue = -1.0f;

private:
    void parameterValueChanged (int, float newValue) override
    {
        events += "s";
        lastValue = newValue;
    }

    void parameterGestureChanged (int, bool starting) override { events += starting ? "b" : "e"; }

    juce::AudioProcessorParameter& parameter;
};

/** The real processor, prepared as a host would, for binding widgets to live parameters. */
struct ProcessorFixture : JuceInitialised
{
    ProcessorFixture()
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, blockSize);
        processor.prepareToPlay (48000.0, blockSize);
    }

    ~ProcessorFixture() { processor.releaseResources(); }

    tolvan::ParameterManager& manager() { return processor.getParameterManager(); }

    juce::RangedAudioParameter& hostParameter (const char* id) { return *manager().getParameter (id); }

    /** Sets a value in real units as a host's automation does (no gesture). */
    void automate (const char* id, float realValue)
    {
        auto& p = hostParameter (id);
        p.setValueNotifyingHost (p.convertTo0to1 (realValue));
    }

    static constexpr int blockSize = 256;
    /** IDs made ahead, for threads that must not allocate. */
    const juce::String ceilingId { ParameterIds::ceiling }, harmonicsTypeId { ParameterIds::harmonicsType };
    TolvanAudioProcessor processor;
};
} // namespace zendro::test
