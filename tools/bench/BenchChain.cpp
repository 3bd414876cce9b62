#include "bench/Benchmark.h"
#include "bench/PluginChain.h"

#include "processing/Effect.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <iterator>

namespace
{
using zendro::bench::Result;

constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
constexpr int blockSize = 512;

/** Two seconds of independent pink-ish noise per channel at about -14 dBFS RMS, so that with the
    +6 dB input gain the compressors and the limiter all work. */
juce::AudioBuffer<float> makeProgramme()
{
    const auto numSamples = 2 * (int) sampleRate;
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
    {
        juce::Random random (4321 + c);
        double b0 = 0.0, b1 = 0.0, b2 = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto white = random.nextDouble() * 2.0 - 1.0;
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            buffer.setSample (c, i, (float) (0.05 * (b0 + b1 + b2 + white * 0.1848)));
        }
    }

    return buffer;
}
} // namespace

ZENDRO_BENCHMARK ("Processing chain", [] {
    static const char* qualityNames[] = { "Draft", "Good", "Excellent", "Pristine" };
    const auto programme = makeProgramme();
    std::vector<Result> results;

    // Every Quality with Linear Phase off, then Good and Pristine with it on.
    const std::pair<int, bool> settings[] = { { 0, false }, { 1, false }, { 2, false }, { 3, false }, { 1, true }, { 3, true } };

    static const char* characterNames[] = { "GRIT", "PURE", "WARM" };

    // ZENDRO_BENCH_CHAIN=NAME runs only the setting named NAME ("Good", "Pristine, Linear Phase"),
    // each character, or one character alone ("Good, PURE"), so that a profiler sees one setting.
    const auto* only = std::getenv ("ZENDRO_BENCH_CHAIN");

    // Each setting with each character.
    for (int row = 0; row < (int) std::size (settings) * 3; ++row)
    {
        const auto [quality, linearPhase] = settings[row / 3];
        const auto character = row % 3;
        const auto settingName = std::string (qualityNames[quality]) + (linearPhase ? ", Linear Phase" : "");

        if (only != nullptr && settingName != only && settingName + ", " + characterNames[character] != only)
            continue;

        // The plug-in's defaults (PURE, Output Max -0.1 dB, ...) but for the case's own settings.
        zendro::bench::PluginChain chain (sampleRate, blockSize,
                                          { { "input_gain", 6.0f }, { "push", 50.0f }, { "harmonics", 50.0f },
                                            { "dimension", 50.0f }, { "harmonics_type", (float) character },
                                            { "quality", (float) quality }, { "linearphase", linearPhase ? 1.0f : 0.0f } });
        auto& effect = chain.getEffect();

        juce::AudioBuffer<float> work (numChannels, blockSize);
        int position = 0;

        auto processNext = [&]
        {
            const juce::ScopedNoDenormals noDenormals;

            if (position + blockSize > programme.getNumSamples())
                position = 0;

            for (int c = 0; c < numChannels; ++c)
                work.copyFrom (c, 0, programme, c, position, blockSize);

            position += blockSize;
            effect.process (work.getArrayOfWritePointers(), numChannels, blockSize);
        };

        processNext();

        // The linear-phase stages take over once their workers have built the filters.
        if (linearPhase)
        {
            for (int i = 0; i < 100; ++i)
                processNext();

            juce::Thread::sleep (300);
        }

        const auto ns = zendro::bench::nanosecondsPerSample (blockSize, numChannels, processNext, 0.5);
        const auto fraction = zendro::bench::fractionOfRealTime (ns, numChannels, sampleRate);

        results.push_back ({ "Processing chain",
                             settingName + ", " + characterNames[character] + ", 48 kHz stereo, block 512",
                             fraction, "x real time" });
    }

    return results;
});
