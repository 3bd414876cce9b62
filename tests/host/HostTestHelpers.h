#pragma once

#include "host/PluginHost.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

namespace zendro::test
{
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

/** Each build of Zendro in turn (a GENERATE: the test case runs once per build): the VST3, then
    the VST2. */
#define ZENDRO_EACH_BUILD() juce::String (GENERATE (as<std::string>{}, ZENDRO_VST3_PATH, ZENDRO_VST2_PATH))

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
