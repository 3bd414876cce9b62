#include "dsp/saturation/ADAAWaveshapers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if JUCE_TAVO_TABLE_AVX2
 #include <immintrin.h>
#endif

namespace juce::tavo
{
namespace
{
// The midpoint fallbacks a pass over a chunk notes: each argument with the position its result
// goes to. An entry is always written and only counted when taken, so that the lanes of a
// vector are noted without a branch per lane; the count never passes the position, so the
// arrays need no more room than the chunk.
struct FallbackList
{
    double* arguments;
    uint16_t* positions;
    size_t count = 0;

    void note (double argument, size_t position, bool taken) noexcept
    {
        arguments[count] = argument;
        positions[count] = (uint16_t) position;
        count += taken ? 1 : 0;
    }

    /** Notes that the lanes j to j + lanes - 1, whose arguments were just stored at
        arguments + count, all take their fallbacks: the common case of a quiet signal. */
    void noteAll (size_t j, size_t lanes) noexcept
    {
        for (size_t lane = 0; lane < lanes; ++lane)
            positions[count + lane] = (uint16_t) (j + lane);

        count += lanes;
    }
};

/** The second differences taken around a midpoint m at distance d from x[n-1]. */
struct MidpointList
{
    double* midpoints;
    double* distances;
    double* previousSeconds;
    uint16_t* positions;
    size_t count = 0;

    void note (double m, double d, double secondAtPrevious, size_t position, bool taken) noexcept
    {
        midpoints[count] = m;
        distances[count] = d;
        previousSeconds[count] = secondAtPrevious;
        positions[count] = (uint16_t) position;
        count += taken ? 1 : 0;
    }
};

/** Notes the first-difference fallbacks of lanes j, j + 1, ...: the lanes set in nearMask take
    F1 at their midpoints. Only those lanes are visited: a fallback among regular samples is rare
    in programme. */
inline void noteFirstDifferenceLanes (FallbackList& list, const double* midpoints, int nearMask, size_t j) noexcept
{
    for (auto lanes = (unsigned) nearMask; lanes != 0; lanes &= lanes - 1)
    {
        const auto lane = (size_t) __builtin_ctz (lanes);
        list.note (midpoints[lane], j + lane, true);
    }
}

/** Notes the output fallbacks of lanes j, j + 1, ...: lanes not set in regularMask take f at
    their arguments where set in nearMask, else the second difference around their midpoints. */
inline void noteOutputLanes (FallbackList& values, MidpointList& midpoints, const double* arguments, const double* ms,
                             const double* ds, const double* previousSeconds, int regularMask, int nearMask, size_t j, int lanes) noexcept
{
    for (auto degenerate = (unsigned) ~regularMask & ((1u << lanes) - 1u); degenerate != 0; degenerate &= degenerate - 1)
    {
        const auto lane = (size_t) __builtin_ctz (degenerate);
        const auto near = ((nearMask >> lane) & 1) != 0;
        values.note (arguments[lane], j + lane, near);
        midpoints.note (ms[lane], ds[lane], previousSeconds[lane], j + lane, ! near);
    }
}

#if JUCE_TAVO_TABLE_PACKED_DOUBLES
// The fallbacks of a pair or a group of four are noted out of line, so that the regular case
// keeps its values in registers.

/** Notes the first-difference fallbacks of the lanes set in nearMask, j and j + 1. */
__attribute__ ((noinline))
void notePairFirstDifferences (const double* inputs, size_t j, int nearMask, FallbackList& fallbacks) noexcept
{
    const auto midpoints = _mm_mul_pd (_mm_add_pd (_mm_loadu_pd (inputs + j), _mm_loadu_pd (inputs + j - 1)), _mm_set1_pd (0.5));

    if (nearMask == 3)
    {
        _mm_storeu_pd (fallbacks.arguments + fallbacks.count, midpoints);
        fallbacks.noteAll (j, 2);
        return;
    }

    double lanes[2];
    _mm_storeu_pd (lanes, midpoints);
    noteFirstDifferenceLanes (fallbacks, lanes, nearMask, j);
}

/** Notes the output fallbacks of the lanes not set in regularMask, j and j + 1. */
__attribute__ ((noinline))
void notePairOutputs (const double* inputs, const double* seconds, size_t j, int regularMask, double eps,
                      FallbackList& values, MidpointList& midpoints) noexcept
{
    const auto half = _mm_set1_pd (0.5);
    const auto absMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));
    const auto previous = _mm_loadu_pd (inputs + j - 1);
    const auto m = _mm_mul_pd (_mm_add_pd (_mm_loadu_pd (inputs + j), _mm_loadu_pd (inputs + j - 2)), half);
    const auto d = _mm_sub_pd (m, previous);
    const auto near = _mm_movemask_pd (_mm_cmplt_pd (_mm_and_pd (d, absMask), _mm_set1_pd (eps)));
    const auto fArguments = _mm_mul_pd (_mm_add_pd (m, previous), half);

