#include "dsp/filters/StateVariableFilter.h"

#include "dsp/filters/FilterCutoff.h"

#include <algorithm>

namespace juce::tavo
{
StateVariableFilter::StateVariableFilter()
{
    updateCoefficients();
}

void StateVariableFilter::setType (Type newType) noexcept
{
    type = newType;
}

void StateVariableFilter::setCutoffFrequency (float newCutoffHz) noexcept
{
    if (newCutoffHz != cutoffHz)
    {
        cutoffHz = newCutoffHz;
        updateCoefficients();
    }
}

void StateVariableFilter::setQ (float newQ) noexcept
{
    if (newQ != q)
    {
        q = newQ;
        updateCoefficients();
    }
}

void StateVariableFilter::prepare (double newSampleRate, int, int numChannels)
{
    sampleRate = newSampleRate;

    const auto channels = (size_t) std::max (0, numChannels);
    s1.assign (channels, 0.0f);
    s2.assign (channels, 0.0f);

    updateCoefficients();
}

void StateVariableFilter::reset() noexcept
{
    std::fill (s1.begin(), s1.end(), 0.0f);
    std::fill (s2.begin(), s2.end(), 0.0f);
}

void StateVariableFilter::updateCoefficients() noexcept
{
    g = (float) warpedCutoff ((double) cutoffHz, sampleRate);
    // A Q that is not a number falls back to the floor as well.
    r2 = 1.0f / (q > minimumQ ? q : minimumQ);
    r2PlusG = r2 + g;
    h = 1.0f / (1.0f + r2PlusG * g);
}

template <StateVariableFilter::Type responseType>
void StateVariableFilter::processChannel (float* samples, size_t numSamples, int channel) noexcept
{
    // The states live in locals for the loop: through the vectors the compiler would have to
    // assume they alias the samples and store them on every step.
    auto z1 = s1[(size_t) channel];
    auto z2 = s2[(size_t) channel];
    const auto coefficient = g, damping = r2PlusG, norm = h, r = r2;

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto hp = (samples[i] - damping * z1 - z2) * norm;
        const auto bp = coefficient * hp + z1;
        const auto lp = coefficient * bp + z2;
        z1 = bp + coefficient * hp;
        z2 = lp + coefficient * bp;

        if constexpr (responseType == Type::lowPass)                 samples[i] = lp;
        else if constexpr (responseType == Type::bandPass)           samples[i] = bp;
        else if constexpr (responseType == Type::normalisedBandPass) samples[i] = bp;
        else if constexpr (responseType == Type::highPass)           samples[i] = hp;
        else if constexpr (responseType == Type::allPass)            samples[i] = lp - r * bp + hp;
        else                                                         samples[i] = lp + hp;
    }

    s1[(size_t) channel] = z1;
    s2[(size_t) channel] = z2;

    // The normalised band-pass scales the whole band-pass output once, after the filter pass.
    if constexpr (responseType == Type::normalisedBandPass)
        FloatVectorOperations::multiply (samples, r, (int) numSamples);
}

void StateVariableFilter::process (const dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = std::min ((int) block.getNumChannels(), (int) s1.size());
    jassert (numChannels == (int) block.getNumChannels());

    const auto numSamples = block.getNumSamples();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.getChannelPointer ((size_t) channel);

        switch (type)
        {
            case Type::lowPass:            processChannel<Type::lowPass> (samples, numSamples, channel); break;
            case Type::bandPass:           processChannel<Type::bandPass> (samples, numSamples, channel); break;
            case Type::normalisedBandPass: processChannel<Type::normalisedBandPass> (samples, numSamples, channel); break;
            case Type::highPass:           processChannel<Type::highPass> (samples, numSamples, channel); break;
            case Type::allPass:            processChannel<Type::allPass> (samples, numSamples, channel); break;
            case Type::notch:              processChannel<Type::notch> (samples, numSamples, channel); break;
        }
    }
}
} // namespace juce::tavo
