#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace zendro::test
{
/** For a test that cannot run here (no display), called before it asserts anything: under CTest,
    which gives the tests ZENDRO_SKIP_RETURN_CODE and counts that exit status as skipped, the
    process ends at once with it, so the test is reported as skipped, not passed. Run by hand, the
    test goes on (it warns and returns). */
inline void skipUnderCTest (const char* reason)
{
    const auto code = juce::SystemStats::getEnvironmentVariable ("ZENDRO_SKIP_RETURN_CODE", {});

    if (code.isNotEmpty())
    {
        std::fprintf (stderr, "skipped: %s\n", reason);
        std::fflush (nullptr);
        std::_Exit (code.getIntValue());
    }
}

/** Makes a bare X server (Xvfb without a window manager) usable for showing a window from a
    test: Xlib's default handler exits on the BadAtom errors that the missing window-manager
    atoms cause, so a non-fatal handler is installed and those atoms are created up front. The
    connection stays open, so the server keeps the atoms. False when there is no display. */
inline bool prepareBareXDisplay()
{
    static const bool prepared = []
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            return false;

        auto* library = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);

        if (library == nullptr)
            return false;

        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);
        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

        auto openDisplay = reinterpret_cast<OpenDisplay> (::dlsym (library, "XOpenDisplay"));
        auto internAtom = reinterpret_cast<InternAtom> (::dlsym (library, "XInternAtom"));
        auto setErrorHandler = reinterpret_cast<SetErrorHandler> (::dlsym (library, "XSetErrorHandler"));

        if (openDisplay == nullptr || internAtom == nullptr || setErrorHandler == nullptr)
            return false;

        setErrorHandler ([] (void*, void*) { return 0; });
        auto* display = openDisplay (nullptr);

        if (display == nullptr)
            return false;

        for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                            "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
            internAtom (display, name, 0);

        return true;
    }();

    return prepared;
}
} // namespace zendro::test

namespace zendro::test
{
/** Moves the X server's real pointer (XTest), as a user's mouse would, so JUCE sees enter, move
    and exit events from the server. False when XTest or the display is missing. */
inline bool moveRealPointer (int screenX, int screenY)
{
    struct Functions
    {
        void* display = nullptr;
        int (*fakeMotion) (void*, int, int, int, unsigned long) = nullptr;
        int (*flush) (void*) = nullptr;
    };

    static const Functions functions = []
    {
        Functions f;
        auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        auto* xtst = ::dlopen ("libXtst.so.6", RTLD_NOW | RTLD_GLOBAL);

        if (x11 == nullptr || xtst == nullptr)
            return f;

        using OpenDisplay = void* (*) (const char*);
        auto openDisplay = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
        f.flush = reinterpret_cast<int (*) (void*)> (::dlsym (x11, "XFlush"));
        f.fakeMotion = reinterpret_cast<int (*) (void*, int, int, int, unsigned long)> (::dlsym (xtst, "XTestFakeMotionEvent"));

        if (openDisplay != nullptr && f.flush != nullptr && f.fakeMotion != nullptr)
            f.display = openDisplay (nullptr);

        return f;
    }();

    if (functions.display == nullptr)
        return false;

    functions.fakeMotion (functions.display, -1, screenX, screenY, 0);
    functions.flush (functions.display);
    return true;
}
} // namespace zendro::test
