#include "processing/MidSideFilter.h"

#include "dsp/gain/Decibels.h"

#include <cmath>

namespace
{
constexpr double sideGainRampSeconds = 0.05;
constexpr int minimumWorkSize = 64;
} // namespace

MidSideFilter::MidSideFilter()
{
    sideTilt.setType (juce::tavo::MultiModeSVF::Type::highShelf);
    sideBell.setType (juce::tavo::MultiModeSVF::Type::bell);

    // The side gain starts where dimension 0 puts it (unity), so the stage is transparent before
    // the first setDimension too; a default-constructed smoother would mute the side signal.
    sideGain.setTargetValue (juce::tavo::decibelsToGain (-7.5f * dimension));

    update();
}

void MidSideFilter::setDimension (float newDimension) noexcept
{
    dimension = newDimension;
    sideTilt.setType (juce::tavo::MultiModeSVF::Type::tilt);
    sideGain.setTargetValue (juce::tavo::decibelsToGain (-7.5f * dimension));
    update();
}

void MidSideFilter::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;

    for (auto* filter : { &sideTilt, &sideBell })
    {
        filter->setSampleRate (sampleRate);
        filter->setNumChannels (1);
    }

    // A floor on the size lets a host that under-reports its block size (even as 0) still be
    // served, in pieces.
    workBuffer.setSize (2, juce::jmax (maxBlockSize, minimumWorkSize, workBuffer.getNumSamples()), false, false, true);

    update();
    reset();
}

void MidSideFilter::reset() noexcept
{
    sideTilt.reset (0.0f);
    sideBell.reset (0.0f);
    // One channel keeps its size, so this reset does not allocate.
    sideGain.reset (sampleRate, sideGainRampSeconds, 1);
}

void MidSideFilter::update() noexcept
{
    const auto a = widthShapeA, b = widthShapeB, d = dimension;

    // Side tilt frequency from the width shape: 244 Hz at a = b = 0.5.
    const auto offset = 2500.0f - 2078.25f * a - 166.0f;
    const auto ratio = (420.0f - 220.0f * a - 166.0f - offset) / -offset;
    const auto exponent = std::log (ratio) / std::log (0.5f);
    const auto m = offset - offset * std::pow (b, exponent);
    const auto o = std::pow (a, std::log (0.44974446f) / std::log (0.5f));
    const auto tiltFrequency = m + 166.0f - 146.75f * o;

    sideTilt.setFrequency (tiltFrequency);
    sideTilt.setQ (0.1f * a * (1.0f - b) + 0.64f / std::sqrt (2.0f));
    sideTilt.setGain (juce::tavo::decibelsToGain (15.1f * d));
    sideTilt.update();

    sideBell.setFrequency (tiltFrequency * 144.0f / 275.0f);
    sideBell.setQ (1.13f / std::sqrt (2.0f));
    sideBell.setGain (juce::tavo::decibelsToGain (-5.7f * d * a * (1.0f - b)));
    sideBell.update();
}

void MidSideFilter::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (block.getNumChannels() != 2)
        return;

    // Blocks longer than prepared for go through in pieces the work buffer can hold.
    const auto capacity = (size_t) workBuffer.getNumSamples();

    if (capacity == 0) // only before the first prepare
        return;

    for (size_t start = 0; start < block.getNumSamples(); start += capacity)
        processChunk (block.getSubBlock (start, juce::jmin (capacity, block.getNumSamples() - start)));
}

void MidSideFilter::processChunk (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numSamples = block.getNumSamples();
    auto* left = block.getChannelPointer (0);
    auto* right = block.getChannelPointer (1);
    auto* mid = workBuffer.getWritePointer (0);
    auto* side = workBuffer.getWritePointer (1);

    for (size_t i = 0; i < numSamples; ++i)
    {
        mid[i] = left[i] + right[i];
        side[i] = left[i] - right[i];
    }

    auto* sideChannel = &side;
    const juce::dsp::AudioBlock<float> sideBlock (sideChannel, 1, numSamples);

    // Settled, the tilt, the gain and the bell run in one pass over the side signal, so that the
    // two filters' recursions overlap; a settled unity gain multiplies by nothing, as the gain
    // stage itself does.
    juce::tavo::SVFCascadeSection sections[3];
    const auto gainSettled = ! sideGain.isSmoothing();

    if (gainSettled && sideTilt.getCascadeSection (sections[0], 1) && sideBell.getCascadeSection (sections[2], 1))
    {
        size_t count = 1;

        if (sideGain.getTargetValue() != 1.0f)
        {
            sections[1].output = juce::tavo::SVFCascadeSection::Output::gain;
            sections[1].low[0] = sections[1].low[1] = sideGain.getTargetValue();
            ++count;
        }

        sections[count++] = sections[2];
        juce::tavo::processSVFCascade (sections, count, side, nullptr, numSamples);
    }
    else
    {
        sideTilt.process (sideBlock);
        sideGain.process (sideBlock);
        sideBell.process (sideBlock);
    }

    for (size_t i = 0; i < numSamples; ++i)
    {
        left[i] = 0.5f * (mid[i] + side[i]);
        right[i] = 0.5f * (mid[i] - side[i]);
    }
}
