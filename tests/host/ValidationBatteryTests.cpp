// The validation battery: what the strictest hosts and validators do to a plug-in, run against
// every built deliverable. ZENDRO_QUICK_VALIDATION=1 runs shorter variants (the sanitizer
// builds use it).

#include "host/HostTestHelpers.h"
#include "host/PluginHost.h"
#include "support/ChainTestSignals.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using zendro::host::HostedPlugin;
using namespace zendro::test;

namespace
{
// Any non-empty value switches the short variants on, so setting the variable to 0 does so too.
// Only an unset or empty variable gives the full run.
bool quickRun()
{
    return juce::SystemStats::getEnvironmentVariable ("ZENDRO_QUICK_VALIDATION", {}).isNotEmpty();
}

// Converts to a linear amplitude factor, where 20 dB is a factor of ten: -0.1 dB gives about
// 0.9886 and -3 dB about 0.708. The ceiling checks compare sample peaks with these factors.
float decibelsToGain (float decibels)
{
    return std::pow (10.0f, decibels / 20.0f);
}

// Snapshots the parameters under their IDs, so two instances can be compared with a plain == on
// the maps. That comparison is exact: the same IDs and identical float values, with no tolerance.
std::map<juce::String, float> hostValues (HostedPlugin& plugin)
{
    std::map<juce::String, float> values;

    for (auto& p : plugin.getParameters())
        values[p.id] = plugin.getValue (p);

    return values;
}

/** A DAW's audio thread: processes blocks of noise of random sizes until stopped, calling a hook
    before each block, and keeps what a test needs to know of the output. */
class AudioRunner
{
public:
    using Hook = std::function<void (juce::Random&)>;

    // The thread starts as the last step of the initialiser list and begins processing at once.
    // The plug-in must therefore already be prepared for blocks of at least maximumBlockSize, and
    // that size must be 1 or more. The hook runs on the new thread, not on the caller's.
    AudioRunner (HostedPlugin& pluginToRun, int maximumBlockSize, Hook hookToCall = {}, int seed = 1)
        : plugin (pluginToRun), maximumBlock (maximumBlockSize), hook (std::move (hookToCall)), random (seed),
          buffer (2, maximumBlockSize), thread ([this] { run(); })
    {
    }

    // Joins before any member goes away, because destroying a std::thread that is still joinable
    // ends the program. This also covers a failed REQUIRE that leaves the test early. Declare the
    // runner after the plug-in and whatever its hook refers to, so that it is destroyed first.
    ~AudioRunner() { stop(); }

    // Lets the block in progress finish, then joins; after that the counters no longer change. A
    // second call does nothing, since a joined thread is not joinable, so a test may stop the
    // runner itself and leave the destructor to call this again. The calling thread delivers no
    // messages while it waits here.
    void stop()
    {
        quit = true;

        if (thread.joinable())
            thread.join();
    }

    int getBlocks() const noexcept { return blocks.load(); }
    // Also true before the first block has been processed, so it says something only once blocks
    // have been counted.
    bool outputWasFinite() const noexcept { return finite.load(); }
    // The largest finite magnitude on either channel since the start. NaN and infinity do not show
    // here, only in outputWasFinite().
    float getPeak() const noexcept { return peak.load(); }

private:
    void run()
    {
        juce::MidiBuffer midi;

        while (! quit)
        {
            if (hook)
                hook (random);

            // nextInt gives 0 to maximumBlock - 1, so n runs from 1 to maximumBlock, both
            // included. The block below borrows the first n samples of the preallocated buffer, so
            // changing the size allocates no new sample memory.
            const auto n = 1 + random.nextInt (maximumBlock);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    block.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

            plugin.getInstance().processBlock (block, midi);

            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < n; ++i)
                {
                    const auto x = block.getSample (c, i);

                    // Finiteness is tested first because NaN compares false with everything and
                    // would slip past the peak test, while an infinity would stay as the peak for
                    // good. The separate load and store of the peak are enough, as this thread is
                    // its only writer.
                    if (! std::isfinite (x))
                        finite = false;
                    else if (std::abs (x) > peak.load())
                        peak = std::abs (x);
                }
            }

