#include "dsp/saturation/ADAAWaveshapers.h"

#include <algorithm>
#include <cmath>

#if JUCE_TAVO_TABLE_AVX2
 #include <immintrin.h>
#endif

namespace juce::tavo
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

ADAAWaveshapers::ADAAWaveshapers()
    // Sized here so that a reset before prepare has history to clear.
    : previousInput ((size_t) maximumChannels, 0.0),
      inputBeforeThat ((size_t) maximumChannels, 0.0),
      previousDifference ((size_t) maximumChannels, 0.0)
{
}

ADAAWaveshapers::~ADAAWaveshapers() = default;

void ADAAWaveshapers::reset()
{
    const auto firstAtZero = firstAntiderivative (0.0);

    for (size_t channel = 0; channel < previousInput.size(); ++channel)
    {
        previousInput[channel] = 0.0;
        inputBeforeThat[channel] = 0.0;
        previousDifference[channel] = firstAtZero;
    }
}

void ADAAWaveshapers::initLookupTable (int type, int pointCount, float lower, float upper)
{
    tableInUse = false;

    if (pointCount <= 1 || type < 0 || type > 3 || ! (lower < upper))
        return;

    lowerBound = lower;
    upperBound = upper;
    const auto step = (double) (upper - lower) / (double) (pointCount - 1);

    // A step table's antiderivatives are only piecewise smooth: below one grid step the
    // divided differences would mostly see the steps, so the midpoint fallback takes over.
    tableThreshold = type == 0 ? std::max (step, baseThreshold) : baseThreshold;

    table = std::make_unique<AntiderivativeLookupTable>();
    table->buildForType (type, pointCount, (double) lower, (double) upper,
                         [this] (double x) { return nonlinearFunction (x); },
                         [this] (double x) { return firstDerivative (x); },
                         [this] (double x) { return secondDerivative (x); },
                         firstAntiderivative (0.0), secondAntiderivative (0.0));
    tableInUse = table->isValid();
}

void ADAAWaveshapers::prepare (double, int)
{
    previousInput.assign ((size_t) maximumChannels, 0.0);
    inputBeforeThat.assign ((size_t) maximumChannels, 0.0);
    previousDifference.assign ((size_t) maximumChannels, 0.0);
    reset();
}

template <typename F, typename F1, typename F2, typename F2Block>
void ADAAWaveshapers::processWith (juce::dsp::AudioBlock<float>& block, double eps, F&& f, F1&& first, F2&& second,
                                   F2Block&& secondOfBlock) noexcept
{
    const auto channels = std::min (block.getNumChannels(), previousInput.size());
    const auto numSamples = block.getNumSamples();

    // The steps run as separate passes over a chunk (F2 of every input, then every first
    // difference, then every output) rather than sample by sample. Each pass is a short,
    // independent computation per sample that the processor overlaps well; in one combined loop
    // the table look-up, the polynomial and the two divisions form one long chain per sample.
    // Every value is computed from the same operands as in the step-by-step form.
    constexpr size_t chunkLength = 256;
    double inputs[chunkLength], seconds[chunkLength], differences[chunkLength];
    [[maybe_unused]] const auto quads = blockPath == AntiderivativeLookupTable::BlockPath::quads
                                        && AntiderivativeLookupTable::getBlockPath() == AntiderivativeLookupTable::BlockPath::quads;

    for (size_t channel = 0; channel < channels; ++channel)
    {
        auto* samples = block.getChannelPointer (channel);
        auto x1 = previousInput[channel];
        auto x2 = inputBeforeThat[channel];
        auto d1Previous = previousDifference[channel];
        auto secondAtX1 = second (x1);

        for (size_t start = 0; start < numSamples; start += chunkLength)
        {
            const auto length = std::min (chunkLength, numSamples - start);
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

        previousInput[channel] = x1;
        inputBeforeThat[channel] = x2;
        previousDifference[channel] = d1Previous;
    }
}

void ADAAWaveshapers::process (juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! tableInUse)
    {
        processAnalytic (block);
        return;
    }

    const auto& t = *table;
    processWith (block, tableThreshold,
                 [&t] (double x) { return t.evaluate<0> (x); },
                 [&t] (double x) { return t.first (x); },
                 [&t] (double x) { return t.second (x); },
                 [&t, this] (const double* x, double* results, size_t n) { t.second (x, results, n, blockPath); });
}

void ADAAWaveshapers::processAnalytic (juce::dsp::AudioBlock<float>& block) noexcept
{
    processWith (block, baseThreshold,
                 [this] (double x) { return nonlinearFunction (x); },
                 [this] (double x) { return firstAntiderivative (x); },
                 [this] (double x) { return secondAntiderivative (x); },
                 [this] (const double* x, double* results, size_t n)
                 {
                     for (size_t i = 0; i < n; ++i)
                         results[i] = secondAntiderivative (x[i]);
                 });
}

//==============================================================================
double ADAAHardClipper::nonlinearFunction (double x) const
{
    return std::clamp (x, -1.0, 1.0);
}

double ADAAHardClipper::firstAntiderivative (double x) const
{
    return std::abs (x) <= 1.0 ? x * x / 2.0 : std::abs (x) - 0.5;
}

double ADAAHardClipper::secondAntiderivative (double x) const
{
    if (std::abs (x) <= 1.0)
        return x * x * x / 6.0;

    const auto sign = x > 0.0 ? 1.0 : -1.0;
    return sign * (x * x / 2.0 + 1.0 / 6.0) - x / 2.0;
}

double ADAAHardClipper::firstDerivative (double x) const
{
    return std::abs (x) <= 1.0 ? 1.0 : 0.0;
}

double ADAAHardClipper::secondDerivative (double) const
{
    return 0.0;
}

//==============================================================================
double ADAAAtan::nonlinearFunction (double x) const
{
    return std::atan (x);
}

double ADAAAtan::firstAntiderivative (double x) const
{
    return x * std::atan (x) - std::log (x * x + 1.0) / 2.0;
}

double ADAAAtan::secondAntiderivative (double x) const
{
    const auto a = std::atan (x);
    return (x * x * a + x - a - x * std::log (x * x + 1.0)) / 2.0;
}

double ADAAAtan::firstDerivative (double x) const
{
    return 1.0 / (1.0 + x * x);
}

double ADAAAtan::secondDerivative (double x) const
{
    const auto q = 1.0 + x * x;
    return -2.0 * x / (q * q);
}
} // namespace juce::tavo
