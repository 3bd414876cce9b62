/*
 * Limits peaks by delaying the audio while a gain computed from the undelayed input is shaped to
 * arrive in time. For each sample a knee curve gives the gain needed, the release smoothing lets
 * it fall at once and rise slowly, a sliding minimum holds it over the lookahead, and two moving
 * averages turn its steps into ramps; the delayed sample is then multiplied and clipped.
 * TruePeakStage follows the same path with an interpolating detector and one gain for all
 * channels, and is not run by the limiter's own process. prepare must come first, as process
 * otherwise leaves the block untouched.
 */
#include "processing/PreviousLookaheadLimiter.h"

#include "dsp/ForceInline.h"
#include "dsp/gain/Decibels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Written so that NaN leaves as 0 and infinities as the limit: the clip is the last guarantee
// of the ceiling, so nothing may pass it unbounded.
inline float clipTo (float x, float limit) noexcept
{
    if (x > limit)
        return limit;

    if (x < -limit)
        return -limit;

    return x == x ? x : 0.0f;
}

// Clamps that send NaN to the lower bound, so a bad setting cannot poison the gain state.
inline float atLeast (float x, float low) noexcept
{
    return x > low ? x : low;
}

inline float clampSetting (float x, float low, float high) noexcept
{
    return x > low ? (x < high ? x : high) : low;
}

// Written as a plain select so that it compiles to one max instruction: std::max returns a
// reference and turns into a branch that random audio mispredicts half of the time.
inline float maxOf (float a, float b) noexcept
{
    return a > b ? a : b;
}

inline float minOf (float a, float b) noexcept
{
    return a < b ? a : b;
}

int nextPowerOfTwoAtLeast (int n) noexcept
{
    int p = 1;

    while (p < n)
        p <<= 1;

    return p;
}

float releaseCoefficientFor (double ms, double sampleRate) noexcept
{
    // After ms milliseconds 1/e, about 37 %, of the distance is left. 100 ms at 48000 Hz is 4800
    // samples and gives about 0.99979. A zero time or rate yields 0, an instant release.
    const auto samples = ms * 0.001 * sampleRate;
    return samples > 0.0 ? (float) std::exp (-1.0 / samples) : 0.0f;
}
} // namespace

// The per-sample detector and release below are forced inline into the sample loops that call
// them (as the queues and averages are, in the header): out of line, the calls and the spills
// around them cost about as much as the helpers themselves. Only this file calls them.

//==============================================================================
void PreviousLookaheadLimiter::KneeCurve::update() noexcept
{
    halfKnee = kneeDb * 0.5f;

    if (kneeDb > 0.0f)
    {
        // Half the knee as a gain factor, since 40 is twice the usual 20: a 6 dB knee gives 1.413,
        // so a threshold of 1 has its edges at 0.708 and 1.413. They let getGain pick its branch
        // without a logarithm.
        const auto edge = std::pow (10.0f, kneeDb / 40.0f);
        lowerKneeGain = thresholdGain / edge;
        upperKneeGain = thresholdGain * edge;
        inverseTwoKnee = 1.0f / (2.0f * kneeDb);
    }
    else
    {
        // Equal edges leave no room for getGain's knee branch, so inverseTwoKnee is not used then.
        lowerKneeGain = upperKneeGain = thresholdGain;
        inverseTwoKnee = 0.0f;
    }
}

float PreviousLookaheadLimiter::KneeCurve::getGain (float v) const noexcept
{
    if (v <= lowerKneeGain)
        return 1.0f;

    if (v < upperKneeGain)
    {
        // over counts dB from the lower knee edge, and the reduction is over squared / (2 x knee).
        // With a 6 dB knee it is 0.75 dB at the threshold (over = 3) and 3 dB at the upper edge
        // (over = 6), where thresholdGain / v gives the same 3 dB.
        const auto over = 20.0f * std::log10 (v) - thresholdDb + halfKnee;
        return std::pow (10.0f, -over * over * inverseTwoKnee * 0.05f);
    }

    // NaN and infinity land here too and count as infinitely loud.
    return v < std::numeric_limits<float>::infinity() ? thresholdGain / v : 0.0f;
}

