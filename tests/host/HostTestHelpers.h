#pragma once

#include "host/PluginHost.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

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

/** A plug-in file loaded as a DAW loads it. */
inline std::unique_ptr<zendro::host::HostedPlugin> loadPlugin (const juce::String& path, double sampleRate = 48000.0,
                                                               int blockSize = 512)
{
    initialiseJuce();
    juce::String error;
    auto plugin = zendro::host::HostedPlugin::load (path, error, sampleRate, blockSize);
    INFO (path << ": " << error);
    REQUIRE (plugin != nullptr);
    return plugin;
}

/** The built Zendro.vst3, loaded as a DAW loads it. */
inline std::unique_ptr<zendro::host::HostedPlugin> loadZendro (double sampleRate = 48000.0, int blockSize = 512)
{
    return loadPlugin (ZENDRO_VST3_PATH, sampleRate, blockSize);
}

/** Sets a parameter in real units through its host parameter. */
inline void set (zendro::host::HostedPlugin& plugin, const char* id, float value)
{
    juce::String error;
    const auto* p = plugin.findParameter (id);
    REQUIRE (p != nullptr);
    INFO (id << " = " << value << ": " << error);
    REQUIRE (plugin.setValue (*p, value, error));
}

inline const char* qualityName (int quality)
{
    static const char* names[] = { "Draft", "Good", "Excellent", "Pristine" };
    return names[quality];
}
} // namespace zendro::test
