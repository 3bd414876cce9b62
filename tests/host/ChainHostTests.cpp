// The processing chain as a DAW hears it, through the built Zendro.vst3.

#include "host/HostTestHelpers.h"
#include "host/PluginHost.h"
#include "support/ChainTestSignals.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

#include <cmath>

using zendro::host::HostedPlugin;
using zendro::test::loadZendro;
using zendro::test::qualityName;
using zendro::test::set;
using namespace zendro::test;

namespace
{
/** Noise band-limited to roughly 1.5 - 4 kHz, for delay measurements with the tone filters run
    live: they are minimum phase, and lower down their high-passes lead the phase enough to move
    the correlation peak by more than a sample, although they delay nothing. */
Buffer midBandNoise (int channels, int numSamples, double sampleRate, float rms)
{
    auto buffer = whiteNoise (channels, numSamples, 1.0f, 11);
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    for (int c = 0; c < channels; ++c)
    {
        // The filters are created inside the loop so that a channel starts with cleared filter
        // memory instead of the tail of the one before. Two equal second-order sections in series
        // double the slope to 24 dB per octave.
        juce::dsp::IIR::Filter<float> lowPass1 (Coefficients::makeLowPass (sampleRate, 4000.0f));
        juce::dsp::IIR::Filter<float> lowPass2 (Coefficients::makeLowPass (sampleRate, 4000.0f));
        juce::dsp::IIR::Filter<float> highPass1 (Coefficients::makeHighPass (sampleRate, 1500.0f));
        juce::dsp::IIR::Filter<float> highPass2 (Coefficients::makeHighPass (sampleRate, 1500.0f));
        auto* x = buffer.getWritePointer (c);
        double sumSquares = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            x[i] = highPass2.processSample (highPass1.processSample (lowPass2.processSample (lowPass1.processSample (x[i]))));
            sumSquares += (double) x[i] * x[i];
        }

        // The gain comes from the level measured after filtering, so the channel reaches the
        // requested RMS however much the filters removed. The division needs at least one sample.
        buffer.applyGain (c, 0, numSamples, rms / (float) std::sqrt (sumSquares / numSamples));
    }

    return buffer;
}

} // namespace

TEST_CASE ("The plug-in reports and has the latency of every Quality", "[host][chain][latency]")
{
    struct Row
    {
        double sampleRate;
        // In samples at the row's rate, indexed by the "quality" value. The time stays near 12.7
        // ms for index 0: 562 / 44100, 611 / 48000 and 1211 / 96000.
        int latencies[4];
    };

    const auto row = GENERATE (Row { 44100.0, { 562, 498, 498, 499 } },
                               Row { 48000.0, { 611, 541, 541, 542 } },
                               Row { 96000.0, { 1211, 1069, 1069, 1070 } });

    // One instance goes through all four qualities, so the reported latency has to follow a change
    // of the setting and not just be right after loading.
    auto plugin = loadZendro (row.sampleRate, 512);

    for (int quality = 0; quality < 4; ++quality)
    {
        CAPTURE (row.sampleRate, qualityName (quality));
        set (*plugin, "quality", (float) quality);
        plugin->prepareSettled (row.sampleRate, 512);

        const auto latency = plugin->getLatency();
        REQUIRE (latency == row.latencies[quality]);

        // Quiet, so every stage stays in its linear range.
        const auto input = midBandNoise (2, (int) row.sampleRate / 2, row.sampleRate, 0.02f);
        const auto output = zendro::host::renderBuffer (*plugin, input, 512, false);
        const auto measured = measureDelay (input, output, 2 * latency + 100, 0);

        CAPTURE (measured);
        // The reported number must match exactly, while the measured delay may be off by one
        // sample. CHECK lets the remaining qualities run after a miss.
        CHECK (std::abs (measured - latency) <= 1.0);
    }
}

TEST_CASE ("The plug-in keeps driven noise under Output Max", "[host][chain][ceiling]")
{
    auto plugin = loadZendro (48000.0, 512);
    set (*plugin, "ceiling", -1.0f);
    // 12 dB multiplies the input by about 3.98, which drives the noise hard against the -1 dB
    // ceiling.
    set (*plugin, "input_gain", 12.0f);

    for (int quality = 0; quality < 4; ++quality)
    {
        CAPTURE (qualityName (quality));
        set (*plugin, "quality", (float) quality);
        plugin->prepareSettled (48000.0, 512);

        const auto output = zendro::host::renderBuffer (*plugin, pinkNoise (2, 3 * 48000, 0.25f, 17), 512, false);
        const auto truePeakDb = 20.0 * std::log10 (truePeak (output, 0));

        CAPTURE (truePeakDb);
        // The ceiling of -1 dB is 0.891 as a linear sample value. The waveform between samples can
        // rise above the samples themselves, so the true peak is tested separately, with 0.01 dB
        // of tolerance for its estimate.
        REQUIRE (samplePeak (output) <= std::pow (10.0f, -1.0f / 20.0f));
        REQUIRE (truePeakDb <= -1.0 + 0.01);
    }
}

