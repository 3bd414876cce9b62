#include "dsp/saturation/PreviousADAAWaveshapers.h"

#include <algorithm>
#include <cmath>

#if JUCE_TAVO_TABLE_AVX2
 #include <immintrin.h>
#endif

namespace zendro::test
{
namespace
{
#if JUCE_TAVO_TABLE_AVX2
// Four-lane forms of the two difference passes' regular case, the operations of the pair form
// on wider vectors. Each runs from j while every lane of a group of four is regular and returns
// where it stopped: the end, or a group that needs a fallback, which the pair form then takes.

/** differences[j] = (seconds[j] - seconds[j - 1]) / (inputs[j] - inputs[j - 1]). */
__attribute__ ((target ("avx2")))
size_t firstDifferencesQuads (const double* inputs, const double* seconds, double* differences,
                              size_t j, size_t length, double eps) noexcept
{
    const auto threshold = _mm256_set1_pd (eps);
    const auto absMask = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));

    for (; j + 3 < length; j += 4)
    {
        const auto dx = _mm256_sub_pd (_mm256_loadu_pd (inputs + j), _mm256_loadu_pd (inputs + j - 1));

        if (_mm256_movemask_pd (_mm256_cmp_pd (_mm256_and_pd (dx, absMask), threshold, _CMP_LT_OQ)) != 0)
            break;

        _mm256_storeu_pd (differences + j, _mm256_div_pd (_mm256_sub_pd (_mm256_loadu_pd (seconds + j), _mm256_loadu_pd (seconds + j - 1)), dx));
    }

    return j;
}

/** out[j] = 2 (differences[j] - differences[j - 1]) / (inputs[j] - inputs[j - 2]), rounded to float. */
__attribute__ ((target ("avx2")))
size_t outputsQuads (const double* inputs, const double* differences, float* out,
                     size_t j, size_t length, double eps) noexcept
{
    const auto threshold = _mm256_set1_pd (eps), two = _mm256_set1_pd (2.0);
    const auto absMask = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));

    for (; j + 3 < length; j += 4)
    {
        const auto dx = _mm256_sub_pd (_mm256_loadu_pd (inputs + j), _mm256_loadu_pd (inputs + j - 2));

        if (_mm256_movemask_pd (_mm256_cmp_pd (_mm256_and_pd (dx, absMask), threshold, _CMP_GE_OQ)) != 15)
            break;

        const auto y = _mm256_div_pd (_mm256_mul_pd (two, _mm256_sub_pd (_mm256_loadu_pd (differences + j), _mm256_loadu_pd (differences + j - 1))), dx);
        _mm_storeu_ps (out + j, _mm256_cvtpd_ps (y));
    }

    return j;
}
#endif
} // namespace

PreviousADAAProcessing::PreviousADAAProcessing (const juce::tavo::ADAAWaveshapers& shaperToFollow,
                                                juce::tavo::AntiderivativeLookupTable::BlockPath path)
    : shaper (shaperToFollow), blockPath (path)
{
    reset();
}

void PreviousADAAProcessing::reset()
{
    const auto firstAtZero = shaper.firstAntiderivative (0.0);

    for (size_t channel = 0; channel < (size_t) maximumChannels; ++channel)
    {
        previousInput[channel] = 0.0;
        inputBeforeThat[channel] = 0.0;
        previousDifference[channel] = firstAtZero;
    }
}