            // Counted after the output has been examined, so a thread that reads a block count
            // also sees what those blocks did to the finite flag and the peak.
            ++blocks;
        }
    }

    HostedPlugin& plugin;
    const int maximumBlock;
    Hook hook;
    // Used by the audio thread alone, both for the noise and by the hook. Hook code should draw
    // from the generator it is handed, not from one that another thread uses.
    juce::Random random;
    juce::AudioBuffer<float> buffer;
    std::atomic<bool> quit { false }, finite { true };
    std::atomic<int> blocks { 0 };
    std::atomic<float> peak { 0.0f };
    // Must stay the last member: members are initialised in the order of declaration, and run()
    // uses the others as soon as the thread starts.
    std::thread thread;
};

/** Processes an input in blocks of the given sizes (repeated as needed) on the audio thread,
    calling between (message thread) before each block whose index is in changeBlocks. */
Buffer renderInBlocks (HostedPlugin& plugin, const Buffer& input, const std::vector<int>& sizes)
{
    // Starts as a copy of the input and is overwritten block by block: each block is read from the
    // part not yet processed and written back to the same place. Nothing shifts the result, so the
    // plug-in's latency stays in it as a delay and the last samples of the input may not come out.
    Buffer output (input);
    int largest = 1;

    for (auto n : sizes)
        largest = std::max (largest, n);

    Buffer scratch (input.getNumChannels(), largest);

    plugin.runOnAudioThread ([&]
    {
        juce::MidiBuffer midi;
        size_t next = 0;

        for (int start = 0; start < input.getNumSamples();)
        {
            // The sizes repeat in a cycle and the last block is cut to what remains: sizes 1, 2, 3
            // over 10 samples give blocks of 1, 2, 3, 1, 2 and 1. The list must not be empty, and
            // its sizes must be positive, or start would not advance.
            const auto n = std::min (sizes[next++ % sizes.size()], input.getNumSamples() - start);
            juce::AudioBuffer<float> block (scratch.getArrayOfWritePointers(), input.getNumChannels(), n);

            for (int c = 0; c < input.getNumChannels(); ++c)
                block.copyFrom (c, 0, output, c, start, n);

            plugin.getInstance().processBlock (block, midi);

            for (int c = 0; c < input.getNumChannels(); ++c)
                output.copyFrom (c, start, block, c, 0, n);

            start += n;
        }
    });

    return output;
}

/** Runs a job on a host thread of its own while the message thread goes on delivering messages,
    as it does in a DAW (JUCE's hosting may need the message thread for what the job asks). */
void runOnHostThread (const std::function<void()>& job)
{
    // Set once the job has returned, which ends the message loop below; the join then makes
    // everything the job wrote visible to the caller. The job must not throw, because an exception
    // leaving a std::thread ends the program, and that includes a failed REQUIRE.
    std::atomic<bool> finished { false };
    std::thread thread ([&] {
        job();
        finished = true;
    });

    while (! finished)
        HostedPlugin::pumpMessages (2);

    thread.join();
}

// Prepares the instance anew at 48 kHz for 256 samples, replacing any earlier preparation, and
// checks one block of noise. It looks for NaN and infinity only, so a silent output passes.
bool processesFinite (HostedPlugin& plugin)
{
    plugin.prepareSettled (48000.0, 256);
    auto block = whiteNoise (2, 256, 0.5f);
    plugin.process (block);
    return allFinite (block);
}
} // namespace

