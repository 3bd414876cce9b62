// What hosts do to the processor that a hosted plug-in cannot be given honestly through JUCE
// 7.0.5's VST3 wrapper, and bad input, checked on the processor itself.

#include "core/CoreTestHelpers.h"
#include "support/AllocationCounter.h"
#include "support/BlockingCallCounter.h"
#include "support/ChainTestSignals.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

#include <cmath>

namespace
{
using zendro::test::Buffer;

// A processor bundled with one long-lived thread that stands in for the host's audio thread.
// Blocks go through that thread while construction and parameter changes stay on the test's own
// thread. The buffer is passed by reference and read straight after process returns, so run has to
// finish the work before it returns.
struct PreparedProcessor : zendro::test::JuceInitialised
{
    PreparedProcessor (int blockSize, int quality)
    {
        auto& m = processor.getParameterManager();
        m.setValue ("quality", (float) quality);
        m.setValue ("push", 60.0f);
        m.setValue ("harmonics", 40.0f);
        m.setValue ("input_gain", 12.0f);
        processor.prepareToPlay (48000.0, blockSize);

        // The first block applies the settings (and re-prepares for the Quality).
        Buffer silence (2, blockSize);
        silence.clear();
        process (silence);
        processor.prepareToPlay (48000.0, blockSize);
    }

    void process (Buffer& buffer)
    {
        audioThread.run ([&] {
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
        });
    }

    // Declared before the thread on purpose: members are destroyed in reverse order, so the thread
    // ends before the processor it calls into.
    TolvanAudioProcessor processor;
    zendro::test::PersistentThread audioThread;
};
} // namespace

TEST_CASE ("Non-finite input is heard as silence and leaves nothing behind for later blocks",
           "[core][processor][robustness]")
{
    const auto quality = GENERATE (0, 1, 3);
    CAPTURE (quality);

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const auto largest = std::numeric_limits<float>::max();

    // The same audio, once with bad samples and once with what they are taken for: silence for
    // NaN and infinities, +400 dBFS for samples beyond it.
    PreparedProcessor withBadSamples (512, quality), withSilence (512, quality);
    const auto noise = zendro::test::pinkNoise (2, 40 * 512, 0.25f, 3);

    for (int b = 0; b < 40; ++b)
    {
        Buffer bad (2, 512), clean (2, 512);

        for (int c = 0; c < 2; ++c)
        {
            bad.copyFrom (c, 0, noise, c, b * 512, 512);
            clean.copyFrom (c, 0, noise, c, b * 512, 512);
        }

        // Ten ordinary blocks come first so the processing holds real signal, and 28 follow so
        // that anything left behind has time to show.
        if (b == 10 || b == 11)
        {
            // Gives nine positions, 0 to 488. Because 61 is odd the channel alternates: sample 0
            // is NaN on channel 0, 61 is +inf on channel 1, 122 is -inf on channel 0, 183 is
            // -largest on channel 1, then the cycle repeats.
            for (int i = 0; i < 512; i += 61)
            {
                const auto kind = (i / 61) % 4;
                bad.setSample (i % 2, i, kind == 0 ? nan : kind == 1 ? inf : kind == 2 ? -inf : -largest);
                // A gain of 1e20 is 20 * log10 (1e20) = 400 dB, and the sign is kept, so -largest
                // pairs with -1e20.
                clean.setSample (i % 2, i, kind == 3 ? -1.0e20f : 0.0f);
            }
        }

        withBadSamples.process (bad);
        withSilence.process (clean);

        // Exact equality is intended. It also catches NaN in both outputs, since NaN is unequal to
        // itself.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                REQUIRE (bad.getSample (c, i) == clean.getSample (c, i));
    }

    CHECK (std::isfinite (withBadSamples.processor.inputLevel.load()));
}

TEST_CASE ("Blocks longer than the prepared maximum are processed whole, without allocating or locking",
           "[core][processor][realtime]")
{
    const auto quality = GENERATE (0, 1, 3);
    CAPTURE (quality);

    PreparedProcessor f (64, quality);
    const auto ceiling = std::pow (10.0f, -0.1f / 20.0f);
    const auto noise = zendro::test::pinkNoise (2, 4096, 0.25f, 5);
    std::size_t allocations = 0;
    zendro::test::ScopedBlockingCallCounter::Counts blocking;
    bool finite = true;
    float peak = 0.0f;

    // The buffers are created before the counters so their own allocations are not counted, and
    // the checks wait until the thread is done so Catch's work is not counted either.
    f.audioThread.run ([&] {
        juce::MidiBuffer midi;
        Buffer block (2, 4096);
        zendro::test::ScopedAllocationCounter counter;
        zendro::test::ScopedBlockingCallCounter waits;

        // 65 is one sample over the prepared 64, while 1000 and 777 leave remainders of 40 and 9
        // when split into 64s.
        for (auto n : { 65, 1000, 4096, 777, 4096, 4096 })
        {
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);

            for (int c = 0; c < 2; ++c)
                view.copyFrom (c, 0, noise, c, 0, n);

            f.processor.processBlock (view, midi);
            finite = finite && zendro::test::allFinite (view);
            peak = std::max (peak, zendro::test::samplePeak (view));
        }

        allocations = counter.getCount();
        blocking = waits.getCounts();
    });

    CHECK (finite);
    CHECK (peak <= ceiling * 1.0001f);
    // Silence would pass the ceiling check, so this proves that signal came through.
    CHECK (peak > 0.1f);
    CHECK (allocations == 0);
    CHECK (blocking.locks == 0);
    CHECK (blocking.waits == 0);
}
