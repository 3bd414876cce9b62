/*
 * Times delay lines, antiderivative antialiasing waveshapers and oversampling, on stereo audio at
 * 48 kHz in blocks of 64 and 512. In each benchmark a new object is built and prepared per case,
 * and a callback that handles one block is timed. The waveshapers get a fresh copy of their input
 * for each block, because their cost depends on the signal. The delay lines and the oversampler
 * work on one buffer over and over, so what they put out is what they take in next.
 */
#include "bench/Benchmark.h"

#include "dsp/saturation/ADAAWaveshapers.h"
#include "dsp/delay/DelayLine.h"
#include "dsp/oversampling/Oversampling.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
const int blockSizes[] = { 64, 512 };

// The phase is computed from the sample index and starts at zero in each channel, so all channels
// carry the same signal.
void fillSine (juce::AudioBuffer<float>& buffer, float amplitude, double frequencyHz)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequencyHz * i / sampleRate));
}

// The fixed seed makes each call with the same size and amplitude give identical noise, so
// competing cases see the same input.
void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude)
{
    juce::Random random (1234);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
}

std::string blockName (const std::string& name, int blockSize)
{
    return name + ", block " + std::to_string (blockSize);
}

// Line can be any type with prepare, setDelay, pushSample and popSample. Being a template, it lets
// the compiler inline the per-sample calls, which would be hard through a virtual interface.
template <typename Line>
double benchDelayLine (Line& line, float delay, int blockSize)
{
    // Prepared first, with the delay set on the prepared line.
    line.prepare (sampleRate, blockSize, numChannels);
    line.setDelay (delay);
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    fillNoise (buffer, 0.5f);

    return zendro::bench::nanosecondsPerSample (blockSize, numChannels, [&]
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* samples = buffer.getWritePointer (ch);

            for (int i = 0; i < blockSize; ++i)
            {
                // The push comes before the pop, so the current sample is already in the line when
                // the delayed one is read. The popped value then replaces the input in the buffer.
                line.pushSample (ch, samples[i]);
                samples[i] = line.popSample (ch);
            }
        }
    });
}
} // namespace

ZENDRO_BENCHMARK ("Delay line", []
{
    std::vector<zendro::bench::Result> results;

    for (const auto blockSize : blockSizes)
    {
        juce::tavo::DelayLine<float, juce::tavo::DelayLineInterpolationTypes::Linear> linear;
        // The labels below repeat the maximum and the delays as plain text, so a change to these
        // numbers has to be made there too.
        juce::tavo::DelayLine<float, juce::tavo::DelayLineInterpolationTypes::Thiran> thiran (16);

        // A delay of 1234.5 falls midway between two samples, so the linear line has a real
        // fraction to interpolate and not a whole-sample read.
        results.push_back ({ "Delay line", blockName ("linear, 20000 max, delay 1234.5", blockSize),
                             benchDelayLine (linear, 1234.5f, blockSize), "ns/sample/ch" });
        results.push_back ({ "Delay line", blockName ("Thiran, 16 max, delay 1.3", blockSize),
                             benchDelayLine (thiran, 1.3f, blockSize), "ns/sample/ch" });
    }

    return results;
});

