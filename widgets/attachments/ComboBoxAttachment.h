#pragma once

#include "core/ParameterManagerAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** Binds a parameter to a juce::ComboBox by the position of the selected item: of n items, item
    i stands for the value at the normalised position i / (n - 1) of the parameter's range (a
    single item for the range's start). Every selection is one complete change gesture; clearing
    the selection writes nothing. Changes from the manager reach the combo box on the message
    thread only and are never written back.

    Message thread only. The combo box is not owned and must outlive the attachment.
*/
class ComboBoxAttachment : public juce::ComboBox::Listener
{
public:
    ComboBoxAttachment (ParameterManager& manager, const juce::String& parameterID, juce::ComboBox& comboBox);
    ~ComboBoxAttachment() override;

    void comboBoxChanged (juce::ComboBox*) override;

private:
    void setSelection (float newValue);

    const ParameterManager::ParamData& paramData;
    juce::ComboBox& comboBox;
    ParameterManagerAttachment attachment;
    /** True while the attachment itself changes the selection. */
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE (ComboBoxAttachment)
};
} // namespace tolvan
