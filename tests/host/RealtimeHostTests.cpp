// Real-time safety as a host sees it: what the audio thread does besides audio, counted around
// processBlock (allocations, mutex acquisitions, waits) and compared with a do-nothing plug-in
// built with the same format wrapper, whose own per-block cost the product may not add to.

#include "host/HostTestHelpers.h"
#include "host/PluginHost.h"
#include "support/AllocationCounter.h"
#include "support/BareXDisplay.h"
#include "support/BlockingCallCounter.h"
#include "support/ChainTestSignals.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <cmath>
#include <thread>

using zendro::host::HostedPlugin;
using namespace zendro::test;

namespace
{
bool quickRun()
{
    return juce::SystemStats::getEnvironmentVariable ("ZENDRO_QUICK_VALIDATION", {}).isNotEmpty();
}

/** What the audio thread did over some blocks, besides audio. */
struct AudioThreadCost
{
    std::size_t allocations = 0;
    ScopedBlockingCallCounter::Counts blocking;

    bool operator== (const AudioThreadCost& other) const
    {
        return allocations == other.allocations && blocking.locks == other.blocking.locks
               && blocking.contendedLocks == other.blocking.contendedLocks && blocking.waits == other.blocking.waits;
    }

    bool operator!= (const AudioThreadCost& other) const { return ! operator== (other); }

    /** No more of anything than the wrapper's own cost. */
    bool addsNothingTo (const AudioThreadCost& wrapper) const
    {
        return allocations <= wrapper.allocations && blocking.locks <= wrapper.blocking.locks
               && blocking.contendedLocks <= wrapper.blocking.contendedLocks && blocking.waits <= wrapper.blocking.waits;
    }
};

std::ostream& operator<< (std::ostream& stream, const AudioThreadCost& cost)
{
    return stream << cost.allocations << " allocations, " << cost.blocking.locks << " locks ("
                  << cost.blocking.contendedLocks << " contended), " << cost.blocking.waits << " waits, "
                  << cost.blocking.threadsStarted << " threads started, " << cost.blocking.threadsJoined << " joined";
}

constexpr int blockSize = 512;

/** Processes blocks of noise and counts what the audio thread did besides. */
AudioThreadCost measure (const std::function<void (const std::function<void()>&)>& runOnAudioThread,
                         juce::AudioProcessor& processor, int blocks)
{
    static const auto noise = whiteNoise (2, blockSize, 0.5f, 21);
    AudioThreadCost cost;

    runOnAudioThread ([&] {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, blockSize);
        ScopedAllocationCounter allocations;
        ScopedBlockingCallCounter blocking;

        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::copy (buffer.getWritePointer (c), noise.getReadPointer (c), blockSize);

            processor.processBlock (buffer, midi);
        }

        cost.allocations = allocations.getCount();
        cost.blocking = blocking.getCounts();
    });

    return cost;
}

AudioThreadCost measure (HostedPlugin& plugin, int blocks)
{
    return measure ([&plugin] (const std::function<void()>& job) { plugin.runOnAudioThread (job); },
                    plugin.getInstance(), blocks);
}

/** The wrapper's own cost over a number of blocks, from the fixture plug-in. */
AudioThreadCost wrapperCost (const Deliverable& deliverable, int blocks)
{
    if (deliverable.fixturePath == nullptr)
        return {};

    auto fixture = loadPlugin (deliverable.fixturePath);
    fixture->prepareSettled (48000.0, blockSize);
    measure (*fixture, 20);
    return measure (*fixture, blocks);
}

/** Processes until every change has arrived (hosts deliver some through their message thread)
    and the plug-in's background work (impulse responses of the linear-phase stages) has landed:
    stretches that cost no more than the wrapper's, three or more in a row and over at least
    100 ms, since on a busy machine the impulse-response builder can still be at work after three
    quick clean stretches and install its result in the stretch measured next. */
bool settle (HostedPlugin& plugin, const AudioThreadCost& wrapperPerTenBlocks)
{
    constexpr double minimumCleanMs = 100.0;
    auto cleanSince = juce::Time::getMillisecondCounterHiRes();

    for (int attempt = 0, clean = 0; attempt < 300; ++attempt)
    {
        if (measure (plugin, 10).addsNothingTo (wrapperPerTenBlocks))
            ++clean;
        else
        {
            clean = 0;
            cleanSince = juce::Time::getMillisecondCounterHiRes();
        }

        if (clean >= 3 && juce::Time::getMillisecondCounterHiRes() - cleanSince >= minimumCleanMs)
            return true;

        HostedPlugin::pumpMessages (5);
    }

    return false;
}
} // namespace

