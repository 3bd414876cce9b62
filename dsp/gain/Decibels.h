#pragma once

namespace juce::tavo
{
/** Linear gain of a level in dB: 10^(dB / 20), exactly 0 at or below -100 dB. */
float decibelsToGain (float decibels) noexcept;

/** Level in dB of a linear gain: 20 log10(gain), -100 for gains at or below 10^-5 (and for 0). */
float gainToDecibels (float gain) noexcept;
} // namespace juce::tavo
