#include "widgets/attachments/ComboBoxAttachment.h"

#include <cmath>

namespace tolvan
{
ComboBoxAttachment::ComboBoxAttachment (ParameterManager& manager, const juce::String& parameterID, juce::ComboBox& comboBoxToUse)
    : paramData (manager.getParamData (parameterID)),
      comboBox (comboBoxToUse),
      attachment (manager, parameterID, [this] (float value) { setSelection (value); })
{
    attachment.resendLastValue();
    comboBox.addListener (this);
}

ComboBoxAttachment::~ComboBoxAttachment()
{
    comboBox.removeListener (this);
}

void ComboBoxAttachment::setSelection (float newValue)
{
    const auto normalised = paramData.range.convertTo0to1 (newValue);
    const auto lastIndex = comboBox.getNumItems() - 1;

    // Halves round to even (the default rounding mode).
    const auto index = (int) std::nearbyint ((double) lastIndex * (double) normalised);

    if (index == comboBox.getSelectedItemIndex())
        return;

    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    comboBox.setSelectedId (comboBox.getItemId (index), juce::sendNotificationSync);
}

void ComboBoxAttachment::comboBoxChanged (juce::ComboBox*)
{
    const auto index = comboBox.getSelectedItemIndex();

    // No selection stands for no value: writing the range's start for it would move the
    // parameter when the box is merely cleared.
    if (ignoreCallbacks || index < 0)
        return;

    const auto lastIndex = comboBox.getNumItems() - 1;
    const auto proportion = lastIndex < 1 ? 0.0f : (float) index / (float) lastIndex;
    attachment.setValueAsCompleteGesture (paramData.range.convertFrom0to1 (proportion));
}
} // namespace tolvan
