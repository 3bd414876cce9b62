/*
 * Checks how a convolution impulse response is cut, trimmed, resampled, normalised and converted
 * to minimum phase before use. The tests build small synthetic responses whose correct result can
 * be worked out by hand, then measure the outcome by length, peak position, energy, spectrum or
 * loudness. Single steps are called as free functions or directly on the preparation object, while
 * the option-driven paths go through its prepare call. Where a test passes the same source and
 * processing rate, resampling drops out and the sample values show the other stages alone.
 */
#include "dsp/fft/FFT.h"
#include "dsp/convolution/ImpulseResponsePreparation.h"
#include "dsp/metering/LufsMeter.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <random>
#include <vector>

using juce::tavo::ImpulseResponsePreparation;

namespace
{
// The first channel sets the length for all of them, so the list must not be empty and every later
// channel needs at least that many values. The reads are unchecked.
juce::AudioBuffer<float> fromValues (std::initializer_list<std::vector<float>> channels)
{
    const auto length = (int) channels.begin()->size();
    juce::AudioBuffer<float> buffer ((int) channels.size(), length);
    int c = 0;

    for (const auto& values : channels)
    {
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, values[(size_t) i]);

        ++c;
    }

    return buffer;
}

// The same value goes into every channel at one position, which must lie in 0 to length - 1. Tests
// that need channels to differ overwrite single samples afterwards.
juce::AudioBuffer<float> impulseAt (int position, int length, float value = 1.0f, int numChannels = 1)
{
    juce::AudioBuffer<float> buffer (numChannels, length);
    // A JUCE buffer built from a size holds uninitialised samples, so without this the impulse
    // would sit among arbitrary values.
    buffer.clear();

    for (int c = 0; c < numChannels; ++c)
        buffer.setSample (c, position, value);

    return buffer;
}

// A fixed seed repeats the same noise on each run. The envelope falls by a factor of e^-3, about
// 0.05, per second: 4400 samples at 44.1 kHz end at about 0.74 of the starting amplitude, so a
// short response is still strong at its last sample.
juce::AudioBuffer<float> decayingNoise (int length, double sampleRate, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer (1, length);

    for (int i = 0; i < length; ++i)
        buffer.setSample (0, i, amplitude * dist (rng) * (float) std::exp (-3.0 * i / sampleRate));

    return buffer;
}

// The strict comparison keeps the earliest index when magnitudes tie, and a silent channel gives
// 0. Magnitudes are compared, so a negative peak counts as well.
int peakIndex (const juce::AudioBuffer<float>& buffer, int channel = 0)
{
    int best = 0;

    for (int i = 1; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, best)))
            best = i;

    return best;
}

// Sums squares over start up to but not including end, in double so that long responses lose
// little precision. The end must not exceed the buffer length.
double energyOf (const juce::AudioBuffer<float>& buffer, int channel, int start, int end)
{
    double sum = 0.0;

    for (int i = start; i < end; ++i)
        sum += juce::square ((double) buffer.getSample (channel, i));

    return sum;
}

// Magnitude response on 2^order bins through the library's FFT.
std::vector<float> magnitudeResponse (const juce::AudioBuffer<float>& buffer, int order)
{
    const int n = 1 << order;
    juce::tavo::FFT fft (order);
    // The transform works in place and leaves interleaved real and imaginary parts, so the array
    // needs two floats per bin. Samples past the end of the response stay 0, which pads it to n
    // points; a longer response is cut at n.
    std::vector<float> data (2 * (size_t) n, 0.0f);

    for (int i = 0; i < std::min (n, buffer.getNumSamples()); ++i)
        data[(size_t) i] = buffer.getSample (0, i);

    fft.performRealOnlyForwardTransform (data.data(), true);
    std::vector<float> magnitudes ((size_t) n / 2 + 1);

    // A real input has a symmetric spectrum, so bins 0 to n / 2 describe it fully. Bin k is read
    // from floats 2k and 2k + 1.
    for (int k = 0; k <= n / 2; ++k)
        magnitudes[(size_t) k] = std::hypot (data[2 * (size_t) k], data[2 * (size_t) k + 1]);

    return magnitudes;
}

