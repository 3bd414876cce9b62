/*
 * Checks a biquad filter in three ways: against JUCE's own IIR designs, against gains computed
 * straight from its coefficients, and against itself when run by another route. Seeded noise
 * compares outputs sample by sample, while a sine measurement compares steady gain at chosen
 * frequencies. Filters keep state between process calls, so a test prepares a filter before
 * measuring it and uses separate instances where an earlier signal would disturb the result.
 */
#include "dsp/filters/BiquadFilter.h"

#include <catch2/catch.hpp>

#include <cmath>

using juce::tavo::BiquadFilter;

namespace
{
// Fills the channels one after another from a single generator, so they hold different noise in
// the range -1 to just under 1. The fixed seed makes every call with the same sizes return
// identical samples.
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples)
{
    juce::Random random (5);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, 2.0f * random.nextFloat() - 1.0f);

    return buffer;
}

// Returns the linear gain at one frequency from a one-second mono sine. The filter must already be
// prepared at the same sample rate. Measuring only the second half leaves the first half for the
// start-up transient to die away.
float steadySineGain (BiquadFilter& filter, double sampleRate, double frequencyHz)
{
    const auto n = (int) sampleRate;
    juce::AudioBuffer<float> buffer (1, n);

    for (int i = 0; i < n; ++i)
        buffer.setSample (0, i, (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz * i / sampleRate));

    filter.process (juce::dsp::AudioBlock<float> (buffer));
    // Half a second holds whole cycles of the test frequencies, so the RMS gives the amplitude.
    return buffer.getRMSLevel (0, n / 2, n / 2) * std::sqrt (2.0f);
}
} // namespace

TEST_CASE ("Biquad designs match JUCE's filter coefficients and filter", "[dsp][biquad]")
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto fs = 48000.0;
    const float f = 1200.0f, q = 0.9f, gain = 2.0f;

    struct Case
    {
        int type;
        Coefficients::Ptr reference;
    };

    const Case cases[] = {
        { BiquadFilter::firstOrderLowPass, Coefficients::makeFirstOrderLowPass (fs, f) },
        { BiquadFilter::firstOrderHighPass, Coefficients::makeFirstOrderHighPass (fs, f) },
        { BiquadFilter::firstOrderAllPass, Coefficients::makeFirstOrderAllPass (fs, f) },
        { BiquadFilter::lowPass, Coefficients::makeLowPass (fs, f, q) },
        { BiquadFilter::bandPass, Coefficients::makeBandPass (fs, f, q) },
        { BiquadFilter::highPass, Coefficients::makeHighPass (fs, f, q) },
        { BiquadFilter::allPass, Coefficients::makeAllPass (fs, f, q) },
        { BiquadFilter::notch, Coefficients::makeNotch (fs, f, q) },
        { BiquadFilter::peak, Coefficients::makePeakFilter (fs, f, q, gain) },
        { BiquadFilter::lowShelf, Coefficients::makeLowShelf (fs, f, q, gain) },
        { BiquadFilter::highShelf, Coefficients::makeHighShelf (fs, f, q, gain) },
    };

    for (const auto& c : cases)
    {
        // The type number keeps section names distinct, and Catch runs the test case again for
        // each section, so every design starts with new filters and references.
        DYNAMIC_SECTION ("type " << c.type)
        {
            BiquadFilter filter (c.type, f, q, gain);
            filter.prepare (fs, 2);

            juce::dsp::IIR::Filter<float> reference (c.reference);
            auto buffer = makeNoise (2, 4096);
            auto expected = buffer;
            filter.process (juce::dsp::AudioBlock<float> (buffer));

            // The JUCE filter holds state for one channel only, so it gets channel 1 alone.
            // Comparing the second channel also shows that channel 0, with different noise, does
            // not leak into its state.
            auto channel = juce::dsp::AudioBlock<float> (expected).getSingleChannelBlock (1);
            reference.process (juce::dsp::ProcessContextReplacing<float> (channel));

            for (int i = 0; i < buffer.getNumSamples(); i += 7)
                REQUIRE (buffer.getSample (1, i) == Approx (expected.getSample (1, i)).margin (2.0e-5));

            for (double hz : { 50.0, 1200.0, 9000.0 })
            {
                // The filter above still holds state from the noise and was prepared for two
                // channels, so each frequency gets a new mono one.
                BiquadFilter fresh (c.type, f, q, gain);
                fresh.prepare (fs, 1);
                CHECK (steadySineGain (fresh, fs, hz) == Approx (c.reference->getMagnitudeForFrequency (hz, fs)).margin (2.0e-3));
            }
        }
    }
}

