// Fuzz target: bytes a host hands to the built Zendro.vst3 as its component state, through JUCE's
// VST3 hosting and the plug-in's VST3 wrapper, as a DAW restores a saved (possibly damaged)
// project. The wrapper reads its own trailer from the bytes before the plug-in sees them.
//
// The plug-in applies a restore on its own message thread, a moment later. A restore the
// plug-in refuses changes nothing, so the target cannot tell it from one still on its way: it
// waits a little for a change, and every check holds whether the restore has landed yet or not.

#include "core/TreeStreamCheck.h"
#include "fuzz/FuzzEntry.h"
#include "fuzz/FuzzScratchFolder.h"
#include "host/PluginHost.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
using zendro::host::HostedPlugin;

struct Instance;
Instance& instance();

// How long a restore may take to land before the target moves on (the plug-in's message thread
// serves posted calls within a millisecond or two), and how long a state the plug-in saved
// itself may take to come back.
constexpr int landingWaitMs = 20;
constexpr int ownStateWaitMs = 5000;

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "zendro VST3 fuzz check failed: %s\n", what);
    std::abort();
}

void check (bool condition, const char* what)
{
    if (! condition)
        fail (what);
}

struct Instance
{
    Instance()
    {
        // The plug-in looks for its default preset in the user's data folder.
        zendro::fuzz::useScratchDataFolders ("zendro-fuzz-vst3");

        juce::initialiseJuce_GUI();
        juce::String error;
        plugin = HostedPlugin::load (ZENDRO_VST3_PATH, error);

        if (plugin == nullptr)
        {
            std::fprintf (stderr, "%s\n", error.toRawUTF8());
            fail ("the plug-in did not load");
        }

        // A baseline away from the defaults, so a restore that lands shows.
        for (auto [id, value] : { std::pair { "focus", 30.0f }, { "push", 40.0f }, { "ceiling", -3.0f }, { "quality", 2.0f } })
        {
            const auto* p = plugin->findParameter (id);
            check (p != nullptr && plugin->setValue (*p, value, error), "the baseline could not be set");
        }

        HostedPlugin::pumpMessages (20);
        baseline = plugin->getPluginState();

        // At exit (libFuzzer's time limit, or the end of a replay) the instance and JUCE go first,
        // before the host's format manager, which the exit handlers destroy after this one.
        std::atexit ([]
        {
            instance().plugin.reset();
            juce::shutdownJuce_GUI();
        });
    }

    std::unique_ptr<HostedPlugin> plugin;
    juce::MemoryBlock baseline;
};

Instance& instance()
{
    // Not a static object: its plug-in goes in the exit handler above, in the right order.
    static auto* shared = new Instance();
    return *shared;
}

/** Waits until the plug-in's state reads back as expected; false after timeoutMs. */
bool waitForState (HostedPlugin& plugin, const juce::MemoryBlock& expected, int timeoutMs)
{
    for (int waited = 0;; ++waited)
    {
        if (plugin.getPluginState() == expected)
            return true;

        if (waited >= timeoutMs)
            return false;

        HostedPlugin::pumpMessages (1);
    }
}

void checkValuesInRange (HostedPlugin& plugin)
{
    // The plug-in's own state, read once.
    const auto state = plugin.getPluginState();
    check (tolvan::isCompleteTreeStream (state.getData(), state.getSize()), "the plug-in saved a damaged state");
    const auto tree = juce::ValueTree::readFromData (state.getData(), state.getSize());

    for (auto& p : plugin.getParameters())
    {
        if (! p.hasRealUnits)
            continue;

        const auto value = (float) (double) tree.getChildWithProperty ("id", p.id).getProperty ("value");
        const auto low = juce::jmin (p.minimum, p.maximum), high = juce::jmax (p.minimum, p.maximum);

        if (! (std::isfinite (value) && value >= low && value <= high))
        {
            std::fprintf (stderr, "%s = %f\n", p.id.toRawUTF8(), (double) value);
            fail ("a parameter value is not finite or outside its range");
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& shared = instance();
    auto& plugin = *shared.plugin;

    if (plugin.getPluginState() != shared.baseline)
    {
        plugin.setPluginState (shared.baseline, false);
        check (waitForState (plugin, shared.baseline, ownStateWaitMs), "the baseline did not come back");
    }

    // Through the host's state blob, exactly as a host restores a project (for JUCE's VST3
    // hosting: the component's stream, read by the wrapper, then the controller's).
    plugin.setPluginState (juce::MemoryBlock (data, size), false);

    for (int waited = 0; waited < landingWaitMs && plugin.getPluginState() == shared.baseline; ++waited)
        HostedPlugin::pumpMessages (1);

    checkValuesInRange (plugin);

    // Whatever the instance holds now is a state it takes back unchanged, through the wrapper.
    const auto after = plugin.getPluginState();
    plugin.setPluginState (after, false);
    check (waitForState (plugin, after, ownStateWaitMs), "the plug-in's own state does not restore to itself");
    checkValuesInRange (plugin);
    return 0;
}
