#pragma once

#include "dsp/ForceInline.h"

#include <emmintrin.h>

namespace juce::tavo
{
/** Runs a per-sample recursion of two channels side by side in one SSE register: lane 0 holds
    the left channel's sample, lane 1 the right channel's (lanes 2 and 3 carry copies that the
    step may compute on and that are thrown away).

    `step` takes the pair of input samples and returns the pair of outputs; it keeps its state
    in registers of its own. The runs are read four samples at a time and interleaved with
    shuffles, so no sample makes a scalar round trip. Each lane sees exactly the operations a
    scalar loop on that channel would do, so the results are the same to the bit.
*/
template <typename Step>
ZENDRO_FORCE_INLINE void processChannelPair (float* left, float* right, int numSamples, Step&& step) noexcept
{
    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
    {
        const auto l = _mm_loadu_ps (left + i);
        const auto r = _mm_loadu_ps (right + i);
        const auto low = _mm_unpacklo_ps (l, r);  // l0 r0 l1 r1
        const auto high = _mm_unpackhi_ps (l, r); // l2 r2 l3 r3

        const auto y0 = step (low);
        const auto y1 = step (_mm_movehl_ps (low, low));
        const auto y2 = step (high);
        const auto y3 = step (_mm_movehl_ps (high, high));

        const auto outLow = _mm_movelh_ps (y0, y1);  // l0 r0 l1 r1
        const auto outHigh = _mm_movelh_ps (y2, y3); // l2 r2 l3 r3
        _mm_storeu_ps (left + i, _mm_shuffle_ps (outLow, outHigh, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (right + i, _mm_shuffle_ps (outLow, outHigh, _MM_SHUFFLE (3, 1, 3, 1)));
    }

    for (; i < numSamples; ++i)
    {
        const auto y = step (_mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i)));
        _mm_store_ss (left + i, y);
        _mm_store_ss (right + i, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
    }
}

/** Two floats into lanes 0 and 1 (lanes 2 and 3 zero). */
ZENDRO_FORCE_INLINE __m128 channelPair (float left, float right) noexcept
{
    return _mm_setr_ps (left, right, 0.0f, 0.0f);
}

/** Lane 0 or 1 of a pair. */
ZENDRO_FORCE_INLINE float laneOf (__m128 pair, int lane) noexcept
{
    return _mm_cvtss_f32 (lane == 0 ? pair : _mm_shuffle_ps (pair, pair, _MM_SHUFFLE (1, 1, 1, 1)));
}

/** Picks `ifTrue` where the mask is set, `ifFalse` elsewhere. */
ZENDRO_FORCE_INLINE __m128 selectLanes (__m128 mask, __m128 ifTrue, __m128 ifFalse) noexcept
{
    return _mm_or_ps (_mm_and_ps (mask, ifTrue), _mm_andnot_ps (mask, ifFalse));
}
} // namespace juce::tavo
