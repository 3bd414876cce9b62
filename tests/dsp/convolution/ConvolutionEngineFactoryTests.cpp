/*
 * Tests how the factory turns load requests and audio files into engines, and how a one-place slot
 * passes them on. Responses given as buffers are unit impulses recognised by their length; the
 * file cases encode a WAV in memory, load it and read the response back by sending an impulse
 * through the engine. A process spec is set before each load, and getEngine empties the slot, so a
 * later non-null result must come from a later load.
 */
#include "dsp/convolution/ConvolutionEngineFactory.h"

#include <catch2/catch.hpp>

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <thread>

using juce::tavo::ConvolutionEngineFactory;

namespace
{
// Length must be at least 1, since sample 0 is written without a check.
juce::tavo::ImpulseResponseLoadRequest unitRequest (int length)
{
    juce::tavo::ImpulseResponseLoadRequest r;
    r.buffer.setSize (1, length);
    r.buffer.clear();
    r.buffer.setSample (0, 0, 1.0f);
    return r;
}
} // namespace

TEST_CASE ("The engine factory rounds its latency and head size up to powers of two of at least 64", "[dsp][convolution]")
{
    struct Case { int required, expected; };
    // Covers the edges of the rounding: 64 and 2048 stay as they are, 65 and 3000 go up to 128 and
    // 4096, and 0 or less gives 0 rather than the minimum of 64.
    const auto c = GENERATE (Case { -5, 0 }, Case { 0, 0 }, Case { 1, 64 }, Case { 64, 64 }, Case { 65, 128 }, Case { 2048, 2048 },
                             Case { 3000, 4096 });

    ConvolutionEngineFactory factory (c.required, c.required, 1);
    REQUIRE (factory.getLatency() == c.expected);
    REQUIRE (factory.getHeadSize() == c.expected);
}

TEST_CASE ("The engine slot hands out each engine once and keeps only the newest", "[dsp][convolution]")
{
    ConvolutionEngineFactory factory (2048, 0, 1);
    REQUIRE (factory.getEngine() == nullptr);

    factory.setProcessSpec ({ 44100.0, 256, 2 });
    factory.setImpulseResponse (unitRequest (300));
    // Nobody has taken the engine of 300 yet, so this one takes its place in the slot.
    factory.setImpulseResponse (unitRequest (400));

    auto engine = factory.getEngine();
    REQUIRE (engine != nullptr);
    REQUIRE (engine->getIRSize() == 400);
    REQUIRE (engine->getNumChannels() == 2);
    REQUIRE (engine->getBlockSize() == 256);
    REQUIRE (factory.getEngine() == nullptr);
}

TEST_CASE ("Engines stored by one thread arrive whole on another", "[dsp][convolution][threads]")
{
    ConvolutionEngineFactory factory (0, 0, 1);
    factory.setProcessSpec ({ 44100.0, 64, 1 });
    // Waits for the engine built from the spec and discards it, leaving the slot empty before the
    // loader starts.
    while (factory.getEngine() == nullptr) {}

    std::atomic<bool> done { false };
    std::thread loader ([&]
    {
        for (int i = 1; i <= 300; ++i)
            factory.setImpulseResponse (unitRequest (i));

        done.store (true);
    });

    int taken = 0, lastSize = 0;
    bool inOrder = true;

    // Runs on the test's own thread only, which keeps the Catch2 assertions off the loader thread.
    const auto take = [&]
    {
        if (auto engine = factory.getEngine())
        {
            ++taken;
            // The loader counts its lengths upwards, so a size that fails to grow means an engine
            // came twice or out of order.
            inOrder = inOrder && engine->getIRSize() > lastSize;
            lastSize = engine->getIRSize();

            float x = 1.0f, y = 0.0f;
            const float* in[] = { &x };
            float* out[] = { &y };
            juce::dsp::AudioBlock<float> output (out, 1, 1);
            engine->processSamples (juce::dsp::AudioBlock<const float> (in, 1, 1), output);
            REQUIRE (y == Approx (1.0f));
        }
    };

    while (! done.load())
        take();

    loader.join();
    // The last engine may arrive after the loop's final take but before done is seen, so the slot
    // is emptied once more after the join.
    take();

    REQUIRE (taken > 0);
    REQUIRE (inOrder);
    REQUIRE (lastSize == 300);
}

namespace
{
juce::MemoryBlock encodeWav (const juce::AudioBuffer<float>& buffer, double rate)
{
    juce::MemoryBlock data;
    juce::WavAudioFormat wav;
    // The writer owns the stream and deletes it. At 32 bits the WAV holds floats, so the taps
    // survive exactly.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (data, false), rate,
                                                                          (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    // Destroying the writer completes the header and flushes the stream into data, so this has to
    // come before the return.
    writer.reset();
    return data;
}
} // namespace

TEST_CASE ("The engine factory decodes responses from audio files in memory", "[dsp][convolution]")
{
    juce::AudioBuffer<float> response (3, 50);
    response.clear();
    response.setSample (0, 0, 0.5f);
    response.setSample (1, 3, 0.25f);
    response.setSample (2, 0, 1.0f);
    const auto wav = encodeWav (response, 44100.0);

    struct Case { int size, expectedLength; };
    // Size 0 keeps all 50 samples, 20 cuts the response, and 80 is more than the file holds and
    // leaves 50.
    const auto c = GENERATE (Case { 0, 50 }, Case { 20, 20 }, Case { 80, 50 });

    ConvolutionEngineFactory factory (0, 0, 1);
    // The same rate as the file, so resampling does not alter the expected lengths.
    factory.setProcessSpec ({ 44100.0, 64, 2 });
    factory.loadImpulseResponseFromMemory (wav.getData(), wav.getSize(), 0, c.size, 0, 0, 2, -60.0f);

    auto engine = factory.getEngine();
    REQUIRE (engine != nullptr);
    REQUIRE (engine->getIRSize() == c.expectedLength);

    // Two channels are kept: the impulse comes back as the first two channels of the file.
    juce::AudioBuffer<float> impulse (2, 8);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    juce::dsp::AudioBlock<float> block (impulse);
    engine->processSamples (block, block);

    REQUIRE (impulse.getSample (0, 0) == Approx (0.5f));
    // The tap of channel 1 sits at sample 3, so anything at sample 0 would have leaked from
    // channel 0 or 2.
    REQUIRE (impulse.getSample (1, 0) == Approx (0.0f).margin (1.0e-6));
    REQUIRE (impulse.getSample (1, 3) == Approx (0.25f));
}

TEST_CASE ("An unreadable response file gives a unit impulse", "[dsp][convolution]")
{
    const char garbage[] = "not an audio file";
    ConvolutionEngineFactory factory (0, 0, 1);
    factory.setProcessSpec ({ 48000.0, 64, 1 });
    factory.loadImpulseResponseFromMemory (garbage, sizeof (garbage), 0, 0, 0, 0, 2, -60.0f);

    auto engine = factory.getEngine();
    REQUIRE (engine != nullptr);
    REQUIRE (engine->getIRSize() == 1);

    // The slot was emptied above, so the next engine can only come from this failed file load.
    factory.loadImpulseResponseFromFile (juce::File ("/nonexistent/response.wav"), 0, 0, 0, 0, 2, -60.0f);
    engine = factory.getEngine();
    REQUIRE (engine != nullptr);
    REQUIRE (engine->getIRSize() == 1);
}