//==============================================================================
void PreviousLookaheadLimiter::SlidingMinimum::prepare (int newMaxWindow)
{
    maxWindow = std::max (1, newMaxWindow);
    // mask has all its low bits set only because capacity is a power of two: a window of 240 needs
    // 242, which gives 256 entries and mask 255.
    const auto capacity = nextPowerOfTwoAtLeast (maxWindow + 2);
    entries.assign ((size_t) capacity, Entry {});
    mask = (std::uint32_t) capacity - 1;
    setWindow (maxWindow);
    reset();
}

void PreviousLookaheadLimiter::SlidingMinimum::setWindow (int newWindow) noexcept
{
    window = std::clamp (newWindow, 1, maxWindow);
}

void PreviousLookaheadLimiter::SlidingMinimum::reset() noexcept
{
    head = tail = 0;
    counter = 0;
}

//==============================================================================
void PreviousLookaheadLimiter::MovingAverage::prepare (int capacity)
{
    ring.assign ((size_t) std::max (1, capacity), 1.0f);
    reset (length, 1.0f);
}

void PreviousLookaheadLimiter::MovingAverage::reset (int newLength, float value) noexcept
{
    // The length is limited to the ring's size, so prepare has to reserve the longest one first.
    // Filling the ring and setting sum to match makes the average start at value rather than creep
    // up from 0.
    length = std::clamp (newLength, 1, (int) ring.size());
    std::fill (ring.begin(), ring.begin() + length, value);
    sum = (double) value * length;
    inverseLength = 1.0 / length;
    position = 0;
}

//==============================================================================
const float PreviousLookaheadLimiter::TruePeakStage::interpolationTaps[numPhases][numTaps] = {
    { 0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f, 0.1373291015625f,
      0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f, 0.0148925781250f, -0.0083007812500f },
    { -0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f, 0.4650878906250f,
      0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f, 0.0330810546875f, -0.0189208984375f },
    { -0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f, 0.7797851562500f,
      0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f, 0.0292968750000f, -0.0291748046875f },
    { -0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f, 0.9721679687500f,
      0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f, 0.0109863281250f, 0.0017089843750f }
};

PreviousLookaheadLimiter::TruePeakStage::TruePeakStage()
{
    // Transposes the table so that the four phases of one tap lie next to each other, the order in
    // which detectLevel loads them.
    for (int tap = 0; tap < numTaps; ++tap)
        for (int phase = 0; phase < numPhases; ++phase)
            coefficients[tap][phase] = interpolationTaps[phase][tap];

    knee.update();
}

void PreviousLookaheadLimiter::TruePeakStage::prepare (double newSampleRate, int, double lookaheadMs)
{
    sampleRate = newSampleRate;
    numChannels = maxChannels;

    const auto samples = lookaheadMs * 0.001 * sampleRate;
    lookaheadSamples = samples > 0.0 ? (int) std::lround (samples) : 0;
    // detectLevel judges the sample 6 positions back, so the audio has to wait 6 samples on top of
    // the lookahead: 1 ms at 48000 Hz makes 48 + 6 = 54.
    latency = lookaheadSamples + 6;

    minimum.prepare (lookaheadSamples + 1);

    // The two averages in a row span length1 + length2 - 1 samples, which equals the minimum's
    // window of lookahead + 1: 25 + 25 - 1 = 49 for a lookahead of 48. A gain held for that window
    // has therefore filled both averages when its peak leaves the delay; longer averages would
    // still contain older, higher gains.
    const auto length1 = lookaheadSamples / 2 + 1;
    const auto length2 = std::max (1, lookaheadSamples - length1 + 2);
    average1.prepare (length1);
    average2.prepare (length2);
    average1.reset (length1, 1.0f);
    average2.reset (length2, 1.0f);

    for (auto& ring : audioRings)
        ring.assign ((size_t) std::max (1, latency), 0.0f);

    prepared = true;
    reset();
    releaseCoefficient = releaseCoefficientFor (releaseMs, sampleRate);
}

