/*
 * Applies gain changes as straight-line ramps so that a new target causes no jump in the audio. A
 * new target fixes a step and a countdown for each channel; getNextValue and applyRamp then add
 * the step once per sample until the countdown runs out. Both advance the same state, so a sample
 * taken through one is not repeated by the other. Once settled, the gain is read from the target
 * itself, which keeps rounding left by the additions out of the output.
 */
#include "dsp/gain/SmoothedGain.h"

#include <cmath>

namespace juce::tavo
{
SmoothedGain::SmoothedGain()
    : currentValues (1, 0.0f), targets (1, 0.0f), steps (1, 0.0f), countdowns (1, 0)
{
}

void SmoothedGain::reset (double sampleRate, double rampSeconds, int numChannels)
{
    numChannels = juce::jmax (0, numChannels);

    if (numChannels != getNumChannels())
    {
        // With 0 channels there is no former target to carry over, so 0 is used. The resized
        // vectors need no fill here because the loop below overwrites every entry.
        const auto formerTarget = targets.empty() ? 0.0f : targets[0];
        targets.assign ((size_t) numChannels, formerTarget);
        currentValues.resize ((size_t) numChannels);
        steps.resize ((size_t) numChannels);
        countdowns.resize ((size_t) numChannels);
    }

    rampLength = juce::jmax (0, (int) std::floor (sampleRate * rampSeconds));

    for (size_t ch = 0; ch < targets.size(); ++ch)
    {
        currentValues[ch] = targets[ch];
        steps[ch] = 0.0f;
        countdowns[ch] = 0;
    }
}

void SmoothedGain::setTargetValue (float newTarget) noexcept
{
    for (size_t ch = 0; ch < targets.size(); ++ch)
    {
        if (targets[ch] == newTarget)
            continue;

        targets[ch] = newTarget;

        if (rampLength <= 0)
        {
            currentValues[ch] = newTarget;
            steps[ch] = 0.0f;
            countdowns[ch] = 0;
            continue;
        }

        countdowns[ch] = rampLength;
        // The step starts from the present value, so a change during a glide bends the line
        // without a jump. With a ramp of 4, going from 0 to 1 steps by 0.25; a new target of 0 at
        // value 0.5 then steps by -0.125 over 4 fresh samples.
        steps[ch] = (newTarget - currentValues[ch]) / (float) rampLength;
    }
}

float SmoothedGain::getNextValue (int channel) noexcept
{
    const auto ch = (size_t) channel;

    if (countdowns[ch] <= 0)
        return targets[ch];

    --countdowns[ch];
    currentValues[ch] += steps[ch];
    return currentValues[ch];
}

void SmoothedGain::applyRamp (int channel, float* const* channels, int numChannels, int numSamples) noexcept
{
    const auto ch = (size_t) channel;
    // Splits the block where the glide ends: with 20 steps left and 64 samples, 20 are ramped and
    // the other 44 take the constant target.
    const auto numGliding = juce::jmin (numSamples, countdowns[ch]);

    for (int i = 0; i < numGliding; ++i)
    {
        currentValues[ch] += steps[ch];

        for (int c = 0; c < numChannels; ++c)
            channels[c][i] *= currentValues[ch];
    }

    countdowns[ch] -= numGliding;

    // Multiplying by exactly 1 changes nothing, so a settled unity gain costs nothing.
    if (numGliding < numSamples && targets[ch] != 1.0f)
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply (channels[c] + numGliding, targets[ch], numSamples - numGliding);
}

void SmoothedGain::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numSamples = (int) block.getNumSamples();
    const auto numBlockChannels = (int) block.getNumChannels();

    if (numSamples == 0 || numBlockChannels == 0 || targets.empty())
        return;

    // Channel pointers live on the stack, so processing never allocates; wider blocks go by groups.
    constexpr int maxGroup = 16;
    float* pointers[maxGroup];

    if (getNumChannels() == 1 && numBlockChannels > 1)
    {
        // One ramp drives all channels: it must see every channel of a sample before advancing.
        // Blocks wider than one group are rare, so they pay for a saved ramp state per group.
        for (int first = 0; first < numBlockChannels; first += maxGroup)
        {
            const auto groupSize = juce::jmin (maxGroup, numBlockChannels - first);

            for (int c = 0; c < groupSize; ++c)
                pointers[c] = block.getChannelPointer ((size_t) (first + c));

            // Each group must replay the same ramp from the same start, so 20 channels run as 16
            // and then 4. The step needs no saving since applyRamp only reads it, and the last
            // group's advance is kept for the next block.
            const auto savedCurrent = currentValues[0];
            const auto savedCountdown = countdowns[0];
            applyRamp (0, pointers, groupSize, numSamples);

            if (first + groupSize < numBlockChannels)
            {
                currentValues[0] = savedCurrent;
                countdowns[0] = savedCountdown;
            }
        }

        return;
    }

    const auto numRamps = juce::jmin (getNumChannels(), numBlockChannels);

    for (int c = 0; c < numRamps; ++c)
    {
        pointers[0] = block.getChannelPointer ((size_t) c);
        applyRamp (c, pointers, 1, numSamples);
    }
}
} // namespace juce::tavo
