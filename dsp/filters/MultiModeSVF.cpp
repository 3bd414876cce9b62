/*
 * Filters audio in place with two trapezoidal integrators per channel, mixing their low-, band-
 * and high-pass signals into the chosen response. Settings reach the coefficients through
 * update(), which passes them to design() and makes the results the targets of the ramps.
 * process() then picks a loop: settled channels run on the targets with the stored h and gPlusK,
 * gliding ones step the ramps and work out the norm for each sample. The states s1 and s2 carry
 * over between blocks, and getCascadeSection() lends them to a series run.
 */
#include "dsp/filters/MultiModeSVF.h"

#include "dsp/filters/FilterCutoff.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace juce::tavo
{
MultiModeSVF::MultiModeSVF()
{
    // Replaces the initial h and gPlusK, both 1, with values that belong to the default 1 kHz
    // low-pass.
    update();
}

bool MultiModeSVF::isGliding (int channel) const noexcept
{
    // A channel without ramps counts as settled, so callers check the channel count themselves.
    if (! isPositiveAndBelow (channel, gRamp.getNumChannels()))
        return false;

    return gRamp.isSmoothing (channel) || kRamp.isSmoothing (channel) || lowMix.isSmoothing (channel)
        || bandMix.isSmoothing (channel) || highMix.isSmoothing (channel);
}

void MultiModeSVF::setNumChannels (int numChannels)
{
    // Channels that remain keep their states; added ones start at 0, and a negative count gives
    // none.
    const auto channels = (size_t) std::max (0, numChannels);
    s1.resize (channels, 0.0f);
    s2.resize (channels, 0.0f);

    // The glides are per channel, so they follow the states; sizing happens in preparation,
    // where snapping a glide does no harm.
    const auto rampChannels = std::max (1, numChannels);

    for (auto* ramp : { &lowMix, &bandMix, &highMix, &gRamp, &kRamp })
        ramp->reset (sampleRate, glideSeconds, rampChannels);
}

void MultiModeSVF::prepare (double newSampleRate, int, int numChannels)
{
    // The ramps and design() both read the rate, so it is stored first; reset() comes last to snap
    // the glides that update() starts.
    sampleRate = newSampleRate;
    setNumChannels (numChannels);
    update();
    reset (0.0f);
}

void MultiModeSVF::update() noexcept
{
    const auto c = design (type, frequencyHz, q, gain, sampleRate);

    lowMix.setTargetValue (c.lowMix);
    bandMix.setTargetValue (c.bandMix);
    highMix.setTargetValue (c.highMix);
    gRamp.setTargetValue (c.g);
    kRamp.setTargetValue (c.k);

    // These two jump to the new setting while the ramps still move, so they agree with g and k
    // only once the ramps have arrived. Only the settled paths may use them.
    h = c.h;
    gPlusK = c.g + c.k;
}

void MultiModeSVF::reset (float initialValue) noexcept
{
    std::fill (s1.begin(), s1.end(), initialValue);
    std::fill (s2.begin(), s2.end(), initialValue);

    // At least one ramp channel, so that the targets survive a reset before the states are sized.
    const auto rampChannels = std::max (1, (int) s1.size());

    for (auto* ramp : { &lowMix, &bandMix, &highMix, &gRamp, &kRamp })
        ramp->reset (sampleRate, glideSeconds, rampChannels);
}

MultiModeSVF::Coefficients MultiModeSVF::design (Type responseType, float designFrequencyHz, float designQ, float designGain, double designRate) noexcept
{
    const auto t = (float) warpedCutoff ((double) designFrequencyHz, designRate);
    // A NaN fails the comparison too and becomes minimumQ, so the damping never exceeds about
    // 1000.
    const auto invQ = 1.0f / (designQ > minimumQ ? designQ : minimumQ);

    // A gain whose square root is not a number (negative or NaN) counts as silence; the floor keeps
    // the divisions by A finite.
    const auto root = std::sqrt (designGain);
    const auto a = root > minimumGainRoot ? root : minimumGainRoot;

    Coefficients c;
    c.g = t;
    c.k = invQ;

    switch (responseType)
    {
        case Type::lowPass:   c.lowMix = 1.0f;          c.bandMix = 0.0f;      c.highMix = 0.0f;  break;
        // The band-pass signal peaks at 1 / k = Q, so a weight of 1 / Q brings the peak to 1.
        case Type::bandPass:  c.lowMix = 0.0f;          c.bandMix = invQ;      c.highMix = 0.0f;  break;
        case Type::highPass:  c.lowMix = 0.0f;          c.bandMix = 0.0f;      c.highMix = 1.0f;  break;
        case Type::bell:
            // At the cut-off, lp and hp cancel and bp is 1 / k times the input, which leaves
            // bandMix / k = a * a, the gain. Gain 4 with Q 1 gives a = 2, k = 0.5 and bandMix = 2,
            // and 2 / 0.5 = 4.
            c.k = invQ / a;
            c.lowMix = 1.0f;  c.bandMix = a * a * c.k;  c.highMix = 1.0f;
            break;
        case Type::lowShelf:
            // Moving g by the root of a puts the middle of the slope at the set frequency: gain 4
            // gives 4 far below it, 2 at it and 1 far above. The high shelf mirrors this.
            c.g = t / std::sqrt (a);
            c.lowMix = a * a;  c.bandMix = a * invQ;  c.highMix = 1.0f;
            break;
        case Type::highShelf:
            c.g = t * std::sqrt (a);
            c.lowMix = 1.0f;  c.bandMix = a * invQ;  c.highMix = a * a;
            break;
        case Type::notch:     c.lowMix = 1.0f;          c.bandMix = 0.0f;      c.highMix = 1.0f;  break;
        case Type::allPass:   c.lowMix = 1.0f;          c.bandMix = -invQ;     c.highMix = 1.0f;  break;
        case Type::tilt:
            // The factor a keeps the set frequency at unity: gain 4 gives 0.25 far below it, 1 at
            // it and 4 far above.
            c.g = t * a;
            c.lowMix = 1.0f / (a * a);  c.bandMix = invQ;  c.highMix = a * a;
            break;
    }

    // With g at least 0 and k positive the divisor is at least 1, so h stays within 0 to 1. The
    // default setting has g near 0.071 and k near 1.414, so h is about 0.904.
    c.h = 1.0f / (1.0f + c.g * c.k + c.g * c.g);
    return c;
}

namespace
{
// Both curves have slope 1 at zero and stay within -1 to 1, so small states pass almost unchanged,
// while s = 1 becomes about 0.76 with tanh and 0.64 with arctangent.
template <MultiModeSVF::Saturation mode>
inline float saturate (float s) noexcept
{
    if constexpr (mode == MultiModeSVF::Saturation::tanh)
        return std::tanh (s);
    else if constexpr (mode == MultiModeSVF::Saturation::arctangent)
        return (2.0f / MathConstants<float>::pi) * std::atan (1.5707964f * s);
    else
        return s;
}
} // namespace

template <MultiModeSVF::Saturation mode>
void MultiModeSVF::processChannel (float* samples, size_t numSamples, int channel) noexcept
{
    auto z1 = s1[(size_t) channel];
    auto z2 = s2[(size_t) channel];

    // Decided once per call, so a glide that ends partway through the run stays in the slower loop
    // until the next call.
    if (! isGliding (channel))
    {
        const auto g = gRamp.getTargetValue (channel);
        const auto gk = gPlusK;
        const auto norm = h;
        const auto cl = lowMix.getTargetValue (channel);
        const auto cb = bandMix.getTargetValue (channel);
        const auto ch = highMix.getTargetValue (channel);

        for (size_t i = 0; i < numSamples; ++i)
        {
            // hp depends on bp and lp of the same sample, so the loop is solved for hp first. With
            // g = k = 1 (gk = 2, norm = 1/3), zero states and an input of 1, hp, bp and lp are all
            // 1/3 and both states become 2/3.
            const auto hp = (samples[i] - gk * z1 - z2) * norm;
            const auto bp = g * hp + z1;
            const auto lp = g * bp + z2;
            // Saturation bends only the states that the next sample sees; this sample's output
            // mixes the unbent signals.
            z1 = saturate<mode> (bp + g * hp);
            z2 = saturate<mode> (lp + g * bp);
            samples[i] = cl * lp + cb * bp + ch * hp;
        }
    }
    else
    {
        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto g = gRamp.getNextValue (channel);
            const auto k = kRamp.getNextValue (channel);
            // The norm must belong to this sample's g and k; the stored h belongs to the targets.
            const auto norm = 1.0f / (1.0f + g * k + g * g);

            const auto hp = (samples[i] - (g + k) * z1 - z2) * norm;
            const auto bp = g * hp + z1;
            const auto lp = g * bp + z2;
            z1 = saturate<mode> (bp + g * hp);
            z2 = saturate<mode> (lp + g * bp);

            // Each of the five ramps steps exactly once per sample, which keeps the coefficients
            // in time with each other.
            const auto cl = lowMix.getNextValue (channel);
            const auto cb = bandMix.getNextValue (channel);
            const auto ch = highMix.getNextValue (channel);
            samples[i] = cl * lp + cb * bp + ch * hp;
        }
    }

    s1[(size_t) channel] = z1;
    s2[(size_t) channel] = z2;
}

