#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zendro::test
{
/** An X server of the test's own (Xvfb, no window manager), set as DISPLAY while it lives.

    For a test whose figures other clients on a shared display would disturb: JUCE listens to the
    changes of every top-level window on its display (SubstructureNotify on the root window), so
    while the tests beside it open, move and close windows, every JUCE thread with a connection
    wakes for their events.

    Only under CTest, which runs each test in a process of its own (it gives the tests
    ZENDRO_SKIP_RETURN_CODE): in a process where other tests have already connected the host's or
    a plug-in's JUCE to the shared display, a second display would split the editor from its
    host's window. Run by hand, or where Xvfb does not start, the shared display stays
    (isPrivate() is false).
*/
class PrivateXServer
{
public:
    PrivateXServer()
    {
        if (juce::SystemStats::getEnvironmentVariable ("ZENDRO_SKIP_RETURN_CODE", {}).isEmpty())
            return;

        int fds[2] = { -1, -1 };

        if (::pipe (fds) != 0)
            return;

        // Xvfb picks a free display number and writes it to the pipe once it accepts clients.
        const auto server = findServer();
        const auto fdText = juce::String (fds[1]).toStdString();
        const char* argv[] = { "Xvfb", "-displayfd", fdText.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24", nullptr };

        if (server.empty() || (serverPid = ::fork()) < 0)
        {
            serverPid = -1;
            ::close (fds[0]);
            ::close (fds[1]);
            return;
        }

        if (serverPid == 0)
        {
            // The server ends with the test, even one killed by a time-out (no destructor runs).
            ::prctl (PR_SET_PDEATHSIG, SIGTERM);
            ::close (fds[0]);
            ::execv (server.c_str(), const_cast<char* const*> (argv));
            ::_exit (127);
        }

        ::close (fds[1]);
        const auto number = readDisplayNumber (fds[0]);
        ::close (fds[0]);

        if (number.isEmpty())
        {
            stopServer();
            return;
        }

        previousDisplay = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
        ::setenv ("DISPLAY", (":" + number).toRawUTF8(), 1);
    }

    ~PrivateXServer()
    {
        if (! isPrivate())
            return;

        if (previousDisplay.isNotEmpty())
            ::setenv ("DISPLAY", previousDisplay.toRawUTF8(), 1);
        else
            ::unsetenv ("DISPLAY");

        stopServer();
    }

    bool isPrivate() const noexcept { return serverPid > 0; }

private:
    /** The digits Xvfb writes, or empty when none came within ten seconds. */
    static juce::String readDisplayNumber (int fd)
    {
        juce::String number;
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;

        while (juce::Time::getMillisecondCounter() < deadline)
        {
            pollfd readable { fd, POLLIN, 0 };

            if (::poll (&readable, 1, 100) <= 0)
                continue;

            char c = 0;

            if (::read (fd, &c, 1) != 1)
                break;

            if (c == '\n')
                return number;

            number << c;
        }

        return {};
    }

    /** Xvfb's path from PATH, found before forking (the child may only exec). */
    static std::string findServer()
    {
        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin"), ":", {}))
        {
            const auto file = juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile ("Xvfb") : juce::File();

            if (file.existsAsFile())
                return file.getFullPathName().toStdString();
        }

        return {};
    }

    void stopServer()
    {
        ::kill (serverPid, SIGTERM);
        ::waitpid (serverPid, nullptr, 0);
        serverPid = -1;
    }

    pid_t serverPid = -1;
    juce::String previousDisplay;

    JUCE_DECLARE_NON_COPYABLE (PrivateXServer)
};
} // namespace zendro::test