void PreviousLookaheadLimiter::TruePeakStage::reset() noexcept
{
    for (auto& ring : audioRings)
        std::fill (ring.begin(), ring.end(), 0.0f);

    audioPosition = 0;
    minimum.reset();
    average1.reset (average1.getLength(), 1.0f);
    average2.reset (average2.getLength(), 1.0f);

    for (int ch = 0; ch < maxChannels; ++ch)
    {
        std::fill (std::begin (history[ch]), std::end (history[ch]), 0.0f);
        historyPosition[ch] = 0;
    }

    smoothedGain = previousRawGain = 1.0f;
}

void PreviousLookaheadLimiter::TruePeakStage::setCeiling (float gain, float decibels) noexcept
{
    outputLimit = gain;
    knee.thresholdGain = gain;
    knee.thresholdDb = decibels;
    knee.update();
}

void PreviousLookaheadLimiter::TruePeakStage::setKnee (float decibels) noexcept
{
    knee.kneeDb = atLeast (decibels, 0.0f);
    knee.update();
}

ZENDRO_FORCE_INLINE float PreviousLookaheadLimiter::TruePeakStage::detectLevel (int channel, float x) noexcept
{
    auto* h = history[channel];
    const auto w = historyPosition[channel];
    // Each sample is stored twice, numTaps apart, so the last 12 samples are contiguous at
    // whatever position and the filter needs no wrap-around.
    h[w] = h[w + numTaps] = x;

    // After the write, h[w + 12 - k] is the sample k positions back.
    const auto* newest = h + w + numTaps;
    // Taps 5 and 6 carry the largest weights, so the interpolated points lie between the samples 6
    // and 5 positions back; this is the raw sample at the start of that span.
    auto level = std::abs (newest[-6]);

    if (truePeakDetection)
    {
        // Each tap row holds the four phases side by side: one vector multiply-add per tap. Three
        // interleaved sums keep the additions from waiting on each other.
        using Vec = juce::dsp::SIMDRegister<float>;
        auto sum0 = Vec::fromRawArray (coefficients[0]) * newest[0];
        auto sum1 = Vec::fromRawArray (coefficients[1]) * newest[-1];
        auto sum2 = Vec::fromRawArray (coefficients[2]) * newest[-2];

        // Each pass takes three taps, so numTaps must stay a multiple of 3.
        for (int k = 3; k < numTaps; k += 3)
        {
            sum0 += Vec::fromRawArray (coefficients[k]) * newest[-k];
            sum1 += Vec::fromRawArray (coefficients[k + 1]) * newest[-(k + 1)];
            sum2 += Vec::fromRawArray (coefficients[k + 2]) * newest[-(k + 2)];
        }

        const auto magnitudes = Vec::abs (sum0 + sum1 + sum2);
        const auto interpolated = maxOf (maxOf (magnitudes.get (0), magnitudes.get (1)),
                                         maxOf (magnitudes.get (2), magnitudes.get (3)));
        // The argument order matters: maxOf returns its second argument when a comparison with NaN
        // fails, so a NaN from the filter reaches the check at the end instead of being replaced
        // by level.
        level = maxOf (level, interpolated * peakScale);
    }

    historyPosition[channel] = w + 1 < numTaps ? w + 1 : 0;

    // A NaN anywhere in the history must still count as loud, not vanish in std::max.
    return level == level ? level : std::numeric_limits<float>::infinity();
}

void PreviousLookaheadLimiter::TruePeakStage::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! prepared || block.getNumSamples() == 0)
        return;

    const auto n = std::min ((int) block.getNumChannels(), numChannels);
    const auto numSamples = (int) block.getNumSamples();
    const auto ringLength = (int) audioRings[0].size();
    const auto useAverages = lookaheadSamples > 0;
    // In spite of its name this is the share of the distance recovered per sample on release; a
    // falling gain is taken over at once below.
    const auto attack = 1.0f - releaseCoefficient;

    float* data[maxChannels] {};

    for (int ch = 0; ch < n; ++ch)
        data[ch] = block.getChannelPointer ((size_t) ch);

    for (int i = 0; i < numSamples; ++i)
    {
        float level = 0.0f;

        for (int ch = 0; ch < n; ++ch)
            level = maxOf (level, detectLevel (ch, data[ch][i]));

        const auto g = knee.getGain (level);

        // Holding each raw gain for one extra sample covers the interpolated peaks between the
        // sample it was measured on and the next one.
        const auto m = minOf (previousRawGain, g);
        previousRawGain = g;
        const auto released = smoothedGain + attack * (m - smoothedGain);
        smoothedGain = smoothedGain > m ? m : released;

        auto gain = minimum.push (smoothedGain);

        if (useAverages)
            gain = average2.push (average1.push (gain));

        for (int ch = 0; ch < n; ++ch)
        {
            auto& ring = audioRings[(size_t) ch];
            const auto delayed = ring[(size_t) audioPosition];
            ring[(size_t) audioPosition] = data[ch][i];
            data[ch][i] = clipTo (delayed * gain, outputLimit);
        }

        // The rings of all channels share one position, so it moves only after the last channel.
        // Reading a slot before overwriting it delays the audio by the ring's length.
        if (++audioPosition >= ringLength)
            audioPosition = 0;
    }
}

