// What a DAW sees of the built Zendro.vst3 and Zendro's VST2, loaded through JUCE's plug-in
// hosting.

#include "host/HostTestHelpers.h"
#include "host/PluginHost.h"
#include "support/AllocationCounter.h"
#include "support/JuceTestHelpers.h"
#include "support/PresetTestHelpers.h"
#include "support/StateTestHelpers.h"

#include <catch2/catch.hpp>

using zendro::host::HostedPlugin;
using zendro::test::loadZendro;
using zendro::test::qualityName;
using zendro::test::set;

namespace
{
using zendro::test::blockOf;
using zendro::test::treeOf;

// Keyed by ID, so two snapshots compare equal whatever order the host lists the parameters in. The
// refused-state test takes one before and one after each state and compares them with ==, without
// tolerance.
std::map<juce::String, float> hostValues (HostedPlugin& plugin)
{
    std::map<juce::String, float> values;

    for (auto& p : plugin.getParameters())
        values[p.id] = plugin.getValue (p);

    return values;
}

struct ToolResult
{
    int exitCode;
    juce::String output;
};

// JUCE's VST2 hosting logs each load on the standard error; withErrors = false reads only what
// the tool prints.
ToolResult runTool (const juce::StringArray& args, bool withErrors = true)
{
    juce::ChildProcess process;
    // The tool's path comes first and each argument stays a string of its own, so a path with
    // spaces or a value such as "3 0" reaches the tool as one argument.
    juce::StringArray command { ZENDRO_HOST_TOOL };
    command.addArray (args);
    REQUIRE (process.start (command, juce::ChildProcess::wantStdOut | (withErrors ? juce::ChildProcess::wantStdErr : 0)));
    // Read to the end before waiting: a child that fills the pipe stops until somebody reads it,
    // so waiting first could use up the whole 30 seconds. The exit code is asked for last, once
    // the process has had time to end.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    return { (int) process.getExitCode(), output };
}

// The same seed gives the same samples on each run. nextFloat() is in [0, 1), so samples lie in
// [-0.8, 0.8): 0 becomes -0.8 and 0.5 becomes 0. Channel 0 is filled before channel 1 from one
// generator, so the channels differ and a swap of the two would show.
juce::AudioBuffer<float> seededNoise (int numSamples, int seed = 7)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (seed);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 1.6f - 0.8f);

    return buffer;
}
} // namespace

TEST_CASE ("The host lists the fifteen parameters in order with their defaults and texts", "[host][parameters]")
{
    const auto build = ZENDRO_EACH_BUILD();
    // Standard output only: the VST2 hosting's log lines would otherwise be counted as parameter
    // lines below.
    const auto result = runTool ({ "info", build }, false);
    INFO (build << "\n" << result.output);
    REQUIRE (result.exitCode == 0);

    // Tab-separated: index, ID, name, default, current value, text. A fresh instance has the
    // default and the current value equal; the preset test below tells the two columns apart. The
    // last line is the latency, the same 541 samples the bypass test reads at 48 kHz.
    const char* expected[] = {
        "0\tpower\tPower\t1\t1\tOn",
        "1\thost_bypass\tHost Bypass\t0\t0\tOff",
        "2\tinput_gain\tInput\t0\t0\t0.0 dB",
        "3\toutput_gain\tOutput\t0\t0\t0.0 dB",
        "4\tfocus\tFocus\t50\t50\t50%",
        "5\tpush\tPush\t0\t0\t0%",
        "6\tharmonics\tHarmonics\t0\t0\t0%",
        "7\tdimension\tDimension\t0\t0\t0%",
        "8\tharmonics_type\tHarmonics Type\t1\t1\tPURE",
        "9\tceiling\tOutput Max\t-0.1\t-0.1\t-0.1 dB",
        "10\tlinearphase\tLinear Phase\t0\t0\tOff",
        "11\tdither\tDither\t0\t0\tNone",
        "12\tquality\tQuality\t1\t1\tGood",
        "13\tstereo\tStereo Mode\t1\t1\tOn",
        "14\tstlink\tStereo Link\t1\t1\tOn",
        "latency\t541",
    };

    // Without the trim, the newline at the end would count as one more, empty line. The size is
    // required, not just checked, because the loop indexes expected[] by the number of lines
    // printed.
    const auto lines = juce::StringArray::fromLines (result.output.trim());
    REQUIRE (lines.size() == (int) std::size (expected));

    for (int i = 0; i < lines.size(); ++i)
        CHECK (lines[i] == expected[i]);

    // "help" is a value the state carries (the state test sets it there), so it must not appear
    // among the host's parameters.
    CHECK_FALSE (result.output.contains ("help"));

    auto plugin = loadZendro (48000.0, 512, build);
    CHECK (plugin->getInstance().getName() == "Zendro");
    CHECK (plugin->getInstance().getParameters().size() == 15);
}

