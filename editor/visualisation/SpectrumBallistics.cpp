/*
 * Smooths values with one-pole followers that use different coefficients for rising and falling
 * input. setTimes just stores the times; they take effect once prepare or updateCoefficients has
 * run. prepare also sizes and zeroes the states, so a fill to another resting value belongs after
 * it.
 */
#include "editor/visualisation/SpectrumBallistics.h"

#include <algorithm>
#include <cmath>

namespace juce::tavo
{
double SpectrumBallistics::coefficientFor (double rate, double timeMs) noexcept
{
    if (timeMs <= 0.0 || rate <= 0.0)
        return 0.0;

    // At 30 updates per second, 300 ms gives exp(-0.698), about 0.5: half the distance to the
    // target remains after each update.
    return std::exp (-2.0 * 3.141592653589793 * 1000.0 / (rate * timeMs));
}

void SpectrumBallistics::setTimes (float attack, float release, float secondRelease)
{
    attackTimeMs = attack;
    releaseTimeMs = release;
    secondReleaseTimeMs = secondRelease;
}

void SpectrumBallistics::updateCoefficients()
{
    attackCoefficient = coefficientFor (updateRate, attackTimeMs);
    releaseCoefficient = coefficientFor (updateRate, releaseTimeMs);
    secondReleaseCoefficient = coefficientFor (updateRate, secondReleaseTimeMs);
}

void SpectrumBallistics::prepare (double updateRateHz, int numChannels)
{
    updateRate = updateRateHz;
    updateCoefficients();
    output.assign ((size_t) std::max (numChannels, 1), 0.0f);
    fast.assign (output.size(), 0.0f);
    slow.assign (output.size(), 0.0f);
}

void SpectrumBallistics::fill (float value)
{
    std::fill (output.begin(), output.end(), value);
    std::fill (slow.begin(), slow.end(), value);
    // The fast state carries what the slow one leaves: nothing at rest.
    std::fill (fast.begin(), fast.end(), twoStage ? 0.0f : value);
}

float SpectrumBallistics::process (int channel, float x) noexcept
{
    const auto c = (size_t) channel;

    // A negative channel wraps to a huge index, so this one test rejects it too and the input
    // passes through unsmoothed.
    if (c >= output.size())
        return x;

    auto follow = [] (float y, float target, double coefficient)
    {
        return (float) ((y - target) * coefficient + target);
    };

    auto& y = output[c];

    if (! twoStage)
    {
        y = follow (y, x, x > y ? attackCoefficient : releaseCoefficient);
        return y;
    }

    const auto rising = x > y;
    // The slow state moves first, because the fast state's target is what the new slow value
    // leaves over.
    slow[c] = follow (slow[c], x, rising ? attackCoefficient : secondReleaseCoefficient);
    fast[c] = follow (fast[c], x - slow[c], rising ? attackCoefficient : releaseCoefficient);
    y = fast[c] + slow[c];
    return y;
}
} // namespace juce::tavo
