#pragma once

#include "core/ParameterManagerAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** Binds one boolean parameter to a toggle button: on above 0.5. Every click is one complete
    change gesture carrying the toggle state the click produced; changes from the manager reach
    the button on the message thread only and are never written back.

    Message thread only. The button is not owned and must outlive the attachment.
*/
class ButtonAttachment : public juce::Button::Listener
{
public:
    ButtonAttachment (ParameterManager& manager, const juce::String& parameterID, juce::Button& button);
    ~ButtonAttachment() override;

    void buttonClicked (juce::Button*) override;

private:
    void setButtonState (float newValue);

    ParameterManager& manager;
    juce::Button& button;
    ParameterManagerAttachment attachment;
    /** True while the attachment itself changes the toggle state. */
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE (ButtonAttachment)
};
} // namespace tolvan
