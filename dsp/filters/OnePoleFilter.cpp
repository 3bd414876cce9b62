#include "dsp/filters/OnePoleFilter.h"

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
    if (newCutoffHz != cutoffHz)
    {
        cutoffHz = newCutoffHz;
        updateCoefficient();
    }
}

void OnePoleFilter::prepare (double newSampleRate, int, int numChannels)
{
    sampleRate = newSampleRate;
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
    coefficient = (float) (t / (1.0 + t));
}

void OnePoleFilter::process (const dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = std::min ((int) block.getNumChannels(), (int) state.size());
    jassert (numChannels == (int) block.getNumChannels());

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.getChannelPointer ((size_t) channel);
        // A local state, so that the loop need not store it through a pointer that may alias.
        auto s = state[(size_t) channel];

        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            const auto x = samples[i];
            const auto v = (x - s) * coefficient;
            const auto y = s + v;
            s = y + v;
            samples[i] = type == Type::lowPass ? y : (type == Type::highPass ? x - y : 2.0f * y - x);
        }

        state[(size_t) channel] = s;
    }
}
} // namespace juce::tavo
