#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** The pill-shaped button of the save screen and the delete dialog: filled and emphasised when
    primary, outlined otherwise; the button text is its name. Space clicks it; Return and other
    keys pass to the parent. */
class DialogButton : public juce::Button
{
public:
    DialogButton (const juce::String& text, bool isPrimary);

    bool keyPressed (const juce::KeyPress& key) override;
    juce::MouseCursor getMouseCursor() override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    bool isPrimary;

private:
    JUCE_DECLARE_NON_COPYABLE (DialogButton)
};
} // namespace tolvan