    if (regularMask == 0 && near == 3)
    {
        _mm_storeu_pd (values.arguments + values.count, fArguments);
        values.noteAll (j, 2);
        return;
    }

    double laneArguments[2], ms[2], ds[2];
    _mm_storeu_pd (laneArguments, fArguments);
    _mm_storeu_pd (ms, m);
    _mm_storeu_pd (ds, d);
    noteOutputLanes (values, midpoints, laneArguments, ms, ds, seconds + j - 1, regularMask, near, j, 2);
}
#endif

#if JUCE_TAVO_TABLE_AVX2
// Four-lane forms of the two difference passes, the operations of the pair form on wider
// vectors. Each runs from j over whole groups of four and returns where it stopped; the pair
// form takes the rest.

/** Notes the first-difference fallbacks of the lanes set in nearMask, j to j + 3. */
__attribute__ ((target ("avx2"), noinline))
void noteFirstDifferenceQuad (const double* inputs, size_t j, int nearMask, FallbackList& fallbacks) noexcept
{
    const auto midpoints = _mm256_mul_pd (_mm256_add_pd (_mm256_loadu_pd (inputs + j), _mm256_loadu_pd (inputs + j - 1)), _mm256_set1_pd (0.5));

    if (nearMask == 15)
    {
        _mm256_storeu_pd (fallbacks.arguments + fallbacks.count, midpoints);
        fallbacks.noteAll (j, 4);
        return;
    }

    double lanes[4];
    _mm256_storeu_pd (lanes, midpoints);
    noteFirstDifferenceLanes (fallbacks, lanes, nearMask, j);
}

/** Notes the output fallbacks of the lanes not set in regularMask, j to j + 3. */
__attribute__ ((target ("avx2"), noinline))
void noteOutputQuad (const double* inputs, const double* seconds, size_t j, int regularMask, double eps,
                     FallbackList& values, MidpointList& midpoints) noexcept
{
    const auto half = _mm256_set1_pd (0.5);
    const auto absMask = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));
    const auto previous = _mm256_loadu_pd (inputs + j - 1);
    const auto m = _mm256_mul_pd (_mm256_add_pd (_mm256_loadu_pd (inputs + j), _mm256_loadu_pd (inputs + j - 2)), half);
    const auto d = _mm256_sub_pd (m, previous);
    const auto near = _mm256_movemask_pd (_mm256_cmp_pd (_mm256_and_pd (d, absMask), _mm256_set1_pd (eps), _CMP_LT_OQ));
    const auto fArguments = _mm256_mul_pd (_mm256_add_pd (m, previous), half);

    if (regularMask == 0 && near == 15)
    {
        _mm256_storeu_pd (values.arguments + values.count, fArguments);
        values.noteAll (j, 4);
        return;
    }

    double laneArguments[4], ms[4], ds[4];
    _mm256_storeu_pd (laneArguments, fArguments);
    _mm256_storeu_pd (ms, m);
    _mm256_storeu_pd (ds, d);
    noteOutputLanes (values, midpoints, laneArguments, ms, ds, seconds + j - 1, regularMask, near, j, 4);
}

/** differences[j] = (seconds[j] - seconds[j - 1]) / (inputs[j] - inputs[j - 1]), with the
    fallbacks noted. */
