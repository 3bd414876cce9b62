/*
 * Measures the cost of saturation from three sides: the running stage, the preparation that builds
 * its curves, and the whole chain with GRIT, including a change of quality while processing.
 * Running costs are averages from nanosecondsPerSample, while preparation is timed by secondsOf in
 * a single call. The curves are shared across the process, so the order of steps decides what a
 * preparation time means: clearSharedCurves comes before a "first" case, and the "cached" case
 * must follow it without another clear.
 */
#include "bench/Benchmark.h"
#include "bench/PluginChain.h"
#include "support/BareProcessor.h"

#include "processing/Effect.h"
#include "processing/SaturationProcessing.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>

namespace
{
constexpr int benchChannels = 2;

struct Character
{
    int mode;
    const char* name;
    float driveDbAtFullHarmonics; // the chain's drive at Harmonics 100 %
};

// The products are in dB: 31.68 for GRIT and WARM, 25.2 for PURE. They are copies of the chain's
// figures, so they must follow if its drive changes.
const Character characters[] = { { SaturationProcessing::grit, "GRIT", 48.0f * 0.66f },
                                 { SaturationProcessing::pure, "PURE", 36.0f * 0.70f },
                                 { SaturationProcessing::warm, "WARM", 48.0f * 0.66f } };

/** Programme-like stereo input at about -20 dBFS RMS: sines and noise, fixed seed. */
juce::AudioBuffer<float> makeInput (double sampleRate)
{
    // The length is fixed at 48000 samples whatever the rate, one second at the 48 kHz both
    // callers use.
    juce::AudioBuffer<float> input (benchChannels, 48000);
    // One generator serves both channels in turn, so the second gets the continuation of the
    // noise, not a repeat. The tones differ too: 220 Hz in channel 0 and 330 Hz in channel 1.
    std::mt19937 random (1234);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int channel = 0; channel < benchChannels; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (channel, i,
                             0.1f * (0.7f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * channel) * i / sampleRate)
                                     + 0.3f * noise (random)));

    return input;
}

// Runs the work exactly once, with no warm-up and no best-of-several: a first preparation leaves
// curves behind, so a repeat would time the cached case instead.
double secondsOf (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

ZENDRO_BENCHMARK ("Saturation processing", []
{
    std::vector<zendro::bench::Result> results;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const auto input = makeInput (rate);

    for (const auto& character : characters)
    {
        for (const auto harmonics : { 0.0f, 1.0f })
        {
            SaturationProcessing stage (character.mode);
            stage.prepare (rate, blockSize, benchChannels);
            // Harmonics 0 gives 0 dB, a gain of 1; harmonics 1 gives the character's full drive,
            // for GRIT 31.68 dB or a gain of about 38.
            stage.setInputGain (juce::Decibels::decibelsToGain (harmonics * character.driveDbAtFullHarmonics));
            stage.reset();

            juce::AudioBuffer<float> work (benchChannels, blockSize);
            int position = 0;

            const auto ns = zendro::bench::nanosecondsPerSample (blockSize, benchChannels, [&]
            {
                // The input holds 93 whole blocks of 512. After them position is 47616, the next
                // block would end at 48128, beyond 48000, and reading starts over.
                if (position + blockSize > input.getNumSamples())
                    position = 0;

                // The stage works in place, so fresh input keeps the level constant; otherwise the
                // driven output would be driven again on each call. The copy counts towards the
                // time.
                for (int channel = 0; channel < benchChannels; ++channel)
                    work.copyFrom (channel, 0, input, channel, position, blockSize);

                position += blockSize;
                stage.process (juce::dsp::AudioBlock<float> (work));
            });

            const auto name = juce::String (character.name) + (harmonics > 0.0f ? ", full drive" : ", drive 0 dB")
                            + ", 48 kHz, block 512";
            results.push_back ({ "Saturation processing", name.toStdString(), ns, "ns/sample/ch" });
        }
    }

    return results;
});

ZENDRO_BENCHMARK ("Saturation table build", []
{
    std::vector<zendro::bench::Result> results;

    for (const auto rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0 })
    {
        const auto rateName = juce::String (rate / 1000.0, 1) + " kHz";
        // Cleared once per rate, before any stage is prepared, so curves left by other benchmarks
        // or earlier runs can't shorten the "first" times.
        juce::tavo::GainCompensatedProcessor::clearSharedCurves();

        // Held until the end of this rate, so the first set of stages still exists while the
        // second set is prepared.
        std::vector<std::unique_ptr<SaturationProcessing>> stages;
        double total = 0.0;

        for (const auto& character : characters)
        {
            stages.push_back (std::make_unique<SaturationProcessing> (character.mode));
            auto& stage = *stages.back();
            // Construction stays outside the timed call; only prepare counts.
            const auto seconds = secondsOf ([&] { stage.prepare (rate, 512, benchChannels); });
            total += seconds;
            results.push_back ({ "Saturation table build", (juce::String (character.name) + ", first, " + rateName).toStdString(),
                                 seconds * 1000.0, "ms" });
        }

        // The stages were prepared one after another, so this is a sum, not the time of a chain
        // that measures them side by side.
        results.push_back ({ "Saturation table build", ("all three, first, " + rateName).toStdString(), total * 1000.0, "ms" });

        // A second set of instances finds every curve measured.
        double cached = 0.0;

        for (const auto& character : characters)
        {
            SaturationProcessing stage (character.mode);
            cached += secondsOf ([&] { stage.prepare (rate, 512, benchChannels); });
        }

        results.push_back ({ "Saturation table build", ("all three, cached, " + rateName).toStdString(), cached * 1000.0, "ms" });
    }

    return results;
});
/** The chain keeps a reference to its owner and calls nothing on it. */
using ChainOwner = zendro::test::BareProcessor;

