// Linear Phase as a DAW meets it, through the built Zendro.vst3: the latency the plug-in reports
// and the latency it has, from the first block after the switch.

#include "host/HostTestHelpers.h"
#include "host/PluginHost.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

#include <cmath>

using zendro::host::HostedPlugin;
using zendro::test::loadZendro;
using zendro::test::qualityName;
using zendro::test::set;

namespace
{
/** Index of the largest magnitude in channel 0. */
int peakIndex (const juce::AudioBuffer<float>& buffer)
{
    const auto* x = buffer.getReadPointer (0);
    int best = 0;

    for (int i = 1; i < buffer.getNumSamples(); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;

    return best;
}

/** The shift of b against a (channel 0) that correlates best, within +-maxLag. */
int bestLag (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int maxLag)
{
    const auto* x = a.getReadPointer (0);
    const auto* y = b.getReadPointer (0);
    const auto n = std::min (a.getNumSamples(), b.getNumSamples());
    int best = 0;
    double bestSum = -1.0;

    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;

        for (int i = std::max (0, -lag); i < n && i + lag < n; ++i)
            sum += (double) x[i] * y[i + lag];

        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }

    return best;
}

} // namespace

TEST_CASE ("The plug-in has the latency it reports for every Quality with Linear Phase off and on", "[host][linearphase][latency]")
{
    struct Row
    {
        double sampleRate;
        int latencies[2][4]; // [linear phase][quality]
    };

    const auto row = GENERATE (Row { 44100.0, { { 562, 498, 498, 499 }, { 2679, 1607, 1104, 852 } } },
                               Row { 48000.0, { { 611, 541, 541, 542 }, { 2728, 1650, 1147, 895 } } },
                               Row { 96000.0, { { 1211, 1069, 1069, 1070 }, { 3328, 2178, 1675, 1423 } } });
    constexpr int blockSize = 512;

    auto plugin = loadZendro (row.sampleRate, blockSize);

    for (int quality = 0; quality < 4; ++quality)
    {
        for (int linearPhase = 0; linearPhase < 2; ++linearPhase)
        {
            CAPTURE (row.sampleRate, qualityName (quality), linearPhase);

            // Settled in the other state, then switched: the block that applies the switch is
            // the first one of the impulse.
            set (*plugin, "quality", (float) quality);
            set (*plugin, "linearphase", linearPhase == 0 ? 1.0f : 0.0f);
            plugin->prepareSettled (row.sampleRate, blockSize);
            set (*plugin, "linearphase", (float) linearPhase);

            const auto expected = row.latencies[linearPhase][quality];
            juce::AudioBuffer<float> impulse (2, expected + 4 * blockSize);
            impulse.clear();
            impulse.setSample (0, 0, 0.1f);
            impulse.setSample (1, 0, 0.1f);

            const auto afterSwitch = zendro::host::renderBuffer (*plugin, impulse, blockSize, false);
            // The plug-in's own figure is right as soon as the switch has run, before any message
            // is delivered; the host's follows with the latency-changed notification.
            CHECK (plugin->getPluginLatency() == expected);
            const auto reported = plugin->getLatency();
            REQUIRE (reported == expected);

            // The re-prepare fades the chain in, so the first impulse comes out quieter: its timing
            // is compared with a second one, in steady state, whose peak gives the latency.
            const auto steady = zendro::host::renderBuffer (*plugin, impulse, blockSize, false);
            const auto peak = peakIndex (steady);
            CAPTURE (peak, steady.getSample (0, peak));
            // Run live, the tone filters and the IIR oversamplers are minimum phase: their own
            // delay (the 22 kHz low-pass at the main rate, mostly) moves the peak by up to two
            // samples past the latency, which counts pure delays only. As FIRs they are exact.
            CHECK (std::abs (peak - reported) <= (linearPhase != 0 ? 0 : 2));
            CHECK (std::abs (steady.getSample (0, peak)) > 0.05f);

            const auto lag = bestLag (steady, afterSwitch, 1200);
            CAPTURE (lag);
            CHECK (std::abs (lag) <= 1);
        }
    }
}
