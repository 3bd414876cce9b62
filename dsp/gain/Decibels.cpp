/*
 * Converts levels between decibels and linear gain, with -100 dB standing for silence in both
 * directions.
 */
#include "dsp/gain/Decibels.h"

#include <cmath>

namespace juce::tavo
{
float decibelsToGain (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

float gainToDecibels (float gain) noexcept
{
    return gain > 1.0e-5f ? 20.0f * std::log10 (gain) : -100.0f;
}
} // namespace juce::tavo
