#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Whether a component's native window can be seen, beyond what JUCE itself tracks.

    JUCE knows its own visibility flags and a minimised top-level window, but on X11 it ignores
    the unmapping of a window's ancestors: a host that hides its plug-in window instead of
    closing it leaves the editor "showing" to JUCE. This asks the X server whether the editor's
    native window is viewable (mapped, with every ancestor mapped), over one connection of its own
    shared by all editors while any exists. Message thread; a round trip to the server, so call it seldom.
*/
class NativeWindowState
{
public:
    NativeWindowState();
    ~NativeWindowState();

    /** False when the component's native window exists and the X server reports it unviewable;
        true otherwise (no window yet, no server, or not on X11). */
    bool isViewable (juce::Component& component);

private:
    struct Connection;
    std::unique_ptr<juce::SharedResourcePointer<Connection>> connection;

    JUCE_DECLARE_NON_COPYABLE (NativeWindowState)
};