// Two settled channels without saturation side by side, channel 0 in lane 0 and channel 1 in
// lane 1: the same operations in the same order as processChannel, so the results are identical,
// but the two recursions overlap instead of running one after the other.
void MultiModeSVF::processSettledPair (float* samples0, float* samples1, size_t numSamples) noexcept
{
    // Lanes 2 and 3 start with zero input and states, so they stay zero throughout.
    const auto lanes = [] (float a, float b) { return _mm_setr_ps (a, b, 0.0f, 0.0f); };
    const auto g = lanes (gRamp.getTargetValue (0), gRamp.getTargetValue (1));
    const auto cl = lanes (lowMix.getTargetValue (0), lowMix.getTargetValue (1));
    const auto cb = lanes (bandMix.getTargetValue (0), bandMix.getTargetValue (1));
    const auto ch = lanes (highMix.getTargetValue (0), highMix.getTargetValue (1));
    const auto gk = _mm_set1_ps (gPlusK), norm = _mm_set1_ps (h);
    auto z1 = lanes (s1[0], s1[1]), z2 = lanes (s2[0], s2[1]);
    alignas (16) float y[4];

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto x = lanes (samples0[i], samples1[i]);
        const auto hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (gk, z1)), z2), norm);
        const auto bp = _mm_add_ps (_mm_mul_ps (g, hp), z1);
        const auto lp = _mm_add_ps (_mm_mul_ps (g, bp), z2);
        z1 = _mm_add_ps (bp, _mm_mul_ps (g, hp));
        z2 = _mm_add_ps (lp, _mm_mul_ps (g, bp));
        _mm_store_ps (y, _mm_add_ps (_mm_add_ps (_mm_mul_ps (cl, lp), _mm_mul_ps (cb, bp)), _mm_mul_ps (ch, hp)));
        samples0[i] = y[0];
        samples1[i] = y[1];
    }

    _mm_store_ps (y, z1);
    s1[0] = y[0];
    s1[1] = y[1];
    _mm_store_ps (y, z2);
    s2[0] = y[0];
    s2[1] = y[1];
}

