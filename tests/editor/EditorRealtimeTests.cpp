// The editor next to a running audio thread: what the audio thread does must not change when
// the editor opens, reads the display FIFOs and closes.

#include "core/CoreTestHelpers.h"
#include "editor/EditorTestHelpers.h"
#include "support/AllocationCounter.h"
#include "support/BlockingCallCounter.h"
#include "support/ChainTestSignals.h"

#include <catch2/catch.hpp>

#include <unistd.h>

namespace
{
long residentBytes()
{
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), false);
    return fields[1].getLargeIntValue() * ::sysconf (_SC_PAGESIZE);
}
} // namespace

TEST_CASE ("Opening and closing the editor again and again while audio runs: no memory growth, and the audio thread neither allocates nor waits",
           "[editor][realtime][threads]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;
    zendro::test::PersistentThread audioThread;
    constexpr int blockSize = 512;
    processor.prepareToPlay (48000.0, blockSize);

    const auto music = zendro::test::pinkNoise (2, 48000, 0.2f, 7);
    zendro::test::Buffer block (2, blockSize);
    int position = 0;

    auto processBlocks = [&] (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, music, c, position, blockSize);

            position = (position + blockSize) % (music.getNumSamples() - blockSize);
            juce::MidiBuffer midi;
            processor.processBlock (block, midi);
        }
    };

    // The first blocks apply the parameters and settle the chain.
    audioThread.run ([&] { processBlocks (20); });

    std::size_t allocations = 0, locks = 0, waits = 0;
    std::atomic<bool> done { false };

    // The audio thread runs on while the message thread opens and closes the editor, a block
    // about every 10 ms, so the FFT threads read while it writes. Only the blocks are counted.
    std::thread host ([&] {
        audioThread.run ([&] {
            while (! done)
            {
                {
                    zendro::test::ScopedAllocationCounter counter;
                    zendro::test::ScopedBlockingCallCounter blocking;
                    processBlocks (1);
                    allocations += counter.getCount();
                    locks += blocking.getCounts().locks;
                    waits += blocking.getCounts().waits;
                }

                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        });
    });

    // Forty openings (each builds three knob shadows, about 0.15 s; the host tests open it a
    // hundred times); the resident memory after the first ten is the baseline. One
    // editor's spectra alone hold about 300 kB, so a leak of one of them per opening would show.
    long baseline = 0;

    for (int round = 0; round < 40; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        zendro::test::pumpMessages (15);
        editor.reset();
        zendro::test::pumpMessages (1);

        if (round == 9)
            baseline = residentBytes();
    }

    const auto growth = residentBytes() - baseline;

    done = true;
    host.join();

    // The sanitizers hold freed memory back in quarantine, so the resident size grows there.
    CAPTURE (growth);
    if (zendro::test::mallocIsCounted())
        CHECK (growth < 4 * 1024 * 1024);
    CHECK (allocations == 0);
    CHECK (locks == 0);
    CHECK (waits == 0);
}
