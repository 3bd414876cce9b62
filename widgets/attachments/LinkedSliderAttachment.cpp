/*
 * Connects a slider to a host parameter: the constructor gives the slider the parameter's text
 * conversion and range, then its current value. After that, host changes enter through
 * setSliderValue() and the user's through the listener methods, where the dragging flag decides
 * which kind of gesture carries a value.
 */
#include "widgets/attachments/LinkedSliderAttachment.h"

#include "widgets/attachments/SliderRange.h"

namespace tolvan
{
LinkedSliderAttachment::LinkedSliderAttachment (ParameterManager& manager, const juce::String& parameterID, juce::Slider& sliderToUse)
    : slider (sliderToUse)
{
    auto* parameter = manager.getParameter (parameterID);
    jassert (parameter != nullptr);

    // Without a parameter the slider is left as it was and not listened to; the other methods
    // check for the null attachment.
    if (parameter == nullptr)
        return;

    parameterAttachment = std::make_unique<juce::ParameterAttachment> (
        *parameter, [this] (float value) { setSliderValue (value); }, nullptr);

    // Captures the parameter rather than this, because the function stays on the slider after the
    // attachment is destroyed.
    slider.valueFromTextFunction = [parameter] (const juce::String& text)
    {
        const auto& range = parameter->getNormalisableRange();
        // Text beyond the range lands on its nearest end: a parsed 1.2 becomes 1.0, the range's
        // end.
        const auto normalised = juce::jlimit (0.0f, 1.0f, parameter->getValueForText (text));
        return (double) range.snapToLegalValue (range.convertFrom0to1 (normalised));
    };

    slider.textFromValueFunction = [parameter] (double value)
    {
        const auto& range = parameter->getNormalisableRange();
        return parameter->getText (range.convertTo0to1 (range.snapToLegalValue ((float) value)), 0);
    };

    slider.setNormalisableRange (makeSliderRange (manager.getParamData (parameterID).range,
                                                  [&manager, id = parameterID] (float value)
                                                  { return manager.constrainLinkedValue (id, value); }));

    // The range has to be set first, or the slider would fit this value to its previous limits.
    // Listening starts last, so setup writes nothing to the parameter.
    parameterAttachment->sendInitialUpdate();
    slider.addListener (this);
}

LinkedSliderAttachment::~LinkedSliderAttachment()
{
    slider.removeListener (this);
    parameterAttachment.reset();
}

void LinkedSliderAttachment::setSliderValue (float newValue)
{
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    slider.setValue ((double) newValue, juce::sendNotificationSync);
}

void LinkedSliderAttachment::sliderValueChanged (juce::Slider*)
{
    if (ignoreCallbacks || parameterAttachment == nullptr)
        return;

    const auto value = (float) slider.getValue();

    // During a drag the gesture is already open, so only the value is sent; otherwise the call
    // opens and closes its own.
    if (dragging)
        parameterAttachment->setValueAsPartOfGesture (value);
    else
        parameterAttachment->setValueAsCompleteGesture (value);
}

void LinkedSliderAttachment::sliderDragStarted (juce::Slider*)
{
    if (parameterAttachment != nullptr)
        parameterAttachment->beginGesture();

    dragging = true;
}

void LinkedSliderAttachment::sliderDragEnded (juce::Slider*)
{
    if (parameterAttachment != nullptr)
        parameterAttachment->endGesture();

    dragging = false;
}
} // namespace tolvan
