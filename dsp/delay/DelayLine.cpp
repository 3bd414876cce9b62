/*
 * Delays audio per channel through circular buffers, with linear or Thiran all-pass interpolation
 * for fractional delays. prepare must size the storage before samples are handled. pushSample and
 * popSample work one sample at a time, while process and processPair do the same for a block, with
 * faster loops when no freeze or crossfade is running. The delay setting is shared by all
 * channels, whereas positions, crossfade counters and all-pass states are kept per channel.
 * Freezing stops the writes but lets the positions move on, so the stored sound repeats.
 */
#include "dsp/delay/DelayLine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define ZENDRO_DELAY_PAIRS 1
#else
 #define ZENDRO_DELAY_PAIRS 0
#endif

namespace juce::tavo
{
// Two extra slots go on top of the requested maximum, with at least 4 in total: 100 gives 102 and
// 0 gives 4. The storage itself is not sized until prepare.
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

    // With 102 slots the longest delay is 101. A delay of 3.25 splits into 3 whole samples and a
    // fraction of 0.25; the Thiran path may later move one sample from the first to the second.
    delay = std::min (newDelayInSamples, (SampleType) (totalSize - 1));
    wholeDelay = (int) std::floor (delay);
    delayFraction = delay - (SampleType) wholeDelay;
    return wholeDelay;
}

