/*
 * Plays constant levels through the whole processor and checks the held input level, and the
 * ceiling value that a match request derives from it. Blocks run on a separate audio thread, while
 * the resulting parameter change is delivered on the message thread. A test therefore plays first
 * to establish a level, sets the request flag, plays again so that a block picks it up, and pumps
 * messages before it looks at the ceiling or the recorded events.
 */
#include "core/CoreTestHelpers.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

#include <thread>

namespace
{
/** Records what a host hears about the "Output Max" parameter. */
struct HostListener : juce::AudioProcessorListener
{
    explicit HostListener (int index) : ceilingIndex (index) {}

    // Hosts are told about every parameter through the same callback, so the index filter keeps
    // other parameters out of the event list.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (index == ceilingIndex)
            events.add ("value");
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (index == ceilingIndex)
        {
            events.add ("begin");
            // Combined with the earlier result, so a single callback on a wrong thread leaves the
            // flag false for the rest of the test.
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (index == ceilingIndex)
        {
            events.add ("end");
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    int ceilingIndex;
    juce::StringArray events;
    bool onMessageThread = true;
};

struct AutoMatchFixture : zendro::test::JuceInitialised
{
    AutoMatchFixture()
    {
        zendro::test::initialiseJuce();
        processor.prepareToPlay (48000.0, 480);
        // Added after prepareToPlay, so notifications sent while preparing do not end up in the
        // events.
        processor.addListener (&listener);
    }

    // The listener is declared after the processor and is destroyed before it, so it has to be
    // unregistered while both still exist.
    ~AutoMatchFixture() { processor.removeListener (&listener); }

    /** Processes blocks of a constant level on the audio thread. */
    void play (float level, int blocks, int blockSize = 480)
    {
        // run returns only when the job has finished, which is why the lambda may capture the
        // arguments by reference.
        audioThread.run ([&]
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;

            for (int b = 0; b < blocks; ++b)
            {
                // Refilled for each block because processBlock works in place. The channels have
                // opposite signs, so a level taken from their sum would read 0 instead of the
                // magnitude.
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (buffer.getWritePointer (c), c == 0 ? level : -level, blockSize);

                processor.processBlock (buffer, midi);
            }
        });
    }

    float ceiling() { return processor.getParameterManager().getValue ("ceiling"); }

    TolvanAudioProcessor processor;
    // Must equal the ceiling parameter's index in the processor; if the parameter order changes,
    // this number has to follow.
    HostListener listener { 9 };
    zendro::test::PersistentThread audioThread;
};
} // namespace

TEST_CASE ("AUTO MATCH sets Output Max from the held input level as one gesture", "[core][automatch]")
{
    struct Case
    {
        float level, expectedDb;
    };

    // 0.5 is -6.02 dB, and the margin of 0.0001 accepts only the rounded -6.0. Silence and 0.001
    // (exactly -60 dB) both give -60, and 1.7 (about +4.6 dB) is limited to 0.
    for (auto c : { Case { 0.5f, -6.0f }, Case { 0.0f, -60.0f }, Case { 1.0f, 0.0f }, Case { 1.7f, 0.0f }, Case { 0.001f, -60.0f } })
    {
        INFO ("level " << c.level);
        // A new fixture for each case, since the level held from the previous case would otherwise
        // hide a lower one.
        AutoMatchFixture f;
        f.play (c.level, 10);
        CHECK (f.processor.inputLevel.load() == Approx (c.level).margin (1.0e-4));

        // Two presses before the next block make one match.
        f.processor.autoMatchRequested = true;
        f.processor.autoMatchRequested = true;
        f.play (c.level, 2);
        zendro::test::pumpMessages (100);

        CHECK (f.ceiling() == Approx (c.expectedDb).margin (1.0e-4));
        CHECK (f.listener.events == juce::StringArray { "begin", "value", "end" });
        CHECK (f.listener.onMessageThread);
    }
}

TEST_CASE ("An empty block neither clears the level nor uses up an AUTO MATCH request", "[core][automatch]")
{
    AutoMatchFixture f;
    f.play (0.5f, 10);
    f.processor.autoMatchRequested = true;
    // One block of zero samples: processBlock still runs, but there is nothing to measure.
    f.play (0.5f, 1, 0);
    zendro::test::pumpMessages (100);

    CHECK (f.processor.inputLevel.load() == Approx (0.5f));
    CHECK (f.processor.autoMatchRequested.load());
    CHECK (f.listener.events.isEmpty());

    // The request left pending by the empty block is served by the first block that has samples,
    // using the level of 0.5.
    f.play (0.5f, 1);
    zendro::test::pumpMessages (100);
    CHECK (f.ceiling() == Approx (-6.0f).margin (1.0e-4));
}

TEST_CASE ("The input level holds for two seconds, then falls with the release", "[core][automatch]")
{
    AutoMatchFixture f;
    f.play (0.8f, 10);
    CHECK (f.processor.inputLevel.load() == Approx (0.8f).margin (1.0e-4));

    // 1.9 s of silence: still held.
    f.play (0.0f, 190);
    CHECK (f.processor.inputLevel.load() == Approx (0.8f).margin (1.0e-4));

    // 0.1 s past the hold plus 0.1 s more: falling, by the 4000 ms release per sample.
    f.play (0.0f, 20);
    const auto coefficient = std::exp (-juce::MathConstants<double>::twoPi * 1000.0 / (48000.0 * 4000.0));
    // Silence totals 210 blocks of 480, or 100800 samples. Less the hold of 96000, that leaves
    // 4800 samples of release, which bring 0.8 down to about 0.684.
    const auto afterHold = 0.8 * std::pow (coefficient, 2.1 * 48000.0 - 96000.0);
    CHECK (f.processor.inputLevel.load() < 0.8f);
    CHECK (f.processor.inputLevel.load() == Approx (afterHold).epsilon (2.0e-3));
}
