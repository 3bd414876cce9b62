#include "dsp/saturation/ADAAWaveshapers.h"

#include <algorithm>
#include <cmath>

namespace juce::tavo
{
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

            for (size_t j = 0; j < length; ++j)
            {
                const auto x = inputs[j];
                const auto previous = j > 0 ? inputs[j - 1] : x1;
                const auto secondAtPrevious = j > 0 ? seconds[j - 1] : secondAtX1;

                differences[j] = std::abs (x - previous) < eps ? first ((x + previous) * 0.5)
                                                               : (seconds[j] - secondAtPrevious) / (x - previous);
            }

            for (size_t j = 0; j < length; ++j)
            {
                const auto x = inputs[j];
                const auto d1 = differences[j];
                double y;

                if (std::abs (x - x2) >= eps)
                {
                    y = 2.0 * (d1 - d1Previous) / (x - x2);
                }
                else
                {
                    // x came back to x[n-2]: the second difference degenerates, so it is taken
                    // around the midpoint instead.
                    const auto m = (x + x2) * 0.5;
                    const auto d = m - x1;

                    y = std::abs (d) < eps ? f ((m + x1) * 0.5)
                                           : (2.0 / d) * (first (m) + (secondAtX1 - second (m)) / d);
                }

                x2 = x1;
                x1 = x;
                secondAtX1 = seconds[j];
                d1Previous = d1;
                out[j] = (float) y;
            }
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
                 [&t] (const double* x, double* results, size_t n) { t.second (x, results, n); });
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
