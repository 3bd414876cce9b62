#pragma once

#include "core/ParameterManager.h"
#include "widgets/lookandfeel/RecolouredIcon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tolvan
{
class ButtonAttachment;

/** A square toggle button with a question-mark icon; the editor binds it to the hidden "help"
    value, which switches the tooltips on and off. Bound, each click is one complete change
    gesture; with an empty ID the owner drives it. Colours are its own (the palette above it).
    Message thread only. */
class HelpToggleButton : public juce::ToggleButton
{
public:
    HelpToggleButton (ParameterManager& manager, juce::String parameterID);
    ~HelpToggleButton() override;

    /** Draws from the toggle state and the pointer; JUCE's flags are not used. */
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    ParameterManager& parameterManager;
    juce::String parameterID;
    std::unique_ptr<ButtonAttachment> attachment;
    RecolouredIcon icon;

    JUCE_DECLARE_NON_COPYABLE (HelpToggleButton)
};
} // namespace tolvan
