/*
 * Times a diode clipper and a triode stage on a one-second stereo signal of sine and noise. Each
 * benchmark makes its input once, builds a new processor per case, and passes a block callback to
 * timeBlocks, which walks through the input and copies each piece into a work buffer. The clipper
 * is covered across its solvers, circuits and evaluation methods, the triode stage across its
 * types.
 */
#include "bench/Benchmark.h"

#include "dsp/saturation/DiodeClipper.h"
#include "dsp/saturation/TriodeStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <memory>
#include <random>

namespace
{
// Used both for the sine's pitch and for preparing the processors, so the tones keep their
// frequencies if it changes. The input's length of 48000 samples is fixed separately.
constexpr double benchRate = 48000.0;
constexpr int benchChannels = 2;
const int benchBlockSizes[] = { 64, 512 };

/** Programme-like stereo input: a sine and noise, different per channel, fixed seed. */
juce::AudioBuffer<float> makeInput (float level)
{
    juce::AudioBuffer<float> input (benchChannels, 48000);
    std::mt19937 random (1234);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    // The sine is 220 Hz on the first channel and 330 Hz on the second. The weights 0.7 and 0.3
    // add up to 1, so the peak cannot go beyond level.
    for (int channel = 0; channel < benchChannels; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (channel, i,
                             level * (0.7f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * channel) * i / benchRate)
                                      + 0.3f * noise (random)));

    return input;
}

/** Times `process` on consecutive blocks of `input` copied into a work buffer. */
template <typename Process>
double timeBlocks (const juce::AudioBuffer<float>& input, int blockSize, Process&& process)
{
    juce::AudioBuffer<float> work (benchChannels, blockSize);
    int position = 0;

    return zendro::bench::nanosecondsPerSample (blockSize, benchChannels, [&]
    {
        // Wraps when a full block no longer fits, so no partial block is ever processed. Blocks of
        // 64 fit exactly 750 times; blocks of 512 fit 93 times, and the last 384 samples are left
        // out.
        if (position + blockSize > input.getNumSamples())
            position = 0;

        // The processors write in place, and the input is shared by all cases, so they are given a
        // copy. The copying is part of the time measured.
        for (int channel = 0; channel < benchChannels; ++channel)
            work.copyFrom (channel, 0, input, channel, position, blockSize);

        position += blockSize;
        juce::dsp::AudioBlock<float> block (work);
        process (block);
    });
}

// Indexed by the number passed to setSolver, so the order has to match it.
const char* const solverNames[] = { "explicit", "Newton", "damped Newton", "Wright omega" };

ZENDRO_BENCHMARK ("Diode clipper", []
{
    std::vector<zendro::bench::Result> results;

    // The chain feeds the clipper a quarter of the driven signal; 0.25 is a loud master at 0 dB drive.
    const auto input = makeInput (0.25f);

    // Solvers 0 to 2 give 16 rows each, from four circuits, two evaluations and two block sizes.
    // Solver 3 gives 8, which makes 56 in all.
    for (int solver = 0; solver < 4; ++solver)
    {
        for (int circuit = 0; circuit < 4; ++circuit)
        {
            for (const auto evaluation : { juce::tavo::DiodeClipper::Evaluation::fast, juce::tavo::DiodeClipper::Evaluation::reference })
            {
                // Solver 3 has one evaluation only.
                if (solver == 3 && evaluation == juce::tavo::DiodeClipper::Evaluation::reference)
                    continue;

                for (const auto blockSize : benchBlockSizes)
                {
                    // A new clipper for each row, fully set up before prepare, so no solver starts
                    // from the state another one left.
                    juce::tavo::DiodeClipper clipper;
                    clipper.setDiodeType (0);
                    clipper.setCircuit (circuit);
                    clipper.setSolver (solver);
                    clipper.setTemperature (30.0);
                    clipper.setRC (100000.0, 20000.0);
                    clipper.setEvaluation (evaluation);
                    clipper.prepare (benchRate, blockSize, benchChannels);

                    const auto ns = timeBlocks (input, blockSize, [&] (juce::dsp::AudioBlock<float>& block) { clipper.process (block); });

                    // The evaluation is named only when it is the reference one, as in "Newton,
                    // circuit 2, straightforward, block 64"; a label without that word means the
                    // fast one.
                    const auto name = juce::String (solverNames[solver]) + ", circuit " + juce::String (circuit)
                                    + (evaluation == juce::tavo::DiodeClipper::Evaluation::reference ? ", straightforward" : "")
                                    + ", block " + juce::String (blockSize);
                    results.push_back ({ "Diode clipper", name.toStdString(), ns, "ns/sample/ch" });
                }
            }
        }
    }

    return results;
});

ZENDRO_BENCHMARK ("Triode stage", []
{
    std::vector<zendro::bench::Result> results;
    // Twice the level the clipper gets, and the same signal for each type, so differences between
    // rows come from the stage.
    const auto input = makeInput (0.5f);

    for (int type = 0; type < 4; ++type)
    {
        for (const auto blockSize : benchBlockSizes)
        {
            // Built inside the inner loop, so the two block sizes of a type both start from a
            // newly prepared stage.
            juce::tavo::TriodeStage stage;
            stage.setType (type);
            stage.prepare (benchRate, blockSize, benchChannels);

            const auto ns = timeBlocks (input, blockSize, [&] (juce::dsp::AudioBlock<float>& block) { stage.process (block); });
            // The text is put together as a juce::String and converted to a std::string for the
            // result row.
            const auto name = "type " + juce::String (type) + ", block " + juce::String (blockSize);
            results.push_back ({ "Triode stage", name.toStdString(), ns, "ns/sample/ch" });
        }
    }

    return results;
});
} // namespace