TEST_CASE ("The bypassed plug-in plays its input after the input gain, delayed by its latency", "[host][chain][bypass]")
{
    const auto bypassId = GENERATE ("power", "host_bypass");
    CAPTURE (bypassId);

    auto plugin = loadZendro (48000.0, 512);
    // The two gains are opposite, so an output gain still applied in bypass would bring the level
    // back to 1.0 times the input instead of the expected 0.501.
    set (*plugin, "input_gain", -6.0f);
    set (*plugin, "output_gain", 6.0f);
    set (*plugin, "dither", 1.0f);
    set (*plugin, "push", 50.0f);
    plugin->prepareSettled (48000.0, 512);

    const auto latency = plugin->getLatency();
    const auto input = whiteNoise (2, 48 * 1024, 0.5f);
    // This must be a multiple of the block size, here 48 * 512 = 24576, because the callback below
    // compares it with block starts. With another value the bypass would never engage.
    const auto switchAt = 24 * 1024;
    // The two parameters bypass with opposite values: "power" at 0, "host_bypass" at 1.
    const auto engaged = juce::String (bypassId) == "power" ? 0.0f : 1.0f;

    const auto output = renderWith (*plugin, input, 512, [&] (int start) {
        if (start == switchAt)
            set (*plugin, bypassId, engaged);
    });

    // After the 0.035 s crossfade only the delayed input is heard, with neither output gain nor
    // dither; the audio of the processed stretch before the switch is part of it.
    const auto gain = std::pow (10.0f, -6.0f / 20.0f);
    // The crossfade takes about 1680 samples and two more blocks are left as margin, so comparison
    // starts near sample 27280. That is far beyond the latency, which keeps i - latency in the
    // loop from going negative.
    const auto bypassFrom = switchAt + (int) std::ceil (0.035 * 48000.0) + 2 * 512;

    for (int c = 0; c < 2; ++c)
        for (int i = bypassFrom; i < input.getNumSamples(); ++i)
            REQUIRE (output.getSample (c, i) == Approx (gain * input.getSample (c, i - latency)).margin (1.0e-6));
}

TEST_CASE ("The plug-in replays no stale audio when it comes back from bypass", "[host][chain][bypass]")
{
    auto plugin = loadZendro (48000.0, 512);
    set (*plugin, "push", 50.0f);
    plugin->prepareSettled (48000.0, 512);

    zendro::host::renderBuffer (*plugin, whiteNoise (2, 24 * 1024, 0.9f), 512, false);
    set (*plugin, "power", 0.0f);

    // Half a second of silence is many times the latency, so the noise has left the bypass path
    // before power returns. Noise heard after that can only have been held inside the chain.
    Buffer silence (2, 24 * 1024);
    silence.clear();
    zendro::host::renderBuffer (*plugin, silence, 512, false);

    set (*plugin, "power", 1.0f);
    const auto output = zendro::host::renderBuffer (*plugin, silence, 512, false);

    REQUIRE (samplePeak (output) < 1.0e-6f);
}

TEST_CASE ("The plug-in with Stereo Processing off gives identical outputs", "[host][chain][stereo]")
{
    auto plugin = loadZendro (48000.0, 512);
    set (*plugin, "stereo", 0.0f);
    set (*plugin, "push", 50.0f);
    set (*plugin, "dimension", 50.0f);
    plugin->prepareSettled (48000.0, 512);

    const auto output = zendro::host::renderBuffer (*plugin, pinkNoise (2, 48000, 0.25f, 23), 512, false);

    for (int i = 0; i < output.getNumSamples(); ++i)
        REQUIRE (output.getSample (0, i) == output.getSample (1, i));

    // Two silent channels would also be identical, so the output must have a real level for the
    // comparison to mean something.
    REQUIRE (samplePeak (output) > 0.05f);
}

