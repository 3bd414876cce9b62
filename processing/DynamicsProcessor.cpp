#include "processing/DynamicsProcessor.h"

#include "dsp/ChannelPairLanes.h"
#include "dsp/ForceInline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
constexpr float silenceDb = -300.0f;
constexpr float detectorFloorDb = -200.0f;

// Smoothing coefficient whose time constant is ms / (2 pi); 0 (no smoothing) for ms <= 0.
float coefficientFor (float ms, float rate) noexcept
{
    return ms > 0.0f && rate > 0.0f ? std::exp (-2.0f * juce::MathConstants<float>::pi * 1000.0f / (rate * ms)) : 0.0f;
}

inline float clampGain (float x, float limit) noexcept
{
    return std::clamp (x, -limit, limit);
}
} // namespace

DynamicsProcessor::DynamicsProcessor()
{
    updateGainComputer();
    updateTimeConstants();
}

//==============================================================================
// Non-finite settings are ignored: one NaN in a coefficient would stay in the detector state
// for good.
void DynamicsProcessor::setThreshold (float decibels) noexcept
{
    if (! std::isfinite (decibels))
        return;

    threshold = decibels;
    updateGainComputer();
}

void DynamicsProcessor::setRatio (float newRatio) noexcept
{
    if (std::isnan (newRatio))
        return;

    ratio = newRatio;
    updateGainComputer();
}

void DynamicsProcessor::setKnee (float decibels) noexcept
{
    knee = decibels > 0.001f && std::isfinite (decibels) ? decibels : 0.001f;
    updateGainComputer();
}

void DynamicsProcessor::setAutoMakeup (bool shouldBeEnabled) noexcept
{
    autoMakeup = shouldBeEnabled;
    updateGainComputer();
}

void DynamicsProcessor::setMode (int newMode) noexcept
{
    mode = newMode;
    updateGainComputer();
}

void DynamicsProcessor::setAttack (float ms) noexcept
{
    if (std::isnan (ms))
        return;

    attack = ms;
    updateTimeConstants();
}

void DynamicsProcessor::setRelease (float ms) noexcept
{
    if (std::isnan (ms))
        return;

    release = ms;
    updateTimeConstants();
}

void DynamicsProcessor::setDetector (bool smoothing, float timeMs) noexcept
{
    detectorSmoothing = smoothing;

    if (! std::isnan (timeMs))
        detectorTime = timeMs;

    autoDetectorTime = true;
    logDetector = false;
    updateTimeConstants();
}

void DynamicsProcessor::setOutputSmoothingTime (float ms) noexcept
{
    if (std::isnan (ms))
        return;

    outputSmoothingMs = ms;
    const auto nyquistLimit = 0.499f * (float) sampleRate;
    const auto cutoff = ms > 0.0f ? std::min (1000.0f / ms, nyquistLimit) : nyquistLimit;
    outputFilter.setCutoffFrequency (cutoff);
}

void DynamicsProcessor::setRange (float decibels) noexcept
{
    if (! std::isnan (decibels))
        range = std::abs (decibels);
}

//==============================================================================
void DynamicsProcessor::updateTimeConstants() noexcept
{
    const auto rate = (float) sampleRate;
    attackCoefficient = coefficientFor (attack, rate);
    releaseCoefficient = coefficientFor (release, rate);

    float detectorMs = detectorTime > 0.0f ? detectorTime : 0.0f;

    if (autoDetectorTime)
        detectorMs = attack >= 1.1f ? 20.0f : attack * 10.0f + 9.0f;

    detectorCoefficient = coefficientFor (detectorMs, rate);
}