// Feeds the buffer to a fresh meter in order and returns the highest short-term reading, so no
// level carries over between calls.
float measuredLevel (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    juce::tavo::LufsMeter meter;
    meter.prepare (sampleRate, 512, buffer.getNumChannels());

    for (int start = 0; start < buffer.getNumSamples(); start += 512)
    {
        // The last block may be shorter than the 512 samples announced to the meter: 44100 samples
        // give 86 full blocks and one of 68.
        const auto num = std::min (512, buffer.getNumSamples() - start);
        meter.process (juce::dsp::AudioBlock<const float> (buffer.getArrayOfReadPointers(), (size_t) buffer.getNumChannels(),
                                                           (size_t) start, (size_t) num));
    }

    return meter.getMaxShortTermLoudness();
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;

    return true;
}
} // namespace

TEST_CASE ("Truncation keeps the first size samples or the whole response", "[dsp][impulse]")
{
    struct Case
    {
        int size, expectedLength;
    };

    // Zero and negative sizes mean no limit, 41 asks for more than the response holds, and 40 is
    // the exact boundary. Only 10 and 1 really cut.
    const auto c = GENERATE (Case { 0, 40 }, Case { -3, 40 }, Case { 41, 40 }, Case { 40, 40 }, Case { 10, 10 }, Case { 1, 1 });
    INFO ("size " << c.size);

    auto buffer = juce::AudioBuffer<float> (2, 40);

    // Channel 0 holds 0 to 39 and channel 1 holds 100 to 139, so a swapped channel or a shifted
    // start shows up at once. These whole numbers are exact in float, which allows comparison with
    // ==.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 40; ++i)
            buffer.setSample (ch, i, (float) (i + 100 * ch));

    const auto result = juce::tavo::truncateImpulseResponse (buffer, c.size);
    REQUIRE (result.getNumChannels() == 2);
    REQUIRE (result.getNumSamples() == c.expectedLength);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < c.expectedLength; ++i)
            CHECK (result.getSample (ch, i) == buffer.getSample (ch, i));
}

TEST_CASE ("Truncating an empty response gives a unit impulse", "[dsp][impulse]")
{
    const auto channels = GENERATE (0, 2);
    // A response can be empty in two ways: no channels but a length of 10, or two channels with no
    // samples. Both must give a mono result, so the two-channel count is not kept.
    const auto length = channels == 0 ? 10 : 0;
    const juce::AudioBuffer<float> empty (channels, length);

    const auto result = juce::tavo::truncateImpulseResponse (empty, 5);
    REQUIRE (result.getNumChannels() == 1);
    REQUIRE (result.getNumSamples() == 1);
    CHECK (result.getSample (0, 0) == 1.0f);
}

TEST_CASE ("Trimming cuts leading and trailing samples below the threshold", "[dsp][impulse]")
{
    SECTION ("one channel")
    {
        // Indices 2 to 4 remain. The zero at index 3 stays because only the ends are cut, 0.001
        // counts as signal, and 0.000001 is dropped.
        const auto result = juce::tavo::trimImpulseResponse (fromValues ({ { 0.0f, 0.0f, 0.5f, 0.0f, 0.001f, 0.000001f } }));
        REQUIRE (result.getNumSamples() == 3);
        CHECK (result.getSample (0, 0) == 0.5f);
        CHECK (result.getSample (0, 1) == 0.0f);
        CHECK (result.getSample (0, 2) == 0.001f);
    }

    SECTION ("channels keep the widest extent of any channel")
    {
        // Channel 0 has signal only at index 2 and channel 1 only at index 4, so both keep 2 to 4.
        // One shared range preserves the timing between channels: the 0.3 lands at index 2 of the
        // result.
        const auto result = juce::tavo::trimImpulseResponse (fromValues ({ { 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f },
                                                                            { 0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.0f } }));
        REQUIRE (result.getNumChannels() == 2);
        REQUIRE (result.getNumSamples() == 3);
        CHECK (result.getSample (0, 0) == 0.5f);
        CHECK (result.getSample (1, 2) == 0.3f);
    }

    SECTION ("a response below the threshold everywhere becomes one silent sample per channel")
    {
        // The negative sample shows that magnitude is what counts against the threshold. Together
        // with the first section this places the threshold above 9e-6 and no higher than 0.001.
        const auto result = juce::tavo::trimImpulseResponse (fromValues ({ { 0.0f, 1.0e-6f, 0.0f }, { 0.0f, 0.0f, -9.0e-6f } }));
        REQUIRE (result.getNumChannels() == 2);
        REQUIRE (result.getNumSamples() == 1);
        CHECK (result.getSample (0, 0) == 0.0f);
        CHECK (result.getSample (1, 0) == 0.0f);
    }
}

