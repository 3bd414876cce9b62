/*
 * Checks the engine factory from outside: how it rounds its two size arguments, the slot behind
 * getEngine, and the hand-over between a loading and a consuming thread. Responses are unit
 * impulses whose length serves as their identity, so getIRSize tells which load an engine came
 * from while its audio passes unchanged.
 */
#include "dsp/ConvolutionEngineFactory.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <thread>

using juce::tavo::ConvolutionEngineFactory;

namespace
{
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
    // 1 is lifted to the floor of 64 and 65 goes up to 128, while 0 and negative values give 0.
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
    // This load replaces the untaken engine of 300, so one getEngine yields 400 and the next
    // yields null.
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
    // Removes the engine that setProcessSpec stored, so that those counted below come from the
    // loader thread.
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

    const auto take = [&]
    {
        if (auto engine = factory.getEngine())
        {
            ++taken;
            // Sizes may skip, because newer engines replace untaken ones, but a repeated or older
            // engine would break the strict growth.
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
    // Engine 300 can be stored between the loop's last take and its look at done, so one more take
    // is needed.
    take();

    REQUIRE (taken > 0);
    REQUIRE (inOrder);
    REQUIRE (lastSize == 300);
}
