#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace tolvan
{
/** A parameter's range in real units as a slider's range: the slider travels exactly as the
    parameter maps, custom mapping functions included. Each function keeps its own copy of the
    parameter's range, takes the start and end it is given and computes in single precision; the
    interval, skew and symmetric-skew flag are copied. snap, when given, replaces the range's own
    snapping to a legal value. */
juce::NormalisableRange<double> makeSliderRange (const juce::NormalisableRange<float>& parameterRange,
                                                 std::function<float (float)> snap = {});
} // namespace tolvan
