#include "dsp/filters/SVFCascade.h"

#include <emmintrin.h>

#include <algorithm>

namespace juce::tavo
{
namespace
{
using Output = SVFCascadeSection::Output;

/** numSections sections with their coefficients and states in locals, channel 0 in lane 0 and
    channel 1 in lane 1 (lanes 2 and 3, and lane 1 for one channel, run on zeros and are never
    stored). Unrolled, so that the states stay in registers. */
template <size_t numSections>
void runSections (const SVFCascadeSection* sections, float* left, float* right, size_t numSamples) noexcept
{
    const auto stereo = right != nullptr;
    const auto lanes = [stereo] (const float (&values)[2]) { return _mm_setr_ps (values[0], stereo ? values[1] : 0.0f, 0.0f, 0.0f); };
    const auto states = [stereo] (const float* values) { return _mm_setr_ps (values[0], stereo ? values[1] : 0.0f, 0.0f, 0.0f); };

    __m128 g[numSections], damping[numSections], norm[numSections], low[numSections], band[numSections], high[numSections];
    __m128 z1[numSections], z2[numSections];
    Output output[numSections];

    for (size_t k = 0; k < numSections; ++k)
    {
        const auto& s = sections[k];
        output[k] = s.output;
        g[k] = lanes (s.g);
        damping[k] = lanes (s.damping);
        norm[k] = lanes (s.norm);
        low[k] = lanes (s.low);
        band[k] = lanes (s.band);
        high[k] = lanes (s.high);
        z1[k] = s.output == Output::gain ? _mm_setzero_ps() : states (s.firstStates);
        z2[k] = s.output == Output::gain ? _mm_setzero_ps() : states (s.secondStates);
    }

    for (size_t i = 0; i < numSamples; ++i)
    {
        auto x = stereo ? _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)) : _mm_load_ss (left + i);

       #pragma GCC unroll 8
        for (size_t k = 0; k < numSections; ++k)
        {
            if (output[k] == Output::gain)
            {
                x = _mm_mul_ps (x, low[k]);
                continue;
            }

            const auto hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (damping[k], z1[k])), z2[k]), norm[k]);
            const auto bp = _mm_add_ps (_mm_mul_ps (g[k], hp), z1[k]);
            const auto lp = _mm_add_ps (_mm_mul_ps (g[k], bp), z2[k]);
            z1[k] = _mm_add_ps (bp, _mm_mul_ps (g[k], hp));
            z2[k] = _mm_add_ps (lp, _mm_mul_ps (g[k], bp));

            // Tests rather than a switch: the chains use the first three, and a jump table costs
            // an indirect jump per section and sample.
            if (output[k] == Output::mix)
                x = _mm_add_ps (_mm_add_ps (_mm_mul_ps (low[k], lp), _mm_mul_ps (band[k], bp)), _mm_mul_ps (high[k], hp));
            else if (output[k] == Output::highPass)
                x = hp;
            else if (output[k] == Output::lowPass)
                x = lp;
            else if (output[k] == Output::bandPass)
                x = bp;
            else if (output[k] == Output::scaledBandPass)
                x = _mm_mul_ps (bp, band[k]);
            else if (output[k] == Output::allPass)
                x = _mm_add_ps (_mm_sub_ps (lp, _mm_mul_ps (band[k], bp)), hp);
            else
                x = _mm_add_ps (lp, hp);
        }

        _mm_store_ss (left + i, x);

        if (stereo)
            _mm_store_ss (right + i, _mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    for (size_t k = 0; k < numSections; ++k)
    {
        if (output[k] == Output::gain)
            continue;

        alignas (16) float values[4];
        _mm_store_ps (values, z1[k]);
        sections[k].firstStates[0] = values[0];

        if (stereo)
            sections[k].firstStates[1] = values[1];

        _mm_store_ps (values, z2[k]);
        sections[k].secondStates[0] = values[0];

        if (stereo)
            sections[k].secondStates[1] = values[1];
    }
}
} // namespace

void processSVFCascade (const SVFCascadeSection* sections, size_t numSections,
                        float* left, float* right, size_t numSamples) noexcept
{
    // Longer series run in groups, one group after the other: the same operations on every
    // sample, with at most eight sections' states held at once.
    constexpr size_t maximumGroup = 8;

    for (size_t first = 0; first < numSections; first += maximumGroup)
    {
        const auto* group = sections + first;

        switch (std::min (maximumGroup, numSections - first))
        {
            case 1: runSections<1> (group, left, right, numSamples); break;
            case 2: runSections<2> (group, left, right, numSamples); break;
            case 3: runSections<3> (group, left, right, numSamples); break;
            case 4: runSections<4> (group, left, right, numSamples); break;
            case 5: runSections<5> (group, left, right, numSamples); break;
            case 6: runSections<6> (group, left, right, numSamples); break;
            case 7: runSections<7> (group, left, right, numSamples); break;
            default: runSections<8> (group, left, right, numSamples); break;
        }
    }
}
} // namespace juce::tavo
