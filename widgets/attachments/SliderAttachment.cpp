/*
 * Links a juce::Slider and a managed parameter in both directions. The constructor installs the
 * text conversions, default value and range on the slider, then has the parameter's last value
 * resent and starts listening. Changes from the manager go through setSliderValue, which raises
 * ignoreCallbacks so that sliderValueChanged does not send them back. Changes made on the slider
 * pass through sliderValueChanged, and the start and end of a drag become the bounds of a gesture.
 */
#include "widgets/attachments/SliderAttachment.h"

#include "widgets/attachments/SliderRange.h"

namespace tolvan
{
namespace
{
void installTextConversions (juce::Slider& slider, const ParameterManager::ParamData& record)
{
    using ParamData = ParameterManager::ParamData;

    // The manager's copy of the record lives as long as the manager, which outlives every widget.
    switch (record.type)
    {
        case ParamData::Float:
            slider.valueFromTextFunction = [&record] (const juce::String& text) { return (double) record.textToFloat (text); };
            slider.textFromValueFunction = [&record] (double value) { return record.floatToText ((float) value, 0); };
            break;

        case ParamData::Choice:
            slider.valueFromTextFunction = [&record] (const juce::String& text) { return (double) record.textToInt (text); };
            slider.textFromValueFunction = [&record] (double value) { return record.intToText ((int) value, 0); };
            break;

        case ParamData::Bool:
            slider.valueFromTextFunction = [&record] (const juce::String& text) { return record.textToBool (text) ? 1.0 : 0.0; };
            slider.textFromValueFunction = [&record] (double value) { return record.boolToText (value != 0.0, 0); };
            break;

        default:
            // Int: the slider's own conversion.
            break;
    }
}
} // namespace

SliderAttachment::SliderAttachment (ParameterManager& managerToUse, const juce::String& parameterID, juce::Slider& sliderToUse)
    : manager (managerToUse),
      slider (sliderToUse),
      attachment (managerToUse, parameterID, [this] (float value) { setSliderValue (value); })
{
    const auto& record = manager.getParamData (parameterID);

    installTextConversions (slider, record);
    slider.setDoubleClickReturnValue (true, (double) record.defaultValue, juce::ModifierKeys::altModifier);
    // Must come before the resend: a new juce::Slider covers 0 to 10, so a value of 440 set under
    // that range would be clamped to 10.
    slider.setNormalisableRange (makeSliderRange (record.range));

    attachment.resendLastValue();

    // The product's sliders refresh their value text here.
    slider.valueChanged();

    // Added last, so that the set-up above cannot reach sliderValueChanged.
    slider.addListener (this);
}

SliderAttachment::~SliderAttachment()
{
    slider.removeListener (this);
}

void SliderAttachment::setSliderValue (float newValue)
{
    // The notification has to be synchronous: sliderValueChanged then runs inside setValue, while
    // the flag is still true. An asynchronous one would arrive after the flag is restored and
    // write the value back.
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    slider.setValue ((double) newValue, juce::sendNotificationSync);
}

void SliderAttachment::sliderValueChanged (juce::Slider*)
{
    if (! ignoreCallbacks)
        attachment.setValue ((float) slider.getValue());
}

void SliderAttachment::sliderDragStarted (juce::Slider*)
{
    attachment.beginGesture();
}

void SliderAttachment::sliderDragEnded (juce::Slider*)
{
    attachment.endGesture();
}
} // namespace tolvan
