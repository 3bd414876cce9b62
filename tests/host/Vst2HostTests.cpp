// The VST2 side: Zendro's VST2 against its VST3, an independent VST2 client loading it, and the
// test host's VST2 hosting running VST2 plug-ins that others built. Both directions go through
// our own interface layer (formats/vst2), so these also hold its names, values and layouts to
// what existing VST2 binaries use.

#include "host/HostTestHelpers.h"
#include "host/PluginHost.h"
#include "host/RawVst2Host.h"
#include "support/JuceTestHelpers.h"
#include "support/StateTestHelpers.h"

#include <catch2/catch.hpp>

#include <cmath>

using zendro::host::HostedPlugin;
using zendro::test::RawVst2Plugin;
using zendro::test::loadZendro;
using zendro::test::set;
using zendro::test::treeOf;

namespace
{
juce::AudioBuffer<float> noise (int numSamples, float amplitude, int seed)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (seed);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));

    return buffer;
}

/** The largest difference between two buffers of the same size, sample by sample. */
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));

    return largest;
}

std::unique_ptr<HostedPlugin> loadOther (const char* path, int blockSize = 512)
{
    zendro::test::initialiseJuce();
    juce::String error;
    auto plugin = HostedPlugin::load (path, error, 48000.0, blockSize);
    INFO (path << ": " << error);
    REQUIRE (plugin != nullptr);
    return plugin;
}
} // namespace

TEST_CASE ("The VST2 build renders bit for bit what the VST3 build renders, with the same latency and state", "[host][vst2][audio]")
{
    // The linear-phase filters are built on a thread of their own and take over when ready, so
    // they do not repeat bit for bit from one load to the next, whatever the format: off here.
    struct Row
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        int blockSize;
    };

    const std::vector<Row> rows {
        { "defaults", {}, 512 },
        { "busy chain", { { "input_gain", 4.0f }, { "output_gain", -2.0f }, { "focus", 20.0f }, { "push", 70.0f },
                          { "dimension", 40.0f }, { "ceiling", -0.5f }, { "dither", 2.0f }, { "quality", 3.0f },
                          { "harmonics", 70.0f }, { "harmonics_type", 0.0f }, { "stlink", 0.0f } }, 300 },
        { "stereo off, draft", { { "push", 35.0f }, { "stereo", 0.0f }, { "quality", 0.0f }, { "focus", 90.0f },
                                 { "harmonics", 40.0f }, { "harmonics_type", 2.0f } }, 64 },
    };

    const auto input = noise (48000, 0.7f, 5);

    for (auto& row : rows)
    {
        INFO (row.name);
        auto vst3 = loadZendro (48000.0, row.blockSize, ZENDRO_VST3_PATH);
        auto vst2 = loadZendro (48000.0, row.blockSize, ZENDRO_VST2_PATH);

        for (auto* plugin : { vst3.get(), vst2.get() })
        {
            for (auto& [id, value] : row.settings)
                set (*plugin, id, value);

            plugin->prepareSettled (48000.0, row.blockSize);
        }

        CHECK (vst2->getLatency() == vst3->getLatency());
        CHECK (treeOf (vst2->getPluginState()).isEquivalentTo (treeOf (vst3->getPluginState())));

        const auto fromVst3 = zendro::host::renderBuffer (*vst3, input, row.blockSize, true);
        const auto fromVst2 = zendro::host::renderBuffer (*vst2, input, row.blockSize, true);
        CHECK (fromVst3.getMagnitude (0, input.getNumSamples()) > 0.01f);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                REQUIRE (fromVst2.getSample (c, i) == fromVst3.getSample (c, i));
    }
}

TEST_CASE ("Ardour's VST2 scanner loads the VST2 build and reads what it is", "[host][vst2][independent][client]")
{
    // Its cache goes to a folder of the test's own.
    const juce::TemporaryFile cache;
    REQUIRE (cache.getFile().createDirectory());

    juce::ChildProcess scanner;
    REQUIRE (scanner.start (juce::StringArray { "env", "LD_LIBRARY_PATH=/usr/lib/ardour7",
                                                "XDG_CACHE_HOME=" + cache.getFile().getFullPathName(),
                                                ZENDRO_ARDOUR_VST2_SCANNER, "-f", "-v", ZENDRO_VST2_PATH }));
    const auto output = scanner.readAllProcessOutput();
    REQUIRE (scanner.waitForProcessToFinish (60000));
    INFO (output);
    CHECK (scanner.getExitCode() == 0);

    // The unique ID is the plug-in code "Zndr" as a big-endian number.
    for (auto* expected : { "id=\"1517184114\"", "name=\"Zendro\"", "creator=\"Tolvan Audio\"", "category=\"Effect\"",
                            "n_inputs=\"2\"", "n_outputs=\"2\"", "n_midi_inputs=\"0\"", "is_instrument=\"0\"",
                            "can_process_replace=\"1\"", "has_editor=\"1\"" })
        CHECK (output.contains (expected));

    cache.getFile().deleteRecursively();
}