//==============================================================================
TEST_CASE ("Instances open and close one after another, side by side and while another processes",
           "[host][validation][threads]")
{
    const auto deliverable = GENERATE (from_range (builtDeliverables()));
    CAPTURE (deliverable.format);
    const auto count = quickRun() ? 3 : 10;

    for (int i = 0; i < count; ++i)
    {
        // Destroyed at the end of each round, so these instances follow one another and do not
        // overlap.
        auto plugin = loadPlugin (deliverable.path);
        REQUIRE (processesFinite (*plugin));
    }

    std::vector<std::unique_ptr<HostedPlugin>> open;

    for (int i = 0; i < 4; ++i)
        open.push_back (loadPlugin (deliverable.path));

    for (auto& plugin : open)
        REQUIRE (processesFinite (*plugin));

    // Closes the four instances before the last part, in which one instance keeps processing while
    // others are loaded, run and destroyed beside it.
    open.clear();

    auto running = loadPlugin (deliverable.path);
    running->prepareSettled (48000.0, 512);
    AudioRunner runner (*running, 512);

    for (int i = 0; i < count; ++i)
    {
        auto plugin = loadPlugin (deliverable.path);
        REQUIRE (processesFinite (*plugin));
    }

    runner.stop();
    CHECK (runner.getBlocks() > 0);
    CHECK (runner.outputWasFinite());
}

TEST_CASE ("Every sample rate and block size, varying within one run, and a host that grows its blocks",
           "[host][validation][audio]")
{
    const auto deliverable = GENERATE (from_range (builtDeliverables()));
    CAPTURE (deliverable.format);

    auto plugin = loadPlugin (deliverable.path);
    set (*plugin, "input_gain", 9.0f);
    set (*plugin, "push", 40.0f);
    // The test does not set the ceiling, so this relies on a newly loaded instance having it at
    // -0.1 dB.
    const auto ceiling = decibelsToGain (-0.1f);
    const auto seconds = quickRun() ? 0.1 : 0.3;

    // Blocks longer than the prepared maximum come after a new prepare, as hosts announce them:
    // JUCE 7.0.5's VST3 wrapper copies a longer block into a scratch buffer sized for the
    // announced maximum, past its end, before the plug-in sees it. The chain's own splitting of
    // longer blocks is tested on the processor itself.
    for (auto sampleRate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 44100.0 })
    {
        for (auto maximumBlock : { 512, 4096 })
        {
            CAPTURE (sampleRate, maximumBlock);
            // One instance goes through all twelve combinations of rate and maximum. 44100 stands
            // first and last, so it must also come back down from 192000 to a rate it has used
            // before.
            plugin->prepareSettled (sampleRate, maximumBlock);

            // Seeded from the combination, 44612 for 44100 and 512 for example, so a failure
            // repeats with the same block sizes.
            juce::Random random ((juce::int64) sampleRate + maximumBlock);
            std::vector<int> sizes { 1, 2, 3, 7, 64, 127, maximumBlock - 1, maximumBlock };

            for (int i = 0; i < 24; ++i)
                sizes.push_back (1 + random.nextInt (maximumBlock));

            const auto input = pinkNoise (2, (int) (sampleRate * seconds), 0.25f, (int) sampleRate);
            const auto output = renderInBlocks (*plugin, input, sizes);

            REQUIRE (allFinite (output));
            // The factor leaves room for float rounding, less than 0.001 dB.
            REQUIRE (samplePeak (output) <= ceiling * 1.0001f);
            // Guards against passing on silence. Only the second half is measured, which leaves
            // the first half for the latency and for the chain to settle.
            REQUIRE (samplePeak (output, output.getNumSamples() / 2) > 0.1f);
        }
    }
}

