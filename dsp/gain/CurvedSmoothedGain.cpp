#include "dsp/gain/CurvedSmoothedGain.h"

#include <cmath>

namespace juce::tavo
{
CurvedSmoothedGain::CurvedSmoothedGain()
    : currentValues (1, 0.0f), progressValues (1, 0.0f), targets (1, 0.0f), startValues (1, 0.0f),
      countdowns (1, 0),
      ratio ((float) ((1.0e-2 - 1.0e-4) / (1.0 - 1.0e-4)))
{
}

void CurvedSmoothedGain::reset (double sampleRate, double rampSeconds) noexcept
{
    // The vectors hold exactly one channel from construction on, so nothing is resized here.
    rampLength = juce::jmax (0, (int) std::floor (sampleRate * rampSeconds));

    if (rampLength > 0)
    {
        // q^L = (1/r - 1)^2 = 10^4 carries the progress from 10^-4 to 1; the addend c absorbs the
        // rounding of q to float so that the recursion still ends on exactly 1.
        progressMultiplier = (float) std::pow (1.0 / (double) ratio - 1.0, 2.0 / rampLength);
        const auto qPowL = std::pow (progressMultiplier, (float) rampLength);
        progressAddend = qPowL != 1.0f ? (1.0f - startProgress * qPowL) * (progressMultiplier - 1.0f) / (qPowL - 1.0f)
                                       : 0.0f;
    }
    else
    {
        // Without a ramp the curve is never used; keep it finite instead of (10^4)^(1/0).
        progressMultiplier = 1.0f;
        progressAddend = 0.0f;
    }

    progressValues[0] = 1.0f;
    currentValues[0] = targets[0];
    startValues[0] = targets[0];
    countdowns[0] = 0;
}

void CurvedSmoothedGain::setTargetValue (float newTarget) noexcept
{
    for (size_t ch = 0; ch < targets.size(); ++ch)
    {
        if (targets[ch] == newTarget)
            continue;

        targets[ch] = newTarget;
        countdowns[ch] = rampLength;

        if (rampLength > 0)
        {
            startValues[ch] = currentValues[ch];
            progressValues[ch] = startProgress;
        }
        else
        {
            currentValues[ch] = newTarget;
            progressValues[ch] = 1.0f;
        }
    }
}

float CurvedSmoothedGain::getNextValue (int channel) noexcept
{
    const auto ch = (size_t) channel;

    if (countdowns[ch] <= 0)
        return targets[ch];

    --countdowns[ch];
    progressValues[ch] = progressValues[ch] * progressMultiplier + progressAddend;

    // The float recursion lands within rounding of 1; the last step takes the target itself so
    // the glide really ends on it.
    currentValues[ch] = countdowns[ch] == 0 ? targets[ch]
                                            : startValues[ch] + (targets[ch] - startValues[ch]) * progressValues[ch];
    return currentValues[ch];
}

void CurvedSmoothedGain::applyGain (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numSamples = (int) block.getNumSamples();
    const auto numChannels = block.getNumChannels();

    if (numSamples == 0 || numChannels == 0)
        return;

    const auto numGliding = juce::jmin (numSamples, countdowns[0]);

    for (int i = 0; i < numGliding; ++i)
    {
        const auto gain = getNextValue (0);

        for (size_t c = 0; c < numChannels; ++c)
            block.getChannelPointer (c)[i] *= gain;
    }

    if (numGliding < numSamples && targets[0] != 1.0f)
        for (size_t c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply (block.getChannelPointer (c) + numGliding, targets[0],
                                                   numSamples - numGliding);
}
} // namespace juce::tavo