TEST_CASE ("The test host runs VST2 plug-ins that others built", "[host][vst2][independent][plugins]")
{
    // Two look-ahead limiters from two independent VST2 implementations (DPF's and LSP's).
    for (auto* path : { ZENDRO_ZAM_VST2_PATH, ZENDRO_LSP_VST2_PATH })
    {
        for (auto blockSize : { 512, 100 })
        {
            INFO (path << ", block " << blockSize);
            auto plugin = loadOther (path, blockSize);
            auto& instance = plugin->getInstance();
            CHECK (instance.getName().isNotEmpty());
            CHECK (instance.getTotalNumOutputChannels() == 2);
            REQUIRE (! plugin->getParameters().empty());

            for (auto& p : plugin->getParameters())
            {
                CHECK (p.name.isNotEmpty());
                CHECK (plugin->getText (p).isNotEmpty());
            }

            plugin->prepareSettled (48000.0, blockSize);
            const auto latency = plugin->getLatency();
            CHECK (latency > 0);

            // An impulse comes out delayed by the latency the plug-in reports; loud noise comes
            // out finite and limited.
            juce::AudioBuffer<float> impulse (2, 9600);
            impulse.clear();
            impulse.setSample (0, 4000, 0.25f);
            impulse.setSample (1, 4000, 0.25f);
            const auto delayed = zendro::host::renderBuffer (*plugin, impulse, blockSize, false);

            for (int c = 0; c < 2; ++c)
            {
                int peak = 0;

                for (int i = 0; i < delayed.getNumSamples(); ++i)
                    if (std::abs (delayed.getSample (c, i)) > std::abs (delayed.getSample (c, peak)))
                        peak = i;

                CHECK (peak == 4000 + latency);
            }

            const auto loud = zendro::host::renderBuffer (*plugin, noise (24000, 3.0f, 9), blockSize, false);
            bool finite = true;

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < loud.getNumSamples(); ++i)
                    finite = finite && std::isfinite (loud.getSample (c, i));

            CHECK (finite);
            CHECK (loud.getMagnitude (0, loud.getNumSamples()) > 0.1f);
            CHECK (loud.getMagnitude (12000, 12000) < 1.1f);
        }

        // The host's state blob of one instance restores a changed parameter in another: the
        // first one that is continuous (its text moves between two values inside its range).
        auto plugin = loadOther (path);
        juce::AudioProcessorParameter* changed = nullptr;

        for (auto& p : plugin->getParameters())
        {
            p.parameter->setValueNotifyingHost (0.3f);
            const auto before = p.parameter->getCurrentValueAsText();
            p.parameter->setValueNotifyingHost (0.37f);

            if (std::abs (p.parameter->getValue() - 0.37f) < 1.0e-3f && p.parameter->getCurrentValueAsText() != before)
            {
                changed = p.parameter;
                break;
            }
        }

        INFO (path);
        REQUIRE (changed != nullptr);
        const auto index = changed->getParameterIndex();
        const auto text = changed->getCurrentValueAsText();
        const auto state = plugin->getHostState();

        auto restored = loadOther (path);
        restored->setHostState (state);
        HostedPlugin::pumpMessages (20);
        auto* same = restored->getInstance().getParameters()[index];
        CHECK (same->getValue() == Approx (0.37f).margin (1.0e-3));
        CHECK (same->getCurrentValueAsText() == text);
    }
}

