#pragma once

#include <juce_core/juce_core.h>

namespace tolvan
{
/** Shows the preferences write-error alert (warning icon, title "File Write Error", one "Ok"
    button, the message of Preferences::writeErrorMessage) without waiting for it: pass it as
    the write-error handler of a tolvan::Preferences. Message thread. */
void showPreferencesWriteErrorAlert (const juce::String& fullPath);
} // namespace tolvan
