#include "dsp/mixing/DryWetMixer.h"

#include <cmath>

namespace juce::tavo
{
DryWetMixer::DryWetMixer()
{
    dryDelay.setDelay (0.0f);
    update();
    reset();
}

void DryWetMixer::setWetMixProportion (float newWetProportion) noexcept
{
    // Outside [0, 1] the square-root rules have no answer; a value that is not a number is ignored.
    if (! std::isfinite (newWetProportion))
        return;

    wetProportion = juce::jlimit (0.0f, 1.0f, newWetProportion);
    update();
}

void DryWetMixer::setMixingRule (int newRule) noexcept
{
    mixingRule = newRule;
    update();
}

std::pair<float, float> DryWetMixer::computeGains (int rule, float proportion) noexcept
{
    const auto m = (double) juce::jlimit (0.0f, 1.0f, proportion);
    const auto halfPi = juce::MathConstants<double>::halfPi;

    const auto sinePair = [&] (double power)
    {
        return std::make_pair ((float) std::pow (std::sin ((1.0 - m) * halfPi), power),
                               (float) std::pow (std::sin (m * halfPi), power));
    };

    const auto rootPair = [&] (double power)
    {
        return std::make_pair ((float) std::pow (std::sqrt (1.0 - m), power),
                               (float) std::pow (std::sqrt (m), power));
    };

    switch (rule)
    {
        case linear:            return { (float) (1.0 - m), (float) m };
        case balanced:          return { (float) (2.0 * std::min (1.0 - m, 0.5)), (float) (2.0 * std::min (m, 0.5)) };
        case sin3dB:            return sinePair (1.0);
        case sin4p5dB:          return sinePair (1.5);
        case sin6dB:            return sinePair (2.0);
        case squareRoot3dB:     return rootPair (1.0);
        case squareRoot4p5dB:   return rootPair (1.5);
        case sinPower1p2:       return sinePair (1.2);
        default:                return { (float) std::min (1.0 - m, 0.5), (float) std::min (m, 0.5) };
    }
}

void DryWetMixer::prepare (double newSampleRate, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    maximumBlockSize = juce::jmax (0, maximumBlockSize);
    dryDelay.prepare (newSampleRate, maximumBlockSize, maxChannels);
    dryBuffer.setSize (maxChannels, maximumBlockSize);
    dryBuffer.clear();
    update();
    reset();
}

void DryWetMixer::reset() noexcept
{
    dryRamp.reset (sampleRate, rampSeconds, 1);
    wetRamp.reset (sampleRate, rampSeconds, 1);
    curvedDryRamp.reset (sampleRate, rampSeconds);
    curvedWetRamp.reset (sampleRate, rampSeconds);
    dryDelay.reset();
}

void DryWetMixer::update() noexcept
{
    const auto [dry, wet] = computeGains (mixingRule, wetProportion);
    dryRamp.setTargetValue (dry);
    wetRamp.setTargetValue (wet);
    curvedDryRamp.setTargetValue (dry);
    curvedWetRamp.setTargetValue (wet);
}

void DryWetMixer::pushDrySamples (const juce::dsp::AudioBlock<float>& dryBlock, float gain) noexcept
{
    jassert (dryBlock.getNumChannels() <= (size_t) maxChannels);
    jassert (dryBlock.getNumSamples() <= (size_t) dryBuffer.getNumSamples());

    // Outside the contract, but never written past the dry buffer.
    const auto numChannels = std::min (dryBlock.getNumChannels(), (size_t) dryBuffer.getNumChannels());
    const auto numSamples = std::min (dryBlock.getNumSamples(), (size_t) dryBuffer.getNumSamples());

    // At delay 0 (never frozen) the Thiran line reads exactly the sample just pushed: the read
    // and write positions move together, the fraction is 0, so the all-pass term is not used.
    // The block is then copied, and only its last samples go through the line, enough to leave
    // the line's buffer, positions and all-pass state as the full per-sample run would: a count
    // congruent to the block length modulo the line's size that covers the whole line.
    const auto lineIsIdentity = dryDelay.getDelay() == 0.0f && ! dryDelay.isFrozen();
    const auto lineSize = (size_t) dryDelay.getTotalSize();
    const auto throughLine = ! lineIsIdentity ? numSamples
                                              : (numSamples < lineSize ? numSamples : lineSize + numSamples % lineSize);

    for (size_t c = 0; c < numChannels; ++c)
    {
        const auto* in = dryBlock.getChannelPointer (c);
        auto* out = dryBuffer.getWritePointer ((int) c);

        if (lineIsIdentity)
            juce::FloatVectorOperations::copy (out, in, (int) numSamples);

        for (size_t i = numSamples - throughLine; i < numSamples; ++i)
        {
            dryDelay.pushSample ((int) c, in[i], -1, true);
            out[i] = dryDelay.popSample ((int) c, -1.0f, true);
        }

        if (gain != 1.0f)
            juce::FloatVectorOperations::multiply (out, gain, (int) numSamples);
    }
}

void DryWetMixer::mixWetSamples (const juce::dsp::AudioBlock<float>& wetBlock) noexcept
{
    const auto numChannels = std::min (wetBlock.getNumChannels(), (size_t) dryBuffer.getNumChannels());
    const auto numSamples = std::min (wetBlock.getNumSamples(), (size_t) dryBuffer.getNumSamples());
    jassert (numChannels == wetBlock.getNumChannels() && numSamples == wetBlock.getNumSamples());

    if (numChannels == 0 || numSamples == 0)
        return;

    auto wet = wetBlock.getSubsetChannelBlock (0, numChannels).getSubBlock (0, numSamples);
    auto dry = juce::dsp::AudioBlock<float> (dryBuffer).getSubsetChannelBlock (0, numChannels).getSubBlock (0, numSamples);

    if (curvedRamps)
    {
        curvedDryRamp.applyGain (dry);
        curvedWetRamp.applyGain (wet);
    }
    else
    {
        dryRamp.process (dry);
        wetRamp.process (wet);
    }

    wet.add (dry);
}
} // namespace juce::tavo
