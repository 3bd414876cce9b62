/*
 * Times linear-phase filtering on two levels: a LinearPhaseFiltering stage alone, in ns per sample
 * and channel, and the whole plug-in chain at each quality, set against real time. In both, a
 * lambda refills a work buffer and processes it in place, first for some untimed blocks and then
 * under nanosecondsPerSample. The refill is therefore part of each reported time. Both benchmarks
 * register under one name and give their results the same group.
 */
#include "bench/Benchmark.h"
#include "bench/PluginChain.h"

#include "processing/Effect.h"
#include "processing/LinearPhaseFiltering.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <thread>

namespace
{
using zendro::bench::Result;

constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;

juce::AudioBuffer<float> makeNoise (int numSamples, float amplitude)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
    {
        // Seeds 1234 and 1235 give the channels different noise, yet the same noise on every run,
        // so results stay comparable.
        juce::Random random (1234 + c);

        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    }

    return buffer;
}

/** The stage before the saturation section as the chain sets it at its defaults. */
void configurePreFilter (LinearPhaseFiltering& stage)
{
    // The gain is linear: 10^(4/20), about 1.585, for 4 dB.
    stage.setTiltB (true, std::pow (10.0f, 4.0f / 20.0f));
    stage.setFocus (true, 0.5f);
    stage.setHighPass (true, 10.0f, 0.70710677f, true);
    // benchStage's label states the tap count as fixed text, so a new length here has to be
    // carried over there by hand.
    stage.setImpulseResponseLength (2048);
}

Result benchStage (bool linearPhase, int blockSize)
{
    LinearPhaseFiltering stage;
    configurePreFilter (stage);
    stage.setLinearPhaseEnabled (linearPhase);
    stage.prepare (sampleRate, (juce::uint32) blockSize);

    const auto source = makeNoise (blockSize, 0.25f);
    juce::AudioBuffer<float> work (numChannels, blockSize);

    auto processNext = [&]
    {
        // The stage overwrites its block, so without a fresh copy each call would filter the
        // previous output again. Passing true reuses the memory work already has, which keeps
        // allocation out of the timing.
        work.makeCopyOf (source, true);
        juce::dsp::AudioBlock<float> block (work);
        stage.process (block);
    };

    // Let the loader settle what prepare left it.
    for (int i = 0; i < 50; ++i)
    {
        processNext();
        // Untimed blocks run far faster than real time; the pauses give other threads at least 50
        // ms in all.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    const auto ns = zendro::bench::nanosecondsPerSample (blockSize, numChannels, processNext);
    return { "Linear-phase filtering",
             std::string (linearPhase ? "FIR processor, 2049 taps" : "filtering stage live")
                 + ", 48000 Hz stereo, block " + std::to_string (blockSize),
             ns, "ns/sample/ch" };
}
} // namespace

ZENDRO_BENCHMARK ("Linear-phase filtering", [] {
    std::vector<Result> results;

    for (auto linearPhase : { true, false })
        for (auto blockSize : { 64, 512 })
            results.push_back (benchStage (linearPhase, blockSize));

    return results;
});

ZENDRO_BENCHMARK ("Linear-phase filtering", [] {
    static const char* qualityNames[] = { "Draft", "Good", "Excellent", "Pristine" };
    constexpr int blockSize = 512;
    const auto programme = makeNoise (2 * (int) sampleRate, 0.1f);
    std::vector<Result> results;

    for (auto linearPhase : { true, false })
    {
        for (int quality = 0; quality < 4; ++quality)
        {
            // The plug-in's defaults, its character PURE among them.
            zendro::bench::PluginChain chain (sampleRate, blockSize,
                                              { { "linearphase", linearPhase ? 1.0f : 0.0f }, { "quality", (float) quality } });
            auto& effect = chain.getEffect();

            juce::AudioBuffer<float> work (numChannels, blockSize);
            int position = 0;

            auto processNext = [&]
            {
                const juce::ScopedNoDenormals noDenormals;

                // Only whole blocks are read: 96000 samples hold 187 blocks of 512, so at position
                // 95744 the next would end at 96256 and reading restarts at 0.
                if (position + blockSize > programme.getNumSamples())
                    position = 0;

                for (int c = 0; c < numChannels; ++c)
                    work.copyFrom (c, 0, programme, c, position, blockSize);

                position += blockSize;
                effect.process (work.getArrayOfWritePointers(), numChannels, blockSize);
            };

            // The first blocks take the pending updates and let the filters' FIRs settle.
            for (int i = 0; i < 50; ++i)
            {
                processNext();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }

            const auto ns = zendro::bench::nanosecondsPerSample (blockSize, numChannels, processNext, 0.5);
            results.push_back ({ "Linear-phase filtering",
                                 std::string ("chain, ") + qualityNames[quality] + ", Linear Phase "
                                     + (linearPhase ? "on" : "off") + ", PURE, 48 kHz stereo, block 512",
                                 zendro::bench::fractionOfRealTime (ns, numChannels, sampleRate), "x real time" });
        }
    }

    return results;
});
