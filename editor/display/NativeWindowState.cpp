#include "editor/display/NativeWindowState.h"

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
#endif

/** A display connection of our own: JUCE's is not reachable from outside its module. */
struct NativeWindowState::Connection
{
#if JUCE_LINUX || JUCE_BSD
    Connection() : display (XOpenDisplay (nullptr)) {}
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display;
#endif
};

namespace
{
#if JUCE_LINUX || JUCE_BSD
int ignoreErrors (Display*, XErrorEvent*) { return 0; }
#endif
} // namespace

NativeWindowState::NativeWindowState()
    : connection (std::make_unique<juce::SharedResourcePointer<Connection>>())
{
}

NativeWindowState::~NativeWindowState()
{
    connection.reset();
}

bool NativeWindowState::isViewable (juce::Component& component)
{
#if JUCE_LINUX || JUCE_BSD
    auto* peer = component.getPeer();

    if (peer == nullptr)
        return true;

    auto* display = (*connection)->display;

    if (display == nullptr)
        return true;

    // The window may be destroyed by its host at any time; a failed query means "keep going".
    const auto previousHandler = XSetErrorHandler (ignoreErrors);
    XWindowAttributes attributes {};
    const auto ok = XGetWindowAttributes (display, (Window) (juce::pointer_sized_uint) peer->getNativeHandle(), &attributes);
    XSetErrorHandler (previousHandler);
    return ok == 0 || attributes.map_state == IsViewable;
#else
    juce::ignoreUnused (component);
    return true;
#endif
}