TEST_CASE ("MIDI that a VST2 plug-in sends reaches the test host", "[host][vst2][independent][plugins]")
{
    // LSP's trigger sends a note when its input crosses the detection level: the events travel
    // from the plug-in to the host in the interface's event lists.
    auto plugin = loadOther (ZENDRO_LSP_MIDI_VST2_PATH);
    plugin->prepareSettled (48000.0, 512);

    auto loud = noise (48000, 0.9f, 3);
    juce::AudioBuffer<float> block (2, 512);
    int noteOns = 0;

    plugin->runOnAudioThread ([&] {
        juce::MidiBuffer midi;

        for (int start = 0; start + 512 <= loud.getNumSamples(); start += 512)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, loud, c, start, 512);

            midi.clear();
            plugin->getInstance().processBlock (block, midi);

            for (const auto metadata : midi)
                if (metadata.getMessage().isNoteOn())
                    ++noteOns;
        }
    });

    CHECK (noteOns > 0);
}

namespace
{
/** A transport that plays at a fixed tempo in 4/4, as a DAW's playhead does. */
struct FixedTempoPlayHead : juce::AudioPlayHead
{
    explicit FixedTempoPlayHead (double tempo) : bpm (tempo) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setTimeInSamples (0);
        info.setTimeInSeconds (0.0);
        info.setPpqPosition (0.0);
        info.setPpqPositionOfLastBarStart (0.0);
        info.setIsPlaying (true);
        return info;
    }

    double bpm;
};
} // namespace

TEST_CASE ("The tempo of the host's transport reaches a VST2 plug-in", "[host][vst2][independent][plugins]")
{
    // ZamDelay, synced to the tempo, delays by a quarter note (its default divisor): the echo of
    // an impulse moves with the tempo the host reports in its time information.
    auto echoAt = [] (double bpm)
    {
        auto plugin = loadOther (ZENDRO_ZAM_DELAY_VST2_PATH);
        FixedTempoPlayHead playHead (bpm);
        plugin->getInstance().setPlayHead (&playHead);

        for (auto& p : plugin->getParameters())
        {
            if (p.name == "Sync BPM" || p.name == "Dry/Wet" || p.name == "LPF")
                p.parameter->setValueNotifyingHost (1.0f);
            else if (p.name == "Feedback" || p.name == "Invert")
                p.parameter->setValueNotifyingHost (0.0f);
        }

        plugin->prepareSettled (48000.0, 512);
        juce::AudioBuffer<float> impulse (2, 96000);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);
        const auto output = zendro::host::renderBuffer (*plugin, impulse, 512, false);
        plugin->getInstance().setPlayHead (nullptr);

        int peak = 0;

        for (int i = 0; i < output.getNumSamples(); ++i)
            if (std::abs (output.getSample (0, i)) > std::abs (output.getSample (0, peak)))
                peak = i;

        return peak;
    };

    const auto at120 = echoAt (120.0);
    const auto at90 = echoAt (90.0);
    INFO ("echo at 120 BPM: " << at120 << ", at 90 BPM: " << at90);
    CHECK (at120 == 24000);
    CHECK (at90 == 32000);
}

TEST_CASE ("A sample rate the host sets while the VST2 build is resumed is used from the next block", "[host][vst2][rate]")
{
    const auto input = noise (24000, 0.3f, 9);

    // Prepared (and so resumed) at one rate, then effSetSampleRate with another, with no suspend
    // and resume around it: the order in which some hosts apply an effect to a project.
    auto render = [&] (double preparedRate, double rateSetWhileResumed)
    {
        auto plugin = loadZendro (preparedRate, 512, ZENDRO_VST2_PATH);
        set (*plugin, "focus", 20.0f);
        set (*plugin, "push", 50.0f);
        plugin->prepareSettled (preparedRate, 512);

        if (rateSetWhileResumed != preparedRate)
            REQUIRE (plugin->sendVst2SampleRate (rateSetWhileResumed));

        auto output = zendro::test::renderWith (*plugin, input, 512, [] (int) {});
        return std::make_pair (output, plugin->getLatency());
    };

    const auto [at48k, latencyAt48k] = render (48000.0, 48000.0);
    const auto [switched, latencySwitched] = render (44100.0, 48000.0);
    const auto [at44k, latencyAt44k] = render (44100.0, 44100.0);

    CHECK (latencySwitched == latencyAt48k);
    CHECK (largestDifference (switched, at48k) == 0.0f);

    // The rate is audible: the chain at 44.1 kHz gives other samples and another latency.
    CHECK (latencyAt44k != latencyAt48k);
    CHECK (largestDifference (at44k, at48k) > 1.0e-3f);
}

