/*
 * Measures what small audio building blocks cost, from gain ramps and metering to dither and
 * dry/wet mixing. Each benchmark builds a fresh object and a block of noise for every case, does
 * the setup outside the timed lambda, and hands nanosecondsPerSample a lambda that handles one
 * block. That lambda works on the same object and buffer at each call, so ramps, envelopes and
 * FIFO positions carry over from one call to the next. Each figure becomes one Result row, named
 * after the case and its block size.
 */
#include "bench/Benchmark.h"

#include "dsp/gain/CurvedSmoothedGain.h"
#include "dsp/dither/Dither.h"
#include "dsp/mixing/DryWetMixer.h"
#include "dsp/dynamics/EnvelopeFollower.h"
#include "dsp/gain/SmoothedGain.h"
#include "processing/DisplayFifo.h"
#include "processing/MixableEffectBase.h"

#include <memory>

namespace
{
using zendro::bench::Result;

constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
// Work done once per call is spread over 64 * 2 = 128 samples in a small stereo block and over
// 1024 in a large one, so the gap between the two rows shows the overhead of a call.
constexpr int blockSizes[] = { 64, 512 };
const std::string unit = "ns/sample/ch";

juce::AudioBuffer<float> makeNoise (int channels, int numSamples, float amplitude)
{
    // The fixed seed yields the same noise in every run, so differences between runs do not come
    // from the input.
    juce::Random random (42);
    juce::AudioBuffer<float> buffer (channels, numSamples);

    // One generator fills the channels in turn, so they carry different noise. A draw lies from 0
    // up to, but not including, 1 and is mapped to -amplitude up to amplitude: with amplitude 0.5,
    // a draw of 0.75 becomes 0.5 * (1.5 - 1) = 0.25.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

std::string caseName (const std::string& what, int blockSize)
{
    return what + ", block " + std::to_string (blockSize);
}

/** The lightest possible wet path, so the figures show the base class's own cost. */
class PassThroughEffect : public tolvan::MixableEffectBase
{
protected:
    void prepareEffect (const juce::dsp::ProcessSpec&) override {}
    void processWet (juce::AudioBuffer<float>&) override {}
};
} // namespace

ZENDRO_BENCHMARK ("Smoothed gain", []
{
    std::vector<Result> results;

    for (auto blockSize : blockSizes)
    {
        for (const auto gliding : { false, true })
        {
            juce::tavo::SmoothedGain gain;
            gain.reset (sampleRate, 0.05, 1);
            // The settled case keeps this target for all its timed calls; only the gliding case
            // sets others.
            gain.setTargetValue (0.5f);
            gain.reset (sampleRate, 0.05, 1);
            auto buffer = makeNoise (numChannels, blockSize, 0.5f);
            juce::dsp::AudioBlock<float> block (buffer);
            // Starts false, so the first gliding call flips it to true and asks for 0.4, the
            // second asks for 0.6, and so on; each call's target differs from the last one.
            auto flip = false;

            const auto ns = zendro::bench::nanosecondsPerSample (blockSize, numChannels, [&]
            {
                // Alternating targets keep the 2400-sample ramp moving in every block.
                if (gliding)
                    gain.setTargetValue ((flip = ! flip) ? 0.4f : 0.6f);

                gain.process (block);
            });

            results.push_back ({ "Smoothed gain", caseName (gliding ? "gliding" : "settled", blockSize), ns, unit });
        }
    }

    return results;
});

ZENDRO_BENCHMARK ("Curved smoothed gain", []
{
    std::vector<Result> results;

    for (auto blockSize : blockSizes)
    {
        juce::tavo::CurvedSmoothedGain gain;
        // The ramp lasts 0.05 * 48000 = 2400 samples, longer than the larger block of 512, so a
        // target set before each block arrives while the previous glide is still under way.
        gain.reset (sampleRate, 0.05);
        auto buffer = makeNoise (numChannels, blockSize, 0.5f);
        juce::dsp::AudioBlock<float> block (buffer);
        auto flip = false;

        const auto ns = zendro::bench::nanosecondsPerSample (blockSize, numChannels, [&]
        {
            gain.setTargetValue ((flip = ! flip) ? 0.4f : 0.6f);
            gain.applyGain (block);
        });

        results.push_back ({ "Curved smoothed gain", caseName ("gliding", blockSize), ns, unit });
    }

    return results;
});

ZENDRO_BENCHMARK ("Envelope follower", []
{
    std::vector<Result> results;

    for (auto blockSize : blockSizes)
    {
        // As the processor's input meter: one channel fed with the larger magnitude of two.
        juce::tavo::EnvelopeFollower follower;
        follower.setAttack (1.0f);
        follower.setHold (2000.0f);
        follower.setRelease (4000.0f);
        follower.prepare (sampleRate, 1);
        const auto buffer = makeNoise (numChannels, blockSize, 0.5f);
        // Writing the last level to a volatile is a side effect the compiler must keep, so it
        // cannot drop the metering loop as unused work.
        volatile float sink = 0.0f;

        // The channel count is 1 although two channels are read: the follower gets one value per
        // frame, so the figure is per frame and includes the two abs calls and the max.
        const auto ns = zendro::bench::nanosecondsPerSample (blockSize, 1, [&]
        {
            const auto* left = buffer.getReadPointer (0);
            const auto* right = buffer.getReadPointer (1);
            auto level = 0.0f;

            for (int i = 0; i < blockSize; ++i)
                level = follower.processSample (0, std::max (std::abs (left[i]), std::abs (right[i])));

            sink = level;
        });

        results.push_back ({ "Envelope follower", caseName ("meter, 1 ch", blockSize), ns, unit });
    }

    return results;
});

ZENDRO_BENCHMARK ("Display FIFO", []
{
    std::vector<Result> results;

    for (auto blockSize : blockSizes)
    {
        auto fifo = std::make_unique<DisplayFifo>();
        const auto buffer = makeNoise (1, blockSize, 0.5f);
        // One block is enough room, because each timed call drains what it pushed and no more than
        // blockSize samples are ever waiting.
        std::vector<float> drained ((size_t) blockSize);

        const auto ns = zendro::bench::nanosecondsPerSample (blockSize, 1, [&]
        {
            const auto* in = buffer.getReadPointer (0);

            for (int i = 0; i < blockSize; ++i)
                fifo->push (in[i]);

            // Emptying the FIFO in the same call keeps each call alike; without it samples would
            // pile up from block to block and overrun the size of drained once popped.
            fifo->pop (drained.data(), fifo->getNumReady());
        });

        results.push_back ({ "Display FIFO", caseName ("push + drain, 1 ch", blockSize), ns, unit });
    }

    return results;
});

ZENDRO_BENCHMARK ("Mixable effect base", []
{
    std::vector<Result> results;

    for (auto blockSize : blockSizes)
    {
        // enabled is the state set before timing starts, while toggling makes the timed lambda
        // switch that state at every block. mix is in percent.
        struct Case { const char* name; double mix; bool toggling, enabled; };

        for (const auto& c : { Case { "full wet", 100.0, false, true }, Case { "mix 50 %", 50.0, false, true },
                               Case { "switch ramp", 100.0, true, true }, Case { "off (dry only)", 100.0, false, false } })
        {
            PassThroughEffect effect;
            effect.prepare (sampleRate, numChannels, blockSize);
            effect.setMix (c.mix, true);
            effect.setEnabled (c.enabled, true);
            auto buffer = makeNoise (numChannels, blockSize, 0.5f);
            // Matches the enabled state of the toggling case, so its first timed call switches the
            // effect off, a real change, rather than asking for the state it already has.
            auto on = true;

            const auto ns = zendro::bench::nanosecondsPerSample (blockSize, numChannels, [&]
            {
                // Switching every block keeps the dB ramp and its per-sample gains running.
                if (c.toggling)
                    effect.setEnabled (on = ! on, false);

                effect.process (buffer.getArrayOfWritePointers(), numChannels, blockSize);
            });

            results.push_back ({ "Mixable effect base", caseName (c.name, blockSize), ns, unit });
        }
    }

    return results;
});

ZENDRO_BENCHMARK ("Dither", []
{
    std::vector<Result> results;

    for (auto blockSize : blockSizes)
    {
        // A new Dither for each mode keeps one mode's state from reaching the next.
        for (int mode = 1; mode <= 3; ++mode)
        {
            juce::tavo::Dither dither;
            dither.setMode (mode);
            dither.setSilenceSwitch (true);
            dither.setBitDepth (16);
            dither.prepare (sampleRate);
            auto buffer = makeNoise (numChannels, blockSize, 0.5f);
            juce::dsp::AudioBlock<float> block (buffer);

            const auto ns = zendro::bench::nanosecondsPerSample (blockSize, numChannels, [&] { dither.process (block); });

            // Indexed directly by mode, so mode 2 gives "high-passed TPDF, 16 bit". Entry 0 only
            // fills the place below the first mode used; a further mode needs its own entry here.
            static const char* names[] = { "", "TPDF, 16 bit", "high-passed TPDF, 16 bit", "noise-shaped, 16 bit" };
            results.push_back ({ "Dither", caseName (names[mode], blockSize), ns, unit });
        }
    }

    return results;
});

ZENDRO_BENCHMARK ("Dry/wet mixer", []
{
    std::vector<Result> results;

    for (auto blockSize : blockSizes)
    {
        for (const auto gliding : { false, true })
        {
            juce::tavo::DryWetMixer mixer;
            mixer.prepare (sampleRate, blockSize);
            mixer.setWetMixProportion (0.5f);
            mixer.reset();
            auto buffer = makeNoise (numChannels, blockSize, 0.5f);
            juce::dsp::AudioBlock<float> block (buffer);
            auto flip = false;

            const auto ns = zendro::bench::nanosecondsPerSample (blockSize, numChannels, [&]
            {
                if (gliding)
                    mixer.setWetMixProportion ((flip = ! flip) ? 0.4f : 0.6f);

                // The dry samples must be pushed before the mix that uses them. Nothing alters the
                // block in between, so the figure holds the mixer's own work and no effect's.
                mixer.pushDrySamples (block);
                mixer.mixWetSamples (block);
            });

            results.push_back ({ "Dry/wet mixer", caseName (gliding ? "push + mix, gliding" : "push + mix, settled", blockSize), ns, unit });
        }
    }

    return results;
});
