#include "dsp/delay/DelayLine.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace juce::tavo
{
template <typename SampleType, typename InterpolationType>
DelayLine<SampleType, InterpolationType>::DelayLine (int maximumDelayInSamples)
    : totalSize (std::max (maximumDelayInSamples + 2, 4))
{
}

template <typename SampleType, typename InterpolationType>
int DelayLine<SampleType, InterpolationType>::setDelay (SampleType newDelayInSamples)
{
    // The negated test also sends NaN to 0: a NaN delay would give an index far outside the buffer.
    if (! (newDelayInSamples >= (SampleType) 0))
        newDelayInSamples = 0;

    delay = std::min (newDelayInSamples, (SampleType) (totalSize - 1));
    wholeDelay = (int) std::floor (delay);
    delayFraction = delay - (SampleType) wholeDelay;
    return wholeDelay;
}

template <typename SampleType, typename InterpolationType>
void DelayLine<SampleType, InterpolationType>::prepare (double newSampleRate, int, int numChannels)
{
    const auto channels = std::max (numChannels, 0);
    buffer.setSize (channels, totalSize, false, false, false);
    thiranState.resize ((size_t) channels);
    writePositions.resize ((size_t) channels);
    readPositions.resize ((size_t) channels);
    crossfadeCounters.resize ((size_t) channels);
    sampleRate = newSampleRate;
    reset();
}

template <typename SampleType, typename InterpolationType>
void DelayLine<SampleType, InterpolationType>::reset()
{
    std::fill (writePositions.begin(), writePositions.end(), 0);
    std::fill (readPositions.begin(), readPositions.end(), 0);
    std::fill (crossfadeCounters.begin(), crossfadeCounters.end(), 0);
    std::fill (thiranState.begin(), thiranState.end(), (SampleType) 0);
    buffer.clear();
}

template <typename SampleType, typename InterpolationType>
void DelayLine<SampleType, InterpolationType>::setFrozen (bool shouldBeFrozen)
{
    if (shouldBeFrozen == frozen)
        return;

    if (shouldBeFrozen)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            auto* data = buffer.getWritePointer (channel);
            const auto w = writePositions[(size_t) channel];

            for (int j = 0; j < freezeFadeLength; ++j)
            {
                const auto gain = (SampleType) j / (SampleType) freezeFadeLength;
                data[((w - j) % totalSize + totalSize) % totalSize] *= gain;
                data[(w + j) % totalSize] *= gain;
            }
        }
    }
    else
    {
        std::fill (crossfadeCounters.begin(), crossfadeCounters.end(), writeCrossfadeLength);
    }

    frozen = shouldBeFrozen;
}

template <typename SampleType, typename InterpolationType>
void DelayLine<SampleType, InterpolationType>::pushSample (int channel, SampleType sample, int writeOffset, bool advance)
{
    auto& writePosition = writePositions[(size_t) channel];

    if (! frozen)
    {
        auto w = writePosition;

        if (writeOffset > 0)
            w = (w + totalSize + writeOffset) % totalSize;

        auto& counter = crossfadeCounters[(size_t) channel];
        auto* data = buffer.getWritePointer (channel);

        if (counter > 0)
        {
            const auto stored = data[w];
            const auto progress = (SampleType) counter / (SampleType) writeCrossfadeLength;
            data[w] = progress * (stored - sample) + sample;
            --counter;
        }
        else
        {
            data[w] = sample;
        }
    }

    if (advance)
        writePosition = stepDown (writePosition);
}

template <typename SampleType, typename InterpolationType>
SampleType DelayLine<SampleType, InterpolationType>::popSample (int channel, SampleType delayInSamples, bool updateReadPosition)
{
    if (delayInSamples >= 0)
        setDelay (delayInSamples);

    const auto result = interpolateSample (channel);

    if (updateReadPosition)
    {
        auto& readPosition = readPositions[(size_t) channel];
        readPosition = stepDown (readPosition);
    }

    return result;
}

