/*
 * Builds a one-button warning box around the preferences error text for the given path and shows
 * it asynchronously, so the caller carries on before it is closed.
 */
#include "widgets/framework/PreferencesWriteErrorAlert.h"

#include "core/Preferences.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
void showPreferencesWriteErrorAlert (const juce::String& fullPath)
{
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle ("File Write Error")
                             .withMessage (Preferences::writeErrorMessage (fullPath))
                             .withButton ("Ok");
    // The null callback means the closing of the box is not reported.
    juce::AlertWindow::showAsync (options, nullptr);
}
} // namespace tolvan
