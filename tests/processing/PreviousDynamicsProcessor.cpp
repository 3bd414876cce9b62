/*
 * Computes a gain per sample and channel from a detector signal and multiplies it onto the audio,
 * with five modes of static curve. The setters for curve and times store a value and rebuild the
 * derived coefficients; prepare sizes the per-channel states and recomputes what depends on the
 * sample rate. process cuts the block into chunks that fit gainBuffer, processChunk loads the
 * detector signal into it, and computeAllGains turns that into gains in place before they are
 * applied. computeGain does the same work for a single sample on the same states, so calls to
 * either one advance the same detector.
 */
#include "processing/PreviousDynamicsProcessor.h"

#include "dsp/ForceInline.h"

#include <algorithm>
#include <cmath>

namespace
{
// Takes the place of the level of digital silence, whose logarithm does not exist; as an amplitude
// it is 10^-15. The detector's own floor lies 100 dB above it.
constexpr float silenceDb = -300.0f;
constexpr float detectorFloorDb = -200.0f;

// Smoothing coefficient whose time constant is ms / (2 pi); 0 (no smoothing) for ms <= 0.
float coefficientFor (float ms, float rate) noexcept
{
    // The coefficient is the share of the old distance kept per sample. 10 ms at 48000 Hz gives
    // exp (-0.0131), about 0.987, so 37 % of a step is left after some 76 samples or 1.6 ms.
    return ms > 0.0f && rate > 0.0f ? std::exp (-2.0f * juce::MathConstants<float>::pi * 1000.0f / (rate * ms)) : 0.0f;
}

inline float clampGain (float x, float limit) noexcept
{
    return std::clamp (x, -limit, limit);
}
} // namespace

PreviousDynamicsProcessor::PreviousDynamicsProcessor()
{
    updateGainComputer();
    updateTimeConstants();
}

//==============================================================================
// Non-finite settings are ignored: one NaN in a coefficient would stay in the detector state
// for good.
void PreviousDynamicsProcessor::setThreshold (float decibels) noexcept
{
    if (! std::isfinite (decibels))
        return;

    threshold = decibels;
    updateGainComputer();
}

void PreviousDynamicsProcessor::setRatio (float newRatio) noexcept
{
    if (std::isnan (newRatio))
        return;

    ratio = newRatio;
    updateGainComputer();
}

void PreviousDynamicsProcessor::setKnee (float decibels) noexcept
{
    // NaN, infinity and anything up to 0.001 become 0.001, which keeps the divisions by the knee
    // in updateGainComputer finite.
    knee = decibels > 0.001f && std::isfinite (decibels) ? decibels : 0.001f;
    updateGainComputer();
}

void PreviousDynamicsProcessor::setAutoMakeup (bool shouldBeEnabled) noexcept
{
    autoMakeup = shouldBeEnabled;
    updateGainComputer();
}

void PreviousDynamicsProcessor::setMode (int newMode) noexcept
{
    mode = newMode;
    updateGainComputer();
}

void PreviousDynamicsProcessor::setAttack (float ms) noexcept
{
    if (std::isnan (ms))
        return;

    attack = ms;
    updateTimeConstants();
}

void PreviousDynamicsProcessor::setRelease (float ms) noexcept
{
    if (std::isnan (ms))
        return;

    release = ms;
    updateTimeConstants();
}

void PreviousDynamicsProcessor::setDetector (bool smoothing, float timeMs) noexcept
{
    detectorSmoothing = smoothing;

    if (! std::isnan (timeMs))
        detectorTime = timeMs;

    autoDetectorTime = true;
    logDetector = false;
    updateTimeConstants();
}

void PreviousDynamicsProcessor::setOutputSmoothingTime (float ms) noexcept
{
    if (std::isnan (ms))
        return;

    outputSmoothingMs = ms;
    // A time of 10 ms becomes a cutoff of 100 Hz. Very short or zero times stop at 0.499 of the
    // sample rate, 23952 Hz at 48000, just below the Nyquist frequency. The limit depends on the
    // sample rate, so prepare calls this method again.
    const auto nyquistLimit = 0.499f * (float) sampleRate;
    const auto cutoff = ms > 0.0f ? std::min (1000.0f / ms, nyquistLimit) : nyquistLimit;
    outputFilter.setCutoffFrequency (cutoff);
}

