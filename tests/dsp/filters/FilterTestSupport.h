#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace zendro::test
{
using Complex = std::complex<double>;

/** The impulse response of a one-channel in-place block process, run in blocks of `blockSize`. */
inline std::vector<float> impulseResponse (int length, const std::function<void (juce::dsp::AudioBlock<float>&)>& process,
                                           int blockSize = 512)
{
    juce::AudioBuffer<float> buffer (1, length);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);

    juce::dsp::AudioBlock<float> whole (buffer);

    for (int start = 0; start < length; start += blockSize)
    {
        auto sub = whole.getSubBlock ((size_t) start, (size_t) std::min (blockSize, length - start));
        process (sub);
    }

    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + length };
}

/** The frequency response at `frequencyHz` of a (long enough) impulse response. */
inline Complex responseAt (const std::vector<float>& ir, double frequencyHz, double sampleRate)
{
    const auto w = 2.0 * juce::MathConstants<double>::pi * frequencyHz / sampleRate;
    Complex sum { 0.0, 0.0 };

    for (size_t n = 0; n < ir.size(); ++n)
        sum += (double) ir[n] * std::polar (1.0, -w * (double) n);

    return sum;
}

/** The normalised analogue frequency j tan (pi f / rate) / tan (pi fc / rate) at which a trapezoidal
    filter with cut-off fc answers like its analogue prototype with cut-off 1. */
inline Complex prototypeFrequency (double frequencyHz, double cutoffHz, double sampleRate)
{
    const auto pi = juce::MathConstants<double>::pi;
    return { 0.0, std::tan (pi * frequencyHz / sampleRate) / std::tan (pi * cutoffHz / sampleRate) };
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (ch, i)))
                return false;

    return true;
}

/** Full-scale uniform noise on every channel, from a fixed seed. */
inline void fillWithNoise (juce::AudioBuffer<float>& buffer, juce::int64 seed)
{
    juce::Random random (seed);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
}
} // namespace zendro::test
