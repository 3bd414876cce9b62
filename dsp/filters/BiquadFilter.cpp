/*
 * Runs a recursive filter of first or second order over audio blocks, one pair of state values per
 * channel. The setters only store a parameter and raise a flag; the coefficients are recomputed at
 * the start of the next processing call, or by prepare, which also supplies the sample rate and
 * sizes the state. Until prepare has run, both processing paths leave their buffers untouched. One
 * path filters a block in place, the other runs two filters back to back in a single loop, and
 * both carry the state over from block to block.
 */
#include "dsp/filters/BiquadFilter.h"

#include <algorithm>
#include <cmath>

namespace juce::tavo
{
BiquadFilter::BiquadFilter (int newType, float newFrequencyHz, float newQ, float newGain)
    : type (newType), frequencyHz (newFrequencyHz), q (newQ), gain (newGain)
{
}

// Several parameter changes between two blocks cost one redesign, since each only raises the flag.
// The channel states are kept, so the filter carries on from its memory with the new coefficients.
void BiquadFilter::setType (int newType) noexcept
{
    type = newType;
    needsRedesign = true;
}

void BiquadFilter::setFrequency (float newFrequencyHz) noexcept
{
    frequencyHz = newFrequencyHz;
    needsRedesign = true;
}

void BiquadFilter::setQ (float newQ) noexcept
{
    q = newQ;
    needsRedesign = true;
}

// Only the peak and shelf types read the gain; it is a linear factor, not decibels.
void BiquadFilter::setGain (float newGain) noexcept
{
    gain = newGain;
    needsRedesign = true;
}

// Designs whatever the flag says, because the coefficients depend on the rate just stored.
// Resizing the states can allocate, and it clears the memory of all channels; a negative channel
// count gives none.
void BiquadFilter::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    design();
    states.assign ((size_t) juce::jmax (0, numChannels), { 0.0f, 0.0f });
    prepared = true;
}

// Sets the filter memory only. The first output afterwards is b0 * x + value, so 0 starts from
// silence.
void BiquadFilter::reset (float value) noexcept
{
    for (auto& s : states)
        s = { value, value };
}

void BiquadFilter::design() noexcept
{
    using Maker = juce::dsp::IIR::ArrayCoefficients<float>;

    needsRedesign = false;

    if (sampleRate <= 0.0)
        return;

    // JUCE's makers assert on frequencies outside (0, rate / 2); keep the design defined there.
    const auto f = juce::jlimit (1.0e-3f, (float) (sampleRate * 0.5) * 0.9999f, frequencyHz);
    // Keeps the divisions by Q finite when it is zero or negative.
    const auto qq = juce::jmax (1.0e-6f, q);

    // The makers return b0, b1, a0, a1. Dividing by a0 lets the recursion leave it out: { 1, 1, 4,
    // -2 } becomes b = { 0.25, 0.25, 0 } and a = { 1, -0.5, 0 }.
    auto setFirstOrder = [this] (const std::array<float, 4>& c)
    {
        order = 1;
        b = { c[0] / c[2], c[1] / c[2], 0.0f };
        a = { 1.0f, c[3] / c[2], 0.0f };
    };

    auto setSecondOrder = [this] (const std::array<float, 6>& c)
    {
        order = 2;
        b = { c[0] / c[3], c[1] / c[3], c[2] / c[3] };
        a = { 1.0f, c[4] / c[3], c[5] / c[3] };
    };

    switch (type)
    {
        case firstOrderLowPass:  setFirstOrder (Maker::makeFirstOrderLowPass (sampleRate, f)); break;
        case firstOrderHighPass: setFirstOrder (Maker::makeFirstOrderHighPass (sampleRate, f)); break;
        case firstOrderAllPass:  setFirstOrder (Maker::makeFirstOrderAllPass (sampleRate, f)); break;
        case lowPass:            setSecondOrder (Maker::makeLowPass (sampleRate, f, qq)); break;
        case bandPass:           setSecondOrder (Maker::makeBandPass (sampleRate, f, qq)); break;
        case highPass:           setSecondOrder (Maker::makeHighPass (sampleRate, f, qq)); break;
        case allPass:            setSecondOrder (Maker::makeAllPass (sampleRate, f, qq)); break;
        case notch:              setSecondOrder (Maker::makeNotch (sampleRate, f, qq)); break;
        // The floor keeps the gain above zero, as the peak maker divides by its square root.
        case peak:               setSecondOrder (Maker::makePeakFilter (sampleRate, f, qq, juce::jmax (1.0e-9f, gain))); break;
        case lowShelf:           setSecondOrder (Maker::makeLowShelf (sampleRate, f, qq, gain)); break;
        case highShelf:          setSecondOrder (Maker::makeHighShelf (sampleRate, f, qq, gain)); break;
        case shelf:
        {
            // This shelf tilts around f: the gain is 1 / A towards 0 Hz and A at half the sample
            // rate, so A = 2 gives 0.5 and 2. With A = 1 numerator and denominator are equal and
            // the signal passes unchanged. The lower limit on A keeps the square root real.
            const auto A = juce::jmax (0.0f, gain);
            const auto w = 2.0f * juce::MathConstants<float>::pi * juce::jmax (f, 2.0f) / (float) sampleRate;
            const auto cosw = std::cos (w);
            const auto beta = std::sqrt (A) * std::sin (w) / qq;
            setSecondOrder ({ (A + 1.0f) + (A - 1.0f) * cosw + beta,
                              -2.0f * ((A - 1.0f) + (A + 1.0f) * cosw),
                              (A + 1.0f) + (A - 1.0f) * cosw - beta,
                              (A + 1.0f) - (A - 1.0f) * cosw + beta,
                              2.0f * ((A - 1.0f) - (A + 1.0f) * cosw),
                              (A + 1.0f) - (A - 1.0f) * cosw - beta });
            break;
        }
        default:
            // An unknown type passes the signal unchanged.
            order = 1;
            b = { 1.0f, 0.0f, 0.0f };
            a = { 1.0f, 0.0f, 0.0f };
            break;
    }
}