TEST_CASE ("Parameters take random values and their extremes at random block boundaries, from the audio "
           "thread and another thread at once",
           "[host][validation][parameters][threads][timing]")
{
    const auto deliverable = GENERATE (from_range (builtDeliverables()));
    CAPTURE (deliverable.format);

    auto plugin = loadPlugin (deliverable.path);
    plugin->prepareSettled (48000.0, 512);

    // "Quality" and "Linear Phase" re-prepare the chain; they change now and then, the rest often.
    std::vector<juce::AudioProcessorParameter*> frequent, rare;

    for (auto& p : plugin->getParameters())
        (p.id == "quality" || p.id == "linearphase" ? rare : frequent).push_back (p.parameter);

    // The exact counts make this fail when a parameter is added or removed, so that someone
    // decides which list it belongs in. The hook also depends on them: it picks from rare with a
    // fixed nextInt (2).
    REQUIRE (frequent.size() == 13);
    REQUIRE (rare.size() == 2);

    // Normalised values: a quarter of the draws give 0, a quarter give 1, and the other half fall
    // anywhere between.
    auto randomValue = [] (juce::Random& r)
    {
        const auto pick = r.nextInt (4);
        return pick == 0 ? 0.0f : pick == 1 ? 1.0f : r.nextFloat();
    };

    AudioRunner runner (*plugin, 512, [&] (juce::Random& r)
    {
        // On average one block in three changes something, with one to three draws that may hit
        // the same parameter twice. The rare list below gets about one change in 150 blocks.
        if (r.nextInt (3) == 0)
            for (int n = 1 + r.nextInt (3); --n >= 0;)
                frequent[(size_t) r.nextInt ((int) frequent.size())]->setValueNotifyingHost (randomValue (r));

        if (r.nextInt (150) == 0)
            rare[(size_t) r.nextInt (2)]->setValueNotifyingHost (randomValue (r));
    });

    // Gestures come from the message thread only, as hosts send them.
    juce::Random random (99);
    const auto until = juce::Time::getMillisecondCounter() + (quickRun() ? 600u : 2500u);

    while (juce::Time::getMillisecondCounter() < until)
    {
        auto* p = frequent[(size_t) random.nextInt ((int) frequent.size())];
        p->beginChangeGesture();
        p->setValueNotifyingHost (randomValue (random));
        p->endChangeGesture();
        HostedPlugin::pumpMessages (2);
    }

    runner.stop();
    CHECK (runner.getBlocks() > 100);
    CHECK (runner.outputWasFinite());
    // At most a 0 dB ceiling followed by the +60 dB of the output gain.
    CHECK (runner.getPeak() <= 1000.0f * 1.001f);
}

