/*
 * Looks a parameter up by ID and turns a value into text with the converter for its type.
 */
#include "widgets/ParameterValueText.h"

namespace tolvan
{
juce::String parameterValueText (ParameterManager& manager, const juce::String& parameterID, double value)
{
    const auto& data = manager.getParamData (parameterID);

    if (data.type == ParameterManager::ParamData::Choice)
        return data.intToText ? data.intToText (juce::roundToInt (value), 100) : juce::String();

    // From 0.5 up counts as on; without a boolToText the float converter is used.
    if (data.type == ParameterManager::ParamData::Bool && data.boolToText)
        return data.boolToText (value >= 0.5, 100);

    return data.floatToText ? data.floatToText ((float) value, 100) : juce::String();
}
} // namespace tolvan