void DynamicsProcessor::updateGainComputer() noexcept
{
    const auto T = (double) threshold;
    const auto W = (double) knee;
    const auto R = (double) ratio;

    const auto s = (mode == 4 || R > 10000.0) ? 0.0 : 1.0 / R;
    slope = (float) s;

    makeupGain = 1.0f;

    if (autoMakeup && mode == 0)
        makeupGain = (float) std::pow (10.0, -(1.0 - s) * T / 40.0);
    else if (autoMakeup && mode == 4)
        makeupGain = (float) std::pow (10.0, -(1.0 - s) * T / 20.0);

    // A knee of 0 (only reachable through the constructor's default) has no quadratic part.
    const auto w = W > 0.0 ? W : 0.001;
    double a = 0.0, e = T;

    switch (mode)
    {
        case 0:
        case 4: a = (1.0 - s) / (-4.0 * w); e = T - w; break;
        case 3: a = (1.0 - R) / (-4.0 * w); e = T - w; break;
        case 2: a = (1.0 - R) / (4.0 * w); e = T + w; break;
        case 1: a = (1.0 - s) / (4.0 * w); e = T + w; break;
        default: break;
    }

    const auto b = 1.0 - 2.0 * a * e;
    kneeA = (float) a;
    kneeB = (float) b;
    kneeC = (float) (e * (1.0 - a * e - b));

    // Where the static curve returns the level itself. The edges are the float sums staticCurve
    // compares with; the margin (1e-5 relative plus 1e-4 dB) is far wider than the error of
    // decibelsOf (a few float steps), so every level inside gets a change of exactly 0, however
    // the logarithm rounds. Below the lower edge also needs the silence level (-300 dB, where
    // the curve's input is clamped) to lie under the edge.
    const auto margin = [] (float edge) { return 1.0e-5 * std::abs ((double) edge) + 1.0e-4; };
    const auto lowerEdge = threshold - knee, upperEdge = threshold + knee;
    unityBelow = 0.0f;
    unityAbove = std::numeric_limits<float>::infinity();

    switch (mode)
    {
        case 0:
        case 3:
        case 4:
            if (lowerEdge > silenceDb)
                unityBelow = (float) std::pow (10.0, ((double) lowerEdge - margin (lowerEdge)) / 20.0);
            break;

        case 1:
        case 2: unityAbove = (float) std::pow (10.0, ((double) upperEdge + margin (upperEdge)) / 20.0); break;
        default: break;
    }
}

// The gain computer's per-sample steps are forced inline into computeGain and computeGains;
// out of line they cost a call and the spills around it per sample and channel.
ZENDRO_FORCE_INLINE float DynamicsProcessor::staticCurve (float c) const noexcept
{
    const auto T = threshold;
    const auto W = knee;
    const auto kneeValue = [this, c] { return (kneeA * c + kneeB) * c + kneeC; };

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
            if (c >= T + W) return std::min (T + (c - T) * ratio, 120.0f);
            if (c >= T - W) return kneeValue();
            return c;

        default:
            return 0.0f;
    }
}

//==============================================================================
void DynamicsProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;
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

void DynamicsProcessor::reset() noexcept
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
ZENDRO_FORCE_INLINE float DynamicsProcessor::detectLevel (float x, float& levelState, float& meanSquareState) const noexcept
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

ZENDRO_FORCE_INLINE float DynamicsProcessor::gainChangeDb (float level) const noexcept
{
    // With a ratio of 1 the level is not needed at all.
    if (ratio == 1.0f)
        return 0.0f;

    const auto c = level > 0.0f ? std::max (decibelsOf (level), silenceDb) : silenceDb;
    return std::clamp (staticCurve (c) - c, -range, range);
}

ZENDRO_FORCE_INLINE float DynamicsProcessor::gainOfChange (float changeDb) noexcept
{
    // No gain change (below the knee of a compressor, a ratio of 1) is a gain of exactly 1.
    return changeDb == 0.0f ? 1.0f : (changeDb > silenceDb ? gainOfDecibels (changeDb) : 0.0f);
}

