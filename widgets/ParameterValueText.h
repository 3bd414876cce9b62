#pragma once

#include "core/ParameterManager.h"

namespace tolvan
{
/** A parameter's value text at a value in real units, from its record's converters: choices by
    their rounded index, booleans on at 0.5 when the record has a boolean converter. Empty when
    the record has no converter for its type. */
juce::String parameterValueText (ParameterManager& manager, const juce::String& parameterID, double value);
} // namespace tolvan