// What the audio thread waits for when the chain prepares at a main rate: the three stages
// measure side by side. "first" with no curve in the process, "cached" with all three there.
ZENDRO_BENCHMARK ("Saturation table build", []
{
    struct MainRate
    {
        double hostRate;
        int quality;
    };

    std::vector<zendro::bench::Result> results;

    for (const auto mainRate : { MainRate { 44100.0, 0 }, MainRate { 48000.0, 0 }, MainRate { 44100.0, 1 },
                                 MainRate { 48000.0, 1 }, MainRate { 48000.0, 2 }, MainRate { 48000.0, 3 } })
    {
        // Each quality step doubles the rate: 48000 Hz at quality 1 is labelled 96.0 kHz, at
        // quality 3 384.0 kHz.
        const auto rateName = juce::String (mainRate.hostRate * (1 << mainRate.quality) / 1000.0, 1) + " kHz";
        juce::tavo::GainCompensatedProcessor::clearSharedCurves();

        // The order matters: the true pass starts from an empty store and fills it, and the false
        // pass finds those curves because the clear lies outside this loop.
        for (const auto first : { true, false })
        {
            // Declared before the effect so that it is destroyed after it, as the chain holds a
            // reference to it.
            ChainOwner owner;
            Effect effect (owner);
            // Set before prepare, so that the timed call already works at the main rate named in
            // the label.
            effect.setQuality (mainRate.quality);
            const auto seconds = secondsOf ([&] { effect.prepare (mainRate.hostRate, benchChannels, 512); });
            results.push_back ({ "Saturation table build",
                                 ("chain prepare, " + juce::String (first ? "first, " : "cached, ") + rateName + " main rate").toStdString(),
                                 seconds * 1000.0, "ms" });
        }
    }

    return results;
});

ZENDRO_BENCHMARK ("Chain with GRIT", []
{
    std::vector<zendro::bench::Result> results;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const auto input = makeInput (rate);
    const char* const qualityNames[] = { "Draft", "Good", "Excellent", "Pristine" };

    // The values are both the quality parameter and the index into qualityNames: Good and
    // Pristine.
    for (const auto quality : { 1, 3 })
    {
        for (const auto harmonics : { 0.0f, 0.5f, 1.0f })
        {
            // The plug-in's defaults but for the character and the case's settings.
            zendro::bench::PluginChain chain (rate, blockSize,
                                              { { "harmonics_type", 0.0f }, { "harmonics", harmonics * 100.0f },
                                                { "quality", (float) quality } });
            auto& effect = chain.getEffect();

            juce::AudioBuffer<float> work (benchChannels, blockSize);
            int position = 0;

            auto processNext = [&]
            {
                const juce::ScopedNoDenormals noDenormals;

                if (position + blockSize > input.getNumSamples())
                    position = 0;

                for (int channel = 0; channel < benchChannels; ++channel)
                    work.copyFrom (channel, 0, input, channel, position, blockSize);

                position += blockSize;
                effect.process (work.getArrayOfWritePointers(), benchChannels, blockSize);
            };

            // One untimed block keeps the one-off work of a first call out of the average.
            processNext();

            const auto ns = zendro::bench::nanosecondsPerSample (blockSize, benchChannels, processNext, 0.5);
            const auto name = juce::String (qualityNames[quality]) + ", Harmonics " + juce::String (juce::roundToInt (harmonics * 100.0f))
                            + " %, 48 kHz stereo, block 512";
            results.push_back ({ "Chain with GRIT", name.toStdString(), zendro::bench::fractionOfRealTime (ns, benchChannels, rate),
                                 "x real time" });
        }
    }

    // The block after a switch from Good to Pristine re-prepares the chain on the audio thread;
    // it measures three curves at the new main rate unless the process already has them.
    for (const auto first : { true, false })
    {
        // Each pass builds a new effect, so both switches start from a chain prepared at Good.
        ChainOwner owner;
        Effect effect (owner);
        effect.setQuality (1);
        effect.prepare (rate, benchChannels, blockSize);
        effect.setEnabled (true, true);

        juce::AudioBuffer<float> work (benchChannels, blockSize);
        // Silence is enough here, since the cost of interest is the preparation, not the signal.
        work.clear();
        // Run before the switch so that the timed block isn't also the effect's first one.
        effect.process (work.getArrayOfWritePointers(), benchChannels, blockSize);

        // Cleared only after the chain is running at Good; clearing before prepare would let that
        // preparation put curves back in the store. The second pass skips this and finds the 384
        // kHz curves the first pass measured.
        if (first)
            juce::tavo::GainCompensatedProcessor::clearSharedCurves();

        effect.setQuality (3);
        // The request itself is made outside the timing; the time is that of the next process
        // call, which carries it out.
        const auto seconds = secondsOf ([&] { effect.process (work.getArrayOfWritePointers(), benchChannels, blockSize); });
        results.push_back ({ "Chain with GRIT", first ? "block switching Good to Pristine, first at 384 kHz"
                                                      : "block switching Good to Pristine, curves cached",
                             seconds * 1000.0, "ms" });
    }

    return results;
});
} // namespace
