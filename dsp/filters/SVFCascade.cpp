#include "dsp/filters/SVFCascade.h"

#include <emmintrin.h>

#include <algorithm>

namespace juce::tavo
{
namespace
{
using Output = SVFCascadeSection::Output;

/** The sections two to a vector and skewed in time: vector j holds section 2j (channels 0 and 1
    in lanes 0 and 1) and section 2j + 1 (lanes 2 and 3), and in step t section k works on sample
    t - k. Every section then takes its input from what a section put out in the step before,
    so the sections of one step are independent of each other and overlap, and two sections share
    each vector operation. Steps at the start and the end where a section has no sample of the
    block (t - k outside it) leave that section's states as they are. Lanes of a missing second
    channel or a missing last section run on zeros and are never stored. */
template <size_t numVectors>
struct SkewedSections
{
    static constexpr size_t maximumSections = 2 * numVectors;

    SkewedSections (const SVFCascadeSection* sectionsToUse, size_t count, bool isStereo) noexcept
        : sections (sectionsToUse), numSections (count), stereo (isStereo)
    {
        for (size_t j = 0; j < numVectors; ++j)
        {
            const auto* first = sections + 2 * j;
            const auto* second = 2 * j + 1 < numSections ? sections + 2 * j + 1 : nullptr;
            const auto pack = [this, first, second] (const float (SVFCascadeSection::* field)[2])
            {
                const auto pick = [this] (const SVFCascadeSection* s, const float (SVFCascadeSection::* f)[2], int lane)
                {
                    return s == nullptr || (lane == 1 && ! stereo) ? 0.0f : (s->*f)[lane];
                };

                return _mm_setr_ps (pick (first, field, 0), pick (first, field, 1), pick (second, field, 0), pick (second, field, 1));
            };

            const auto states = [this, first, second] (float* SVFCascadeSection::* field)
            {
                const auto pick = [this] (const SVFCascadeSection* s, float* SVFCascadeSection::* f, int lane)
                {
                    return s == nullptr || s->output == Output::gain || (lane == 1 && ! stereo) ? 0.0f : (s->*f)[lane];
                };

                return _mm_setr_ps (pick (first, field, 0), pick (first, field, 1), pick (second, field, 0), pick (second, field, 1));
            };

            g[j] = pack (&SVFCascadeSection::g);
            damping[j] = pack (&SVFCascadeSection::damping);
            norm[j] = pack (&SVFCascadeSection::norm);
            low[j] = pack (&SVFCascadeSection::low);
            band[j] = pack (&SVFCascadeSection::band);
            high[j] = pack (&SVFCascadeSection::high);
            z1[j] = states (&SVFCascadeSection::firstStates);
            z2[j] = states (&SVFCascadeSection::secondStates);
            outputs[j][0] = first->output;
            outputs[j][1] = second != nullptr ? second->output : first->output;
            bothMix[j] = outputs[j][0] == Output::mix && outputs[j][1] == Output::mix;
            bothHighPass[j] = outputs[j][0] == Output::highPass && outputs[j][1] == Output::highPass;
            bothLowPass[j] = outputs[j][0] == Output::lowPass && outputs[j][1] == Output::lowPass;
            previous[j] = _mm_setzero_ps();
        }
    }

    ~SkewedSections()
    {
        for (size_t j = 0; j < numVectors; ++j)
        {
            alignas (16) float first[4], second[4];
            _mm_store_ps (first, z1[j]);
            _mm_store_ps (second, z2[j]);

            for (size_t half = 0; half < 2; ++half)
            {
                const auto k = 2 * j + half;

                if (k >= numSections || sections[k].output == Output::gain)
                    continue;

                sections[k].firstStates[0] = first[2 * half];
                sections[k].secondStates[0] = second[2 * half];

                if (stereo)
                {
                    sections[k].firstStates[1] = first[2 * half + 1];
                    sections[k].secondStates[1] = second[2 * half + 1];
                }
            }
        }
    }

    /** One output kind on all four lanes. */
    static __m128 outputOf (Output kind, __m128 x, __m128 lp, __m128 bp, __m128 hp, __m128 lowMix, __m128 bandMix, __m128 highMix) noexcept
    {
        if (kind == Output::mix)
            return _mm_add_ps (_mm_add_ps (_mm_mul_ps (lowMix, lp), _mm_mul_ps (bandMix, bp)), _mm_mul_ps (highMix, hp));
        if (kind == Output::highPass)
            return hp;
        if (kind == Output::lowPass)
            return lp;
        if (kind == Output::gain)
            return _mm_mul_ps (x, lowMix);
        if (kind == Output::bandPass)
            return bp;
        if (kind == Output::scaledBandPass)
            return _mm_mul_ps (bp, bandMix);
        if (kind == Output::allPass)
            return _mm_add_ps (_mm_sub_ps (lp, _mm_mul_ps (bandMix, bp)), hp);

        return _mm_add_ps (lp, hp);
    }

