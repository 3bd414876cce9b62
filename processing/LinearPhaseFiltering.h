#pragma once

#include <juce_dsp/juce_dsp.h>

/** The chain's filter stage before and after the saturation section.

    For now the stage passes audio through unchanged and never installs an FIR, so it adds no
    latency; it already takes every setting the chain gives it, so the chain's updates run
    against the interface the filtering will have.

    Call order: setters at any time; prepare (on the host's prepare call or a re-prepare), then
    process per block. Audio thread only; nothing allocates.
*/
class LinearPhaseFiltering
{
public:
    LinearPhaseFiltering() = default;

    void setLowPass (bool enabled, float frequency, float q, bool secondStage) noexcept;
    void setHighPass (bool enabled, float frequency, float q, bool secondStage) noexcept;
    void setTiltA (bool enabled, float gain) noexcept;
    void setTiltB (bool enabled, float gain) noexcept;
    void setFocus (bool enabled, float value) noexcept;

    void setLinearPhaseEnabled (bool shouldBeEnabled) noexcept      { linearPhaseEnabled = shouldBeEnabled; }
    bool isLinearPhaseEnabled() const noexcept                      { return linearPhaseEnabled; }
    void setImpulseResponseLength (int newLength) noexcept          { irLength = newLength; }
    void setCrossfadeTime (double seconds) noexcept                 { crossfadeSeconds = seconds; }

    /** Length of the FIR in use: 0, since no FIR is ever installed. */
    int getCurrentImpulseResponseLength() const noexcept            { return 0; }

    void prepare (double sampleRate, juce::uint32 maximumBlockSize) noexcept;
    void reset() noexcept {}
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

private:
    bool linearPhaseEnabled = true;
    int irLength = 4096;
    double crossfadeSeconds = 0.05;
};