TEST_CASE ("Steady processing adds no allocation, lock or wait to the wrapper's own, at every combination of settings",
           "[host][validation][realtime]")
{
    if (! mallocIsCounted() || ! blockingCallsAreCounted())
        SUCCEED ("the sanitizers replace the counted functions; counted in the other builds");

    const auto deliverable = GENERATE (from_range (builtDeliverables()));
    CAPTURE (deliverable.format);

    constexpr int measuredBlocks = 20;
    const auto perTen = wrapperCost (deliverable, 10);
    const auto perMeasure = wrapperCost (deliverable, measuredBlocks);

    // The wrapper's cost is the same in every block.
    REQUIRE (perMeasure.allocations == 2 * perTen.allocations);
    REQUIRE (perMeasure.blocking.locks == 2 * perTen.blocking.locks);
    REQUIRE (perMeasure.blocking.waits == 0);

    auto plugin = loadPlugin (deliverable.path);
    juce::Random random (5);

    // "Quality" and "Linear Phase" re-prepare the chain (the exception the design names), so
    // they change in the outer loops; every other setting changes between measured stretches.
    for (int quality = 0; quality < 4; ++quality)
    {
        for (auto linearPhase : { false, true })
        {
            set (*plugin, "quality", (float) quality);
            set (*plugin, "linearphase", linearPhase ? 1.0f : 0.0f);
            plugin->prepareSettled (48000.0, blockSize);
            REQUIRE (settle (*plugin, perTen));

            // Every combination of the switches and characters; power off (the bypass path) in
            // every sixth.
            for (int combination = 0; combination < 36; ++combination)
            {
                if (quickRun() && combination % 6 != quality)
                    continue;

                const auto stereo = combination % 2, link = (combination / 2) % 2, dither = (combination / 4) % 3,
                           character = (combination / 12) % 3, power = combination % 6 == 5 ? 0 : 1;
                CAPTURE (qualityName (quality), linearPhase, stereo, link, dither, character, power);

                set (*plugin, "stereo", (float) stereo);
                set (*plugin, "stlink", (float) link);
                set (*plugin, "dither", (float) dither);
                set (*plugin, "harmonics_type", (float) character);
                set (*plugin, "power", (float) power);
                // Values on the parameters' 0.1 grid, which every format can be given exactly.
                auto onGrid = [&random] (float low, float high)
                {
                    return std::round ((low + random.nextFloat() * (high - low)) * 10.0f) / 10.0f;
                };

                set (*plugin, "focus", onGrid (0.0f, 100.0f));
                set (*plugin, "push", onGrid (0.0f, 100.0f));
                set (*plugin, "harmonics", onGrid (0.0f, 100.0f));
                set (*plugin, "ceiling", onGrid (-6.0f, 0.0f));
                HostedPlugin::pumpMessages (10);

                // The blocks that apply the changes take each changed parameter's listener lock,
                // which a host thread delivering the same change may hold at that moment (the
                // other exception the design names); nothing waits otherwise. Without linear
                // phase nothing allocates either; with it, a tone change rebuilds the impulse
                // responses, whose installation allocates, so those blocks settle first.
                const auto applying = measure (*plugin, 2);
                CAPTURE (applying);
                CHECK (applying.blocking.waits == 0);

                if (! linearPhase)
                    CHECK (applying.allocations <= perMeasure.allocations / measuredBlocks * 2);

                REQUIRE (settle (*plugin, perTen));

                const auto steady = measure (*plugin, measuredBlocks);
                CAPTURE (steady, perMeasure);
                REQUIRE (steady.addsNothingTo (perMeasure));
            }
        }
    }
}

