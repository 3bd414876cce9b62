#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** Tells the user that a preset action failed: an asynchronous warning alert with one "OK"
    button, associated with the screen it came from. Message thread. */
void showPresetAlert (const juce::String& title, const juce::String& message, juce::Component* associatedComponent);
} // namespace tolvan