void PreviousDynamicsProcessor::setRange (float decibels) noexcept
{
    // Dropping the sign keeps -range <= range, which the std::clamp in gainChangeDb needs.
    if (! std::isnan (decibels))
        range = std::abs (decibels);
}

//==============================================================================
void PreviousDynamicsProcessor::updateTimeConstants() noexcept
{
    const auto rate = (float) sampleRate;
    attackCoefficient = coefficientFor (attack, rate);
    releaseCoefficient = coefficientFor (release, rate);

    float detectorMs = detectorTime > 0.0f ? detectorTime : 0.0f;

    // The automatic detector time grows with the attack, 14 ms for an attack of 0.5 ms, and meets
    // the fixed 20 ms at 1.1 ms without a jump.
    if (autoDetectorTime)
        detectorMs = attack >= 1.1f ? 20.0f : attack * 10.0f + 9.0f;

    detectorCoefficient = coefficientFor (detectorMs, rate);
}

void PreviousDynamicsProcessor::updateGainComputer() noexcept
{
    const auto T = (double) threshold;
    const auto W = (double) knee;
    const auto R = (double) ratio;

    const auto s = (mode == 4 || R > 10000.0) ? 0.0 : 1.0 / R;
    slope = (float) s;

    makeupGain = 1.0f;

    // Mode 0 gets back half of the reduction a 0 dB level would see, mode 4 all of it. With
    // threshold -20 and ratio 4, 0 dB comes out at -15 in mode 0, so the makeup is 7.5 dB, a gain
    // of about 2.37; mode 4 gets 20 dB.
    if (autoMakeup && mode == 0)
        makeupGain = (float) std::pow (10.0, -(1.0 - s) * T / 40.0);
    else if (autoMakeup && mode == 4)
        makeupGain = (float) std::pow (10.0, -(1.0 - s) * T / 20.0);

    // A knee of 0 (only reachable through the constructor's default) has no quadratic part.
    const auto w = W > 0.0 ? W : 0.001;
    double a = 0.0, e = T;

    // e is the knee edge where the curve leaves the diagonal, and a is chosen so that the slope
    // has changed from 1 to that of the straight part at the other edge, 2 w away. The modes
    // acting above the threshold start at T - w, those acting below it at T + w.
    switch (mode)
    {
        case 0:
        case 4: a = (1.0 - s) / (-4.0 * w); e = T - w; break;
        case 3: a = (1.0 - R) / (-4.0 * w); e = T - w; break;
        case 2: a = (1.0 - R) / (4.0 * w); e = T + w; break;
        case 1: a = (1.0 - s) / (4.0 * w); e = T + w; break;
        default: break;
    }

    // Solves for value e and slope 1 at c = e, which joins the parabola to the diagonal without a
    // corner. In mode 0, threshold -20, knee 5 and ratio 4 give a = -0.0375, b = -0.875 and kneeC
    // = -23.4375; at -15 the parabola yields -18.75, as the straight line T + 5 / 4 does.
    const auto b = 1.0 - 2.0 * a * e;
    kneeA = (float) a;
    kneeB = (float) b;
    kneeC = (float) (e * (1.0 - a * e - b));
}

// The gain computer's per-sample steps are forced inline into computeGain and computeGains;
// out of line they cost a call and the spills around it per sample and channel.
ZENDRO_FORCE_INLINE float PreviousDynamicsProcessor::staticCurve (float c) const noexcept
{
    const auto T = threshold;
    const auto W = knee;
    const auto kneeValue = [this, c] { return (kneeA * c + kneeB) * c + kneeC; };

    // Input and result are levels in dB. Modes 0, 3 and 4 bend the curve above the threshold,
    // modes 1 and 2 below it; on the other side of the knee the level comes back unchanged, which
    // gainChangeDb turns into a change of 0. The knee reaches W to each side, 2 W in all.
    switch (mode)
    {
        case 0:
        case 4:
            if (c >= T + W) return T + (c - T) * slope;
            if (c >= T - W) return kneeValue();
            return c;

        case 1:
            if (c <= T - W) return T + (c - T) * slope;
            if (c < T + W) return kneeValue();
            return c;

        case 2:
            if (c <= T - W) return T + (c - T) * ratio;
            if (c < T + W) return kneeValue();
            return c;

        case 3:
            // The cap bounds what a steep ratio can do: threshold -20 and ratio 4 would turn 40 dB
            // into 220.
            if (c >= T + W) return std::min (T + (c - T) * ratio, 120.0f);
            if (c >= T - W) return kneeValue();
            return c;

        default:
            return 0.0f;
    }
}

