/*
 * Builds a double-precision slider range whose conversions call the float range's own methods.
 * remap turns a member function of the float range into a callable with the signature JUCE
 * expects, and snapping uses either that or the caller's function.
 */
#include "widgets/attachments/SliderRange.h"

namespace tolvan
{
juce::NormalisableRange<double> makeSliderRange (const juce::NormalisableRange<float>& parameterRange,
                                                 std::function<float (float)> snap)
{
    using FloatRange = juce::NormalisableRange<float>;

    auto remap = [parameterRange] (auto conversion)
    {
        return [range = parameterRange, conversion] (double start, double end, double value) mutable
        {
            // JUCE hands the slider range's bounds to each call; writing them into the private
            // copy, hence mutable, makes the conversion follow those bounds.
            range.start = (float) start;
            range.end = (float) end;
            return (double) (range.*conversion) ((float) value);
        };
    };

    auto snapFunction = snap == nullptr
                            ? std::function<double (double, double, double)> (remap (&FloatRange::snapToLegalValue))
                            : [snap] (double, double, double value) { return (double) snap ((float) value); };

    juce::NormalisableRange<double> sliderRange ((double) parameterRange.start, (double) parameterRange.end,
                                                 remap (&FloatRange::convertFrom0to1),
                                                 remap (&FloatRange::convertTo0to1),
                                                 std::move (snapFunction));
    // With conversion functions installed, JUCE maps and snaps through them. These fields serve
    // readers such as juce::Slider, which takes its decimal places from the interval.
    sliderRange.interval = (double) parameterRange.interval;
    sliderRange.skew = (double) parameterRange.skew;
    sliderRange.symmetricSkew = parameterRange.symmetricSkew;
    return sliderRange;
}
} // namespace tolvan