TEST_CASE ("info shows a VST3 parameter's own default when a default preset has set other values", "[host][parameters][presets]")
{
    zendro::test::TemporaryPresetsFolder folder;
    {
        // This instance only supplies the preset's state and is gone before the tool loads its
        // own. The folder stays in scope until the tool has run, because the tool's plug-in reads
        // the preset at load.
        auto source = loadZendro();
        set (*source, "focus", 80.0f);
        set (*source, "push", 25.0f);
        folder.write ("Factory/Default Preset.tln", source->getPluginState());
    }

    // The instance the host loads now starts from the default preset; the defaults stay the
    // parameters' own. (A VST2 declares no defaults: it shows the values it started with.)
    const auto result = runTool ({ "info", ZENDRO_VST3_PATH }, false);
    INFO (result.output);
    REQUIRE (result.exitCode == 0);
    // Default 50 beside current value 80: a host that took the starting value for the default
    // would print 80 twice. The newline in the match pins the text to the end of its line.
    CHECK (result.output.contains ("4\tfocus\tFocus\t50\t80\t80%\n"));
    CHECK (result.output.contains ("5\tpush\tPush\t0\t25\t25%\n"));
}

TEST_CASE ("The test host refuses bad arguments with a message", "[host][tool]")
{
    const juce::String plugin (ZENDRO_VST3_PATH);
    const auto input = juce::File::createTempFile (".wav");
    // createTempFile only picks an unused name; generate writes the file. The input has to exist
    // so that the cases below fail on the argument they are about.
    REQUIRE (runTool ({ "generate", input.getFullPathName(), "--seconds", "0.1" }).exitCode == 0);
    const auto output = juce::File::createTempFile (".wav");

    struct Case
    {
        const char* name;
        juce::StringArray args;
        const char* message;
    };

    // Each case has one bad argument among good ones, so the message shows which check refused it.
    // focus=101 is just past the top of the range, and compare is given the same file twice, which
    // leaves the tolerance as the only thing to refuse.
    const std::vector<Case> cases {
        { "missing plug-in", { "info", "/no/such/Plugin.vst3" }, "no such plug-in file" },
        { "missing input", { "render", plugin, "/no/such/in.wav", output.getFullPathName() }, "no such file" },
        { "unknown ID", { "render", plugin, input.getFullPathName(), output.getFullPathName(), "--set", "nope=1" }, "unknown parameter ID" },
        { "out of range", { "render", plugin, input.getFullPathName(), output.getFullPathName(), "--set", "focus=101" }, "outside the range" },
        { "not a number", { "render", plugin, input.getFullPathName(), output.getFullPathName(), "--set", "focus=nan" }, "not a number" },
        { "missing state", { "info", plugin, "--state", "/no/such/state" }, "no such state file" },
        { "bad tolerance", { "compare", input.getFullPathName(), input.getFullPathName(), "--tolerance", "1e" }, "--tolerance needs" },
        { "bad rate", { "generate", output.getFullPathName(), "--rate", "4.8.0" }, "--rate needs a number" },
    };

    // A value is a whole number or nothing: what a number reader would take a piece of is refused.
    for (auto* text : { "e", ".", "-", "+", "--1", "1e", "1.2.3", "1e+", "0x10", "3 0", "inf", "1,5" })
    {
        // Several of these start with a usable number: "1.2.3" could pass as 1.2, "3 0" as 3 and
        // "1,5" as 1. All of those are in range for focus, so a reader that stopped early would
        // render instead of refusing.
        const auto result = runTool ({ "render", plugin, input.getFullPathName(), output.getFullPathName(),
                                       "--set", juce::String ("focus=") + text });
        INFO ("focus=" << text << ": " << result.output);
        CHECK (result.exitCode != 0);
        CHECK (result.output.contains ("not a number for focus"));
    }

    for (auto& c : cases)
    {
        INFO (c.name);
        const auto result = runTool (c.args);
        CHECK (result.exitCode != 0);
        CHECK (result.output.contains (c.message));
    }

    // The same command with a good value succeeds, so the refusals above come from the values. The
    // exact match covers standard error too, which must stay empty here.
    const auto good = runTool ({ "render", plugin, input.getFullPathName(), output.getFullPathName(), "--set", "focus=30", "--block", "100" });
    CHECK (good.exitCode == 0);
    CHECK (good.output.trim() == "latency\t541");

    for (auto* text : { "3e1", "+30", "30.", ".3e2", "-0" })
    {
        // Unusual spellings of valid numbers: ".3e2" is 0.3 x 100 = 30, and "-0" is zero, which
        // the range includes. Only the exit status is checked, not the value that was set.
        const auto result = runTool ({ "render", plugin, input.getFullPathName(), output.getFullPathName(),
                                       "--set", juce::String ("focus=") + text });
        INFO ("focus=" << text << ": " << result.output);
        CHECK (result.exitCode == 0);
    }

    input.deleteFile();
    output.deleteFile();
}