TEST_CASE ("Preparation resamples to the processing rate, at least 11025 Hz", "[dsp][impulse]")
{
    ImpulseResponsePreparation preparation;
    const auto response = decayingNoise (4400, 44100.0, 1u);

    SECTION ("8000 Hz processing resamples a 44.1 kHz response to 11025 Hz, with the rate-ratio gain")
    {
        // The requested 8000 Hz lies below the floor, so 11025 Hz takes its place. That is a
        // quarter of 44100 Hz, and 4400 samples become 1100.
        CHECK (ImpulseResponsePreparation::getTargetRate (8000.0) == 11025.0);
        CHECK (preparation.prepare (response, 44100.0, 8000.0, {}).getNumSamples() == 1100);

        // A smooth response (no content above the new Nyquist) keeps its DC gain: a quarter
        // of the samples times the rate-ratio gain of 4.
        juce::AudioBuffer<float> smooth (1, 4400);

        // The decay constant of 200 input samples is still 50 samples at the new rate, and the
        // last value has dropped by about e^-22, so cutting at the end removes almost nothing from
        // the sum.
        for (int i = 0; i < 4400; ++i)
            smooth.setSample (0, i, 0.01f * std::exp (-(float) i / 200.0f));

        const auto result = preparation.prepare (smooth, 44100.0, 8000.0, {});
        double sumIn = 0.0, sumOut = 0.0;

        // The sum of a response's samples is its gain at DC, here about 0.01 * 200.5 = 2.005, so
        // equal sums mean equal low-frequency gain at both rates.
        for (int i = 0; i < smooth.getNumSamples(); ++i)
            sumIn += smooth.getSample (0, i);

        for (int i = 0; i < result.getNumSamples(); ++i)
            sumOut += result.getSample (0, i);

        CHECK (sumOut == Approx (sumIn).epsilon (0.02));
    }

    SECTION ("equal rates copy the response and gain 1")
    {
        // The comparison below is exact, so neither interpolation nor a gain with rounding may
        // touch the samples.
        const auto result = preparation.prepare (response, 48000.0, 48000.0, {});
        REQUIRE (result.getNumSamples() == response.getNumSamples());

        for (int i = 0; i < response.getNumSamples(); ++i)
            REQUIRE (result.getSample (0, i) == response.getSample (0, i));
    }

    SECTION ("quality 0 does not resample")
    {
        ImpulseResponsePreparation::Options options;
        // Going from 44.1 to 96 kHz would stretch 4400 samples to about 9578, so an unchanged
        // length proves the step was skipped.
        options.resamplingQuality = 0;
        const auto result = preparation.prepare (response, 44100.0, 96000.0, options);
        CHECK (result.getNumSamples() == response.getNumSamples());
    }

    SECTION ("a response with a rate of 0 (an unreadable file) is not resampled and keeps its gain")
    {
        // A source rate of 0 gives no usable ratio, so the sample must pass through with neither a
        // length change nor a rate-ratio gain.
        const auto result = preparation.prepare (impulseAt (0, 1), 0.0, 48000.0, {});
        REQUIRE (result.getNumSamples() == 1);
        CHECK (result.getSample (0, 0) == 1.0f);
    }
}