TEST_CASE ("Switching Linear Phase or Quality while audio plays starts, stops and joins no thread on the audio thread",
           "[host][realtime][linearphase][threads]")
{
    if (! mallocIsCounted() || ! blockingCallsAreCounted())
        SUCCEED ("the sanitizers replace the counted functions; counted in the other builds");

    const auto deliverable = GENERATE (from_range (builtDeliverables()));
    CAPTURE (deliverable.format);

    const auto perTen = wrapperCost (deliverable, 10);
    auto plugin = loadPlugin (deliverable.path);
    plugin->prepareSettled (48000.0, blockSize);
    REQUIRE (settle (*plugin, perTen));

    struct Switch
    {
        const char* id;
        float value;
        bool mayWait;
    };

    // Each switch re-prepares the chain on the audio thread, in the block that applies it. The
    // impulse-response builders live on through it: none is stopped (a wait of up to 2 s each)
    // or started there, and nothing waits. A Quality new to the process has the saturation stages
    // measure their curves, side by side on helpers that live as long as the chain: the block
    // waits for them, but starts and joins no thread either.
    for (const auto& change : { Switch { "linearphase", 1.0f, false }, Switch { "linearphase", 0.0f, false },
                                Switch { "linearphase", 1.0f, false }, Switch { "quality", 3.0f, true },
                                Switch { "quality", 1.0f, false }, Switch { "linearphase", 0.0f, false } })
    {
        CAPTURE (change.id, change.value);
        set (*plugin, change.id, change.value);
        HostedPlugin::pumpMessages (10);

        const auto applying = measure (*plugin, 2);
        CAPTURE (applying);
        CHECK (applying.blocking.threadsStarted == 0);
        CHECK (applying.blocking.threadsJoined == 0);

        if (! change.mayWait)
            CHECK (applying.blocking.waits == 0);

        REQUIRE (settle (*plugin, perTen));
    }
}

TEST_CASE ("The audio thread never waits while a host thread saves the state", "[host][validation][realtime][threads]")
{
    if (! mallocIsCounted() || ! blockingCallsAreCounted())
        SUCCEED ("the sanitizers replace the counted functions; counted in the other builds");

    const auto deliverable = GENERATE (from_range (builtDeliverables()));
    CAPTURE (deliverable.format);

    const auto blocks = quickRun() ? 100 : 400;
    const auto expected = wrapperCost (deliverable, blocks);

    auto plugin = loadPlugin (deliverable.path);
    set (*plugin, "push", 40.0f);
    plugin->prepareSettled (48000.0, blockSize);
    measure (*plugin, 20);

    // The audio thread and a host thread saving the state run at once; the message thread goes
    // on serving messages, as in a DAW.
    std::atomic<bool> audioFinished { false };
    std::atomic<int> saves { 0 };
    AudioThreadCost cost;

    std::thread audio ([&] {
        cost = measure ([] (const std::function<void()>& job) { job(); }, plugin->getInstance(), blocks);
        audioFinished = true;
    });

    std::atomic<bool> saverFinished { false };

    std::thread saver ([&] {
        while (! audioFinished)
        {
            plugin->getHostState();
            ++saves;
        }

        saverFinished = true;
    });

    // JUCE's VST3 host takes the message-manager lock to save a state, so the message thread goes
    // on serving until the saver's last save is done, not only until the audio has finished.
    while (! (audioFinished && saverFinished))
        HostedPlugin::pumpMessages (2);

    audio.join();
    saver.join();

    CAPTURE (cost, expected, saves.load());
    CHECK (saves.load() > 0);
    CHECK (cost.addsNothingTo (expected));
}

TEST_CASE ("With the editor open in a window and its spectra reading, steady processing adds nothing to the wrapper's cost",
           "[host][realtime][editor][threads]")
{
    if (! mallocIsCounted() || ! blockingCallsAreCounted())
        SUCCEED ("the sanitizers replace the counted functions; counted in the other builds");

    const auto deliverable = GENERATE (from_range (builtDeliverables()));
    CAPTURE (deliverable.format);

    if (! prepareBareXDisplay())
    {
        WARN ("no display: the editor is not opened");
        return;
    }

    const auto perTen = wrapperCost (deliverable, 10);
    auto plugin = loadPlugin (deliverable.path);
    plugin->prepareSettled (48000.0, blockSize);
    REQUIRE (settle (*plugin, perTen));

    // Open, paint and close the editor several times; between openings and while it is open, the
    // audio thread runs blocks that feed the two FFT threads.
    for (int opening = 0; opening < 3; ++opening)
    {
        CAPTURE (opening);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->getInstance().createEditorIfNeeded());
        REQUIRE (editor != nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);

        for (int stretch = 0; stretch < 10; ++stretch)
        {
            const auto open = measure (*plugin, 10);
            CAPTURE (open, perTen);
            CHECK (open.addsNothingTo (perTen));
            HostedPlugin::pumpMessages (20);
        }

        editor.reset();
        const auto closed = measure (*plugin, 10);
        CAPTURE (closed);
        CHECK (closed.addsNothingTo (perTen));
    }
}
