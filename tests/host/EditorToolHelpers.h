#pragma once

// Running the test host's editor command from a test: an X server of the test's own, a scratch
// folder, and reading what the command prints.

#include "host/HostTestHelpers.h"

#include <catch2/catch.hpp>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zendro::test
{

/** Waits until a window manager started as process manager manages the display: it has
    announced itself on the root window (_NET_SUPPORTING_WM_CHECK). False with a message when it
    ends or takes more than 10 s. */
bool waitUntilManaged (const juce::String& display, pid_t manager, juce::String& error);

/** Whether a display runs a window manager, as every desktop does (a bare Xvfb does not). */
enum class WindowManager
{
    none,
    openbox
};

inline const char* describe (WindowManager manager)
{
    return manager == WindowManager::openbox ? "under openbox" : "without a window manager";
}

/** Each kind of display in turn (a GENERATE: the test case runs once for each): bare, then with
    openbox. */
#define ZENDRO_EACH_DESKTOP() GENERATE (zendro::test::WindowManager::none, zendro::test::WindowManager::openbox)

/** An X server of the test's own, bare or with a window manager. The editor command moves the one
    real pointer of its display, so commands that shared a display with other tests would click
    each other's windows. Display numbers start high: JUCE connects a program without DISPLAY to
    :0, which must never be a server that goes away with a test. The server and its window manager
    are stopped with the test. */
class PrivateDisplay
{
public:
    explicit PrivateDisplay (WindowManager manager = WindowManager::none)
    {
        for (int attempt = 0; attempt < 50 && number.isEmpty(); ++attempt)
            start (300 + (int) (::getpid() % 500) + attempt);

        INFO ("no Xvfb could be started");
        REQUIRE (number.isNotEmpty());

        if (manager == WindowManager::openbox)
            startOpenbox();
    }

    ~PrivateDisplay()
    {
        for (auto* p : { &managerPid, &pid })
        {
            if (*p > 0)
            {
                ::kill (*p, SIGTERM);
                ::waitpid (*p, nullptr, 0);
            }
        }
    }

    juce::String getName() const { return ":" + number; }

private:
    /** Starts openbox on the display and returns once it manages the screen. */
    void startOpenbox()
    {
        const auto display = "DISPLAY=" + getName().toStdString();
        std::vector<char*> environment;

        for (auto** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, "DISPLAY=", 8) != 0)
                environment.push_back (*e);

        environment.push_back (const_cast<char*> (display.c_str()));
        environment.push_back (nullptr);

        // Its complaints about a missing menu file are of no interest.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = { "openbox", "--sm-disable", nullptr };
        const auto spawned = ::posix_spawnp (&managerPid, "openbox", &actions, nullptr, const_cast<char**> (argv),
                                             environment.data());
        posix_spawn_file_actions_destroy (&actions);
        INFO ("openbox could not be started (scripts/setup.sh installs it)");
        REQUIRE (spawned == 0);

        juce::String error;
        const auto managing = waitUntilManaged (getName(), managerPid, error);
        INFO (error);
        REQUIRE (managing);
    }

    void start (int display)
    {
        int fds[2] = {};
        REQUIRE (::pipe (fds) == 0);
        const auto name = ":" + std::to_string (display), fd = std::to_string (fds[1]);
        const char* argv[] = { "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                               "-nolisten", "tcp", nullptr };
        const auto spawned = ::posix_spawnp (&pid, "Xvfb", nullptr, nullptr, const_cast<char**> (argv), environ);
        ::close (fds[1]);
        REQUIRE (spawned == 0);

        // The server writes its display number once it accepts clients, or ends when the number
        // is taken.
        char c = 0;
        juce::String written;

        while (::read (fds[0], &c, 1) == 1 && c != '\n')
            written += c;

        ::close (fds[0]);

        if (written.isNotEmpty())
        {
            number = written;
            return;
        }

        ::waitpid (pid, nullptr, 0);
        pid = 0;
    }

    pid_t pid = 0, managerPid = 0;
    juce::String number;
};

/** Runs zendro-host editor ARGS... on the display. JUCE's VST2 hosting logs on the standard
    error, so by default only what the tool prints is read. */
inline zendro::test::ProgramResult runEditor (const PrivateDisplay& display, const juce::StringArray& args, bool withErrors = false)
{
    juce::StringArray command { "env", "DISPLAY=" + display.getName(), ZENDRO_HOST_TOOL, "editor" };
    command.addArray (args);
    return runProgram (command, withErrors);
}

inline juce::StringArray linesStartingWith (const juce::String& output, const juce::String& prefix)
{
    juce::StringArray lines, result;
    lines.addLines (output);

    for (auto& line : lines)
        if (line.startsWith (prefix))
            result.add (line);

    return result;
}

/** How far apart two colours of a shot are: their red, green and blue differences added up. */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

/** A temporary folder for a test's files, unique even among test processes started at the same
    moment (JUCE's temporary names come from a clock-seeded random number). */
struct Scratch
{
    Scratch()
    {
        std::string pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("zendro-editor-tool-XXXXXX")
                                  .getFullPathName()
                                  .toStdString();
        REQUIRE (::mkdtemp (pattern.data()) != nullptr);
        folder = juce::File (pattern);
    }

    ~Scratch() { folder.deleteRecursively(); }

    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    juce::File folder;
};

} // namespace zendro::test