TEST_CASE ("The test host exits with its own status whatever the heap layout", "[host][tool]")
{
    // Where a program's small heap blocks land decides what the sanitizers' leak check meets at
    // exit: the host loads the plug-in and refuses a value across the 128 layouts that a page of
    // the smallest blocks holds (ZENDRO_HOST_HEAP_SHIFT), 16 at a time. Each must end with its
    // message and status 1, never in the leak check.
    const auto input = juce::File::createTempFile (".wav");
    REQUIRE (runTool ({ "generate", input.getFullPathName(), "--seconds", "0.1" }).exitCode == 0);
    const auto output = juce::File::createTempFile (".wav");
    constexpr int layouts = 128, together = 16;

    for (int first = 0; first < layouts; first += together)
    {
        // Held by pointer because a ChildProcess can be neither copied nor moved, which a growing
        // vector would need.
        std::vector<std::unique_ptr<juce::ChildProcess>> processes;

        for (int shift = first; shift < first + together; ++shift)
        {
            processes.push_back (std::make_unique<juce::ChildProcess>());
            // env sets the variable for this child alone and leaves the test's own environment as
            // it was. Over the eight batches shift runs from 0 to 127.
            REQUIRE (processes.back()->start (juce::StringArray { "/usr/bin/env", "ZENDRO_HOST_HEAP_SHIFT=" + juce::String (shift),
                                                                  ZENDRO_HOST_TOOL, "render", ZENDRO_VST3_PATH,
                                                                  input.getFullPathName(), output.getFullPathName(),
                                                                  "--set", "focus=e" },
                                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        }

        for (int i = 0; i < together; ++i)
        {
            // All 16 are already running; their outputs are collected in turn. One that finishes
            // early can leave its short message in the pipe until its turn comes.
            const auto text = processes[(size_t) i]->readAllProcessOutput();
            processes[(size_t) i]->waitForProcessToFinish (60000);
            INFO ("ZENDRO_HOST_HEAP_SHIFT=" << first + i << ": " << text);
            CHECK (processes[(size_t) i]->getExitCode() == 1);
            // The whole output must be this one line, standard error included, so a leak report
            // fails here even if the exit status were still 1.
            CHECK (text.trim() == "zendro-host: not a number for focus: e");
        }
    }

    input.deleteFile();
    output.deleteFile();
}

TEST_CASE ("A state saved by one instance restores every value in a fresh one", "[host][state]")
{
    const auto build = ZENDRO_EACH_BUILD();
    INFO (build);
    auto source = loadZendro (48000.0, 512, build);
    // Each value differs from its default (focus 12.3 against 50, quality 3 against 1), so one
    // that the restore skipped would show in the fresh instance.
    const std::vector<std::pair<const char*, float>> values {
        { "power", 0.0f }, { "host_bypass", 1.0f }, { "input_gain", -7.5f }, { "output_gain", 2.5f },
        { "focus", 12.3f }, { "push", 45.6f }, { "harmonics", 78.9f }, { "dimension", 100.0f },
        { "harmonics_type", 0.0f }, { "ceiling", -1.5f }, { "linearphase", 1.0f }, { "dither", 2.0f },
        { "quality", 3.0f }, { "stereo", 0.0f }, { "stlink", 0.0f },
    };

    for (auto& [id, v] : values)
        set (*source, id, v);

    // The hidden help value and a lock flag travel only inside the state.
    auto tree = treeOf (source->getPluginState());
    // getChildWithProperty returns a handle to the node inside tree, not a copy, so setting the
    // property edits tree itself.
    tree.getChildWithProperty ("param_name", "help").setProperty ("param_val", 1.0, nullptr);
    tree.getChildWithProperty ("locked_param_name", "focus").setProperty ("is_locked", true, nullptr);
    // The edited state goes through the source first, so the state handed on is one the plug-in
    // wrote itself, with the help value and the lock in it.
    source->setPluginState (blockOf (tree));
    const auto state = source->getPluginState();

    auto restored = loadZendro (48000.0, 512, build);
    restored->setPluginState (state);

    for (auto& [id, v] : values)
    {
        INFO (id);
        // A margin, because values pass through the host's normalised 0 to 1 range and can come
        // back a rounding step away.
        CHECK (restored->getValue (*restored->findParameter (id)) == Approx (v).margin (1.0e-4));
    }

    const auto restoredTree = treeOf (restored->getPluginState());
    CHECK ((double) restoredTree.getChildWithProperty ("param_name", "help").getProperty ("param_val") == 1.0);
    CHECK ((bool) restoredTree.getChildWithProperty ("locked_param_name", "focus").getProperty ("is_locked"));
    // push was never locked: the flag must come back on its own parameter, not on its neighbours.
    CHECK_FALSE ((bool) restoredTree.getChildWithProperty ("locked_param_name", "push").getProperty ("is_locked"));
}

TEST_CASE ("Empty, cut-off, garbage and foreign states leave every value unchanged", "[host][state]")
{
    const auto build = ZENDRO_EACH_BUILD();
    INFO (build);
    auto donor = loadZendro (48000.0, 512, build);
    // Away from the target's 66, so a state that was partly taken in would show as 5.
    set (*donor, "focus", 5.0f);
    const auto good = donor->getPluginState();

    // A real focus entry under the wrong root type: the entry alone must not be enough for the
    // state to be accepted. It is copied because a ValueTree node has one parent at a time.
    juce::ValueTree foreign ("Other_state");
    foreign.appendChild (treeOf (good).getChildWithProperty ("id", "focus").createCopy(), nullptr);

    const auto garbage = zendro::test::randomBytes (700, 3);

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
    };

    const std::vector<Case> cases {
        { "empty", {} },
        { "cut off", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "garbage", garbage },
        { "foreign type", blockOf (foreign) },
    };

    auto target = loadZendro (48000.0, 512, build);
    // Neither the defaults (50 and 1) nor the donor's focus, so a refusal that reset the plug-in
    // would be caught as well.
    set (*target, "focus", 66.0f);
    set (*target, "quality", 2.0f);
    const auto before = hostValues (*target);

    for (auto& c : cases)
    {
        INFO (c.name);
        target->setPluginState (c.data);
        // A restore can be finished by a message, so the loop runs for a while before the values
        // are compared; a late change would otherwise go unseen.
        HostedPlugin::pumpMessages (30);
        CHECK (hostValues (*target) == before);
    }

    // The whole state from the same donor still loads, which shows that the target does take
    // states and that the refused ones did not stop it from doing so.
    target->setPluginState (good);
    CHECK (target->getValue (*target->findParameter ("focus")) == Approx (5.0f));
}

TEST_CASE ("Bypassed, audio passes bit for bit behind the reported latency", "[host][audio]")
{
    const auto build = ZENDRO_EACH_BUILD();

    // 37 does not divide the 4800 samples: 129 full blocks leave one of 27. With 1, the delay has
    // to carry over from call to call for every sample.
    for (auto blockSize : { 512, 37, 1 })
    {
        INFO (build << ", block " << blockSize);
        auto plugin = loadZendro (48000.0, blockSize, build);
        set (*plugin, "power", 0.0f);
        plugin->prepareSettled (48000.0, blockSize);
        // Switching the power off must not change the latency (541 is also the figure with it on),
        // or the host's alignment would shift.
        CHECK (plugin->getLatency() == 541);

        const auto input = seededNoise (4800);
        // The last argument true lines the output up with the input by taking the latency off, so
        // sample i can be compared with sample i. The latency test passes false and finds its
        // impulse at the latency instead.
        const auto output = zendro::host::renderBuffer (*plugin, input, blockSize, true);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                REQUIRE (output.getSample (c, i) == input.getSample (c, i));
    }
}

namespace
{
/** Allocations on the audio thread over 200 steady blocks of a plug-in, after a parameter change
    made on the message thread. */
std::size_t steadyStateAllocations (const juce::String& pluginPath, const char* parameterToChange)
{
    zendro::test::initialiseJuce();
    juce::String error;
    auto plugin = HostedPlugin::load (pluginPath, error);
    REQUIRE (plugin != nullptr);
    plugin->prepareSettled (48000.0, 512);

    // Processed in place: each block's output is the next one's input, so the loops need no refill
    // that could allocate.
    auto buffer = seededNoise (512);
    juce::MidiBuffer midi;

    // Twenty blocks first, uncounted, so that what is allocated once at the start of processing
    // does not count as steady state.
    plugin->runOnAudioThread ([&] {
        for (int i = 0; i < 20; ++i)
            plugin->getInstance().processBlock (buffer, midi);
    });

    // After the warm-up and before the count, so the counted blocks include the ones that take in
    // the change. The fixture passes null and is measured without one.
    if (parameterToChange != nullptr)
        set (*plugin, parameterToChange, 30.0f);

    std::size_t allocations = 0;

    plugin->runOnAudioThread ([&] {
        // Created inside the lambda, on the audio thread and after the change, so that neither
        // loading nor set() is counted. The count is read before the counter goes out of scope.
        zendro::test::ScopedAllocationCounter counter;

        for (int i = 0; i < 200; ++i)
            plugin->getInstance().processBlock (buffer, midi);

        allocations = counter.getCount();
    });

    return allocations;
}
} // namespace

TEST_CASE ("Processing in a host allocates nothing beyond what the format wrapper does", "[host][realtime]")
{
    // JUCE 7.0.5's VST3 wrapper copies a channel map per block, which allocates; a do-nothing
    // plug-in with the same wrapper shows that share, and the product must add nothing to it.
    const auto wrapperOnly = steadyStateAllocations (ZENDRO_FIXTURE_VST3_PATH, nullptr);
    // The product gets a parameter change and the fixture none, so an allocation caused by
    // handling the change breaks the equality.
    const auto product = steadyStateAllocations (ZENDRO_VST3_PATH, "push");
    CHECK (product == wrapperOnly);
    // Bounds the baseline at two allocations a block, 400 over the 200 blocks: equality alone
    // would also pass if both sides grew together.
    CHECK (wrapperOnly <= 2 * 200);

    // JUCE's VST2 wrapper processes in buffers it sized when it was prepared.
    CHECK (steadyStateAllocations (ZENDRO_VST2_PATH, "push") == 0);
}