TEST_CASE ("Resampled responses keep their timing and their tail", "[dsp][impulse]")
{
    struct Rates
    {
        double from, to;
    };

    const auto quality = GENERATE (1, 2, 3);
    const auto rates = GENERATE (Rates { 44100.0, 48000.0 }, Rates { 48000.0, 44100.0 }, Rates { 44100.0, 96000.0 },
                                 Rates { 96000.0, 44100.0 });
    INFO ("quality " << quality << ", " << rates.from << " -> " << rates.to);

    // The free function counts its modes from 0, with 0 as linear interpolation, while quality 0
    // in the options means no resampling. Qualities 1 to 3 therefore map to modes 0 to 2.
    const auto mode = quality - 1;
    // Input samples per output sample: about 0.919 for 44.1 to 48 kHz and 1.088 the other way,
    // which both count as near unity below. The 96 kHz pairs give about 0.459 and 2.177 and do
    // not.
    const auto factor = rates.from / rates.to;

    // Linear interpolation has no delay; the anti-aliasing low-pass adds its own small delay
    // at the larger ratios, so the other modes are compared with it there.
    const auto nearUnity = std::abs (factor - 1.0) < 0.1;

    SECTION ("a one-sample response stays a response at sample 0")
    {
        const auto result = juce::tavo::resampleImpulseResponse (impulseAt (0, 1), rates.from, rates.to, mode);
        // The length never falls below one sample. A factor of 0.459 gives 2.18, rounded to 2,
        // while 2.177 would round to 0 without the lower bound of 1.
        REQUIRE (result.getNumSamples() == juce::roundToInt (std::max (1.0, 1.0 / factor)));
        CHECK (energyOf (result, 0, 0, result.getNumSamples()) > 0.05);

        if (nearUnity)
        {
            CHECK (peakIndex (result) == 0);
            CHECK (std::abs (result.getSample (0, 0)) > 0.5f);
        }
    }

    SECTION ("an impulse at sample 0 stays at sample 0, one at the end stays at the end")
    {
        const int length = 600;
        // For 600 samples this gives 653, 551, 1306 and 276 in the order of the rate pairs above.
        const auto finalSize = juce::roundToInt (length / factor);

        const auto first = juce::tavo::resampleImpulseResponse (impulseAt (0, length), rates.from, rates.to, mode);
        const auto firstLinear = juce::tavo::resampleImpulseResponse (impulseAt (0, length), rates.from, rates.to, 0);
        REQUIRE (first.getNumSamples() == finalSize);
        CHECK (peakIndex (first) == peakIndex (firstLinear));

        // A delay left in the interpolator would push this last sample beyond the end of the
        // result and lose it. The peak check catches a shift, and the energy check catches a tail
        // that was cut off.
        const auto last = juce::tavo::resampleImpulseResponse (impulseAt (length - 1, length), rates.from, rates.to, mode);
        const auto lastLinear = juce::tavo::resampleImpulseResponse (impulseAt (length - 1, length), rates.from, rates.to, 0);
        CHECK (std::abs (peakIndex (last) - peakIndex (lastLinear)) <= 1);
        CHECK (energyOf (last, 0, 0, finalSize) > 0.5 * energyOf (lastLinear, 0, 0, finalSize));

        if (nearUnity)
        {
            CHECK (peakIndex (first) == 0);
            // At 44.1 to 48 kHz the last input sample, 599, belongs at output position 651.97, so
            // the peak may be up to one sample from there.
            CHECK (std::abs (peakIndex (last) - (length - 1) / factor) <= 1.0);
            CHECK (energyOf (last, 0, 0, finalSize) > 0.25);
        }
    }
}

TEST_CASE ("Energy normalisation scales the loudest channel to an energy of 1/64", "[dsp][impulse]")
{
    ImpulseResponsePreparation preparation;
    ImpulseResponsePreparation::Options options;
    options.normalisation = ImpulseResponsePreparation::energy;

    SECTION ("a unit impulse becomes 0.125")
    {
        // The impulse has energy 1, and the target amplitude is the square root of 1/64, which is
        // 0.125.
        const auto result = preparation.prepare (impulseAt (0, 1), 48000.0, 48000.0, options);
        CHECK (result.getSample (0, 0) == Approx (0.125f));
    }

    SECTION ("the channel with most energy sets the gain")
    {
        // Channel 1 gets energy 4 + 4 = 8 against 1 in channel 0, so the gain is 0.125 / sqrt (8),
        // about 0.044. The same gain applies to channel 0, which keeps the balance between
        // channels.
        auto stereo = impulseAt (0, 8, 1.0f, 2);
        stereo.setSample (1, 0, 2.0f);
        stereo.setSample (1, 3, 2.0f);
        const auto result = preparation.prepare (stereo, 48000.0, 48000.0, options);
        CHECK (energyOf (result, 1, 0, 8) == Approx (1.0 / 64.0));
        CHECK (result.getSample (0, 0) == Approx (0.125f / std::sqrt (8.0f)));
    }

    SECTION ("near-silent responses are left unchanged")
    {
        // Reaching the target would take a gain of 12500. The exact comparison shows that no gain
        // was applied at all.
        const auto result = preparation.prepare (impulseAt (0, 4, 1.0e-5f), 48000.0, 48000.0, options);
        CHECK (result.getSample (0, 0) == 1.0e-5f);
    }
}

