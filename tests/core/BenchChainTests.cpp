// The benchmarks time the chain as the plug-in runs it: from the plug-in's parameter defaults.

#include "bench/PluginChain.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

namespace
{
/** Renders blocks of noise through a chain; process is given each block in turn. */
template <typename Process>
juce::AudioBuffer<float> renderNoise (Process&& process)
{
    constexpr int blockSize = 512, blocks = 40;
    juce::AudioBuffer<float> output (2, blockSize * blocks);
    juce::Random random (17);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < output.getNumSamples(); ++i)
            output.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    juce::AudioBuffer<float> block (2, blockSize);

    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, output, c, start, blockSize);

        process (block);

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, block, c, 0, blockSize);
    }

    return output;
}
} // namespace

TEST_CASE ("The benchmarks' chain starts from the plug-in's parameter defaults and takes a case's settings as the plug-in does",
           "[core][bench]")
{
    zendro::test::initialiseJuce();

    struct Case
    {
        const char* name;
        zendro::bench::PluginChain::Settings settings;
    };

    // Hot noise and Push make the limiter work, so Output Max and the character are heard.
    const auto testCase = GENERATE (Case { "defaults", {} },
                                    Case { "GRIT, Push and Harmonics 50 %",
                                           { { "harmonics_type", 0.0f }, { "push", 50.0f }, { "harmonics", 50.0f } } });
    CAPTURE (testCase.name);

    zendro::bench::PluginChain chain (48000.0, 512, testCase.settings);
    const auto timed = renderNoise ([&] (juce::AudioBuffer<float>& block) {
        chain.getEffect().process (block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples());
    });

    // A plug-in as a host starts it: prepared, the settings through its parameters, a silent
    // first block, then the same blocks.
    TolvanAudioProcessor processor;

    for (const auto& [id, value] : testCase.settings)
        processor.getParameterManager().setValue (id, value);

    processor.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> silence (2, 512);
    silence.clear();
    processor.processBlock (silence, midi);

    const auto heard = renderNoise ([&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < heard.getNumSamples(); ++i)
            REQUIRE (timed.getSample (c, i) == heard.getSample (c, i));
}

TEST_CASE ("The benchmarks' chain plays the character a case names", "[core][bench]")
{
    zendro::test::initialiseJuce();

    const auto render = [] (float character) {
        zendro::bench::PluginChain chain (48000.0, 512, { { "harmonics_type", character }, { "harmonics", 50.0f } });
        return renderNoise ([&] (juce::AudioBuffer<float>& block) {
            chain.getEffect().process (block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples());
        });
    };

    const auto grit = render (0.0f), pure = render (1.0f), warm = render (2.0f);
    const auto differs = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) {
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (0, i) != b.getSample (0, i))
                return true;

        return false;
    };

    CHECK (differs (grit, pure));
    CHECK (differs (pure, warm));
    CHECK (differs (grit, warm));
}
