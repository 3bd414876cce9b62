// Offline bounces (the host's non-realtime mode) through both builds: with Linear Phase on, a
// change waits for its FIR instead of letting the live filters play until the worker is done, so
// two bounces of one project are the same to the bit. In real time nothing waits.

#include "host/HostTestHelpers.h"
#include "host/PluginHost.h"
#include "support/BlockingCallCounter.h"
#include "support/ChainTestSignals.h"

#include <catch2/catch.hpp>

#include <cstring>

using zendro::host::HostedPlugin;
using namespace zendro::test;

namespace
{
constexpr int blockSize = 512;

/** Loads a build for a bounce with Linear Phase on and a tone away from the defaults. */
std::unique_ptr<HostedPlugin> loadForBounce (const juce::String& build, bool offline)
{
    auto plugin = loadZendro (48000.0, blockSize, build);
    plugin->getInstance().setNonRealtime (offline);
    set (*plugin, "linearphase", 1.0f);
    set (*plugin, "focus", 20.0f);
    set (*plugin, "push", 60.0f);
    set (*plugin, "harmonics", 50.0f);
    plugin->prepareSettled (48000.0, blockSize);
    return plugin;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}
} // namespace

TEST_CASE ("Two offline bounces with Linear Phase on and Focus automated are the same to the bit", "[host][linearphase][offline]")
{
    const auto build = ZENDRO_EACH_BUILD();
    CAPTURE (build);
    const auto input = whiteNoise (2, 48000, 0.3f, 17);

    auto bounce = [&]
    {
        auto plugin = loadForBounce (build, true);

        // Focus automation: each move makes the linear-phase stages build new FIRs mid-render.
        return renderWith (*plugin, input, blockSize, [&] (int start)
        {
            const auto block = start / blockSize;

            if (block == 8 || block == 30 || block == 52 || block == 75)
                set (*plugin, "focus", 10.0f + (float) block);
        });
    };

    const auto first = bounce();
    const auto second = bounce();
    CHECK (allFinite (first));
    CHECK (sameBits (first, second));
}

TEST_CASE ("A block after a change waits for the linear-phase FIR offline, never in real time", "[host][linearphase][offline][realtime]")
{
    if (! blockingCallsAreCounted())
    {
        SUCCEED ("the sanitizers replace the counted functions; counted in the other builds");
        return;
    }

    const auto build = ZENDRO_EACH_BUILD();
    const auto offline = GENERATE (false, true);
    CAPTURE (build, offline);
    auto plugin = loadForBounce (build, offline);
    juce::AudioBuffer<float> block (2, blockSize);
    std::size_t waits = 0;

    for (auto focus : { 70.0f, 35.0f, 90.0f })
    {
        set (*plugin, "focus", focus);
        HostedPlugin::pumpMessages (10);
        block.clear();

        plugin->runOnAudioThread ([&]
        {
            juce::MidiBuffer midi;
            ScopedBlockingCallCounter counter;
            plugin->getInstance().processBlock (block, midi);
            waits += counter.getCounts().waits;
        });
    }

    if (offline)
        CHECK (waits > 0);
    else
        CHECK (waits == 0);
}
