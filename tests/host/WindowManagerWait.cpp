// Xlib stays in this file: its macros (None, Bool, Status...) would collide with the tests' names.

#include "host/EditorToolHelpers.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace zendro::test
{
// Polls the root window until a window manager has announced itself there, giving up once the
// manager process ends or about 10 s pass. The error must be empty on entry, or the loop never
// runs, and manager must be a child of this process for waitpid to track it.
bool waitUntilManaged (const juce::String& display, pid_t manager, juce::String& error)
{
    auto* connection = XOpenDisplay (display.toRawUTF8());

    if (connection == nullptr)
    {
        error = "cannot open the display " + display;
        return false;
    }

    const auto check = XInternAtom (connection, "_NET_SUPPORTING_WM_CHECK", False);
    bool managing = false;

    // Only the sleeps are counted: 1000 rounds of 10 ms, plus the time the X requests take.
    for (int waited = 0; waited < 10000 && ! managing && error.isEmpty(); waited += 10)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;

        if (XGetWindowProperty (connection, DefaultRootWindow (connection), check, 0, 1, False, XA_WINDOW, &type, &format,
                                &count, &remaining, &data)
                == Success
            && data != nullptr)
        {
            // A property of another type gives a count of 0, so 1 means a window id is really
            // there.
            managing = count == 1;
            XFree (data);
        }

        if (managing)
            break;

        // WNOHANG gives 0 while the child runs; a child that has ended is reaped here.
        if (::waitpid (manager, nullptr, WNOHANG) != 0)
            error = "the window manager ended before it managed the display";
        else
            juce::Thread::sleep (10);
    }

    XCloseDisplay (connection);

    if (! managing && error.isEmpty())
        error = "the window manager did not take the display within 10 s";

    return managing;
}
} // namespace zendro::test
