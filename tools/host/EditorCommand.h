#pragma once

#include <juce_core/juce_core.h>

namespace zendro::host
{
/** zendro-host editor: opens a plug-in's own editor in a real window while audio plays through
    the plug-in in real time, drives it with the pointer and keys as a user does, and writes a
    screenshot (README, "The test host", has the options and the output). args are the whole
    command line after the program name, "editor" first. Returns the exit status.

    Needs an X display (Linux only); run it under xvfb-run -a where there is none.
*/
int runEditorCommand (const juce::StringArray& args);
} // namespace zendro::host