TEST_CASE ("The plug-in's output stays finite", "[host][chain][robustness]")
{
    enum class Signal { silence, dc, noise };

    struct Case
    {
        const char* name;
        Signal signal;
        double sampleRate;
        int quality;
        // The length passed to the renderer; preparation below stays at 512, so the last two cases
        // send shorter blocks than announced.
        int blockSize;
    };

    const auto testCase = GENERATE (Case { "silence", Signal::silence, 48000.0, 1, 512 },
                                    Case { "DC", Signal::dc, 48000.0, 1, 512 },
                                    Case { "full-scale noise", Signal::noise, 48000.0, 3, 512 },
                                    Case { "32 kHz, Draft", Signal::noise, 32000.0, 0, 512 },
                                    Case { "blocks of 1", Signal::noise, 48000.0, 1, 1 },
                                    Case { "blocks of 37", Signal::noise, 48000.0, 1, 37 });
    CAPTURE (testCase.name);

    auto plugin = loadZendro (testCase.sampleRate, 512);
    set (*plugin, "quality", (float) testCase.quality);
    set (*plugin, "push", 50.0f);
    set (*plugin, "harmonics", 50.0f);
    set (*plugin, "dimension", 50.0f);
    set (*plugin, "input_gain", 12.0f);
    // Blocks longer than the host announced are left out: JUCE 7.0.5's VST3 wrapper copies them
    // into a scratch buffer sized for the announced length before the processor sees them.
    plugin->prepareSettled (testCase.sampleRate, 512);

    const auto numSamples = (int) testCase.sampleRate / 2;
    Buffer input (2, numSamples);
    // The silence case has no branch below and relies on this clear.
    input.clear();

    if (testCase.signal == Signal::dc)
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (input.getWritePointer (c), 0.5f, numSamples);
    else if (testCase.signal == Signal::noise)
        input = whiteNoise (2, numSamples, 1.0f);

    const auto output = zendro::host::renderBuffer (*plugin, input, testCase.blockSize, false);

    // Finiteness comes first because comparisons with NaN are false, so a peak search can pass
    // over one.
    REQUIRE (allFinite (output));
    REQUIRE (samplePeak (output) <= 1.0f);

    // Silence must come out as exact zeros, even with 12 dB of input gain and the other controls
    // raised.
    if (testCase.signal == Signal::silence)
        REQUIRE (samplePeak (output) == 0.0f);
}

TEST_CASE ("A step of Input or Output between two blocks glides, leaving no jump in a sine beyond its own",
           "[host][chain][gain]")
{
    const auto build = ZENDRO_EACH_BUILD();
    const auto* id = GENERATE ("input_gain", "output_gain");
    CAPTURE (build, id);

    constexpr double rate = 48000.0;
    // The step falls on a block start, sample 48128, so the callback meets it. The input is twice
    // as long, giving equal stretches before and after.
    constexpr int blockSize = 512, stepAt = 94 * blockSize;
    constexpr float stepDb = 2.4f;

    auto plugin = loadZendro (rate, blockSize, build);
    plugin->prepareSettled (rate, blockSize);

    // 997 Hz at -20 dBFS: the chain at its defaults treats it linearly, so the output follows the
    // gain and the sine's third difference scales with it.
    const auto input = sineTone (2, 2 * stepAt, 997.0, rate, 0.1f);
    const auto output = renderWith (*plugin, input, blockSize, [&] (int start) {
        if (start == stepAt)
            set (*plugin, id, stepDb);
    });

    const auto* y = output.getReadPointer (0);
    const auto largestThirdDifference = [y] (int from, int to) {
        double largest = 0.0;

        // Differencing three times nearly cancels a slow sine: at 997 Hz and amplitude 0.1 about
        // 0.0002 remains. An abrupt 2.4 dB step at the crest jumps by 0.032 and would leave up to
        // twice that, 0.064. The range must start at 3 or later, as y[i - 3] is read.
        for (int i = from; i < to; ++i)
            largest = std::max (largest, std::abs ((double) y[i] - 3.0 * y[i - 1] + 3.0 * y[i - 2] - y[i - 3]));

        return largest;
    };

    const auto gainRatio = std::pow (10.0, stepDb / 20.0);
    // Measuring from halfway leaves out the onset of the tone, whose own jump would inflate the
    // reference and hide a click.
    const auto steady = largestThirdDifference (stepAt / 2, stepAt);
    const auto changing = largestThirdDifference (stepAt, output.getNumSamples());

    // The new level is reached: the step is heard, not lost.
    const auto period = (int) std::lround (rate / 997.0 * 97);
    // The window holds 97 cycles, 97 * 48000 / 997 = 4670.01 samples, so rounding to 4670 keeps it
    // almost exactly whole. One window ends at the step, the other at the end of the output, long
    // after the glide.
    const auto before = amplitudeAt (y + stepAt - period, period, 997.0, rate);
    const auto after = amplitudeAt (y + output.getNumSamples() - period, period, 997.0, rate);
    CAPTURE (steady, changing, changing / (steady * gainRatio), before, after);
    REQUIRE (after / before == Approx (gainRatio).epsilon (0.01));

    // A step in the gain would show as a third difference many times the sine's own.
    CHECK (changing <= 1.1 * steady * gainRatio);
}