__attribute__ ((target ("avx2")))
size_t firstDifferencesQuads (const double* inputs, const double* seconds, double* differences,
                              size_t j, size_t length, double eps, FallbackList& fallbacks) noexcept
{
    const auto threshold = _mm256_set1_pd (eps), half = _mm256_set1_pd (0.5);
    const auto absMask = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));

    for (; j + 3 < length; j += 4)
    {
        const auto dx = _mm256_sub_pd (_mm256_loadu_pd (inputs + j), _mm256_loadu_pd (inputs + j - 1));
        const auto near = _mm256_movemask_pd (_mm256_cmp_pd (_mm256_and_pd (dx, absMask), threshold, _CMP_LT_OQ));

        // A group with a regular lane divides every lane; the fallbacks' results replace those
        // of the lanes near their neighbours afterwards.
        if (near != 15)
        {
            _mm256_storeu_pd (differences + j, _mm256_div_pd (_mm256_sub_pd (_mm256_loadu_pd (seconds + j), _mm256_loadu_pd (seconds + j - 1)), dx));

            if (near == 0)
                continue;
        }

        // A group of fallbacks only, as in silence, is noted here: the call would cost more.
        if (near == 15)
        {
            _mm256_storeu_pd (fallbacks.arguments + fallbacks.count,
                              _mm256_mul_pd (_mm256_add_pd (_mm256_loadu_pd (inputs + j), _mm256_loadu_pd (inputs + j - 1)), half));
            fallbacks.noteAll (j, 4);
            continue;
        }

        noteFirstDifferenceQuad (inputs, j, near, fallbacks);
    }

    return j;
}

/** out[j] = 2 (differences[j] - differences[j - 1]) / (inputs[j] - inputs[j - 2]), rounded to
    float, with the fallbacks noted. */