namespace
{
std::unique_ptr<RawVst2Plugin> loadRaw (const char* path)
{
    juce::String error;
    auto plugin = RawVst2Plugin::load (path, error);
    INFO (path << ": " << error);
    REQUIRE (plugin != nullptr);
    return plugin;
}

/** The first call the plug-in made to the host from the audio thread other than those meant for
    it (the transport time and the process level), or -1. */
int hostCallFromAudioThread (const RawVst2Plugin& plugin)
{
    namespace vst = zendro::test::rawvst2;

    for (auto& call : plugin.getCalls())
        if (call.onAudioThread && call.opcode != vst::audioMasterGetTime && call.opcode != vst::audioMasterGetCurrentProcessLevel)
            return call.opcode;

    return -1;
}
} // namespace

TEST_CASE ("A sample rate set while the VST2 build is resumed holds at once, in the latency the host reads too", "[host][vst2][rate]")
{
    // Driven straight through the dispatcher, so the order of the calls is the host's own.
    // Audacity prepares at 44.1 kHz, resumes, sets the project's rate while resumed, reads the
    // latency and only then processes.
    struct Row
    {
        const char* name;
        int blocksBeforeTheChange;
        double firstRate;
    };

    const Row rows[] {
        { "Audacity's order: 44.1 kHz, resumed, 48 kHz, latency read before any block", 0, 44100.0 },
        { "48 kHz set after blocks at 44.1 kHz", 20, 44100.0 },
        { "the same rate set again while processing", 20, 48000.0 },
    };

    constexpr int blockSize = 512;
    const auto input = noise (48000, 0.5f, 21);

    // Loaded, told the rate and the block size, and resumed, as a host starts it.
    auto resumedAt = [] (double rate)
    {
        auto plugin = loadRaw (ZENDRO_VST2_PATH);
        plugin->setSampleRate (rate);
        plugin->setBlockSize (blockSize);
        plugin->setResumed (true);
        return plugin;
    };

    // What a host gets that resumes the plug-in at 48 kHz in the first place.
    auto reference = resumedAt (48000.0);
    const auto latencyAt48k = reference->getInitialDelay();
    auto expected = input;
    // Under the sanitizers only operator new is counted; the comparisons below hold either way.
    const auto referenceAllocations = reference->process (expected, blockSize);

    for (auto& row : rows)
    {
        INFO (row.name);
        auto plugin = resumedAt (row.firstRate);
        const auto latencyAtFirstRate = plugin->getInitialDelay();

        auto before = noise (blockSize * row.blocksBeforeTheChange, 0.5f, 4);
        plugin->process (before, blockSize);

        // Without a suspend and resume around it.
        plugin->setSampleRate (48000.0);
        CHECK (plugin->getInitialDelay() == latencyAt48k);

        auto output = input;
        const auto allocations = plugin->process (output, blockSize);

        auto expectedHere = expected;

        if (row.firstRate == 48000.0)
        {
            // Nothing is prepared again: the output is that of a plug-in that was not told the
            // rate a second time, going on from the blocks before.
            CHECK (latencyAtFirstRate == latencyAt48k);
            auto control = resumedAt (48000.0);
            auto controlBefore = noise (blockSize * row.blocksBeforeTheChange, 0.5f, 4);
            control->process (controlBefore, blockSize);
            expectedHere = input;
            control->process (expectedHere, blockSize);
        }
        else
        {
            // What the plug-in resumed at 48 kHz gives: the same rate, aligned by the same
            // latency, from a cleared state.
            CHECK (latencyAtFirstRate != latencyAt48k);
        }

        CHECK (largestDifference (output, expectedHere) == 0.0f);

        // The preparing happened in the call that set the rate: the audio thread allocates no
        // more than it does for the plug-in resumed at 48 kHz (whose first block applies the
        // settings the plug-in was made with, as it does here when no block came before), and
        // calls nothing in the host for it.
        INFO ("audio thread allocations: " << allocations << ", resumed at 48 kHz: " << referenceAllocations);
        CHECK (allocations <= (row.blocksBeforeTheChange > 0 ? 0 : referenceAllocations));
        CHECK (hostCallFromAudioThread (*plugin) == -1);
    }

    CHECK (hostCallFromAudioThread (*reference) == -1);
}