//==============================================================================
PreviousLookaheadLimiter::PreviousLookaheadLimiter()
{
    knee.update();
}

void PreviousLookaheadLimiter::prepare (double newSampleRate, int, double maxLookaheadMs)
{
    sampleRate = newSampleRate;
    numChannels = maxChannels;

    const auto maxSamples = std::ceil (maxLookaheadMs * 0.001 * sampleRate);
    // Rounded up and at least 1, so the rings are never empty: 5 ms at 44100 Hz is 220.5, hence
    // 221 samples. This is the delay of the audio whatever lookahead is set later.
    maxLookahead = maxSamples > 1.0 ? (int) maxSamples : 1;

    for (auto& state : channels)
    {
        state.audioRing.assign ((size_t) maxLookahead, 0.0f);
        state.gainRing.assign ((size_t) maxLookahead, 1.0f);
        state.audioPosition = state.gainPosition = 0;
        state.gainLength = maxLookahead;
        state.longMinimum.prepare (maxLookahead + 1);
        state.shortMinimum.prepare (maxLookahead + 1);
        state.average1.prepare (maxLookahead / 2 + 1);
        state.average2.prepare (maxLookahead / 2 + 2);
    }

    prepared = true;
    // Clearing the flag forces setLookahead to rebuild even when the sample count is unchanged,
    // and prepared must already be true or it would return early.
    lookaheadSet = false;
    setLookahead (lookaheadMs);
    updateTimeConstants();
    reset();
}

void PreviousLookaheadLimiter::setLookahead (float ms) noexcept
{
    lookaheadMs = atLeast (ms, 0.0f);

    // Checked before lround: a NaN or huge setting must not become an undefined integer.
    const auto samples = (double) lookaheadMs * 0.001 * sampleRate;
    const auto n = samples < (double) maxLookahead ? std::clamp ((int) std::lround (samples), 0, maxLookahead)
                                                   : maxLookahead;

    if (n == lookahead && lookaheadSet)
        return;

    lookahead = n;
    lookaheadSet = true;

    if (! prepared)
        return;

    const auto length1 = n / 2 + 1;
    const auto length2 = n - length1 + 2;

    for (auto& state : channels)
    {
        // The audio delay stays at maxLookahead, so a shorter lookahead delays the gain by the
        // rest. With maxLookahead 240 and n = 96 the minimum and averages take 96 samples and the
        // gain ring 144.
        state.gainLength = maxLookahead - n;
        // Restarts from the lowest smoothed gain of the last maxLookahead + 1 samples, so audio
        // already in the delay does not meet a gain above its own smoothed one.
        std::fill (state.gainRing.begin(), state.gainRing.end(), state.longWindowMinimum);
        state.gainPosition = 0;
        state.shortMinimum.setWindow (n + 1);
        state.average1.reset (length1, state.longWindowMinimum);
        state.average2.reset (length2, state.longWindowMinimum);
    }
}

void PreviousLookaheadLimiter::setCeiling (float decibels) noexcept
{
    ceilingDb = decibels;
    ceilingGain = juce::tavo::decibelsToGain (decibels);
    outputLimit = ceilingGain * offsetGain;
    updateKnee();
    // The true-peak stage gets the ceiling without the offset: a ceiling of -1 dB and an offset of
    // 0.5 dB aim the limiter at -1.5 dB and the stage at -1 dB.
    truePeakStage.setCeiling (ceilingGain, ceilingDb);
}