TEST_CASE ("A state saved mid-stream restores into a fresh instance, while processing and from another "
           "thread, and the restored instance sounds the same",
           "[host][validation][state][threads]")
{
    const auto deliverable = GENERATE (from_range (builtDeliverables()));
    CAPTURE (deliverable.format);

    auto original = loadPlugin (deliverable.path);
    const std::vector<std::pair<const char*, float>> settings {
        { "input_gain", 3.0f }, { "focus", 70.0f }, { "push", 60.0f }, { "harmonics", 40.0f },
        { "harmonics_type", 0.0f }, { "dimension", 30.0f }, { "ceiling", -1.0f }, { "quality", 2.0f },
        { "stlink", 0.0f }, { "dither", 1.0f },
    };

    for (auto& [id, value] : settings)
        set (*original, id, value);

    original->prepareSettled (48000.0, 512);
    // Read back from the plug-in, not taken from the settings above, so it holds the values as the
    // plug-in reports them and includes the parameters the test left alone.
    const auto expected = hostValues (*original);

    // Saved on a host thread while the audio thread runs.
    juce::MemoryBlock saved;
    {
        AudioRunner runner (*original, 512);
        // The last of the twenty saves is kept. The main thread reads it only after
        // runOnHostThread has joined, so the block needs no lock.
        runOnHostThread ([&] {
            for (int i = 0; i < 20; ++i)
                saved = original->getPluginState();
        });
        runner.stop();
        CHECK (runner.outputWasFinite());
    }

    auto restored = loadPlugin (deliverable.path);
    restored->setPluginState (saved);
    REQUIRE (hostValues (*restored) == expected);

    SECTION ("the restored instance renders what the original renders, once both are reset")
    {
        // The dither's generator runs on from its fixed seed and is never reseeded, so two
        // instances that processed different amounts of audio dither differently.
        set (*original, "dither", 0.0f);
        set (*restored, "dither", 0.0f);
        // Preparing both again after the last parameter change gives them the same starting point,
        // although the original has already processed audio and the restored one has not. The
        // comparison below is exact, sample by sample.
        original->prepareSettled (48000.0, 512);
        restored->prepareSettled (48000.0, 512);
        const auto input = pinkNoise (2, 48000, 0.25f, 5);
        const auto a = zendro::host::renderBuffer (*original, input, 512, false);
        const auto b = zendro::host::renderBuffer (*restored, input, 512, false);

        // Two silent outputs would also be equal, so the level is checked first.
        REQUIRE (samplePeak (a) > 0.1f);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                REQUIRE (a.getSample (c, i) == b.getSample (c, i));
    }

    SECTION ("a restore while the audio thread processes")
    {
        auto busy = loadPlugin (deliverable.path);
        busy->prepareSettled (48000.0, 512);
        AudioRunner runner (*busy, 512);
        busy->setPluginState (saved);
        // Gives updates that the restore may have left to the message thread time to arrive while
        // audio still runs, before the values are compared.
        HostedPlugin::pumpMessages (50);
        runner.stop();

        CHECK (runner.outputWasFinite());
        CHECK (hostValues (*busy) == expected);
    }

    SECTION ("a restore from a thread that is not the message thread")
    {
        auto other = loadPlugin (deliverable.path);
        other->prepareSettled (48000.0, 512);
        // Catch2 runs the test case from the top for each section, so the original here still has
        // its dither on, as in expected.
        const auto blob = original->getHostState();
        AudioRunner runner (*other, 512);

        runOnHostThread ([&] { other->setHostState (blob); });

        // The values may arrive some time after setHostState has returned, so this polls in steps
        // of 10, up to a total of 3000, and stops as soon as they match. If they never do, the
        // loop still ends and the check below fails.
        for (int waited = 0; waited < 3000 && hostValues (*other) != expected; waited += 10)
            HostedPlugin::pumpMessages (10);

        runner.stop();
        CHECK (runner.outputWasFinite());
        CHECK (hostValues (*other) == expected);
    }
}

TEST_CASE ("Quality and Linear Phase change while processing without a NaN, and stay under the ceiling",
           "[host][validation][reprepare]")
{
    const auto deliverable = GENERATE (from_range (builtDeliverables()));
    CAPTURE (deliverable.format);

    auto plugin = loadPlugin (deliverable.path);
    set (*plugin, "input_gain", 12.0f);
    set (*plugin, "ceiling", -3.0f);
    set (*plugin, "push", 50.0f);
    plugin->prepareSettled (48000.0, 512);
    const auto ceiling = decibelsToGain (-3.0f);

    SECTION ("changes between blocks")
    {
        const auto input = pinkNoise (2, 48000 * (quickRun() ? 2 : 6), 0.25f, 9);
        int quality = 1;
        bool linearPhase = false;

        const auto output = renderWith (*plugin, input, 512, [&] (int start) {
            const auto block = start / 512;

            // Changes fall on every twelfth block, 6144 samples or 128 ms apart, and alternate
            // between the two parameters: block 11 sets quality 2, block 23 turns linear phase on,
            // block 35 sets quality 3, block 47 turns it off and block 59 wraps quality round to
            // 0.
            if (block % 12 != 11)
                return;

            if ((block / 12) % 2 == 0)
                set (*plugin, "quality", (float) (quality = (quality + 1) % 4));
            else
                set (*plugin, "linearphase", (linearPhase = ! linearPhase) ? 1.0f : 0.0f);
        });

        REQUIRE (allFinite (output));
        REQUIRE (samplePeak (output) <= ceiling * 1.0001f);
        // The last 0.1 s must carry signal, so a chain that falls silent after a change does not
        // pass.
        REQUIRE (samplePeak (output, output.getNumSamples() - 4800) > 0.1f);
    }

    SECTION ("changes from the message thread while the audio thread runs")
    {
        AudioRunner runner (*plugin, 512);

        for (int i = 0; i < (quickRun() ? 4 : 12); ++i)
        {
            // Even rounds step quality and odd rounds step linear phase: quality 0, linear phase
            // off, quality 1, linear phase on, quality 2, linear phase off and so on. The quick
            // run stops after the first four.
            set (*plugin, i % 2 == 0 ? "quality" : "linearphase", (float) ((i / 2) % (i % 2 == 0 ? 4 : 2)));

            // Let the audio thread run a few blocks past the re-prepare before the next change.
            const auto before = runner.getBlocks();

            // The wait is bounded, so an audio thread that has stalled leads to a failed check and
            // not to a test that hangs.
            for (int waited = 0; waited < 3000 && runner.getBlocks() < before + 4; waited += 5)
                HostedPlugin::pumpMessages (5);
        }

        runner.stop();
        CHECK (runner.getBlocks() > 10);
        CHECK (runner.outputWasFinite());
        // The peak covers every block since the runner started, including those processed during
        // the changes.
        CHECK (runner.getPeak() <= ceiling * 1.0001f);
    }
}

