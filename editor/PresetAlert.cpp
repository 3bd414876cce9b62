/*
 * Puts up a preset warning without blocking: showAsync returns at once, so the caller carries on
 * while the box is open, and the null callback means nobody hears when it closes.
 */
#include "editor/PresetAlert.h"

namespace tolvan
{
void showPresetAlert (const juce::String& title, const juce::String& message, juce::Component* associatedComponent)
{
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("OK")
                                      .withAssociatedComponent (associatedComponent),
                                  nullptr);
}
} // namespace tolvan
