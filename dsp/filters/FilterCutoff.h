#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace juce::tavo
{
/** Highest cut-off the filters use, as a fraction of the sample rate.

    The trapezoidal designs warp the cut-off with tan (pi f / rate), which turns negative above
    half the rate and makes the filters diverge (a 22 kHz low-pass at a 32 kHz main rate blows
    up within about a hundred samples). Cut-offs are therefore clamped just below the Nyquist
    frequency; 0.499 keeps tan finite in float while leaving audible cut-offs untouched.
*/
constexpr double maximumCutoffRatio = 0.499;

/** The warped cut-off tan (pi f / rate) of the trapezoidal filters, in double.

    The frequency is clamped to [0, maximumCutoffRatio x rate]; a rate that is not positive, or a
    frequency that is not a number, gives 0 (a filter that holds its state instead of diverging).
*/
inline double warpedCutoff (double frequencyHz, double sampleRate) noexcept
{
    if (! (sampleRate > 0.0) || ! (frequencyHz > 0.0))
        return 0.0;

    const auto clamped = std::min (frequencyHz, maximumCutoffRatio * sampleRate);
    return std::tan (clamped * (double) MathConstants<float>::pi / sampleRate);
}
} // namespace juce::tavo
