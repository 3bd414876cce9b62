#pragma once

#include "core/ParameterIds.h"
#include "core/TolvanAudioProcessor.h"
#include "support/JuceTestHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>


namespace zendro::test
{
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