float DynamicsProcessor::computeGain (int channel, float x) noexcept
{
    const auto ch = (size_t) channel;

    // Unprepared, or a channel beyond the prepared count: no state to run, so no gain change.
    if (ch >= envelope.size())
        return makeupGain;

    auto v = detectLevel (x, levelDb[ch], meanSquare[ch]);

    if (gainSmoothing == 0)
    {
        auto& e = envelope[ch];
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

ZENDRO_FORCE_INLINE bool DynamicsProcessor::isUnityLevel (float level) const noexcept
{
    return level < unityBelow || (level > unityAbove && level < std::numeric_limits<float>::infinity());
}

// computeGain for a run of samples of N channels (from firstChannel on), in passes over the
// buffers: the detector and envelope (a short recursion, both channels side by side in vector
// lanes), then level, static curve and gain (independent per sample, where the logarithm and
// exponential go), then the recursions on the gain and the gain filter. Each state sees the same
// sequence of values as sample by sample, so the gains are identical to computeGain's.
template <size_t N>
void DynamicsProcessor::computeGains (size_t firstChannel, float* const* values, int numSamples) noexcept
{
    detectLevels<N> (firstChannel, values, numSamples);

    for (size_t c = 0; c < N; ++c)
        computeGainChanges (values[c], numSamples);

    // Attack or release is picked by index rather than by a branch that noise would mispredict.
    const float coefficients[2] = { releaseCoefficient, attackCoefficient };

    for (size_t c = 0; c < N; ++c)
    {
        auto* run = values[c];

        if (gainSmoothing == 1)
        {
            auto state = gainDb[firstChannel + c];

            for (int i = 0; i < numSamples; ++i)
            {
                const auto d = run[i];
                state = d + (state - d) * coefficients[d <= state ? 1 : 0];
                run[i] = gainOfChange (state);
            }

            gainDb[firstChannel + c] = state;
        }
        else if (gainSmoothing == 2)
        {
            auto state = linearGain[firstChannel + c];

            for (int i = 0; i < numSamples; ++i)
            {
                const auto g = run[i];
                state = g + (state - g) * coefficients[state >= g ? 1 : 0];
                run[i] = state;
            }

            linearGain[firstChannel + c] = state;
        }
    }

    if (outputFilterEnabled)
    {
        if constexpr (N == 2)
            outputFilter.processPair ((int) firstChannel, values[0], values[1], numSamples);
        else
            for (size_t c = 0; c < N; ++c)
                outputFilter.processRun ((int) (firstChannel + c), values[c], numSamples);
    }

    if (makeupGain != 1.0f)
        for (size_t c = 0; c < N; ++c)
            juce::FloatVectorOperations::multiply (values[c], makeupGain, numSamples);
}

// The first pass: detector level and, with gain smoothing 0, the envelope on it.
template <size_t N>
void DynamicsProcessor::detectLevels (size_t firstChannel, float* const* values, int numSamples) noexcept
{
    if constexpr (N == 2)
    {
        if (! (detectorSmoothing && logDetector))
        {
            using namespace juce::tavo;
            auto e = channelPair (envelope[firstChannel], envelope[firstChannel + 1]);
            auto m = channelPair (meanSquare[firstChannel], meanSquare[firstChannel + 1]);
            const auto attackK = _mm_set1_ps (attackCoefficient);
            const auto releaseK = _mm_set1_ps (releaseCoefficient);
            const auto detectorK = _mm_set1_ps (detectorCoefficient);
            const auto magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
            const auto infinity = _mm_set1_ps (std::numeric_limits<float>::infinity());
            const auto zero = _mm_setzero_ps();

            const auto run = [&] (auto meanSquareDetector, auto followEnvelope)
            {
                processChannelPair (values[0], values[1], numSamples, [&] (__m128 x) {
                    // As detectLevel: a non-finite sample counts as 0.
                    x = _mm_and_ps (x, _mm_cmplt_ps (_mm_and_ps (x, magnitudeMask), infinity));
                    auto v = _mm_and_ps (x, magnitudeMask);

                    if constexpr (decltype (meanSquareDetector)::value)
                    {
                        const auto square = _mm_mul_ps (x, x);
                        m = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (m, square), detectorK), square);
                        // max (0, m) keeps m where it is NaN, as std::max (m, 0) does.
                        v = _mm_sqrt_ps (_mm_max_ps (zero, m));
                    }

                    if constexpr (decltype (followEnvelope)::value)
                    {
                        const auto k = selectLanes (_mm_cmpge_ps (v, e), attackK, releaseK);
                        e = _mm_add_ps (v, _mm_mul_ps (_mm_sub_ps (e, v), k));
                        v = e;
                    }

                    return v;
                });
            };

            using Yes = std::true_type;
            using No = std::false_type;
            const auto follow = gainSmoothing == 0;

            if (detectorSmoothing)
                follow ? run (Yes {}, Yes {}) : run (Yes {}, No {});
            else
                follow ? run (No {}, Yes {}) : run (No {}, No {});

            for (size_t c = 0; c < 2; ++c)
            {
                envelope[firstChannel + c] = laneOf (e, (int) c);
                meanSquare[firstChannel + c] = laneOf (m, (int) c);
            }

            return;
        }
    }

    // The states are kept in locals (the compiler cannot tell they do not alias the buffers),
    // and attack or release is picked by index rather than by a branch that noise would
    // mispredict.
    const float coefficients[2] = { releaseCoefficient, attackCoefficient };

    for (size_t c = 0; c < N; ++c)
    {
        auto e = envelope[firstChannel + c];
        auto m = meanSquare[firstChannel + c];
        auto levelState = levelDb[firstChannel + c];
        auto* run = values[c];

        for (int i = 0; i < numSamples; ++i)
        {
            auto v = detectLevel (run[i], levelState, m);

            if (gainSmoothing == 0)
            {
                e = v + (e - v) * coefficients[v >= e ? 1 : 0];
                v = e;
            }

            run[i] = v;
        }

        envelope[firstChannel + c] = e;
        meanSquare[firstChannel + c] = m;
        levelDb[firstChannel + c] = levelState;
    }
}