//==============================================================================
void PreviousDynamicsProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;
    // At least 1, because process advances by this amount and would loop forever on 0.
    maxBlockSize = std::max (1, (int) spec.maximumBlockSize);

    for (auto* v : { &envelope, &gainDb, &linearGain, &meanSquare, &levelDb })
        v->assign ((size_t) numChannels, 0.0f);

    outputFilter.prepare (sampleRate, maxBlockSize, numChannels);
    setOutputSmoothingTime (outputSmoothingMs);
    gainBuffer.setSize (std::max (1, numChannels), maxBlockSize);

    updateGainComputer();
    updateTimeConstants();
    reset();
}

void PreviousDynamicsProcessor::reset() noexcept
{
    std::fill (envelope.begin(), envelope.end(), 0.0f);
    std::fill (gainDb.begin(), gainDb.end(), 0.0f);
    std::fill (meanSquare.begin(), meanSquare.end(), 0.0f);
    std::fill (levelDb.begin(), levelDb.end(), 0.0f);
    std::fill (linearGain.begin(), linearGain.end(), 1.0f);
    gainBuffer.clear();
    outputFilter.reset();
}

//==============================================================================
// The steps that computeGain and computeGains share, so the two paths cannot drift apart.
ZENDRO_FORCE_INLINE float PreviousDynamicsProcessor::detectLevel (float x, float& levelState, float& meanSquareState) const noexcept
{
    // A non-finite detector sample is ignored, so the states stay usable afterwards.
    if (! std::isfinite (x))
        x = 0.0f;

    auto v = std::abs (x);

    if (detectorSmoothing)
    {
        if (logDetector)
        {
            const auto L = v > 0.0f ? std::max (decibelsOf (v), detectorFloorDb) : detectorFloorDb;
            // Averages the level in dB, whereas the branch below averages squares (RMS). A level
            // that has sunk to the floor counts as true silence.
            levelState = (levelState - L) * detectorCoefficient + L;
            v = levelState > detectorFloorDb ? gainOfDecibels (levelState) : 0.0f;
        }
        else
        {
            const auto square = x * x;
            meanSquareState = (meanSquareState - square) * detectorCoefficient + square;
            v = std::sqrt (std::max (meanSquareState, 0.0f));
        }
    }

    return v;
}

ZENDRO_FORCE_INLINE float PreviousDynamicsProcessor::gainChangeDb (float level) const noexcept
{
    // With a ratio of 1 the level is not needed at all.
    if (ratio == 1.0f)
        return 0.0f;

    const auto c = level > 0.0f ? std::max (decibelsOf (level), silenceDb) : silenceDb;
    return std::clamp (staticCurve (c) - c, -range, range);
}

ZENDRO_FORCE_INLINE float PreviousDynamicsProcessor::gainOfChange (float changeDb) noexcept
{
    // No gain change (below the knee of a compressor, a ratio of 1) is a gain of exactly 1.
    return changeDb == 0.0f ? 1.0f : (changeDb > silenceDb ? gainOfDecibels (changeDb) : 0.0f);
}

float PreviousDynamicsProcessor::computeGain (int channel, float x) noexcept
{
    // A negative channel turns into a huge size_t here, so the check below catches it as well.
    const auto ch = (size_t) channel;

    // Unprepared, or a channel beyond the prepared count: no state to run, so no gain change.
    if (ch >= envelope.size())
        return makeupGain;

    auto v = detectLevel (x, levelDb[ch], meanSquare[ch]);

    if (gainSmoothing == 0)
    {
        auto& e = envelope[ch];
        // Attack means a rising level here but a falling gain in the two later smoothing variants,
        // so the comparisons point in opposite directions.
        const auto k = v >= e ? attackCoefficient : releaseCoefficient;
        e = v + (e - v) * k;
        v = e;
    }

    auto d = gainChangeDb (v);

    if (gainSmoothing == 1)
    {
        auto& state = gainDb[ch];
        const auto k = d <= state ? attackCoefficient : releaseCoefficient;
        state = d + (state - d) * k;
        d = state;
    }

    auto g = gainOfChange (d);

    if (gainSmoothing == 2)
    {
        auto& state = linearGain[ch];
        const auto k = state >= g ? attackCoefficient : releaseCoefficient;
        state = g + (state - g) * k;
        g = state;
    }

    if (outputFilterEnabled)
        g = outputFilter.processSample (channel, g);

    return g * makeupGain;
}

