/*
 * Measures how many milliseconds it takes to prepare an impulse response, for synthetic stereo
 * responses of 2048 and 16384 samples. One response per length is shared by four option sets, so
 * the rows of a length differ in options and rates but not in input. Two rows convert from 44.1 to
 * 48 kHz; the other two pass equal rates, which leaves rate conversion out of their comparison.
 */
#include "bench/Benchmark.h"

#include "dsp/convolution/ImpulseResponsePreparation.h"

#include <chrono>
#include <random>

namespace
{
// White noise under an exponential decay that scales with the length: the factor is 1 at the
// start, exp(-3), about 0.05, halfway, and about 0.0025 near the end. Both lengths thus have the
// same envelope shape, and the fixed seed makes them repeatable.
juce::AudioBuffer<float> benchResponse (int length)
{
    std::mt19937 rng (42u);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer (2, length);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, dist (rng) * std::exp (-6.0f * (float) i / (float) length));

    return buffer;
}

// Wall-clock milliseconds of one preparation, the fastest of a few runs (loads happen once, on
// the loader thread, so a single call is the figure that matters).
double millisecondsToPrepare (const juce::AudioBuffer<float>& response, double irRate, double processingRate,
                              const juce::tavo::ImpulseResponsePreparation::Options& options)
{
    juce::tavo::ImpulseResponsePreparation preparation;
    // Larger than any real time, so the first run always replaces it.
    double best = 1.0e300;

    for (int run = 0; run < 3; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto result = preparation.prepare (response, irRate, processingRate, options);
        const auto elapsed = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        // Checked after the clock has been read, so it adds nothing to the figure. The check
        // exists in debug builds only.
        jassert (result.getNumSamples() > 0);
        best = std::min (best, elapsed);
    }

    return best;
}
} // namespace

ZENDRO_BENCHMARK ("IR preparation", []
{
    using Options = juce::tavo::ImpulseResponsePreparation::Options;
    std::vector<zendro::bench::Result> results;

    for (const auto length : { 2048, 16384 })
    {
        const auto response = benchResponse (length);
        const auto name = "stereo " + std::to_string (length) + " samples";

        // Left at its defaults: the differing rates passed below are what calls for resampling.
        Options resampleOnly;
        results.push_back ({ "IR preparation", name + ", 44.1 -> 48 kHz Lagrange",
                             millisecondsToPrepare (response, 44100.0, 48000.0, resampleOnly), "ms" });

        Options sinc;
        // The one difference from the row above, so the two show what the choice of resampler
        // costs.
        sinc.resamplingQuality = 3;
        results.push_back ({ "IR preparation", name + ", 44.1 -> 48 kHz sinc",
                             millisecondsToPrepare (response, 44100.0, 48000.0, sinc), "ms" });

        Options minimumPhase;
        // Set on otherwise default options, with equal rates, so the row is not mixed with a rate
        // conversion.
        minimumPhase.minimumPhase = 1;
        results.push_back ({ "IR preparation", name + ", minimum phase",
                             millisecondsToPrepare (response, 48000.0, 48000.0, minimumPhase), "ms" });

        Options loudness;
        loudness.normalisation = juce::tavo::ImpulseResponsePreparation::loudnessTarget;
        results.push_back ({ "IR preparation", name + ", loudness target",
                             millisecondsToPrepare (response, 48000.0, 48000.0, loudness), "ms" });
    }

    return results;
});
