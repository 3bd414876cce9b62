#pragma once

#include <juce_core/juce_core.h>

namespace zendro::host
{
/** zendro-host editor: opens a plug-in's own editor in a real window while audio plays through
    the plug-in in real time, drives it with the pointer and keys as a user does, and writes a
    screenshot (README, "The test host", has the options and the output). args are the whole
    command line after the program name, "editor" first. Returns the exit status.

    Needs a display: on Linux an X server (xvfb-run -a where there is none), on Windows the
    desktop (under Wine, Wine's X11 driver on an X server).
*/
int runEditorCommand (const juce::StringArray& args);
} // namespace zendro::host
