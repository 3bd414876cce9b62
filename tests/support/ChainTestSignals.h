#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

/** Test signals and measurements shared by the tests of the processing chain and of the plug-in
    that runs it: seeded noises, a sine, a delay measurement, an independent true-peak meter and a
    harmonic-distortion measurement. */
namespace zendro::test
{
using Buffer = juce::AudioBuffer<float>;

/** Independent noise per channel with a pink-ish (-3 dB per octave) spectrum, scaled to an RMS. */
inline Buffer pinkNoise (int channels, int numSamples, float rms, int seed = 1)
{
    Buffer buffer (channels, numSamples);

    for (int c = 0; c < channels; ++c)
    {
        juce::Random random (seed * 7919 + c);
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, sumSquares = 0.0;
        auto* x = buffer.getWritePointer (c);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto white = random.nextDouble() * 2.0 - 1.0;
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            x[i] = (float) (b0 + b1 + b2 + white * 0.1848);
            sumSquares += (double) x[i] * x[i];
        }

        buffer.applyGain (c, 0, numSamples, rms / (float) std::sqrt (sumSquares / numSamples));
    }

    return buffer;
}

inline Buffer whiteNoise (int channels, int numSamples, float amplitude, int seed = 3)
{
    Buffer buffer (channels, numSamples);

    for (int c = 0; c < channels; ++c)
    {
        juce::Random random (seed * 104729 + c);

        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    }

    return buffer;
}

/** Noise band-limited to roughly 80 Hz - 1 kHz, for delay measurements by cross-correlation. */
inline Buffer lowBandNoise (int channels, int numSamples, double sampleRate, float rms)
{
    auto buffer = whiteNoise (channels, numSamples, 1.0f, 11);
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    for (int c = 0; c < channels; ++c)
    {
        juce::dsp::IIR::Filter<float> lowPass1 (Coefficients::makeLowPass (sampleRate, 1000.0f));
        juce::dsp::IIR::Filter<float> lowPass2 (Coefficients::makeLowPass (sampleRate, 1000.0f));
        juce::dsp::IIR::Filter<float> highPass (Coefficients::makeHighPass (sampleRate, 80.0f));
        auto* x = buffer.getWritePointer (c);
        double sumSquares = 0.0;

        for (int i = 0; i < numSamples; ++i)
        {
            x[i] = highPass.processSample (lowPass2.processSample (lowPass1.processSample (x[i])));
            sumSquares += (double) x[i] * x[i];
        }

        buffer.applyGain (c, 0, numSamples, rms / (float) std::sqrt (sumSquares / numSamples));
    }

    return buffer;
}

/** The lag (with parabolic refinement) at which the output best matches the input. */
inline double measureDelay (const Buffer& input, const Buffer& output, int maxLag, int skip)
{
    const auto* x = input.getReadPointer (0);
    const auto* y = output.getReadPointer (0);
    const auto n = input.getNumSamples();

    std::vector<double> correlation ((size_t) maxLag + 1);

    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sum = 0.0;

        for (int i = skip; i + lag < n; ++i)
            sum += (double) x[i] * y[i + lag];

        correlation[(size_t) lag] = sum;
    }

    const auto best = (int) (std::max_element (correlation.begin(), correlation.end()) - correlation.begin());

    if (best == 0 || best == maxLag)
        return best;

    const auto a = correlation[(size_t) best - 1], b = correlation[(size_t) best], c = correlation[(size_t) best + 1];
    const auto denominator = a - 2.0 * b + c;
    return best + (denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0);
}

/** True-peak meter after ITU-R BS.1770 Annex 2: four-times zero-stuffed upsampling through the
    48-tap interpolation filter of the recommendation (symmetric; given by its first half). */
inline double truePeak (const Buffer& buffer, int startSample)
{
    static const double firstHalf[24] = {
        0.0017089843750,  -0.0291748046875, -0.0189208984375, -0.0083007812500, 0.0109863281250,
        0.0292968750000,  0.0330810546875,  0.0148925781250,  -0.0196533203125, -0.0517578125000,
        -0.0582275390625, -0.0266113281250, 0.0332031250000,  0.0891113281250,  0.1015625000000,
        0.0476074218750,  -0.0594482421875, -0.1665039062500, -0.2003173828125, -0.1022949218750,
        0.1373291015625,  0.4650878906250,  0.7797851562500,  0.9721679687500
    };

    double taps[48];

    for (int n = 0; n < 24; ++n)
        taps[n] = taps[47 - n] = firstHalf[n];

    double peak = 0.0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* x = buffer.getReadPointer (ch);
        const auto length = buffer.getNumSamples();

        for (int m = 4 * startSample; m < 4 * length; ++m)
        {
            double y = 0.0;

            for (int n = m % 4; n < 48; n += 4)
            {
                const auto j = (m - n) / 4;

                if (j >= startSample && j < length)
                    y += taps[n] * x[j];
            }

            peak = std::max (peak, std::abs (y));
        }
    }

    return peak;
}

/** A sine of the given amplitude on every channel. */
inline Buffer sineTone (int channels, int numSamples, double frequency, double sampleRate, float amplitude)
{
    Buffer buffer (channels, numSamples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));

    return buffer;
}

/** Amplitude of one frequency in a signal (a single-bin DFT); exact over whole periods. */
inline double amplitudeAt (const float* x, int length, double frequency, double sampleRate)
{
    double re = 0.0, im = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const auto phase = 2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate;
        re += x[i] * std::cos (phase);
        im += x[i] * std::sin (phase);
    }

    return 2.0 * std::sqrt (re * re + im * im) / length;
}

/** Harmonics 2 to 10 of a tone against its fundamental, in channel 0 from `start`. */
inline double totalHarmonicDistortion (const Buffer& buffer, int start, int length, double frequency, double sampleRate)
{
    const auto* x = buffer.getReadPointer (0, start);
    double harmonics = 0.0;

    for (int k = 2; k <= 10; ++k)
        harmonics += std::pow (amplitudeAt (x, length, k * frequency, sampleRate), 2.0);

    return std::sqrt (harmonics) / amplitudeAt (x, length, frequency, sampleRate);
}

inline float samplePeak (const Buffer& buffer, int start = 0)
{
    float peak = 0.0f;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, start, buffer.getNumSamples() - start));

    return peak;
}

inline bool allFinite (const Buffer& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;

    return true;
}

/** How many samples of two buffers of the same size differ in their bits (a NaN equals only the
    same NaN, -0 differs from +0). */
inline size_t countBitDifferences (const Buffer& a, const Buffer& b)
{
    size_t differences = 0;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (std::memcmp (a.getReadPointer (c) + i, b.getReadPointer (c) + i, sizeof (float)) != 0)
                ++differences;

    return differences;
}
} // namespace zendro::test