// computeGain for a run of samples of N channels (from firstChannel on), in three passes over
// the buffers: the detector and envelope (a short recursion), then level, static curve and gain
// (independent per sample, where the logarithm and exponential go), then the recursions on the
// gain. Each state sees the same sequence of values as sample by sample, so the gains are
// identical to computeGain's. Separating the transcendental functions from the recursions, and
// running the channels' recursions side by side, lets the processor overlap them.
template <size_t N>
void PreviousDynamicsProcessor::computeGains (size_t firstChannel, float* const* values, int numSamples) noexcept
{
    // The states are kept in locals (the compiler cannot tell they do not alias the buffers),
    // and attack or release is picked by index rather than by a branch that noise would
    // mispredict.
    const float coefficients[2] = { releaseCoefficient, attackCoefficient };
    // Requires firstChannel + N to stay within the prepared channels; computeAllGains gets that
    // from processChunk, which limits n to numChannels.
    float e[N], m[N], levelState[N], dbState[N], gainState[N];

    for (size_t c = 0; c < N; ++c)
    {
        e[c] = envelope[firstChannel + c];
        m[c] = meanSquare[firstChannel + c];
        levelState[c] = levelDb[firstChannel + c];
        dbState[c] = gainDb[firstChannel + c];
        gainState[c] = linearGain[firstChannel + c];
    }

    for (int i = 0; i < numSamples; ++i)
    {
        for (size_t c = 0; c < N; ++c)
        {
            auto v = detectLevel (values[c][i], levelState[c], m[c]);

            if (gainSmoothing == 0)
            {
                e[c] = v + (e[c] - v) * coefficients[v >= e[c] ? 1 : 0];
                v = e[c];
            }

            values[c][i] = v;
        }
    }

    for (size_t c = 0; c < N; ++c)
    {
        auto* run = values[c];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto d = gainChangeDb (run[i]);
            // With dB smoothing the change stays in dB, since the last pass must smooth it before
            // it becomes a gain.
            run[i] = gainSmoothing == 1 ? d : gainOfChange (d);
        }
    }

    for (int i = 0; i < numSamples; ++i)
    {
        for (size_t c = 0; c < N; ++c)
        {
            auto g = values[c][i];

            if (gainSmoothing == 1)
            {
                const auto d = g;
                dbState[c] = d + (dbState[c] - d) * coefficients[d <= dbState[c] ? 1 : 0];
                g = gainOfChange (dbState[c]);
            }
            else if (gainSmoothing == 2)
            {
                gainState[c] = g + (gainState[c] - g) * coefficients[gainState[c] >= g ? 1 : 0];
                g = gainState[c];
            }

            if (outputFilterEnabled)
                g = outputFilter.processSample ((int) (firstChannel + c), g);

            values[c][i] = g * makeupGain;
        }
    }

    for (size_t c = 0; c < N; ++c)
    {
        envelope[firstChannel + c] = e[c];
        meanSquare[firstChannel + c] = m[c];
        levelDb[firstChannel + c] = levelState[c];
        gainDb[firstChannel + c] = dbState[c];
        linearGain[firstChannel + c] = gainState[c];
    }
}

void PreviousDynamicsProcessor::computeAllGains (int n, int numSamples) noexcept
{
    if (n == 2)
    {
        float* const runs[] = { gainBuffer.getWritePointer (0), gainBuffer.getWritePointer (1) };
        computeGains<2> (0, runs, numSamples);
        return;
    }

    for (int ch = 0; ch < n; ++ch)
    {
        float* const run[] = { gainBuffer.getWritePointer (ch) };
        computeGains<1> ((size_t) ch, run, numSamples);
    }
}

