// The three "Harmonics" characters as a DAW hears them, through the built Zendro.vst3.

#include "host/HostTestHelpers.h"
#include "host/PluginHost.h"
#include "support/ChainTestSignals.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>
#include <ebur128.h>

#include <cmath>
#include <vector>

using zendro::host::HostedPlugin;
using zendro::test::loadZendro;
using zendro::test::qualityName;
using zendro::test::set;
using namespace zendro::test;

namespace
{
// At this rate a 1 kHz tone has exactly 48 samples per cycle, and its tenth harmonic, 10 kHz, lies
// well below half the rate.
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Indexed by the value of "harmonics_type" and used only in failure messages.
const char* const typeNames[] = { "GRIT", "PURE", "WARM" };

// Sets the parameters first and prepares afterwards, so that rendering starts with them settled.
std::unique_ptr<HostedPlugin> loadWithHarmonics (int type, float harmonicsPercent)
{
    auto plugin = loadZendro (rate, blockSize);
    set (*plugin, "harmonics_type", (float) type);
    set (*plugin, "harmonics", harmonicsPercent);

    plugin->prepareSettled (rate, blockSize);
    return plugin;
}

Buffer sine (int numSamples, float rmsDb)
{
    // A sine's peak is the square root of 2 times its RMS: -20 dB is a gain of 0.1, so the peak is
    // about 0.141.
    return sineTone (2, numSamples, 1000.0, rate, juce::Decibels::decibelsToGain (rmsDb) * std::sqrt (2.0f));
}

/** Harmonics 2 to 10 of the 1 kHz tone against its fundamental, over the last half of channel 0. */
double totalHarmonicDistortion (const Buffer& buffer)
{
    const auto length = buffer.getNumSamples() / 2;
    // The qualified name is needed, as this function hides the helper of the same name. For one
    // second of audio it measures 24000 samples from 24000 on: 500 whole cycles, with the start-up
    // left out.
    return zendro::test::totalHarmonicDistortion (buffer, buffer.getNumSamples() - length, length, 1000.0, rate);
}

/** Integrated loudness of a stereo buffer by libebur128. */
double integratedLoudness (const Buffer& buffer)
{
    auto* state = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I);
    REQUIRE (state != nullptr);
    std::vector<float> interleaved ((size_t) buffer.getNumSamples() * 2);

    // libebur128 takes interleaved samples: sample 3 of channel 1 goes to index 7. The buffer must
    // have two channels.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            interleaved[(size_t) (2 * i + c)] = buffer.getSample (c, i);

    // The count is in frames, one per pair of samples, and not in floats.
    ebur128_add_frames_float (state, interleaved.data(), (size_t) buffer.getNumSamples());
    double loudness = 0.0;
    ebur128_loudness_global (state, &loudness);
    ebur128_destroy (&state);
    return loudness;
}
} // namespace

TEST_CASE ("Each character at Harmonics 100 % audibly distorts a 1 kHz sine in the plug-in", "[host][harmonics]")
{
    struct Row
    {
        int type;
        float harmonicsPercent;
        bool distorts;
    };

    // The rows at 0 % show that the distortion comes from Harmonics and not from the rest of the
    // chain.
    const auto row = GENERATE (Row { 0, 100.0f, true }, Row { 1, 100.0f, true }, Row { 2, 100.0f, true },
                               Row { 0, 0.0f, false }, Row { 1, 0.0f, false }, Row { 2, 0.0f, false });
    INFO (typeNames[row.type] << " at " << row.harmonicsPercent << " %");

    auto plugin = loadWithHarmonics (row.type, row.harmonicsPercent);
    const auto output = zendro::host::renderBuffer (*plugin, sine ((int) rate, -20.0f), blockSize, true);
    const auto thd = totalHarmonicDistortion (output);
    CAPTURE (thd);

    // The two limits, 1 % and 0.2 %, leave a gap, so a value between them fails in either kind of
    // row.
    if (row.distorts)
        CHECK (thd > 0.01);
    else
        CHECK (thd < 0.002);
}

TEST_CASE ("Each character at Harmonics 100 % keeps hot noise under Output Max in the plug-in", "[host][harmonics][ceiling]")
{
    const auto type = GENERATE (0, 1, 2);
    const auto quality = GENERATE (0, 1, 3);
    INFO (typeNames[type] << ", quality " << quality);

    auto plugin = loadWithHarmonics (type, 100.0f);
    set (*plugin, "ceiling", -1.0f);
    // 12 dB is a gain of about 3.98, which lifts the noise from 0.25 to about 1.0 RMS, above the
    // ceiling's 0.891 even before its peaks count.
    set (*plugin, "input_gain", 12.0f);
    set (*plugin, "quality", (float) quality);
    // Prepared again because these three settings changed after loadWithHarmonics had prepared the
    // plug-in.
    plugin->prepareSettled (rate, blockSize);

    const auto output = zendro::host::renderBuffer (*plugin, pinkNoise (2, 2 * (int) rate, 0.25f, 31), blockSize, false);
    const auto truePeakDb = 20.0 * std::log10 (truePeak (output, 0));
    CAPTURE (truePeakDb);

    CHECK (allFinite (output));
    CHECK (samplePeak (output) <= juce::Decibels::decibelsToGain (-1.0f));
    // The true peak is an estimate between the samples and gets 0.01 dB of tolerance; the sample
    // peak above gets none.
    CHECK (truePeakDb <= -1.0 + 0.01);
}

TEST_CASE ("Each character keeps pink noise at -20 dBFS RMS within 1 LU from Harmonics 0 to 100 % in the plug-in", "[host][harmonics][loudness]")
{
    // Push 0, Dimension 0 (the defaults), default quality; measured by libebur128.
    const auto type = GENERATE (0, 1, 2);
    INFO (typeNames[type]);
    // One buffer serves every setting, so a difference in loudness can only come from the plug-in.
    const auto input = pinkNoise (2, 3 * (int) rate, juce::Decibels::decibelsToGain (-20.0f), 17);

    auto loudnessAt = [&] (float harmonicsPercent)
    {
        // A fresh instance for each level, so no filter or gain history carries over from the one
        // before.
        auto plugin = loadWithHarmonics (type, harmonicsPercent);
        return integratedLoudness (zendro::host::renderBuffer (*plugin, input, blockSize, false));
    };

    const auto dry = loudnessAt (0.0f);
    // The reference is the plug-in at Harmonics 0, not the raw input. Silent output would measure
    // as minus infinity, so it stops here.
    REQUIRE (dry > -30.0);

    for (const auto percent : { 25.0f, 50.0f, 75.0f, 100.0f })
    {
        const auto change = loudnessAt (percent) - dry;
        INFO ("Harmonics " << percent << " %: " << change << " LU");
        // Holds in both directions: a change of -0.7 LU passes, and one of +1.2 LU fails.
        CHECK (std::abs (change) < 1.0);
    }
}