TEST_CASE ("Silence in gives silence out after the tail, as fast as noise", "[host][validation][denormals][timing]")
{
    const auto deliverable = GENERATE (from_range (builtDeliverables()));
    const auto quality = GENERATE (1, 3);
    const auto linearPhase = GENERATE (false, true);
    CAPTURE (deliverable.format, qualityName (quality), linearPhase);

    auto plugin = loadPlugin (deliverable.path);
    set (*plugin, "quality", (float) quality);
    set (*plugin, "linearphase", linearPhase ? 1.0f : 0.0f);
    set (*plugin, "push", 70.0f);
    set (*plugin, "harmonics", 50.0f);
    set (*plugin, "dimension", 50.0f);
    plugin->prepareSettled (48000.0, 512);

    constexpr int blockSize = 512;
    // At 48 kHz, 200 blocks of 512 samples are about 2.1 s and 60 blocks about 0.64 s.
    const auto blocks = quickRun() ? 60 : 200;
    const auto noise = pinkNoise (2, blocks * blockSize, 0.25f, 13);
    Buffer silence (2, blockSize);

    // Time per block on the audio thread, at the lower quartile: a denormal slow-down lasts
    // through every block of the tail, while another process taking the core (tests run side by
    // side) only lengthens some of them.
    auto timeBlocks = [&] (bool silent, std::vector<double>& times)
    {
        plugin->runOnAudioThread ([&] {
            juce::MidiBuffer midi;
            Buffer block (2, blockSize);

            for (int b = 0; b < blocks; ++b)
            {
                if (silent)
                    block.clear();
                else
                    for (int c = 0; c < 2; ++c)
                        block.copyFrom (c, 0, noise, c, b * blockSize, blockSize);

                // Only processBlock is timed; filling the block and storing the result stay
                // outside the measurement.
                const auto start = std::chrono::steady_clock::now();
                plugin->getInstance().processBlock (block, midi);
                times.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

                // Each silent block overwrites the one before, so the last block of the last pass
                // is what remains for the peak check.
                if (silent)
                    silence.makeCopyOf (block);
            }
        });

        std::sort (times.begin(), times.end());
        // With 200 sorted times this is the one at index 50.
        return times[times.size() / 4];
    };

    std::vector<double> noiseTimes, tailTimes, silenceTimes;
    const auto onNoise = timeBlocks (false, noiseTimes);

    // The tail: the latency, the limiter's release and the filters ringing out.
    for (int pass = 0; pass < (48000 * 2) / (blocks * blockSize) + 1; ++pass)
    {
        // The loop runs for at least two seconds of silence, whatever the block count: the full
        // run makes one pass of 102400 samples, the quick run four passes of 30720. These times
        // are thrown away; only the pass after the loop is compared with noise.
        tailTimes.clear();
        timeBlocks (true, tailTimes);
    }

    const auto onSilence = timeBlocks (true, silenceTimes);

    // Filters ring out towards zero in ever smaller normal floats; -200 dBFS is silence.
    const auto silencePeak = samplePeak (silence);
    CAPTURE (onNoise, onSilence, silencePeak);
    CHECK (silencePeak <= 1.0e-10f);

    // A sanitizer's instrumentation weighs the scalar paths silence takes (degenerate
    // antiderivative differences) far more than the vector paths of noise, so the costs are
    // compared in the uninstrumented build only.
   #if ! ZENDRO_SANITIZED
    CHECK (onSilence <= 2.0 * onNoise);
   #endif
}