// The second pass, on one channel's levels: the gain change in dB (gain smoothing 1) or the
// gain. Runs of four levels where the curve is the identity skip the logarithm as a whole.
void DynamicsProcessor::computeGainChanges (float* run, int numSamples) const noexcept
{
    const auto unityValue = gainSmoothing == 1 ? 0.0f : 1.0f;

    if (ratio == 1.0f)
    {
        juce::FloatVectorOperations::fill (run, unityValue, numSamples);
        return;
    }

    const auto changeOf = [this, unityValue] (float level)
    {
        if (isUnityLevel (level))
            return unityValue;

        const auto d = gainChangeDb (level);
        return gainSmoothing == 1 ? d : gainOfChange (d);
    };

    const auto below = _mm_set1_ps (unityBelow);
    const auto above = _mm_set1_ps (unityAbove);
    const auto infinity = _mm_set1_ps (std::numeric_limits<float>::infinity());
    const auto unityRun = _mm_set1_ps (unityValue);
    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
    {
        const auto level = _mm_loadu_ps (run + i);
        const auto unity = _mm_or_ps (_mm_cmplt_ps (level, below),
                                      _mm_and_ps (_mm_cmpgt_ps (level, above), _mm_cmplt_ps (level, infinity)));

        if (_mm_movemask_ps (unity) == 15)
        {
            _mm_storeu_ps (run + i, unityRun);
            continue;
        }

        for (int k = i; k < i + 4; ++k)
            run[k] = changeOf (run[k]);
    }

    for (; i < numSamples; ++i)
        run[i] = changeOf (run[i]);
}

void DynamicsProcessor::computeAllGains (int n, int numSamples) noexcept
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

void DynamicsProcessor::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    process (block, block, 1.0f);
}

void DynamicsProcessor::process (const juce::dsp::AudioBlock<float>& block, const juce::dsp::AudioBlock<float>& detector,
                                 float amount) noexcept
{
    if (numChannels == 0 || detector.getNumChannels() == 0)
        return;

    if (std::isnan (amount))
        amount = 1.0f;

    const auto numSamples = std::min (block.getNumSamples(), detector.getNumSamples());

    for (size_t start = 0; start < numSamples; start += (size_t) maxBlockSize)
    {
        const auto length = std::min ((size_t) maxBlockSize, numSamples - start);
        processChunk (block.getSubBlock (start, length), detector.getSubBlock (start, length), amount);
    }
}

void DynamicsProcessor::processChunk (const juce::dsp::AudioBlock<float>& block,
                                      const juce::dsp::AudioBlock<float>& detector, float amount) noexcept
{
    const auto n = std::min ((int) block.getNumChannels(), numChannels);
    const auto numDetectorChannels = (int) detector.getNumChannels();
    const auto numSamples = (int) block.getNumSamples();

    const auto detectorChannel = [&] (int ch) {
        return detector.getChannelPointer ((size_t) std::min (ch, numDetectorChannels - 1));
    };

    if (link > 0.0f && n == 2)
    {
        // The loop below for two channels, four samples at a time (the sum starts from 0 there
        // too, which turns a -0 into +0).
        const float* sources[] = { detectorChannel (0), detectorChannel (1) };
        float* const targets[] = { gainBuffer.getWritePointer (0), gainBuffer.getWritePointer (1) };
        const auto linkV = _mm_set1_ps (link);
        const auto two = _mm_set1_ps (2.0f);
        int i = 0;

        for (; i + 4 <= numSamples; i += 4)
        {
            const auto left = _mm_loadu_ps (sources[0] + i);
            const auto right = _mm_loadu_ps (sources[1] + i);
            const auto mean = _mm_div_ps (_mm_add_ps (_mm_add_ps (_mm_setzero_ps(), left), right), two);
            _mm_storeu_ps (targets[0] + i, _mm_add_ps (_mm_mul_ps (_mm_sub_ps (mean, left), linkV), left));
            _mm_storeu_ps (targets[1] + i, _mm_add_ps (_mm_mul_ps (_mm_sub_ps (mean, right), linkV), right));
        }

        for (; i < numSamples; ++i)
        {
            const auto left = sources[0][i], right = sources[1][i];
            const auto mean = (0.0f + left + right) / 2.0f;
            targets[0][i] = (mean - left) * link + left;
            targets[1][i] = (mean - right) * link + right;
        }
    }
    else if (link > 0.0f && n > 1)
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
            if (mode == 4)
                x[i] = softClip ? std::tanh (x[i]) : clampGain (x[i], 1.0f);
            else
                x[i] = clampGain (x[i], mode == 3 ? 1.0f : 2.0f);
        }
    }
}