void BiquadFilter::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! prepared)
        return;

    if (needsRedesign)
        design();

    // Block channels beyond the prepared count stay unfiltered.
    const auto numChannels = juce::jmin (states.size(), block.getNumChannels());
    const auto numSamples = block.getNumSamples();
    const auto b0 = b[0], b1 = b[1], b2 = b[2], a1 = a[1], a2 = a[2];

    for (size_t ch = 0; ch < numChannels; ++ch)
    {
        auto* data = block.getChannelPointer (ch);
        auto s1 = states[ch][0], s2 = states[ch][1];

        if (order == 1)
        {
            for (size_t i = 0; i < numSamples; ++i)
            {
                const auto x = data[i];
                const auto y = b0 * x + s1;
                // s1 holds what this sample adds to the next output. With b0 = b1 = 0.5 and a1 =
                // 0, the input 1, 0, 0 gives 0.5, 0.5, 0.
                s1 = b1 * x - a1 * y;
                data[i] = y;
            }
        }
        else
        {
            for (size_t i = 0; i < numSamples; ++i)
            {
                const auto x = data[i];
                const auto y = b0 * x + s1;
                // Must come before the s2 update, as it needs the value left by the previous
                // sample.
                s1 = b1 * x - a1 * y + s2;
                s2 = b2 * x - a2 * y;
                data[i] = y;
            }
        }

        states[ch] = { s1, s2 };
    }
}
// Gives each sample to the first filter and its result straight to the second, so no intermediate
// buffer is needed. Input and output may be the same block, since each sample is read before it is
// written. The filters must be two distinct objects: both states are loaded before the loop, and
// the second write-back would overwrite the first.
void BiquadFilter::processInSeries (BiquadFilter& first, BiquadFilter& second,
                                    const juce::dsp::AudioBlock<const float>& input,
                                    const juce::dsp::AudioBlock<float>& output) noexcept
{
    if (! first.prepared || ! second.prepared)
        return;

    if (first.needsRedesign)
        first.design();

    if (second.needsRedesign)
        second.design();

    const auto numChannels = std::min ({ first.states.size(), second.states.size(), input.getNumChannels(), output.getNumChannels() });
    const auto numSamples = std::min (input.getNumSamples(), output.getNumSamples());

    // A first-order filter is the second-order recursion with b2 = a2 = 0 (its s2 stays 0), so
    // one loop serves both orders with the same results.
    const auto fb0 = first.b[0], fb1 = first.b[1], fb2 = first.b[2], fa1 = first.a[1], fa2 = first.a[2];
    const auto sb0 = second.b[0], sb1 = second.b[1], sb2 = second.b[2], sa1 = second.a[1], sa2 = second.a[2];

    size_t ch = 0;

    // Takes channels in pairs; with five, this loop handles 0 to 3 and the next one channel 4.
    // Writing ch + 2 <= numChannels avoids the unsigned wrap of numChannels - 2 for fewer than two
    // channels.
    for (; ch + 2 <= numChannels; ch += 2)
    {
        const auto* inL = input.getChannelPointer (ch);
        const auto* inR = input.getChannelPointer (ch + 1);
        auto* outL = output.getChannelPointer (ch);
        auto* outR = output.getChannelPointer (ch + 1);
        auto f1L = first.states[ch][0], f2L = first.states[ch][1], g1L = second.states[ch][0], g2L = second.states[ch][1];
        auto f1R = first.states[ch + 1][0], f2R = first.states[ch + 1][1], g1R = second.states[ch + 1][0], g2R = second.states[ch + 1][1];

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto xL = inL[i], xR = inR[i];
            const auto yL = fb0 * xL + f1L;
            const auto yR = fb0 * xR + f1R;
            f1L = fb1 * xL - fa1 * yL + f2L;
            f1R = fb1 * xR - fa1 * yR + f2R;
            f2L = fb2 * xL - fa2 * yL;
            f2R = fb2 * xR - fa2 * yR;

            const auto zL = sb0 * yL + g1L;
            const auto zR = sb0 * yR + g1R;
            g1L = sb1 * yL - sa1 * zL + g2L;
            g1R = sb1 * yR - sa1 * zR + g2R;
            g2L = sb2 * yL - sa2 * zL;
            g2R = sb2 * yR - sa2 * zR;
            outL[i] = zL;
            outR[i] = zR;
        }

        // Without this write-back the next block would restart from old memory and click at the
        // boundary.
        first.states[ch] = { f1L, f2L };
        first.states[ch + 1] = { f1R, f2R };
        second.states[ch] = { g1L, g2L };
        second.states[ch + 1] = { g1R, g2R };
    }

    for (; ch < numChannels; ++ch)
    {
        const auto* in = input.getChannelPointer (ch);
        auto* out = output.getChannelPointer (ch);
        auto f1 = first.states[ch][0], f2 = first.states[ch][1], g1 = second.states[ch][0], g2 = second.states[ch][1];

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto x = in[i];
            const auto y = fb0 * x + f1;
            f1 = fb1 * x - fa1 * y + f2;
            f2 = fb2 * x - fa2 * y;

            const auto z = sb0 * y + g1;
            g1 = sb1 * y - sa1 * z + g2;
            g2 = sb2 * y - sa2 * z;
            out[i] = z;
        }

        first.states[ch] = { f1, f2 };
        second.states[ch] = { g1, g2 };
    }
}
} // namespace juce::tavo