TEST_CASE ("The plain shelf tilts from 1 / gain at DC to gain at Nyquist", "[dsp][biquad]")
{
    const auto fs = 44100.0;
    BiquadFilter filter (BiquadFilter::shelf, 1000.0f, 0.7f, 4.0f);
    filter.prepare (fs, 1);

    // At DC z is 1, so the response is the sum of the b values over the sum of the a values, with
    // a0 equal to 1. At Nyquist z is -1, which flips the sign of the middle terms. A gain of 4
    // must therefore give 0.25 and 4.
    const auto dc = (filter.getB (0) + filter.getB (1) + filter.getB (2)) / (1.0f + filter.getA (1) + filter.getA (2));
    const auto nyquist = (filter.getB (0) - filter.getB (1) + filter.getB (2)) / (1.0f - filter.getA (1) + filter.getA (2));
    CHECK (dc == Approx (0.25f).epsilon (1.0e-4));
    CHECK (nyquist == Approx (4.0f).epsilon (1.0e-4));
}

TEST_CASE ("Biquad setters redesign on the next block and two in series equal two passes", "[dsp][biquad]")
{
    const auto fs = 96000.0;

    SECTION ("a new frequency takes effect on the next block")
    {
        BiquadFilter filter (BiquadFilter::lowPass, 20000.0f, 0.7071f, 1.0f);
        filter.prepare (fs, 1);
        // At the old 20 kHz cutoff a 5 kHz sine passes almost unchanged. At 100 Hz the
        // second-order slope leaves about (100 / 5000)^2 = 0.0004, below the limit of 0.001.
        filter.setFrequency (100.0f);
        CHECK (steadySineGain (filter, fs, 5000.0) < 0.001f);
    }

    SECTION ("series processing")
    {
        const auto input = makeNoise (3, 3000);
        BiquadFilter a1 (BiquadFilter::highShelf, 1500.0f, 0.7071f, 1.585f), b1 (BiquadFilter::firstOrderHighPass, 38.0f, 0.5f, 1.0f);
        BiquadFilter a2 = a1, b2 = b1;

        for (auto* f : { &a1, &b1, &a2, &b2 })
            f->prepare (fs, 3);

        auto inPlace = input;
        juce::AudioBuffer<float> series (3, 3000);

        // Splitting the signal into three blocks makes both routes carry their filter state across
        // the boundaries at 1000 and 2000.
        for (int start : { 0, 1000, 2000 })
        {
            auto block = juce::dsp::AudioBlock<float> (inPlace).getSubBlock ((size_t) start, 1000);
            a1.process (block);
            b1.process (block);
            BiquadFilter::processInSeries (a2, b2, juce::dsp::AudioBlock<const float> (input).getSubBlock ((size_t) start, 1000),
                                           juce::dsp::AudioBlock<float> (series).getSubBlock ((size_t) start, 1000));
        }

        // The comparison is exact, so the series routine must round just as two separate passes
        // do; reordering its float arithmetic could fail here.
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < 3000; ++i)
                REQUIRE (series.getSample (ch, i) == inPlace.getSample (ch, i));
    }

    SECTION ("nothing happens before prepare")
    {
        BiquadFilter filter (BiquadFilter::highPass, 1000.0f, 0.7f, 1.0f);
        auto buffer = makeNoise (1, 64);
        const auto copy = buffer;
        filter.process (juce::dsp::AudioBlock<float> (buffer));
        CHECK (buffer.getSample (0, 10) == copy.getSample (0, 10));
    }
}
