#pragma once

#include "core/ParameterManager.h"

namespace tolvan
{
/** The text a widget shows for a value (real units) of a parameter, through the parameter's own
    converters: a choice by its rounded index, everything else as a float; at most 100 characters. */
inline juce::String parameterValueText (const ParameterManager::ParamData& data, float value)
{
    constexpr int maximumLength = 100;

    if (data.type == ParameterManager::ParamData::Choice)
        return data.intToText ? data.intToText (juce::roundToInt (value), maximumLength) : juce::String();

    return data.floatToText ? data.floatToText (value, maximumLength) : juce::String();
}
} // namespace tolvan