__attribute__ ((target ("avx2")))
size_t outputsQuads (const double* inputs, const double* seconds, const double* differences, float* out,
                     size_t j, size_t length, double eps, FallbackList& values, MidpointList& midpoints) noexcept
{
    const auto threshold = _mm256_set1_pd (eps), two = _mm256_set1_pd (2.0), half = _mm256_set1_pd (0.5);
    const auto absMask = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffffLL));

    for (; j + 3 < length; j += 4)
    {
        const auto dx = _mm256_sub_pd (_mm256_loadu_pd (inputs + j), _mm256_loadu_pd (inputs + j - 2));
        const auto regular = _mm256_movemask_pd (_mm256_cmp_pd (_mm256_and_pd (dx, absMask), threshold, _CMP_GE_OQ));

        if (regular != 0)
        {
            const auto y = _mm256_div_pd (_mm256_mul_pd (two, _mm256_sub_pd (_mm256_loadu_pd (differences + j), _mm256_loadu_pd (differences + j - 1))), dx);
            _mm_storeu_ps (out + j, _mm256_cvtpd_ps (y));

            if (regular == 15)
                continue;
        }

        if (regular == 0)
        {
            const auto previous = _mm256_loadu_pd (inputs + j - 1);
            const auto m = _mm256_mul_pd (_mm256_add_pd (_mm256_loadu_pd (inputs + j), _mm256_loadu_pd (inputs + j - 2)), half);

            if (_mm256_movemask_pd (_mm256_cmp_pd (_mm256_and_pd (_mm256_sub_pd (m, previous), absMask), threshold, _CMP_LT_OQ)) == 15)
            {
                _mm256_storeu_pd (values.arguments + values.count, _mm256_mul_pd (_mm256_add_pd (m, previous), half));
                values.noteAll (j, 4);
                continue;
            }
        }

        noteOutputQuad (inputs, seconds, j, regular, eps, values, midpoints);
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

template <typename FBlock, typename F1Block, typename F2Block>
void ADAAWaveshapers::processWith (juce::dsp::AudioBlock<float>& block, double eps, FBlock&& fOfBlock, F1Block&& firstOfBlock,
                                   F2Block&& secondOfBlock) noexcept
{
    const auto channels = std::min (block.getNumChannels(), previousInput.size());
    const auto numSamples = block.getNumSamples();

    // The steps run as separate passes over a chunk (F2 of every input, then every first
    // difference, then every output) rather than sample by sample. Each pass is a short,
    // independent computation per sample that the processor overlaps well; in one combined loop
    // the table look-up, the polynomial and the two divisions form one long chain per sample.
    // Every value is computed from the same operands as in the step-by-step form.
    //
    // Where neighbouring inputs are closer than eps the differences fall back to evaluations at
    // midpoints. In a quiet signal (silence, a tail ringing out) nearly every sample does, so a
    // pass only notes each fallback's argument and where its result goes; the arguments are then
    // evaluated in one block call, as vectors like the regular case, and the results put in place.
    constexpr size_t chunkLength = 256;
    double inputs[chunkLength], seconds[chunkLength], differences[chunkLength];
    double arguments[chunkLength], results[chunkLength], midpoints[chunkLength], midpointFirsts[chunkLength];
    double midpointSeconds[chunkLength], midpointDistances[chunkLength], previousSeconds[chunkLength];
    uint16_t argumentPositions[chunkLength], midpointPositions[chunkLength];
    [[maybe_unused]] const auto quads = blockPath == AntiderivativeLookupTable::BlockPath::quads
                                        && AntiderivativeLookupTable::getBlockPath() == AntiderivativeLookupTable::BlockPath::quads;

    // The chunks of the channels take turns: the channels of a stereo signal mostly move
    // together, so the table segments one chunk reads are still in the nearest cache when the
    // other channel's chunk needs them. The channels are independent, so the order changes no
    // value.
    double x1s[maximumChannels] {}, x2s[maximumChannels] {}, d1s[maximumChannels] {}, secondsAtX1[maximumChannels] {};

    for (size_t channel = 0; channel < channels; ++channel)
    {
        x1s[channel] = previousInput[channel];
        x2s[channel] = inputBeforeThat[channel];
        d1s[channel] = previousDifference[channel];
    }

    secondOfBlock (x1s, secondsAtX1, channels);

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

            // First differences: independent per sample, two or four at a time. The fallbacks,
            // F1 at the midpoints, are noted and evaluated after the pass.
            FallbackList fallbacks { arguments, argumentPositions };

            const auto firstDifference = [&] (size_t j, double previous, double secondAtPrevious)
            {
                const auto x = inputs[j];
                const auto near = std::abs (x - previous) < eps;
                differences[j] = (seconds[j] - secondAtPrevious) / (x - previous);
                fallbacks.note ((x + previous) * 0.5, j, near);
            };

            firstDifference (0, x1, secondAtX1);
            size_t j = 1;

           #if JUCE_TAVO_TABLE_PACKED_DOUBLES
            const auto threshold = _mm_set1_pd (eps);
            const auto absMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffLL));

           #if JUCE_TAVO_TABLE_AVX2
            if (quads)
                j = firstDifferencesQuads (inputs, seconds, differences, j, length, eps, fallbacks);
           #endif

            for (; j + 1 < length; j += 2)
            {
                const auto dx = _mm_sub_pd (_mm_loadu_pd (inputs + j), _mm_loadu_pd (inputs + j - 1));
                const auto near = _mm_movemask_pd (_mm_cmplt_pd (_mm_and_pd (dx, absMask), threshold));

                if (near != 3)
                {
                    _mm_storeu_pd (differences + j, _mm_div_pd (_mm_sub_pd (_mm_loadu_pd (seconds + j), _mm_loadu_pd (seconds + j - 1)), dx));

                    if (near == 0)
                        continue;
                }

                notePairFirstDifferences (inputs, j, near, fallbacks);
            }
           #endif

            for (; j < length; ++j)
                firstDifference (j, inputs[j - 1], seconds[j - 1]);

            firstOfBlock (arguments, results, fallbacks.count);

            for (size_t i = 0; i < fallbacks.count; ++i)
                differences[argumentPositions[i]] = results[i];

            // Outputs: y[j] reads x[j-1], x[j-2] and d1[j-1], which the arrays hold from j = 2 on.
            // Where x came back to x[n-2] the second difference degenerates and is taken around
            // the midpoint instead: the fallbacks note either the argument of f or that midpoint.
            FallbackList values { arguments, argumentPositions };
            MidpointList midpointList { midpoints, midpointDistances, previousSeconds, midpointPositions };

            const auto output = [&] (size_t k, double xPrevious, double xBeforeThat, double d1Before, double secondAtPrevious)
            {
                const auto x = inputs[k];
                const auto degenerate = ! (std::abs (x - xBeforeThat) >= eps);
                out[k] = (float) (2.0 * (differences[k] - d1Before) / (x - xBeforeThat));

                const auto m = (x + xBeforeThat) * 0.5;
                const auto d = m - xPrevious;
                const auto near = std::abs (d) < eps;
                values.note ((m + xPrevious) * 0.5, k, degenerate && near);
                midpointList.note (m, d, secondAtPrevious, k, degenerate && ! near);
            };

            output (0, x1, x2, d1Previous, secondAtX1);

            if (length > 1)
                output (1, inputs[0], x1, differences[0], seconds[0]);

            j = 2;

           #if JUCE_TAVO_TABLE_PACKED_DOUBLES
           #if JUCE_TAVO_TABLE_AVX2
            if (quads)
                j = outputsQuads (inputs, seconds, differences, out, j, length, eps, values, midpointList);
           #endif

            const auto two = _mm_set1_pd (2.0);

            for (; j + 1 < length; j += 2)
            {
                const auto dx = _mm_sub_pd (_mm_loadu_pd (inputs + j), _mm_loadu_pd (inputs + j - 2));
                const auto regular = _mm_movemask_pd (_mm_cmpge_pd (_mm_and_pd (dx, absMask), threshold));

                if (regular != 0)
                {
                    const auto y = _mm_div_pd (_mm_mul_pd (two, _mm_sub_pd (_mm_loadu_pd (differences + j), _mm_loadu_pd (differences + j - 1))), dx);
                    const auto narrowed = _mm_cvtpd_ps (y);
                    out[j] = _mm_cvtss_f32 (narrowed);
                    out[j + 1] = _mm_cvtss_f32 (_mm_shuffle_ps (narrowed, narrowed, _MM_SHUFFLE (1, 1, 1, 1)));

                    if (regular == 3)
                        continue;
                }

                notePairOutputs (inputs, seconds, j, regular, eps, values, midpointList);
            }
           #endif

            for (; j < length; ++j)
                output (j, inputs[j - 1], inputs[j - 2], differences[j - 1], seconds[j - 1]);

            fOfBlock (arguments, results, values.count);

            for (size_t i = 0; i < values.count; ++i)
                out[argumentPositions[i]] = (float) results[i];

            firstOfBlock (midpoints, midpointFirsts, midpointList.count);
            secondOfBlock (midpoints, midpointSeconds, midpointList.count);

            for (size_t i = 0; i < midpointList.count; ++i)
            {
                const auto d = midpointDistances[i];
                out[midpointPositions[i]] = (float) ((2.0 / d) * (midpointFirsts[i] + (previousSeconds[i] - midpointSeconds[i]) / d));
            }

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

void ADAAWaveshapers::process (juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! tableInUse)
    {
        processAnalytic (block);
        return;
    }

    const auto& t = *table;
    processWith (block, tableThreshold,
                 [&t, this] (const double* x, double* results, size_t n) { t.function (x, results, n, blockPath); },
                 [&t, this] (const double* x, double* results, size_t n) { t.first (x, results, n, blockPath); },
                 [&t, this] (const double* x, double* results, size_t n) { t.second (x, results, n, blockPath); });
}

void ADAAWaveshapers::processAnalytic (juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto each = [this] (auto function)
    {
        return [this, function] (const double* x, double* results, size_t n)
        {
            for (size_t i = 0; i < n; ++i)
                results[i] = (this->*function) (x[i]);
        };
    };

    processWith (block, baseThreshold, each (&ADAAWaveshapers::nonlinearFunction), each (&ADAAWaveshapers::firstAntiderivative),
                 each (&ADAAWaveshapers::secondAntiderivative));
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