TEST_CASE ("No NaN or infinity comes out for any input, and bad input does not poison later blocks",
           "[host][validation][robustness]")
{
    const auto deliverable = GENERATE (from_range (builtDeliverables()));

    struct Setting
    {
        int quality;
        bool linearPhase;
    };

    // All four qualities run with linear phase off, and quality 1 also with it on.
    const auto setting = GENERATE (Setting { 0, false }, Setting { 1, false }, Setting { 2, false },
                                   Setting { 3, false }, Setting { 1, true });
    CAPTURE (deliverable.format, qualityName (setting.quality), setting.linearPhase);

    auto plugin = loadPlugin (deliverable.path);
    set (*plugin, "quality", (float) setting.quality);
    set (*plugin, "linearphase", setting.linearPhase ? 1.0f : 0.0f);
    set (*plugin, "push", 50.0f);
    set (*plugin, "harmonics", 50.0f);
    set (*plugin, "dimension", 50.0f);
    plugin->prepareSettled (48000.0, 512);

    constexpr int blockSize = 512;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    struct Signal
    {
        const char* name;
        // The index counts from the start of the signal, not of the block, so patterns run on
        // across block boundaries.
        std::function<float (int channel, int index)> sample;
        int blocks;
    };

    juce::Random random (31);
    // One instance takes these in order without being prepared again, so whatever a signal leaves
    // behind would carry over into the recovery audio and the next signal.
    const std::vector<Signal> signals {
        { "full-scale square", [] (int, int i) { return (i / 37) % 2 == 0 ? 1.0f : -1.0f; }, 40 },
        { "Nyquist square", [] (int, int i) { return i % 2 == 0 ? 1.0f : -1.0f; }, 20 },
        { "DC +1", [] (int, int) { return 1.0f; }, 40 },
        { "DC -1", [] (int, int) { return -1.0f; }, 40 },
        { "NaN in one channel", [nan] (int c, int i) { return c == 0 && i % 100 == 7 ? nan : 0.3f; }, 4 },
        { "all NaN", [nan] (int, int) { return nan; }, 4 },
        { "+Inf", [inf] (int, int i) { return i == 100 ? inf : 0.1f; }, 4 },
        { "-Inf", [inf] (int, int) { return -inf; }, 4 },
        { "huge", [] (int, int i) { return i % 2 == 0 ? 1.0e30f : -1.0e30f; }, 4 },
        { "largest float", [] (int, int) { return std::numeric_limits<float>::max(); }, 4 },
    };

    const auto recovery = pinkNoise (2, 48000, 0.25f, 41);
    const auto ceiling = decibelsToGain (-0.1f);

    for (auto& signal : signals)
    {
        CAPTURE (signal.name);
        Buffer input (2, signal.blocks * blockSize);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (c, i, signal.sample (c, i));

        const auto output = renderInBlocks (*plugin, input, { blockSize });
        REQUIRE (allFinite (output));

        // Ordinary audio afterwards comes through as ordinary audio.
        const auto after = renderInBlocks (*plugin, recovery, { blockSize });
        // Finiteness and the ceiling must hold from the first recovery sample on. The level is
        // checked only in the second half, which leaves half a second for the latency and any gain
        // reduction to pass.
        REQUIRE (allFinite (after));
        REQUIRE (samplePeak (after) <= ceiling * 1.0001f);
        REQUIRE (samplePeak (after, after.getNumSamples() / 2) > 0.1f);
    }
}