void PreviousLookaheadLimiter::setCeilingOffset (float decibels) noexcept
{
    ceilingOffsetDb = atLeast (decibels, 0.0f);
    offsetGain = std::pow (10.0f, -ceilingOffsetDb / 20.0f);
    outputLimit = ceilingGain * offsetGain;
    updateKnee();
}

void PreviousLookaheadLimiter::setKnee (float limiterKneeDb, float truePeakKneeDb) noexcept
{
    kneeDb = atLeast (limiterKneeDb, 0.0f);
    updateKnee();
    truePeakStage.setKnee (truePeakKneeDb);
}

void PreviousLookaheadLimiter::setRelease (float ms) noexcept
{
    releaseMs = atLeast (ms, 1.0f);
    updateTimeConstants();
}

void PreviousLookaheadLimiter::setLink (float amount) noexcept
{
    link = clampSetting (amount, 0.0f, 1.0f);
}

void PreviousLookaheadLimiter::setAdaptiveAmount (float amount) noexcept
{
    adaptiveAmount = clampSetting (amount, 0.0f, 1.0f);
}

void PreviousLookaheadLimiter::setTruePeakScale (float decibels) noexcept
{
    truePeakStage.setPeakScale (atLeast (std::pow (10.0f, atLeast (decibels, 0.0f) / 20.0f), 1.0f));
}

void PreviousLookaheadLimiter::updateKnee() noexcept
{
    knee.thresholdGain = outputLimit;
    knee.thresholdDb = ceilingDb - ceilingOffsetDb;
    knee.kneeDb = kneeDb;
    knee.update();
}

void PreviousLookaheadLimiter::updateTimeConstants() noexcept
{
    const auto r = sampleRate;
    const auto R = (double) releaseMs;
    releaseCoefficient = releaseCoefficientFor (R, r);
    // The adaptive release moves between a quarter and three times the set time: 100 ms gives 25
    // to 300 ms.
    fastReleaseCoefficient = releaseCoefficientFor (R / 4.0, r);
    slowReleaseCoefficient = releaseCoefficientFor (3.0 * R, r);
    depthCoefficient = r > 0.0 ? (float) (1.0 - std::exp (-1.0 / (0.25 * r))) : 1.0f;
    averageCoefficient = r > 0.0 ? (float) (1.0 - std::exp (-1.0 / (0.02 * r))) : 1.0f;
    targetCoefficient = r > 0.0 ? (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 150.0 / r)) : 1.0f;
}

void PreviousLookaheadLimiter::reset() noexcept
{
    for (auto& state : channels)
    {
        std::fill (state.audioRing.begin(), state.audioRing.end(), 0.0f);
        std::fill (state.gainRing.begin(), state.gainRing.end(), 1.0f);
        state.audioPosition = state.gainPosition = 0;
        state.longMinimum.reset();
        state.shortMinimum.reset();
        state.average1.reset (state.average1.getLength(), 1.0f);
        state.average2.reset (state.average2.getLength(), 1.0f);
        state.smoothedGain = 1.0f;
        state.longWindowMinimum = 1.0f;
        state.depthAverage = 0.0f;
        state.targetAverage = 0.0f;
        state.smoothedMagnitude = state.rawMagnitude = 0.0f;
    }
}

void PreviousLookaheadLimiter::reset (bool includeTruePeakStage) noexcept
{
    reset();

    if (includeTruePeakStage)
        truePeakStage.reset();
}