bool MultiModeSVF::getCascadeSection (SVFCascadeSection& section, int numChannels) noexcept
{
    // All tests come before the first write, which keeps the section untouched when the answer is
    // false.
    if (numChannels < 1 || numChannels > 2 || saturation != Saturation::none
        || (int) s1.size() < numChannels || gRamp.getNumChannels() < numChannels)
        return false;

    for (int channel = 0; channel < numChannels; ++channel)
        if (isGliding (channel))
            return false;

    // The settled loops' coefficients: each channel's own targets, the shared damping and norm.
    section.output = SVFCascadeSection::Output::mix;

    for (int lane = 0; lane < 2; ++lane)
    {
        // With one channel, lane 1 repeats channel 0, since min (1, 0) is 0.
        const auto channel = std::min (lane, numChannels - 1);
        section.g[lane] = gRamp.getTargetValue (channel);
        // This is g + k, the factor of the first state in the hp equation, not k alone.
        section.damping[lane] = gPlusK;
        section.norm[lane] = h;
        section.low[lane] = lowMix.getTargetValue (channel);
        section.band[lane] = bandMix.getTargetValue (channel);
        section.high[lane] = highMix.getTargetValue (channel);
    }

    // The series run updates the filter's own states through these pointers, so a section must not
    // outlive a resize by setNumChannels().
    section.firstStates = s1.data();
    section.secondStates = s2.data();
    return true;
}

void MultiModeSVF::process (const dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = std::min ({ (int) block.getNumChannels(), (int) s1.size(), gRamp.getNumChannels() });
    jassert (numChannels == (int) block.getNumChannels());

    const auto numSamples = block.getNumSamples();

    // Only a count of exactly two takes the paired path; three channels run one by one.
    if (numChannels == 2 && saturation == Saturation::none && ! isGliding (0) && ! isGliding (1))
    {
        processSettledPair (block.getChannelPointer (0), block.getChannelPointer (1), numSamples);
        return;
    }

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.getChannelPointer ((size_t) channel);

        // Read directly here, so setSaturation() acts on the next block without update(). Choosing
        // outside the sample loop spares a branch per sample.
        switch (saturation)
        {
            case Saturation::none:       processChannel<Saturation::none> (samples, numSamples, channel); break;
            case Saturation::tanh:       processChannel<Saturation::tanh> (samples, numSamples, channel); break;
            case Saturation::arctangent: processChannel<Saturation::arctangent> (samples, numSamples, channel); break;
        }
    }
}
} // namespace juce::tavo
