#pragma once

#include "dsp/gain/CurvedSmoothedGain.h"
#include "dsp/delay/DelayLine.h"
#include "dsp/gain/SmoothedGain.h"

#include <juce_dsp/juce_dsp.h>

namespace juce::tavo
{
/** Blends a processed (wet) block with the block as it was before processing (dry), with gains
    chosen by a mixing rule from the wet proportion and smoothed over 0.05 s.

    Mixing rules (m = wet proportion; dry gain / wet gain):
        0 linear                 1 - m / m
        1 balanced               2 min (1 - m, 0.5) / 2 min (m, 0.5)
        2 sine, 3 dB             sin ((1 - m) pi/2) / sin (m pi/2)
        3 sine, 4.5 dB           the sine gains to the power 1.5
        4 sine, 6 dB             the sine gains squared
        5 square root, 3 dB      sqrt (1 - m) / sqrt (m)
        6 square root, 4.5 dB    the square-root gains to the power 1.5
        7 sine to the power 1.2  the sine gains to the power 1.2
        any other value          min (1 - m, 0.5) / min (m, 0.5)

    The dry path runs through a Thiran delay line at delay 0, so dry and wet meet without latency
    compensation. Both ramps are one-channel ramps: one gain sequence drives every channel.

    Call order: prepare (the only member that allocates), then per block pushDrySamples with the
    unprocessed block, the owner's processing of it, and mixWetSamples with the processed block;
    both calls cover the same channels (at most two) and length (at most the prepared maximum).
    Set the proportion or rule at any time between blocks.

    Threading: one thread at a time (the audio thread), no locks; push, mix, update and reset
    never allocate.
*/
class DryWetMixer
{
public:
    enum MixingRule : int
    {
        linear = 0,
        balanced = 1,
        sin3dB = 2,
        sin4p5dB = 3,
        sin6dB = 4,
        squareRoot3dB = 5,
        squareRoot4p5dB = 6,
        sinPower1p2 = 7
    };

    static constexpr int maxChannels = 2;

    DryWetMixer();

    /** Sets the wet proportion (clamped to [0, 1]; not-a-number is ignored) and updates the ramp
        targets. */
    void setWetMixProportion (float newWetProportion) noexcept;
    float getWetMixProportion() const noexcept         { return wetProportion; }

    /** Sets the mixing rule (see the class comment) and updates the ramp targets. */
    void setMixingRule (int newRule) noexcept;
    int getMixingRule() const noexcept                 { return mixingRule; }

    /** Makes the mix follow the exponentially curved ramps instead of the linear ones. */
    void setCurvedRamps (bool shouldUseCurvedRamps) noexcept     { curvedRamps = shouldUseCurvedRamps; }

    /** Dry and wet gains of a rule for a wet proportion. */
    static std::pair<float, float> computeGains (int rule, float wetProportion) noexcept;

    void prepare (double newSampleRate, int maximumBlockSize);

    /** Snaps the ramps to their targets and clears the dry path. */
    void reset() noexcept;

    /** Sets the dry and wet targets of all ramps from the proportion and the rule. */
    void update() noexcept;

    /** Keeps a copy of the unprocessed block, multiplied by gain. */
    void pushDrySamples (const juce::dsp::AudioBlock<float>& dryBlock, float gain = 1.0f) noexcept;

    /** Applies the wet ramp to the processed block and adds the dry copy with the dry ramp. */
    void mixWetSamples (const juce::dsp::AudioBlock<float>& wetBlock) noexcept;

    float getDryGainTarget() const noexcept            { return dryRamp.getTargetValue(); }
    float getWetGainTarget() const noexcept            { return wetRamp.getTargetValue(); }

private:
    SmoothedGain dryRamp, wetRamp;
    CurvedSmoothedGain curvedDryRamp, curvedWetRamp;
    DelayLine<float, DelayLineInterpolationTypes::Thiran> dryDelay { 0 };
    juce::AudioBuffer<float> dryBuffer;
    float wetProportion = 1.0f;
    int mixingRule = linear;
    double sampleRate = 44100.0;
    bool curvedRamps = false;
    double rampSeconds = 0.05;
};
} // namespace juce::tavo