ZENDRO_BENCHMARK ("ADAA waveshapers", []
{
    std::vector<zendro::bench::Result> results;

    // atan selects the class to build, range is the half-width of the lookup table and drive is
    // the peak of the loud test signals.
    struct Shaper { const char* name; bool atan; float range; float drive; };
    // The clipper's signals reach the edges of its table, 2 against 2, while those of the
    // arctangent stay within the inner fifth, 8 against 40.
    const Shaper shapers[] = { { "hard clipper", false, 2.0f, 2.0f }, { "arctangent", true, 40.0f, 8.0f } };

    // Two block sizes, two shapers, two evaluation methods and four signals make 32 rows.
    for (const auto blockSize : blockSizes)
        for (const auto& s : shapers)
            for (const auto analytic : { false, true })
                for (const auto signal : { "noise", "sine", "silence", "noise at -100 dBFS" })
            {
                // Both shapers are called through their base class, so one timing lambda serves
                // the two.
                std::unique_ptr<juce::tavo::ADAAWaveshapers> shaper;

                if (s.atan)
                    shaper = std::make_unique<juce::tavo::ADAAAtan>();
                else
                    shaper = std::make_unique<juce::tavo::ADAAHardClipper>();

                shaper->reset();
                // The table is symmetrical about zero and is built before prepare, outside the
                // timed part.
                shaper->initLookupTable (2, 10001, -s.range, s.range);
                shaper->prepare (sampleRate, blockSize);

                juce::AudioBuffer<float> source (numChannels, blockSize), work (numChannels, blockSize);
                // White noise jumps all over the table (cache misses); a sine walks along it. In
                // silence and very quiet noise nearly every sample takes the midpoint fallbacks.
                const std::string kind = signal;

                // The last branch takes the remaining signal, the very quiet noise: an amplitude
                // of 1e-5 is 20 * log10 (1e-5) = -100 dB.
                if (kind == "noise")
                    fillNoise (source, s.drive);
                else if (kind == "sine")
                    fillSine (source, s.drive, 997.0);
                else if (kind == "silence")
                    source.clear();
                else
                    fillNoise (source, 1.0e-5f);

                // The shaper overwrites work, so it is refilled from source each time. Otherwise
                // an already shaped signal would be shaped again and the input level would no
                // longer be the one in the label.
                const auto ns = zendro::bench::nanosecondsPerSample (blockSize, numChannels, [&]
                {
                    for (int ch = 0; ch < numChannels; ++ch)
                        work.copyFrom (ch, 0, source, ch, 0, blockSize);

                    juce::dsp::AudioBlock<float> block (work);

                    // Decided once per block and not per sample, so the branch hardly shows in the
                    // figure.
                    if (analytic)
                        shaper->processAnalytic (block);
                    else
                        shaper->process (block);
                });

                // Gives, for instance, "arctangent, table, sine", to which blockName adds ", block
                // 64".
                const auto name = std::string (s.name) + (analytic ? ", analytic, " : ", table, ") + kind;
                results.push_back ({ "ADAA waveshapers", blockName (name, blockSize), ns, "ns/sample/ch" });
            }

    return results;
});

ZENDRO_BENCHMARK ("Oversampling", []
{
    std::vector<zendro::bench::Result> results;
    using FilterType = juce::tavo::Oversampling::FilterType;

    // Ties each filter type to its latency setting, so the two are always switched together:
    // integer latency on for IIR and off for FIR.
    struct Kind { const char* name; FilterType type; bool integerLatency; };
    const Kind kinds[] = { { "IIR", FilterType::halfBandPolyphaseIIR, true },
                           { "FIR", FilterType::halfBandFIREquiripple, false } };

    for (const auto blockSize : blockSizes)
        for (const auto& kind : kinds)
            for (int numStages = 1; numStages <= 3; ++numStages)
            {
                // The chain's main settings: 0.05 transition, -90 dB up, -80 dB down.
                juce::tavo::Oversampling os;
                // Clears the stage list first, so that the stages added below are the ones that
                // count towards the factor in the label.
                os.clearOversamplingStages();

                for (int i = 0; i < numStages; ++i)
                    os.addOversamplingStage (kind.type, 0.05f, -90.0f, 0.05f, -80.0f);

                os.setUsingIntegerLatency (kind.integerLatency);
                // Comes after the stages and the latency setting, so that it prepares the final
                // arrangement. The block size is the one before upsampling.
                os.initProcessing (sampleRate, (size_t) blockSize);

                juce::AudioBuffer<float> buffer (numChannels, blockSize);
                fillNoise (buffer, 0.5f);

                const auto ns = zendro::bench::nanosecondsPerSample (blockSize, numChannels, [&]
                {
                    // Nothing is done to the upsampled audio between the two calls, so the figure
                    // is the cost of the conversion alone. The way down writes back into the same
                    // buffer.
                    juce::dsp::AudioBlock<float> block (buffer);
                    os.processSamplesUp (block);
                    os.processSamplesDown (block);
                });

                // Each stage doubles the rate, so the factor is a power of two: one stage is x2,
                // two are x4 and three are x8.
                const auto name = std::string (kind.name) + " x" + std::to_string (1 << numStages) + " up+down";
                results.push_back ({ "Oversampling", blockName (name, blockSize), ns, "ns/sample/ch" });
                // Expresses the same measurement as a share of real time, without timing it again.
                results.push_back ({ "Oversampling", blockName (name, blockSize),
                                     zendro::bench::fractionOfRealTime (ns, numChannels, sampleRate),
                                     "x real time, stereo 48 kHz" });
            }

    return results;
});
