#include "core/ParameterManager.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tolvan
{
using ParamData = ParameterManager::ParamData;

namespace
{
/** The text with every exponent of more than six significant digits cut to 999999, keeping its
    sign. JUCE's number reader adds up exponent digits in an int, which overflows past nine of
    them; an exponent that large gives 0 or an infinity either way, and so does the cut one. */
juce::String withBoundedExponents (const juce::String& text)
{
    auto result = text;

    for (int i = 0; i < result.length(); ++i)
    {
        if (result[i] != 'e' && result[i] != 'E')
            continue;

        auto start = i + 1;

        if (result[start] == '+' || result[start] == '-')
            ++start;

        auto significant = start;

        while (result[significant] == '0')
            ++significant;

        auto end = significant;

        while (juce::CharacterFunctions::isDigit (result[end]))
            ++end;

        if (end - significant > 6)
            result = result.replaceSection (significant, end - significant, "999999");
    }

    return result;
}
} // namespace

ParamData::ParamData()
{
    // The converters read this record through the captured pointer; copies keep pointing here.
    floatToText = [this] (float value, int) { return juce::String (value, 1) + label; };
    textToFloat = [] (const juce::String& text) { return withBoundedExponents (text).getFloatValue(); };
    boolToText = [] (bool value, int) { return juce::String (value ? "On" : "Off"); };
    textToBool = [] (const juce::String& text) { return text == "On" || text == "Y"; };

    intToText = [this] (int value, int)
    {
        if (value < choices.size())
            return value < 0 ? juce::String() : choices[value];

        return juce::String (value);
    };

    textToInt = [this] (const juce::String& text)
    {
        const auto index = choices.indexOf (text);

        if (index >= 0)
            return index;

        // atol's result is undefined past long's range; strtol saturates, and so does the cast.
        const auto number = std::strtol (text.toRawUTF8(), nullptr, 10);
        return (int) juce::jlimit ((long) std::numeric_limits<int>::min(), (long) std::numeric_limits<int>::max(), number);
    };
}

juce::NormalisableRange<float> ParamData::generateFrequencyRange (float rangeStart, float rangeEnd,
                                                                  float lowerLimit, float upperLimit)
{
    const auto octaves = std::log2 (rangeEnd / rangeStart);

    auto toProportion = [rangeStart, rangeEnd, octaves] (float value)
    {
        const auto clamped = std::min (std::max (value, rangeStart), rangeEnd);
        return std::log2 (clamped / rangeStart) / octaves;
    };

    return juce::NormalisableRange<float> (
        rangeStart,
        rangeEnd,
        [octaves] (float start, float, float proportion) { return start * std::exp2 (octaves * proportion); },
        [toProportion] (float, float, float value) { return toProportion (value); },
        [toProportion, octaves, lowerLimit, upperLimit] (float start, float, float value)
        {
            auto proportion = toProportion (value);
            proportion = lowerLimit > proportion ? lowerLimit : std::min (upperLimit, proportion);
            return start * std::exp2 (octaves * proportion);
        });
}
} // namespace tolvan