    /** Step t with the block's input sample (zeros past its end); keep masks the lanes of
        sections with a sample in this step, or is null when every section has one. */
    template <bool partial>
    void step (__m128 input, const __m128* keep) noexcept
    {
        // From the last vector down, so that each takes its input from the previous step's
        // outputs before the vector before it overwrites them.
       #pragma GCC unroll 8
        for (size_t i = 0; i < numVectors; ++i)
        {
            const auto j = numVectors - 1 - i;
            const auto x = j == 0 ? _mm_movelh_ps (input, previous[0])
                                  : _mm_shuffle_ps (previous[j - 1], previous[j], _MM_SHUFFLE (1, 0, 3, 2));

            const auto hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (damping[j], z1[j])), z2[j]), norm[j]);
            const auto bp = _mm_add_ps (_mm_mul_ps (g[j], hp), z1[j]);
            const auto lp = _mm_add_ps (_mm_mul_ps (g[j], bp), z2[j]);
            const auto newZ1 = _mm_add_ps (bp, _mm_mul_ps (g[j], hp));
            const auto newZ2 = _mm_add_ps (lp, _mm_mul_ps (g[j], bp));

            if constexpr (partial)
            {
                z1[j] = _mm_or_ps (_mm_and_ps (keep[j], newZ1), _mm_andnot_ps (keep[j], z1[j]));
                z2[j] = _mm_or_ps (_mm_and_ps (keep[j], newZ2), _mm_andnot_ps (keep[j], z2[j]));
            }
            else
            {
                z1[j] = newZ1;
                z2[j] = newZ2;
            }

            // The chains' usual pairs tested first, each through its own flag: tests of one
            // value against several kinds become a jump table, an indirect jump per vector and
            // sample.
            if (bothMix[j])
            {
                previous[j] = _mm_add_ps (_mm_add_ps (_mm_mul_ps (low[j], lp), _mm_mul_ps (band[j], bp)), _mm_mul_ps (high[j], hp));
            }
            else if (bothHighPass[j])
            {
                previous[j] = hp;
            }
            else if (bothLowPass[j])
            {
                previous[j] = lp;
            }
            else
            {
                const auto first = outputOf (outputs[j][0], x, lp, bp, hp, low[j], band[j], high[j]);
                const auto second = outputOf (outputs[j][1], x, lp, bp, hp, low[j], band[j], high[j]);
                const auto lower = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
                previous[j] = _mm_or_ps (_mm_and_ps (lower, first), _mm_andnot_ps (lower, second));
            }
        }
    }

    void run (float* left, float* right, size_t numSamples) noexcept
    {
        // The last section puts out sample t - (numSections - 1) in step t, from its vector's
        // upper lanes when it is a second section, else from the lower ones.
        const auto lag = numSections - 1;
        const auto lastInUpperLanes = (numSections % 2) == 0;
        const auto total = numSamples + lag;

        for (size_t t = 0; t < total; ++t)
        {
            auto input = _mm_setzero_ps();

            if (t < numSamples)
                input = stereo ? _mm_unpacklo_ps (_mm_load_ss (left + t), _mm_load_ss (right + t)) : _mm_load_ss (left + t);

            if (t >= lag && t < numSamples)
            {
                step<false> (input, nullptr);
            }
            else
            {
                __m128 keep[numVectors];

                for (size_t j = 0; j < numVectors; ++j)
                {
                    const auto has = [t, numSamples] (size_t k) { return t >= k && t - k < numSamples ? -1 : 0; };
                    const auto a = has (2 * j), b = has (2 * j + 1);
                    keep[j] = _mm_castsi128_ps (_mm_setr_epi32 (a, a, b, b));
                }

                step<true> (input, keep);
            }

            if (t >= lag)
            {
                const auto& last = previous[numVectors - 1];
                const auto y = lastInUpperLanes ? _mm_movehl_ps (last, last) : last;
                const auto s = t - lag;
                _mm_store_ss (left + s, y);

                if (stereo)
                    _mm_store_ss (right + s, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
            }
        }
    }

    const SVFCascadeSection* sections;
    size_t numSections;
    bool stereo;
    __m128 g[numVectors], damping[numVectors], norm[numVectors], low[numVectors], band[numVectors], high[numVectors];
    __m128 z1[numVectors], z2[numVectors], previous[numVectors];
    Output outputs[numVectors][2];
    bool bothMix[numVectors], bothHighPass[numVectors], bothLowPass[numVectors];
};

template <size_t numVectors>
void runSections (const SVFCascadeSection* sections, size_t numSections, float* left, float* right, size_t numSamples) noexcept
{
    SkewedSections<numVectors> skewed (sections, numSections, right != nullptr);
    skewed.run (left, right, numSamples);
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

        const auto count = std::min (maximumGroup, numSections - first);

        switch ((count + 1) / 2)
        {
            case 1:  runSections<1> (group, count, left, right, numSamples); break;
            case 2:  runSections<2> (group, count, left, right, numSamples); break;
            case 3:  runSections<3> (group, count, left, right, numSamples); break;
            default: runSections<4> (group, count, left, right, numSamples); break;
        }
    }
}
} // namespace juce::tavo