template <typename F, typename F1, typename F2, typename F2Block>
void PreviousADAAProcessing::processWith (juce::dsp::AudioBlock<float>& block, double eps, F&& f, F1&& first, F2&& second,
                                   F2Block&& secondOfBlock) noexcept
{
    const auto channels = std::min (block.getNumChannels(), (size_t) maximumChannels);
    const auto numSamples = block.getNumSamples();

    // The steps run as separate passes over a chunk (F2 of every input, then every first
    // difference, then every output) rather than sample by sample. Each pass is a short,
    // independent computation per sample that the processor overlaps well; in one combined loop
    // the table look-up, the polynomial and the two divisions form one long chain per sample.
    // Every value is computed from the same operands as in the step-by-step form.
    constexpr size_t chunkLength = 256;
    double inputs[chunkLength], seconds[chunkLength], differences[chunkLength];
    [[maybe_unused]] const auto quads = blockPath == juce::tavo::AntiderivativeLookupTable::BlockPath::quads
                                        && juce::tavo::AntiderivativeLookupTable::getBlockPath() == juce::tavo::AntiderivativeLookupTable::BlockPath::quads;

    // The chunks of the channels take turns: the channels of a stereo signal mostly move
    // together, so the table segments one chunk reads are still in the nearest cache when the
    // other channel's chunk needs them. The channels are independent, so the order changes no
    // value.
    double x1s[maximumChannels], x2s[maximumChannels], d1s[maximumChannels], secondsAtX1[maximumChannels];

    for (size_t channel = 0; channel < channels; ++channel)
    {
        x1s[channel] = previousInput[channel];
        x2s[channel] = inputBeforeThat[channel];
        d1s[channel] = previousDifference[channel];
        secondsAtX1[channel] = second (x1s[channel]);
    }

    for (size_t start = 0; start < numSamples; start += chunkLength)
    {
        for (size_t channel = 0; channel < channels; ++channel)
        {
            auto& x1 = x1s[channel];
            auto& x2 = x2s[channel];
            auto& d1Previous = d1s[channel];
            auto& secondAtX1 = secondsAtX1[channel];
            const auto length = std::min (chunkLength, numSamples - start);
            auto* samples = block.getChannelPointer (channel);
            auto* out = samples + start;

            for (size_t j = 0; j < length; ++j)
                inputs[j] = (double) out[j];

            secondOfBlock (inputs, seconds, length);

            // First differences: independent per sample, two at a time where no pair of
            // neighbours is closer than eps.
            const auto firstDifference = [&] (size_t j, double previous, double secondAtPrevious)
            {
                const auto x = inputs[j];
                differences[j] = std::abs (x - previous) < eps ? first ((x + previous) * 0.5)
                                                               : (seconds[j] - secondAtPrevious) / (x - previous);
            };

            firstDifference (0, x1, secondAtX1);
            size_t j = 1;

           #if JUCE_TAVO_TABLE_PACKED_DOUBLES
            const auto threshold = _mm_set1_pd (eps), absMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));

            for (; j + 1 < length; j += 2)
            {
               #if JUCE_TAVO_TABLE_AVX2
                if (quads)
                {
                    j = firstDifferencesQuads (inputs, seconds, differences, j, length, eps);

                    if (j + 1 >= length)
                        break;
                }
               #endif

                const auto dx = _mm_sub_pd (_mm_loadu_pd (inputs + j), _mm_loadu_pd (inputs + j - 1));

                if (_mm_movemask_pd (_mm_cmplt_pd (_mm_and_pd (dx, absMask), threshold)) != 0)
                {
                    firstDifference (j, inputs[j - 1], seconds[j - 1]);
                    firstDifference (j + 1, inputs[j], seconds[j]);
                    continue;
                }

                _mm_storeu_pd (differences + j, _mm_div_pd (_mm_sub_pd (_mm_loadu_pd (seconds + j), _mm_loadu_pd (seconds + j - 1)), dx));
            }
           #endif

            for (; j < length; ++j)
                firstDifference (j, inputs[j - 1], seconds[j - 1]);

            // Outputs: y[j] reads x[j-1], x[j-2] and d1[j-1], which the arrays hold from j = 2 on.
            const auto output = [&] (size_t k, double xPrevious, double xBeforeThat, double d1Before, double secondAtPrevious)
            {
                const auto x = inputs[k];

                if (std::abs (x - xBeforeThat) >= eps)
                    return 2.0 * (differences[k] - d1Before) / (x - xBeforeThat);

                // x came back to x[n-2]: the second difference degenerates, so it is taken
                // around the midpoint instead.
                const auto m = (x + xBeforeThat) * 0.5;
                const auto d = m - xPrevious;

                return std::abs (d) < eps ? f ((m + xPrevious) * 0.5)
                                          : (2.0 / d) * (first (m) + (secondAtPrevious - second (m)) / d);
            };

            out[0] = (float) output (0, x1, x2, d1Previous, secondAtX1);

            if (length > 1)
                out[1] = (float) output (1, inputs[0], x1, differences[0], seconds[0]);

            j = 2;

           #if JUCE_TAVO_TABLE_PACKED_DOUBLES
            const auto two = _mm_set1_pd (2.0);

            for (; j + 1 < length; j += 2)
            {
               #if JUCE_TAVO_TABLE_AVX2
                if (quads)
                {
                    j = outputsQuads (inputs, differences, out, j, length, eps);

                    if (j + 1 >= length)
                        break;
                }
               #endif

                const auto dx = _mm_sub_pd (_mm_loadu_pd (inputs + j), _mm_loadu_pd (inputs + j - 2));

                if (_mm_movemask_pd (_mm_cmpge_pd (_mm_and_pd (dx, absMask), threshold)) != 3)
                {
                    out[j] = (float) output (j, inputs[j - 1], inputs[j - 2], differences[j - 1], seconds[j - 1]);
                    out[j + 1] = (float) output (j + 1, inputs[j], inputs[j - 1], differences[j], seconds[j]);
                    continue;
                }

                const auto y = _mm_div_pd (_mm_mul_pd (two, _mm_sub_pd (_mm_loadu_pd (differences + j), _mm_loadu_pd (differences + j - 1))), dx);
                const auto narrowed = _mm_cvtpd_ps (y);
                out[j] = _mm_cvtss_f32 (narrowed);
                out[j + 1] = _mm_cvtss_f32 (_mm_shuffle_ps (narrowed, narrowed, _MM_SHUFFLE (1, 1, 1, 1)));
            }
           #endif

            for (; j < length; ++j)
                out[j] = (float) output (j, inputs[j - 1], inputs[j - 2], differences[j - 1], seconds[j - 1]);

            x2 = length > 1 ? inputs[length - 2] : x1;
            x1 = inputs[length - 1];
            secondAtX1 = seconds[length - 1];
            d1Previous = differences[length - 1];
        }
    }

    for (size_t channel = 0; channel < channels; ++channel)
    {
        previousInput[channel] = x1s[channel];
        inputBeforeThat[channel] = x2s[channel];
        previousDifference[channel] = d1s[channel];
    }
}

void PreviousADAAProcessing::process (juce::dsp::AudioBlock<float>& block, bool analytic) noexcept
{
    const auto* table = shaper.getLookupTable();

    if (analytic || table == nullptr)
    {
        processWith (block, analyticThreshold,
                     [this] (double x) { return shaper.nonlinearFunction (x); },
                     [this] (double x) { return shaper.firstAntiderivative (x); },
                     [this] (double x) { return shaper.secondAntiderivative (x); },
                     [this] (const double* x, double* results, size_t n)
                     {
                         for (size_t i = 0; i < n; ++i)
                             results[i] = shaper.secondAntiderivative (x[i]);
                     });
        return;
    }

    // The table's block form of second equals its scalar form bit for bit (the table tests show
    // it); the scalar form keeps the block code out of the evaluation it is compared with.
    const auto& t = *table;
    processWith (block, shaper.getTableThreshold(),
                 [&t] (double x) { return t.evaluate<0> (x); },
                 [&t] (double x) { return t.first (x); },
                 [&t] (double x) { return t.second (x); },
                 [&t] (const double* x, double* results, size_t n)
                 {
                     for (size_t i = 0; i < n; ++i)
                         results[i] = t.second (x[i]);
                 });
}
} // namespace zendro::test
