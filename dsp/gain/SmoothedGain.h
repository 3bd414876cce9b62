#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace juce::tavo
{
/** A per-channel gain that glides linearly to a new target over a fixed number of samples.

    Call order: reset (sets the ramp length and channel count), then setTargetValue and
    getNextValue or process from the audio thread. After setTargetValue every channel whose target
    changed reaches it after exactly the ramp length in samples (up to float accumulation) and
    returns the exact target from then on.

    Threading: one thread at a time, no locks. Only reset with a new channel count allocates.
*/
class SmoothedGain
{
public:
    SmoothedGain();

    /** Sets the ramp to floor (sampleRate x rampSeconds) samples and snaps every channel to its
        target. A new channel count gives every channel the former target of channel 0. */
    void reset (double sampleRate, double rampSeconds, int numChannels);

    /** Starts a glide on every channel whose target differs from the value. With a ramp length of
        0 the value is taken at once. Setting the current target again does not restart a glide. */
    void setTargetValue (float newTarget) noexcept;

    /** Advances the channel's ramp by one sample and returns its value. */
    float getNextValue (int channel) noexcept;

    /** Multiplies the block in place. A one-channel smoother drives every channel of the block
        with the same gain sequence; otherwise channel i follows ramp i, and channels of the block
        beyond the smoother's are left unchanged. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    float getTargetValue (int channel = 0) const noexcept      { return targets[(size_t) channel]; }
    float getCurrentValue (int channel = 0) const noexcept     { return currentValues[(size_t) channel]; }
    bool isSmoothing (int channel = 0) const noexcept          { return countdowns[(size_t) channel] > 0; }
    int getRampLengthInSamples() const noexcept                { return rampLength; }
    int getNumChannels() const noexcept                        { return (int) targets.size(); }

private:
    void applyRamp (int channel, float* const* channels, int numChannels, int numSamples) noexcept;

    std::vector<float> currentValues, targets, steps;
    std::vector<int> countdowns;
    int rampLength = 0;
};
} // namespace juce::tavo