TEST_CASE ("Loudness normalisation reaches the target level", "[dsp][impulse]")
{
    const auto rate = GENERATE (44100.0, 48000.0);
    const auto target = GENERATE (-20.0f, -60.0f);
    INFO (rate << " Hz, target " << target);

    ImpulseResponsePreparation preparation;
    ImpulseResponsePreparation::Options options;
    options.normalisation = ImpulseResponsePreparation::loudnessTarget;
    options.targetLevel = target;

    const auto response = decayingNoise ((int) rate, rate, 2u);
    const auto result = preparation.prepare (response, rate, rate, options);

    // The level lands on the target, offset by the 44.1 kHz reference gain.
    const auto expected = target + juce::Decibels::gainToDecibels ((float) (44100.0 / rate));
    CHECK (measuredLevel (result, rate) == Approx (expected).margin (0.01));
}

TEST_CASE ("Noise-level normalisation makes noise through the response as loud as the noise", "[dsp][impulse]")
{
    ImpulseResponsePreparation preparation;
    ImpulseResponsePreparation::Options options;
    options.normalisation = ImpulseResponsePreparation::noiseLevel;

    SECTION ("a scaled impulse comes back to unity")
    {
        // An impulse of 0.1 only scales the noise, making it 20 dB quieter, so matching the level
        // takes a gain of 10 and restores 1.
        const auto result = preparation.prepare (impulseAt (0, 2000, 0.1f), 48000.0, 48000.0, options);
        CHECK (result.getSample (0, 0) == Approx (1.0f).epsilon (1.0e-3));
    }

    SECTION ("a response too short for the meter to read takes the energy normalisation")
    {
        // 64 samples give 128 samples of noise, less than one of the meter's sub-blocks.
        const auto result = preparation.prepare (impulseAt (0, 64, 0.1f), 48000.0, 48000.0, options);
        // The impulse's energy of 0.01 calls for a gain of 1.25, giving 0.125. The noise-level
        // path would have given 1, so the value tells which path ran.
        CHECK (result.getSample (0, 0) == Approx (0.125f));
    }

    SECTION ("a longer response gets a gain that does not depend on its scale")
    {
        const auto response = decayingNoise (8000, 48000.0, 3u);
        // Scaling the input by 8 should make the gain 8 times smaller, so both results end at the
        // same energy. The square root below turns the energy ratio into an amplitude ratio, as
        // the decibel conversion expects.
        auto louder = response;
        louder.applyGain (8.0f);

        const auto a = preparation.prepare (response, 48000.0, 48000.0, options);
        const auto b = preparation.prepare (louder, 48000.0, 48000.0, options);

        // Fresh random noise each call: the gains agree to a fraction of a dB.
        CHECK (juce::Decibels::gainToDecibels (std::sqrt ((float) (energyOf (b, 0, 0, 8000) / energyOf (a, 0, 0, 8000))))
               == Approx (0.0f).margin (0.5f));
    }
}

TEST_CASE ("A silent response stays silent and finite in every mode", "[dsp][impulse]")
{
    const auto normalisation = GENERATE (0, 1, 2, 3);
    const auto minimumPhase = GENERATE (0, 1);
    INFO ("normalisation " << normalisation << ", minimum phase " << minimumPhase);

    ImpulseResponsePreparation preparation;
    ImpulseResponsePreparation::Options options;
    options.normalisation = normalisation;
    options.minimumPhase = minimumPhase;

    juce::AudioBuffer<float> silence (2, 300);
    silence.clear();
    // Zero energy could turn a plain division into infinity or NaN, so the result is checked for
    // finite values as well as for size. The differing rates put the resampler in the path too.
    const auto result = preparation.prepare (silence, 44100.0, 48000.0, options);

    // The minimum-phase conversion floors magnitudes at 1e-12, so silence becomes an impulse
    // of that size.
    CHECK (allFinite (result));
    CHECK (result.getMagnitude (0, result.getNumSamples()) < 1.0e-9f);
}