template <typename SampleType, typename InterpolationType>
void DelayLine<SampleType, InterpolationType>::process (int channel, SampleType* samples, int numSamples)
{
    const auto ch = (size_t) channel;

    if (frozen || crossfadeCounters[ch] > 0 || numSamples <= 0)
    {
        // Qualified calls: this class's own push and pop, without virtual dispatch.
        for (int i = 0; i < numSamples; ++i)
        {
            DelayLine::pushSample (channel, samples[i], -1, true);
            samples[i] = DelayLine::popSample (channel, (SampleType) -1, true);
        }

        return;
    }

    // The plain case, with the positions, the delay and the all-pass state in locals: the
    // compiler cannot keep members in registers across the buffer writes. The first sample goes
    // through interpolateSample, which settles the Thiran fraction and coefficient; after that
    // they no longer change, so every later sample computes exactly what interpolateSample would.
    auto* data = buffer.getWritePointer (channel);
    auto& writePosition = writePositions[ch];
    auto& readPosition = readPositions[ch];

    data[writePosition] = samples[0];
    writePosition = stepDown (writePosition);
    samples[0] = interpolateSample (channel);
    readPosition = stepDown (readPosition);

    auto w = writePosition, r = readPosition;
    const auto whole = wholeDelay;
    const auto fraction = delayFraction;
    const auto coefficient = alpha;
    auto previousOutput = thiranState.empty() ? (SampleType) 0 : thiranState[ch];

    for (int i = 1; i < numSamples; ++i)
    {
        data[w] = samples[i];
        w = stepDown (w);

        auto index1 = r + whole;
        auto index2 = index1 + 1;

        if (index2 >= totalSize)
        {
            index1 %= totalSize;
            index2 %= totalSize;
        }

        const auto value1 = data[index1];
        const auto value2 = data[index2];

        if constexpr (std::is_same_v<InterpolationType, DelayLineInterpolationTypes::Thiran>)
        {
            const auto output = fraction == (SampleType) 0 ? value1 : value2 + coefficient * (value1 - previousOutput);
            previousOutput = std::isfinite (output) ? output : (SampleType) 0;
            samples[i] = output;
        }
        else
        {
            samples[i] = value1 + fraction * (value2 - value1);
        }

        r = stepDown (r);
    }

    writePosition = w;
    readPosition = r;

    if constexpr (std::is_same_v<InterpolationType, DelayLineInterpolationTypes::Thiran>)
        thiranState[ch] = previousOutput;
}

template <typename SampleType, typename InterpolationType>
SampleType DelayLine<SampleType, InterpolationType>::interpolateSample (int channel)
{
    if constexpr (std::is_same_v<InterpolationType, DelayLineInterpolationTypes::Thiran>)
    {
        // Below 0.618 the all-pass coefficient would approach 1 and its pole the unit circle;
        // borrowing one sample from the whole delay keeps the fraction in [0.618, 1.618).
        if (delayFraction < (SampleType) 0.618 && wholeDelay > 0)
        {
            --wholeDelay;
            delayFraction += (SampleType) 1;
        }

        alpha = ((SampleType) 1 - delayFraction) / ((SampleType) 1 + delayFraction);
    }

    auto index1 = readPositions[(size_t) channel] + wholeDelay;
    auto index2 = index1 + 1;

    if (index2 >= totalSize)
    {
        index1 %= totalSize;
        index2 %= totalSize;
    }

    const auto* data = buffer.getReadPointer (channel);
    const auto value1 = data[index1];
    const auto value2 = data[index2];

    if constexpr (std::is_same_v<InterpolationType, DelayLineInterpolationTypes::Thiran>)
    {
        auto& previousOutput = thiranState[(size_t) channel];
        const auto output = delayFraction == (SampleType) 0 ? value1
                                                             : value2 + alpha * (value1 - previousOutput);

        // A recursive state that once held NaN or infinity would stay so for good; restarting
        // it lets the line recover as soon as the bad sample has left the buffer.
        previousOutput = std::isfinite (output) ? output : (SampleType) 0;
        return output;
    }
    else
    {
        return value1 + delayFraction * (value2 - value1);
    }
}

template class DelayLine<float, DelayLineInterpolationTypes::Linear>;
template class DelayLine<float, DelayLineInterpolationTypes::Thiran>;
template class DelayLine<double, DelayLineInterpolationTypes::Linear>;
template class DelayLine<double, DelayLineInterpolationTypes::Thiran>;
} // namespace juce::tavo