// Discards the stored audio: setSize is told neither to keep nor to clear the content, so reset
// has to follow it to zero the buffer. The delay and the frozen state survive.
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
    // A repeated freeze would fade the buffer a second time, and a repeated release would restart
    // the crossfade.
    if (shouldBeFrozen == frozen)
        return;

    if (shouldBeFrozen)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            auto* data = buffer.getWritePointer (channel);
            const auto w = writePositions[(size_t) channel];

            // The gain is 0 at the write position and climbs linearly with distance on both sides,
            // so the repeating sound passes through silence where its newest and oldest samples
            // meet.
            for (int j = 0; j < freezeFadeLength; ++j)
            {
                const auto gain = (SampleType) j / (SampleType) freezeFadeLength;
                // The remainder of a negative number is negative in C++, hence the added
                // totalSize: with w = 2, j = 5 and 102 slots, -3 becomes 99.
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

// Stores one sample at the write position, or writeOffset slots above it when the offset is
// positive; zero and negative offsets have no effect. The position can advance even while frozen,
// which keeps it in step with the read position.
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
            // The stored sample starts with full weight and loses 1 / writeCrossfadeLength per
            // push, so the first write after a release leaves its slot as it was.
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

// A negative delayInSamples keeps the delay set before, and so does NaN, which fails the
// comparison. Without updateReadPosition the read position stays put, but a Thiran read still
// changes the channel's all-pass state.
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

    // The sample-by-sample path is needed whenever pushSample has more to do than store the
    // sample. It also takes empty blocks, which keeps the code below from touching samples[0].
    if (frozen || crossfadeCounters[ch] > 0 || numSamples <= 0)
    {
        // Qualified calls: this class's own push and pop, without virtual dispatch.
        for (int i = 0; i < numSamples; ++i)
        {
            // The -1 means no write offset in the push, and the delay already set in the pop.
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
    // Copied only after the first sample, because interpolateSample may have changed all three
    // values.
    const auto whole = wholeDelay;
    const auto fraction = delayFraction;
    const auto coefficient = alpha;
    auto previousOutput = thiranState.empty() ? (SampleType) 0 : thiranState[ch];

    for (int i = 1; i < numSamples; ++i)
    {
        data[w] = samples[i];
        w = stepDown (w);

        const auto [index1, index2] = readIndices (r, whole);
        const auto value1 = data[index1];
        const auto value2 = data[index2];

        if constexpr (std::is_same_v<InterpolationType, DelayLineInterpolationTypes::Thiran>)
        {
            const auto output = fraction == (SampleType) 0 ? value1 : value2 + coefficient * (value1 - previousOutput);
            // Only the state is replaced; a non-finite output itself still reaches the caller.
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
void DelayLine<SampleType, InterpolationType>::processPair (SampleType* samples0, SampleType* samples1, int numSamples)
{
   #if ZENDRO_DELAY_PAIRS
    if constexpr (std::is_same_v<SampleType, float> && std::is_same_v<InterpolationType, DelayLineInterpolationTypes::Thiran>)
    {
        // One w and one r serve both lanes, so the positions must match and neither channel may be
        // crossfading. The size test has to come before the reads of element 1.
        const auto plain = ! frozen && numSamples > 0 && writePositions.size() >= 2 && crossfadeCounters[0] == 0 && crossfadeCounters[1] == 0
                           && writePositions[0] == writePositions[1] && readPositions[0] == readPositions[1];

        if (plain)
        {
            float* samples[] = { samples0, samples1 };
            float* data[] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };

            // The first sample of each channel as process takes it, through interpolateSample,
            // which settles the fraction and the coefficient (the second channel's call finds them
            // settled and changes nothing).
            for (size_t ch = 0; ch < 2; ++ch)
            {
                data[ch][writePositions[ch]] = samples[ch][0];
                writePositions[ch] = stepDown (writePositions[ch]);
                samples[ch][0] = interpolateSample ((int) ch);
                readPositions[ch] = stepDown (readPositions[ch]);
            }

            // Then process's loop with channel 0 in lane 0 and channel 1 in lane 1.
            auto w = writePositions[0], r = readPositions[0];
            const auto whole = wholeDelay;
            // True only for a delay of exactly 0: interpolateSample has already turned a longer
            // whole delay into one with a fraction of 1.
            const auto passThrough = delayFraction == 0.0f;
            const auto coefficient = _mm_set1_ps (alpha);
            const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            const auto infinity = _mm_set1_ps (std::numeric_limits<float>::infinity());
            auto previousOutput = _mm_setr_ps (thiranState[0], thiranState[1], 0.0f, 0.0f);

            for (int i = 1; i < numSamples; ++i)
            {
                data[0][w] = samples0[i];
                data[1][w] = samples1[i];
                w = stepDown (w);

                const auto [index1, index2] = readIndices (r, whole);
                // The lanes become channel 0, channel 1, 0, 0.
                const auto value1 = _mm_unpacklo_ps (_mm_load_ss (data[0] + index1), _mm_load_ss (data[1] + index1));
                const auto output = passThrough ? value1
                                                : _mm_add_ps (_mm_unpacklo_ps (_mm_load_ss (data[0] + index2), _mm_load_ss (data[1] + index2)),
                                                              _mm_mul_ps (coefficient, _mm_sub_ps (value1, previousOutput)));

                // A lane that is not finite (NaN fails the comparison too) restarts from 0.
                previousOutput = _mm_and_ps (_mm_cmplt_ps (_mm_and_ps (output, magnitude), infinity), output);
                _mm_store_ss (samples0 + i, output);
                // _mm_store_ss writes lane 0 only, so lane 1 is copied there first.
                _mm_store_ss (samples1 + i, _mm_shuffle_ps (output, output, _MM_SHUFFLE (1, 1, 1, 1)));
                r = stepDown (r);
            }

            writePositions[0] = writePositions[1] = w;
            readPositions[0] = readPositions[1] = r;

            alignas (16) float states[4];
            _mm_store_ps (states, previousOutput);
            thiranState[0] = states[0];
            thiranState[1] = states[1];
            return;
        }
    }
   #endif

    process (0, samples0, numSamples);
    process (1, samples1, numSamples);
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
            // A delay of 3.25 becomes 2 + 1.25 with alpha -0.25 / 2.25, about -0.11. The raised
            // fraction is at least 1, so a further call borrows nothing. A delay of 0.5 has no
            // whole sample to give and keeps its fraction, with alpha 1/3.
            --wholeDelay;
            delayFraction += (SampleType) 1;
        }

        alpha = ((SampleType) 1 - delayFraction) / ((SampleType) 1 + delayFraction);
    }

    const auto [index1, index2] = readIndices (readPositions[(size_t) channel], wholeDelay);
    const auto* data = buffer.getReadPointer (channel);
    const auto value1 = data[index1];
    const auto value2 = data[index2];

    if constexpr (std::is_same_v<InterpolationType, DelayLineInterpolationTypes::Thiran>)
    {
        auto& previousOutput = thiranState[(size_t) channel];
        // At fraction 0 alpha is 1, which would put the pole on the unit circle, so the sample
        // passes unfiltered.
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

// The member templates are defined in this source file, so other files can link only against the
// combinations instantiated here.
template class DelayLine<float, DelayLineInterpolationTypes::Linear>;
template class DelayLine<float, DelayLineInterpolationTypes::Thiran>;
template class DelayLine<double, DelayLineInterpolationTypes::Linear>;
template class DelayLine<double, DelayLineInterpolationTypes::Thiran>;
} // namespace juce::tavo
