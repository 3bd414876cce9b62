/*
 * Filters audio blocks in place with a two-state recursion whose low-, band- and high-pass outputs
 * are mixed into the chosen response. The setters and prepare() feed updateCoefficients(), and the
 * loops only read the coefficients it leaves behind. process() picks the response once, outside
 * the sample loops, then runs processPair() for two channels or processChannel() for other counts.
 * Both paths continue from the per-channel states in s1 and s2 and write them back, so consecutive
 * blocks join up. getCascadeSection() lends the same coefficients and states to a pass run
 * elsewhere. Until prepare() sizes the states, process() has no channel to work on.
 */
#include "dsp/filters/StateVariableFilter.h"

#include "dsp/filters/FilterCutoff.h"

#include <algorithm>
#include <type_traits>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
 #define ZENDRO_SVF_PAIRS 1
#else
 #define ZENDRO_SVF_PAIRS 0
#endif

namespace juce::tavo
{
// Makes the coefficients match the default settings at once; the state vectors stay empty until
// prepare().
StateVariableFilter::StateVariableFilter()
{
    updateCoefficients();
}

void StateVariableFilter::setType (Type newType) noexcept
{
    // The type only selects how lp, bp and hp are mixed. The coefficients and states are common to
    // all six responses, so nothing is recomputed.
    type = newType;
}

void StateVariableFilter::setCutoffFrequency (float newCutoffHz) noexcept
{
    // An unchanged value skips the recomputation, so the setter is cheap to call on every block.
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

    // A negative count becomes zero channels. The size of s1 is from here on the channel limit
    // that process() and getCascadeSection() check.
    const auto channels = (size_t) std::max (0, numChannels);
    s1.assign (channels, 0.0f);
    s2.assign (channels, 0.0f);

    // g depends on the sample rate, so it has to be recomputed even when cut-off and Q stay the
    // same.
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
    // Within one sample hp depends on bp and lp, which depend on hp again; h is the closed
    // solution of that loop. With Q = 0.5 and g = 1, r2 is 2, r2PlusG is 3 and h is 1 / (1 + 3) =
    // 0.25.
    r2PlusG = r2 + g;
    h = 1.0f / (1.0f + r2PlusG * g);
}

// Scalar path for one channel, which must be below the prepared count. The response is a template
// argument, so the sample loop contains no branch on it.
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
        // All three outputs need the states of the previous sample, so z1 and z2 are updated only
        // after lp. With g = 1, damping 3, norm 0.25, zero states and an input of 1, hp, bp and lp
        // are all 0.25 and both states become 0.5.
        const auto hp = (samples[i] - damping * z1 - z2) * norm;
        const auto bp = coefficient * hp + z1;
        const auto lp = coefficient * bp + z2;
        z1 = bp + coefficient * hp;
        z2 = lp + coefficient * bp;

        // Apart from rounding, lp + r bp + hp equals the input. The notch is therefore the input
        // less r bp, and the all-pass the input less 2 r bp.
        if constexpr (responseType == Type::lowPass)                 samples[i] = lp;
        else if constexpr (responseType == Type::bandPass)           samples[i] = bp;
        else if constexpr (responseType == Type::normalisedBandPass) samples[i] = bp;
        else if constexpr (responseType == Type::highPass)           samples[i] = hp;
        else if constexpr (responseType == Type::allPass)            samples[i] = lp - r * bp + hp;
        else                                                         samples[i] = lp + hp;
    }

    // Storing the states lets the next block continue the recursion without a jump.
    s1[(size_t) channel] = z1;
    s2[(size_t) channel] = z2;

    // The normalised band-pass scales the whole band-pass output once, after the filter pass.
    if constexpr (responseType == Type::normalisedBandPass)
        FloatVectorOperations::multiply (samples, r, (int) numSamples);
}