// Returns the next smoothed gain but does not store it; process writes it back to
// state.smoothedGain, which the next call reads as s.
ZENDRO_FORCE_INLINE float PreviousLookaheadLimiter::smoothRelease (ChannelState& state, float g) noexcept
{
    const auto s = state.smoothedGain;
    const auto attacking = g < s;

    if (! adaptiveRelease)
        return attacking ? g : s + (g - s) * (1.0f - releaseCoefficient);

    // The averages only move while releasing. Both outcomes are computed and then selected, as
    // attack and release alternate at random on dense material and a branch would mispredict.
    const auto depth = state.depthAverage + (1.0f - s - state.depthAverage) * depthCoefficient;
    const auto target = state.targetAverage + (g - state.targetAverage) * targetCoefficient;
    const auto smoothed = state.smoothedMagnitude + (std::abs (target) - state.smoothedMagnitude) * averageCoefficient;
    const auto raw = state.rawMagnitude + (std::abs (g) - state.rawMagnitude) * averageCoefficient;

    state.depthAverage = attacking ? state.depthAverage : depth;
    state.targetAverage = attacking ? state.targetAverage : target;
    state.smoothedMagnitude = attacking ? state.smoothedMagnitude : smoothed;
    state.rawMagnitude = attacking ? state.rawMagnitude : raw;

    // The small constant keeps the division defined when raw is 0, as with a gain of 0 straight
    // after a reset.
    const auto m = minOf (maxOf (smoothed / (raw + 1.0e-9f), 0.0f), 1.0f);
    const auto l = minOf (6.0f * depth, 1.0f);
    // Blends the two coefficients, not the times. l grows with the average depth and reaches 1 at
    // a depth of 1/6, a gain of 0.833; adaptiveAmount lets m raise it. With l = 0.3, m = 0.8 and
    // an amount of 0.5 the blend lies 0.55 of the way from fast to slow.
    const auto h = ((maxOf (m, l) - l) * adaptiveAmount + l) * (slowReleaseCoefficient - fastReleaseCoefficient)
                   + fastReleaseCoefficient;

    return attacking ? g : s + (g - s) * (1.0f - h);
}

void PreviousLookaheadLimiter::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! prepared || block.getNumSamples() == 0)
        return;

    const auto n = std::min ((int) block.getNumChannels(), numChannels);
    const auto numSamples = (int) block.getNumSamples();
    const auto useAverages = lookahead > 0;

    float* data[maxChannels] {};

    for (int ch = 0; ch < n; ++ch)
        data[ch] = block.getChannelPointer ((size_t) ch);

    for (int i = 0; i < numSamples; ++i)
    {
        float staticGain[maxChannels] {};
        auto smallest = 1.0f;

        for (int ch = 0; ch < n; ++ch)
        {
            staticGain[ch] = knee.getGain (std::abs (data[ch][i]));
            smallest = minOf (smallest, staticGain[ch]);
        }

        for (int ch = 0; ch < n; ++ch)
        {
            auto& state = channels[(size_t) ch];
            // Static gains of 0.5 and 0.9 give the second channel a target of 0.7 at a link of
            // 0.5, and both channels 0.5 at 1.
            const auto target = staticGain[ch] + (smallest - staticGain[ch]) * link;

            state.smoothedGain = smoothRelease (state, target);
            // Pushed for each sample although only setLookahead uses the result, so a change of
            // lookahead finds a current value.
            state.longWindowMinimum = state.longMinimum.push (state.smoothedGain);
            auto gain = state.shortMinimum.push (state.smoothedGain);

            if (useAverages)
                gain = state.average2.push (state.average1.push (gain));

            if (state.gainLength > 0)
            {
                auto& slot = state.gainRing[(size_t) state.gainPosition];
                const auto delayedGain = slot;
                slot = gain;
                gain = delayedGain;

                if (++state.gainPosition >= state.gainLength)
                    state.gainPosition = 0;
            }

            auto& audioSlot = state.audioRing[(size_t) state.audioPosition];
            const auto delayed = audioSlot;
            audioSlot = data[ch][i];

            if (++state.audioPosition >= maxLookahead)
                state.audioPosition = 0;

            data[ch][i] = clipTo (delayed * gain, outputLimit);
        }
    }
}

void PreviousLookaheadLimiter::prepareTruePeak (double newSampleRate, int blockSize, double lookaheadMs)
{
    // The stage is prepared first, then takes over the present ceiling and the limiter's knee. To
    // give it a different knee, call setKnee after this method.
    truePeakStage.prepare (newSampleRate, blockSize, lookaheadMs);
    truePeakStage.setCeiling (ceilingGain, ceilingDb);
    truePeakStage.setKnee (kneeDb);
}