void PreviousDynamicsProcessor::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // The block can be its own detector because processChunk copies the detector into gainBuffer
    // before it writes to the block.
    process (block, block, 1.0f);
}

void PreviousDynamicsProcessor::process (const juce::dsp::AudioBlock<float>& block, const juce::dsp::AudioBlock<float>& detector,
                                 float amount) noexcept
{
    if (numChannels == 0 || detector.getNumChannels() == 0)
        return;

    if (std::isnan (amount))
        amount = 1.0f;

    const auto numSamples = std::min (block.getNumSamples(), detector.getNumSamples());

    // gainBuffer holds maxBlockSize samples, so longer blocks are split: 1200 samples at a maximum
    // of 512 run as 512, 512 and 176. The states carry over between chunks.
    for (size_t start = 0; start < numSamples; start += (size_t) maxBlockSize)
    {
        const auto length = std::min ((size_t) maxBlockSize, numSamples - start);
        processChunk (block.getSubBlock (start, length), detector.getSubBlock (start, length), amount);
    }
}

void PreviousDynamicsProcessor::processChunk (const juce::dsp::AudioBlock<float>& block,
                                      const juce::dsp::AudioBlock<float>& detector, float amount) noexcept
{
    const auto n = std::min ((int) block.getNumChannels(), numChannels);
    const auto numDetectorChannels = (int) detector.getNumChannels();
    const auto numSamples = (int) block.getNumSamples();

    // A detector with fewer channels repeats its last one, so a mono detector drives both sides of
    // a stereo block.
    const auto detectorChannel = [&] (int ch) {
        return detector.getChannelPointer ((size_t) std::min (ch, numDetectorChannels - 1));
    };

    if (link > 0.0f && n > 1)
    {
        // The linked detector inputs go into the gain buffer first, then become gains in place.
        for (int i = 0; i < numSamples; ++i)
        {
            float sum = 0.0f;

            for (int ch = 0; ch < n; ++ch)
                sum += detectorChannel (ch)[i];

            const auto mean = sum / (float) n;

            for (int ch = 0; ch < n; ++ch)
            {
                const auto own = detectorChannel (ch)[i];
                // Moves each input towards the mean: 0.8 and 0.2 become 0.65 and 0.35 at a link of
                // 0.5, and both 0.5 at 1.
                gainBuffer.setSample (ch, i, (mean - own) * link + own);
            }
        }
    }
    else
    {
        for (int ch = 0; ch < n; ++ch)
            juce::FloatVectorOperations::copy (gainBuffer.getWritePointer (ch), detectorChannel (ch), numSamples);
    }

    computeAllGains (n, numSamples);

    if (amount != 1.0f)
    {
        for (int ch = 0; ch < n; ++ch)
        {
            auto* gains = gainBuffer.getWritePointer (ch);

            for (int i = 0; i < numSamples; ++i)
            {
                auto g = gains[i];

                // Up to 1 the gain is scaled towards unity: a gain of 0.5 at amount 0.5 becomes
                // 0.75, and amount 0 applies no gain change.
                if (amount <= 1.0f)
                    g = (g - 1.0f) * amount + 1.0f;
                else
                    g = g >= 1.0f ? g * amount : g / amount;

                gains[i] = g;
            }
        }
    }

    for (int ch = 0; ch < n; ++ch)
        juce::FloatVectorOperations::multiply (block.getChannelPointer ((size_t) ch), gainBuffer.getReadPointer (ch),
                                               numSamples);

    if (! outputClamp)
        return;

    for (int ch = 0; ch < n; ++ch)
    {
        auto* x = block.getChannelPointer ((size_t) ch);

        for (int i = 0; i < numSamples; ++i)
        {
            // Modes 3 and 4 hold the output within 1, the others within 2 (about 6 dB). tanh also
            // bends samples well below the limit: 0.5 leaves as 0.462.
            if (mode == 4)
                x[i] = softClip ? std::tanh (x[i]) : clampGain (x[i], 1.0f);
            else
                x[i] = clampGain (x[i], mode == 3 ? 1.0f : 2.0f);
        }
    }
}
