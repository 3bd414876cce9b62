/*
 * Runs a first-order filter with one state per channel, all channels sharing one coefficient
 * derived from cut-off and rate. The block, single-channel and paired paths use the same recursion
 * and write the state back at the end, so calls can follow each other without a break in the
 * signal.
 */
#include "dsp/filters/OnePoleFilter.h"

#include "dsp/ChannelPairLanes.h"
#include "dsp/filters/FilterCutoff.h"

#include <algorithm>

namespace juce::tavo
{
OnePoleFilter::OnePoleFilter()
{
    updateCoefficient();
}

void OnePoleFilter::setCutoffFrequency (float newCutoffHz) noexcept
{
    // Skipping equal values saves the tan; a changed rate is covered by prepare(), which
    // recomputes by itself.
    if (newCutoffHz != cutoffHz)
    {
        cutoffHz = newCutoffHz;
        updateCoefficient();
    }
}

void OnePoleFilter::prepare (double newSampleRate, int, int numChannels)
{
    sampleRate = newSampleRate;
    // Unlike a resize, assign also clears the channels that were there before.
    state.assign ((size_t) std::max (0, numChannels), 0.0f);
    updateCoefficient();
}

void OnePoleFilter::reset() noexcept
{
    std::fill (state.begin(), state.end(), 0.0f);
}

void OnePoleFilter::updateCoefficient() noexcept
{
    const auto t = warpedCutoff ((double) cutoffHz, sampleRate);
    // As t is never negative, the result runs from 0 to just below 1; 1 kHz at 44.1 kHz gives
    // about 0.067. At 0 the state holds still.
    coefficient = (float) (t / (1.0 + t));
}

void OnePoleFilter::process (const dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = std::min ((int) block.getNumChannels(), (int) state.size());
    jassert (numChannels == (int) block.getNumChannels());

    for (int channel = 0; channel < numChannels; ++channel)
        processRun (channel, block.getChannelPointer ((size_t) channel), (int) block.getNumSamples());
}

void OnePoleFilter::processRun (int channel, float* samples, int numSamples) noexcept
{
    jassert (isPositiveAndBelow (channel, (int) state.size()));

    // A local state, so that the loop need not store it through a pointer that may alias.
    auto s = state[(size_t) channel];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        // With a coefficient of 0.25, state 0 and input 1, v and y are 0.25 and the state becomes
        // 0.5; the high-pass gives 0.75 and the all-pass -0.5.
        const auto v = (x - s) * coefficient;
        const auto y = s + v;
        s = y + v;
        samples[i] = type == Type::lowPass ? y : (type == Type::highPass ? x - y : 2.0f * y - x);
    }

    state[(size_t) channel] = s;
}

void OnePoleFilter::processPair (int firstChannel, float* left, float* right, int numSamples) noexcept
{
    jassert (isPositiveAndBelow (firstChannel + 1, (int) state.size()));

    const auto g = _mm_set1_ps (coefficient);
    const auto two = _mm_set1_ps (2.0f);
    auto s = channelPair (state[(size_t) firstChannel], state[(size_t) firstChannel + 1]);

    // The state is captured by reference, so it carries from sample to sample and holds the final
    // value for the write-back below.
    const auto run = [&] (auto output)
    {
        processChannelPair (left, right, numSamples, [&] (__m128 x) {
            const auto v = _mm_mul_ps (_mm_sub_ps (x, s), g);
            const auto y = _mm_add_ps (s, v);
            s = _mm_add_ps (y, v);
            return output (x, y);
        });
    };

    // The output is chosen once, outside the sample loop, unlike in processRun.
    switch (type)
    {
        case Type::lowPass:  run ([] (__m128, __m128 y) { return y; }); break;
        case Type::highPass: run ([] (__m128 x, __m128 y) { return _mm_sub_ps (x, y); }); break;
        case Type::allPass:  run ([two] (__m128 x, __m128 y) { return _mm_sub_ps (_mm_mul_ps (two, y), x); }); break;
    }

    state[(size_t) firstChannel] = laneOf (s, 0);
    state[(size_t) firstChannel + 1] = laneOf (s, 1);
}
} // namespace juce::tavo
