// The plug-in's own message thread on Linux: JUCE serves a plug-in's messages on a thread of its
// own until a host's run loop drives them (a VST3 host's once an editor is attached to it, a VST2
// host's while an editor is open). That thread sleeps until there is something to do, goes on
// serving messages, and stops and starts again as the editor opens and closes.

#include "host/HostTestHelpers.h"
#include "host/PluginHost.h"
#include "host/ProcessInfo.h"
#include "support/BareXDisplay.h"
#include "support/JuceTestHelpers.h"
#include "support/PrivateXServer.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

#if JUCE_LINUX

using zendro::host::HostedPlugin;
using namespace zendro::test;

namespace
{
/** The system name of the plug-in's message thread: JUCE's "JUCE Plugin Message Thread" cut to
    the 15 characters Linux keeps. */
const juce::String messageThreadName ("JUCE Plugin Mes");

int messageThreads()
{
    const auto names = zendro::host::threadNames();
    return (int) std::count (names.begin(), names.end(), messageThreadName);
}

/** How often the kernel ran the plug-in's message thread over one second of nothing to do. */
juce::int64 wakeUpsInOneIdleSecond()
{
    const auto before = zendro::host::runTimeOfThreadsNamed (messageThreadName).second;
    std::this_thread::sleep_for (std::chrono::seconds (1));
    return zendro::host::runTimeOfThreadsNamed (messageThreadName).second - before;
}

/** A state restore given on the host's thread, which the plug-in hands to its message thread;
    true once its value has arrived (waits at most ten seconds: only a thread that never serves
    the message takes that long). */
bool restoreArrives (HostedPlugin& plugin, float inputGainDb)
{
    const auto* gain = plugin.findParameter ("input_gain");
    REQUIRE (gain != nullptr);
    set (plugin, "input_gain", inputGainDb);
    const auto state = plugin.getPluginState();
    set (plugin, "input_gain", 0.0f);
    plugin.setPluginState (state, false);

    const auto deadline = juce::Time::getMillisecondCounter() + 10000;

    while (std::abs (plugin.getValue (*gain) - inputGainDb) > 1.0e-3f)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return true;
}

/** Opens the instance's editor in a window, lets it settle and closes it. */
void openAndCloseEditor (HostedPlugin& plugin)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.getInstance().createEditorIfNeeded());
    REQUIRE (editor != nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    HostedPlugin::pumpMessages (100);

    // The host's loop drives the plug-in now; its own thread has stopped.
    CHECK (messageThreads() == 0);
    editor.reset();
    HostedPlugin::pumpMessages (50);
}
} // namespace

TEST_CASE ("With no editor the plug-in's message thread sleeps until a message comes, serves it, and stops and restarts "
           "as the editor opens, closes and opens again",
           "[host][threads][editor]")
{
    // The wake-ups are counted on a display of the test's own: on the shared one the windows of
    // the tests beside it wake the thread too. One server for both builds: the process's JUCE
    // stays connected to it.
    static const PrivateXServer server;
    const auto build = ZENDRO_EACH_BUILD();
    INFO (build);
    INFO ((server.isPrivate() ? "on a display of its own" : "on the shared display"));

    if (! prepareBareXDisplay())
    {
        skipUnderCTest ("no display: the editor cannot open");
        WARN ("no display: the editor is not opened");
        return;
    }

    auto plugin = loadZendro (48000.0, 512, build);
    plugin->prepareSettled (48000.0, 512);
    REQUIRE (messageThreads() == 1);

    // JUCE's loop looked for work every millisecond (about a thousand wake-ups a second); a loop
    // that sleeps wakes for the processor's 30 Hz timer and little else.
    const auto idle = wakeUpsInOneIdleSecond();
    CAPTURE (idle);
    CHECK (idle <= 100);
    CHECK (restoreArrives (*plugin, -7.5f));

    // After that idle time the editor opens (the thread stops at once), closes (it starts
    // again), opens and closes again.
    openAndCloseEditor (*plugin);
    REQUIRE (messageThreads() == 1);
    openAndCloseEditor (*plugin);
    REQUIRE (messageThreads() == 1);

    const auto idleAfterEditor = wakeUpsInOneIdleSecond();
    CAPTURE (idleAfterEditor);
    CHECK (idleAfterEditor <= 100);
    CHECK (restoreArrives (*plugin, 4.5f));
}

#endif