TEST_CASE ("An empty response is prepared as a unit impulse in every mode", "[dsp][impulse]")
{
    const auto normalisation = GENERATE (0, 1, 2, 3);
    INFO ("normalisation " << normalisation);

    ImpulseResponsePreparation preparation;
    ImpulseResponsePreparation::Options options;
    options.normalisation = normalisation;

    const auto result = preparation.prepare (juce::AudioBuffer<float> (0, 0), 48000.0, 48000.0, options);
    REQUIRE (result.getNumChannels() == 1);
    REQUIRE (result.getNumSamples() >= 1);
    CHECK (allFinite (result));
    // The sample's size depends on the mode, for example 0.125 with energy normalisation, so only
    // its sign is fixed here.
    CHECK (result.getSample (0, 0) > 0.0f);
}

TEST_CASE ("Minimum phase keeps the magnitude response and moves the energy to the start", "[dsp][impulse]")
{
    // A symmetric (linear-phase) low-pass: Hann-windowed sinc of 63 taps centred on 31.
    const int length = GENERATE (63, 255);
    INFO ("length " << length);
    // Both lengths are odd, so the centre is a whole index, 31 or 127, and the taps are symmetric
    // about it.
    const auto centre = (length - 1) / 2;
    juce::AudioBuffer<float> linearPhase (1, length);

    for (int i = 0; i < length; ++i)
    {
        const auto t = (double) (i - centre);
        // At t = 0 the quotient would be 0 / 0; its limit is 0.5. The cutoff is a quarter of the
        // sample rate.
        const auto sinc = t == 0.0 ? 0.5 : std::sin (0.5 * juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
        // Using i + 1 over length + 1 keeps the end taps above 0 while the window still reaches 1
        // exactly at the centre: 32 / 64 for 63 taps.
        const auto window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (i + 1) / (length + 1));
        linearPhase.setSample (0, i, (float) (sinc * window));
    }

    // The conversion works in place, so the linear-phase original is kept apart for the
    // comparisons below.
    auto minimumPhase = linearPhase;
    ImpulseResponsePreparation preparation;
    preparation.makeMinimumPhase (minimumPhase);
    REQUIRE (minimumPhase.getNumSamples() == length);

    // Magnitudes agree on a fine grid; the stop band of the original is near -60 dB, so
    // the comparison has an absolute floor.
    const auto before = magnitudeResponse (linearPhase, 12);
    const auto after = magnitudeResponse (minimumPhase, 12);

    // The tolerance grows with the magnitude: about 0.022 where the response is 1, and 0.002 where
    // it is close to 0.
    for (size_t k = 0; k < before.size(); ++k)
        REQUIRE (after[k] == Approx (before[k]).margin (0.02 * before[k] + 2.0e-3));

    // Energy moves to the start: the minimum-phase response peaks well before the centre
    // and holds most of its energy in its first quarter.
    CHECK (peakIndex (minimumPhase) < centre / 4);
    const auto total = energyOf (minimumPhase, 0, 0, length);
    CHECK (energyOf (minimumPhase, 0, 0, length / 4) > 0.9 * total);
    CHECK (energyOf (linearPhase, 0, 0, length / 4) < 0.1 * energyOf (linearPhase, 0, 0, length));
    // By Parseval's theorem equal magnitudes mean equal energy, so a loss here would show that
    // cutting back to the original length removed part of the response.
    CHECK (total == Approx (energyOf (linearPhase, 0, 0, length)).epsilon (0.02));
}

TEST_CASE ("Minimum phase through preparation works on every channel", "[dsp][impulse]")
{
    ImpulseResponsePreparation preparation;
    ImpulseResponsePreparation::Options options;
    options.minimumPhase = 1;

    // A delayed impulse is all-pass with linear phase; its minimum-phase version is the
    // impulse moved to sample 0.
    auto delayed = impulseAt (20, 41, 1.0f, 2);
    // A negative sign is a phase of 180 degrees, which the magnitude does not hold, so channel 1
    // comes back as +0.5.
    delayed.setSample (1, 20, -0.5f);
    const auto result = preparation.prepare (delayed, 48000.0, 48000.0, options);

    CHECK (result.getSample (0, 0) == Approx (1.0f).margin (1.0e-3));
    CHECK (result.getSample (1, 0) == Approx (0.5f).margin (1.0e-3));
    // Nothing may remain at the old position 20 or elsewhere after sample 0.
    CHECK (energyOf (result, 0, 1, 41) < 1.0e-5);
}
