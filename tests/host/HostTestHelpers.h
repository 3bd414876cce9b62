#pragma once

#include "host/PluginHost.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

#include <algorithm>

namespace zendro::test
{
/** One built deliverable of the product, and the do-nothing fixture plug-in built with the same
    format wrapper (null when there is none: the wrapper is then held to costing nothing). */
struct Deliverable
{
    const char* format;
    const char* path;
    const char* fixturePath;
};

/** Every deliverable this build made; the validation battery runs against each. */
inline std::vector<Deliverable> builtDeliverables()
{
    return {
        { "VST3", ZENDRO_VST3_PATH, ZENDRO_FIXTURE_VST3_PATH },
#ifdef ZENDRO_VST2_PATH
  #ifdef ZENDRO_FIXTURE_VST2_PATH
        { "VST2", ZENDRO_VST2_PATH, ZENDRO_FIXTURE_VST2_PATH },
  #else
        { "VST2", ZENDRO_VST2_PATH, nullptr },
  #endif
#endif
    };
}

/** The built Zendro.vst3 (or another build, such as the VST2 at ZENDRO_VST2_PATH), loaded as a
    DAW loads it. */
inline std::unique_ptr<zendro::host::HostedPlugin> loadZendro (double sampleRate = 48000.0, int blockSize = 512,
                                                               const juce::String& path = ZENDRO_VST3_PATH)
{
    initialiseJuce();
    juce::String error;
    auto plugin = zendro::host::HostedPlugin::load (path, error, sampleRate, blockSize);
    INFO (path << ": " << error);
    REQUIRE (plugin != nullptr);
    return plugin;
}

/** A plug-in file loaded as a DAW loads it. */
inline std::unique_ptr<zendro::host::HostedPlugin> loadPlugin (const juce::String& path, double sampleRate = 48000.0,
                                                               int blockSize = 512)
{
    return loadZendro (sampleRate, blockSize, path);
}

/** Each build of Zendro in turn (a GENERATE: the test case runs once per build): the VST3, then
    the VST2. */
#define ZENDRO_EACH_BUILD() juce::String (GENERATE (as<std::string>{}, ZENDRO_VST3_PATH, ZENDRO_VST2_PATH))

/** "vst3" or "vst2": which build a path of ZENDRO_EACH_BUILD() is, for naming a test's files. */
inline juce::String buildName (const juce::String& build) { return build.endsWith (".vst3") ? "vst3" : "vst2"; }

/** Sets a parameter in real units through its host parameter. */
inline void set (zendro::host::HostedPlugin& plugin, const char* id, float value)
{
    juce::String error;
    const auto* p = plugin.findParameter (id);
    REQUIRE (p != nullptr);
    const auto done = plugin.setValue (*p, value, error);
    INFO (id << " = " << value << ": " << error);
    REQUIRE (done);
}

/** Processes a copy of the input in blocks, calling between() with the position of each block
    before processing it. */
template <typename Between>
juce::AudioBuffer<float> renderWith (zendro::host::HostedPlugin& plugin, const juce::AudioBuffer<float>& input,
                                     int blockSize, Between&& between)
{
    juce::AudioBuffer<float> output (input);
    juce::AudioBuffer<float> block (input.getNumChannels(), blockSize);

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        between (start);
        const auto n = std::min (blockSize, input.getNumSamples() - start);
        block.setSize (input.getNumChannels(), n, false, false, true);

        for (int c = 0; c < input.getNumChannels(); ++c)
            block.copyFrom (c, 0, output, c, start, n);

        plugin.process (block);

        for (int c = 0; c < input.getNumChannels(); ++c)
            output.copyFrom (c, start, block, c, 0, n);
    }

    return output;
}

/** What a program printed and how it ended. */
struct ProgramResult
{
    int exitCode;
    juce::String output;
};

/** Runs a program to its end (at most timeoutMs), reading its standard output and, with
    withErrors, its standard error too. */
inline ProgramResult runProgram (const juce::StringArray& command, bool withErrors = true, int timeoutMs = 60000)
{
    juce::ChildProcess process;
    REQUIRE (process.start (command, juce::ChildProcess::wantStdOut | (withErrors ? juce::ChildProcess::wantStdErr : 0)));
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (timeoutMs);
    return { (int) process.getExitCode(), output };
}

/** Saves a plug-in state as a user preset with the product's own code, outside the host. */
inline juce::String saveUserPresetWithTool (const juce::File& stateFile, const juce::String& name, int& exitCode)
{
    juce::ChildProcess process;
    REQUIRE (process.start (juce::StringArray { ZENDRO_PRESETS_TOOL, "save-user-preset", stateFile.getFullPathName(), name },
                            juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    exitCode = (int) process.getExitCode();
    return output.trim();
}

inline const char* qualityName (int quality)
{
    static const char* names[] = { "Draft", "Good", "Excellent", "Pristine" };
    return names[quality];
}
} // namespace zendro::test
