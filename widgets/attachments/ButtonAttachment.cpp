/*
 * Passes values both ways between a parameter attachment and a toggle button, with ignoreCallbacks
 * telling the attachment's own changes from clicks.
 */
#include "widgets/attachments/ButtonAttachment.h"

namespace tolvan
{
ButtonAttachment::ButtonAttachment (ParameterManager& managerToUse, const juce::String& parameterID, juce::Button& buttonToUse)
    : manager (managerToUse),
      button (buttonToUse),
      attachment (managerToUse, parameterID, [this] (float value) { setButtonState (value); })
{
    attachment.resendLastValue();
    button.addListener (this);
}

ButtonAttachment::~ButtonAttachment()
{
    button.removeListener (this);
}

void ButtonAttachment::setButtonState (float newValue)
{
    // The synchronous notification calls buttonClicked() within this scope, while the flag is
    // still set, so the value is not written back. Exactly 0.5 gives off.
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    button.setToggleState (newValue > 0.5f, juce::sendNotificationSync);
}

void ButtonAttachment::buttonClicked (juce::Button*)
{
    if (ignoreCallbacks)
        return;

    attachment.setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}
} // namespace tolvan