// Needs states for at least two channels, since it reads and writes elements 0 and 1 of s1 and s2
// unchecked.
template <StateVariableFilter::Type responseType>
void StateVariableFilter::processPair (float* left, float* right, size_t numSamples) noexcept
{
   #if ZENDRO_SVF_PAIRS
    // Lanes 0 and 1 hold the two channels (2 and 3 run on zeros); each lane takes the
    // operations of processChannel in the same order, so both channels come out bit for bit.
    auto z1 = _mm_setr_ps (s1[0], s1[1], 0.0f, 0.0f);
    auto z2 = _mm_setr_ps (s2[0], s2[1], 0.0f, 0.0f);
    const auto coefficient = _mm_set1_ps (g), damping = _mm_set1_ps (r2PlusG), norm = _mm_set1_ps (h), r = _mm_set1_ps (r2);

    for (size_t i = 0; i < numSamples; ++i)
    {
        // Each load clears the upper three lanes, so interleaving gives left, right, 0, 0.
        const auto x = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
        const auto hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (damping, z1)), z2), norm);
        const auto bp = _mm_add_ps (_mm_mul_ps (coefficient, hp), z1);
        const auto lp = _mm_add_ps (_mm_mul_ps (coefficient, bp), z2);
        z1 = _mm_add_ps (bp, _mm_mul_ps (coefficient, hp));
        z2 = _mm_add_ps (lp, _mm_mul_ps (coefficient, bp));

        __m128 y;

        if constexpr (responseType == Type::lowPass)                                                    y = lp;
        else if constexpr (responseType == Type::bandPass || responseType == Type::normalisedBandPass) y = bp;
        else if constexpr (responseType == Type::highPass)                                              y = hp;
        else if constexpr (responseType == Type::allPass)  y = _mm_add_ps (_mm_sub_ps (lp, _mm_mul_ps (r, bp)), hp);
        else                                               y = _mm_add_ps (lp, hp);

        // The scalar store writes lane 0 only, so the right channel's result is first copied there
        // from lane 1.
        _mm_store_ss (left + i, y);
        _mm_store_ss (right + i, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    // The vectors may hold just two floats, so the four lanes go through a local array and only
    // the first two are kept.
    float states[4];
    _mm_storeu_ps (states, z1);
    s1[0] = states[0];
    s1[1] = states[1];
    _mm_storeu_ps (states, z2);
    s2[0] = states[0];
    s2[1] = states[1];

    if constexpr (responseType == Type::normalisedBandPass)
    {
        FloatVectorOperations::multiply (left, r2, (int) numSamples);
        FloatVectorOperations::multiply (right, r2, (int) numSamples);
    }
   #else
    processChannel<responseType> (left, numSamples, 0);
    processChannel<responseType> (right, numSamples, 1);
   #endif
}

// Every check precedes the first write, which is what keeps the section untouched on failure. The
// section borrows the state pointers: a later prepare() may reallocate the vectors, so it has to
// be fetched again after that.
bool StateVariableFilter::getCascadeSection (SVFCascadeSection& section, int numChannels) noexcept
{
    if (numChannels < 1 || numChannels > 2 || (int) s1.size() < numChannels)
        return false;

    using Output = SVFCascadeSection::Output;

    switch (type)
    {
        case Type::lowPass:            section.output = Output::lowPass; break;
        case Type::bandPass:           section.output = Output::bandPass; break;
        case Type::normalisedBandPass: section.output = Output::scaledBandPass; break;
        case Type::highPass:           section.output = Output::highPass; break;
        case Type::allPass:            section.output = Output::allPass; break;
        case Type::notch:              section.output = Output::notch; break;
    }

    // Both lanes are filled even for one channel, as the channels share one set of coefficients.
    for (int lane = 0; lane < 2; ++lane)
    {
        section.g[lane] = g;
        section.damping[lane] = r2PlusG;
        section.norm[lane] = h;
        // The band factor carries 1/Q for the scaled band-pass and the all-pass, the two outputs
        // used here that multiply bp by it.
        section.band[lane] = r2;
    }

    // The vectors are contiguous, so channel 1's state directly follows channel 0's, as the
    // section requires.
    section.firstStates = s1.data();
    section.secondStates = s2.data();
    return true;
}

void StateVariableFilter::process (const dsp::AudioBlock<float>& block) noexcept
{
    // Before prepare() this is 0 and the block passes through unchanged.
    const auto numChannels = std::min ((int) block.getNumChannels(), (int) s1.size());
    jassert (numChannels == (int) block.getNumChannels());

    const auto numSamples = block.getNumSamples();

    // The response type as a compile-time constant for the loops below.
    const auto withType = [this] (auto&& run)
    {
        using T = Type;

        switch (type)
        {
            // Each case passes a distinct type whose value the lambdas below recover with
            // decltype, turning the runtime type into a template argument.
            case T::lowPass:            run (std::integral_constant<T, T::lowPass>()); break;
            case T::bandPass:           run (std::integral_constant<T, T::bandPass>()); break;
            case T::normalisedBandPass: run (std::integral_constant<T, T::normalisedBandPass>()); break;
            case T::highPass:           run (std::integral_constant<T, T::highPass>()); break;
            case T::allPass:            run (std::integral_constant<T, T::allPass>()); break;
            case T::notch:              run (std::integral_constant<T, T::notch>()); break;
        }
    };

    // The count is already limited to the prepared channels, so a wider block on a filter prepared
    // for two also takes this path.
    if (numChannels == 2)
    {
        auto* left = block.getChannelPointer (0);
        auto* right = block.getChannelPointer (1);
        withType ([&] (auto responseType) { processPair<decltype (responseType)::value> (left, right, numSamples); });
        return;
    }

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.getChannelPointer ((size_t) channel);
        withType ([&] (auto responseType) { processChannel<decltype (responseType)::value> (samples, numSamples, channel); });
    }
}
} // namespace juce::tavo
