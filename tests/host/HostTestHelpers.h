#pragma once

#include "host/PluginHost.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

namespace zendro::test
{
/** The built Zendro.vst3, loaded as a DAW loads it. */
inline std::unique_ptr<zendro::host::HostedPlugin> loadZendro (double sampleRate = 48000.0, int blockSize = 512)
{
    initialiseJuce();
    juce::String error;
    auto plugin = zendro::host::HostedPlugin::load (ZENDRO_VST3_PATH, error, sampleRate, blockSize);
    INFO (error);
    REQUIRE (plugin != nullptr);
    return plugin;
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
