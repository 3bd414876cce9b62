/*
 * Limits audio to a ceiling by delaying it while a gain worked out from the undelayed input comes
 * down ahead of each peak. In both stages a level passes a knee curve, a release smoother with
 * instant attack, a sliding minimum that holds the gain and two moving averages that turn steps
 * into ramps; the delayed audio is multiplied by the result and clipped. LookaheadLimiter::process
 * runs the first stage, with state per channel and adjustable linking, while TruePeakStage is
 * driven separately and shares one gain among its channels. Until a stage's prepare has run, its
 * process leaves the block untouched.
 */
#include "processing/LookaheadLimiter.h"

#include "dsp/ChannelPairLanes.h"
#include "dsp/ForceInline.h"
#include "dsp/gain/Decibels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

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

    // NaN fails both comparisons above and arrives here, where x == x is false for it alone.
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

// Gives ring sizes that can be indexed with a mask: 5 gives 8, 8 stays 8, and anything up to 1
// gives 1.
int nextPowerOfTwoAtLeast (int n) noexcept
{
    int p = 1;

    while (p < n)
        p <<= 1;

    return p;
}

// Share of the distance to the target that a one-pole smoother keeps per sample, for a time
// constant in milliseconds. 100 ms at 48 kHz is 4800 samples, so exp (-1 / 4800), about 0.99979. A
// zero, negative or NaN time gives 0, which makes the release immediate.
float releaseCoefficientFor (double ms, double sampleRate) noexcept
{
    const auto samples = ms * 0.001 * sampleRate;
    return samples > 0.0 ? (float) std::exp (-1.0 / samples) : 0.0f;
}

// Puts x[index] in lane 0 and y[index] in lane 1; the two upper lanes are zero, so arithmetic on
// them has no effect on what storePair writes back.
ZENDRO_FORCE_INLINE __m128 pairOf (const float* x, const float* y, size_t index) noexcept
{
    return _mm_unpacklo_ps (_mm_load_ss (x + index), _mm_load_ss (y + index));
}

ZENDRO_FORCE_INLINE void storePair (float* x, float* y, size_t index, __m128 v) noexcept
{
    _mm_store_ss (x + index, v);
    _mm_store_ss (y + index, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
}

// clipTo on four lanes: min_ps (limit, x) takes the limit above it, max_ps (-limit, .) the
// negative limit below it, and the mask turns NaN into 0.
ZENDRO_FORCE_INLINE __m128 clipLanes (__m128 x, __m128 limit, __m128 negativeLimit) noexcept
{
    // The operand order matters: min_ps and max_ps return their second operand when either is NaN,
    // so a NaN in x survives both steps and reaches the mask. Swapped, it would come out as the
    // limit.
    const auto clipped = _mm_max_ps (negativeLimit, _mm_min_ps (limit, x));
    return _mm_and_ps (clipped, _mm_cmpord_ps (clipped, clipped));
}

// Passes values through a ring as a delay of its length: each value comes out as the one it
// replaces, in contiguous stretches of the ring.
void swapThroughRing (float* ring, int length, int& position, float* values, int numValues) noexcept
{
    for (int done = 0; done < numValues;)
    {
        // Takes the stretch up to the end of the block or of the ring, whichever is nearer. With
        // length 5, position 3 and 4 values, slots 3 and 4 are swapped first, then slots 0 and 1,
        // leaving position 2. The length must be at least 1 and position below it, or n would be 0
        // and the loop would not advance. A block longer than the ring works too: its later values
        // take out its earlier ones.
        const auto n = std::min (numValues - done, length - position);
        auto* slots = ring + position;
        auto* v = values + done;
        int k = 0;

        for (; k + 4 <= n; k += 4)
        {
            const auto old = _mm_loadu_ps (slots + k);
            _mm_storeu_ps (slots + k, _mm_loadu_ps (v + k));
            _mm_storeu_ps (v + k, old);
        }

        for (; k < n; ++k)
            std::swap (slots[k], v[k]);

        done += n;
        position += n;

        if (position >= length)
            position = 0;
    }
}

// KneeCurve::getGain on four levels (>= 0 or NaN): 1 up to the knee, threshold / level above it
// (0 for NaN and infinity), the curve itself in the knee, lane by lane.
ZENDRO_FORCE_INLINE __m128 kneeGainsOf (const LookaheadLimiter::KneeCurve& knee, __m128 v) noexcept
{
    using juce::tavo::selectLanes;

    const auto belowKnee = _mm_cmple_ps (v, _mm_set1_ps (knee.lowerKneeGain));
    // "Not less than" rather than "greater or equal", so that NaN counts as above the knee. It
    // then fails the comparison with infinity below and gets gain 0 instead of going to the curve.
    const auto aboveKnee = _mm_cmpnlt_ps (v, _mm_set1_ps (knee.upperKneeGain));
    const auto ratio = _mm_div_ps (_mm_set1_ps (knee.thresholdGain), v);
    auto g = selectLanes (belowKnee, _mm_set1_ps (1.0f),
                          selectLanes (_mm_cmplt_ps (v, _mm_set1_ps (std::numeric_limits<float>::infinity())), ratio,
                                       _mm_setzero_ps()));

    // Picks the lanes that are in neither region. With a hard knee both edges are equal, so no
    // lane is left over and the costly scalar curve is not called.
    if (const auto inKnee = ~_mm_movemask_ps (_mm_or_ps (belowKnee, aboveKnee)) & 15; inKnee != 0)
    {
        alignas (16) float gains[4], levels[4];
        _mm_store_ps (gains, g);
        _mm_store_ps (levels, v);

        for (int lane = 0; lane < 4; ++lane)
            if ((inKnee & (1 << lane)) != 0)
                gains[lane] = knee.getGain (levels[lane]);

        g = _mm_load_ps (gains);
    }

    return g;
}
} // namespace

// The per-sample detector and release below are forced inline into the sample loops that call
// them (as the queues and averages are, in the header): out of line, the calls and the spills
// around them cost about as much as the helpers themselves. Only this file calls them.

//==============================================================================
void LookaheadLimiter::KneeCurve::update() noexcept
{
    // Derives the edges and factors from thresholdGain, thresholdDb and kneeDb. It does not
    // compute one threshold from the other, so callers must set both to the same level and call
    // this after any change.
    halfKnee = kneeDb * 0.5f;

    if (kneeDb > 0.0f)
    {
        // Half the knee width as a gain factor, since (kneeDb / 2) / 20 is kneeDb / 40. A 6 dB
        // knee gives about 1.413, so with a threshold of 1.0 the curve runs from about 0.708 to
        // 1.413.
        const auto edge = std::pow (10.0f, kneeDb / 40.0f);
        lowerKneeGain = thresholdGain / edge;
        upperKneeGain = thresholdGain * edge;
        inverseTwoKnee = 1.0f / (2.0f * kneeDb);
    }
    else
    {
        // Hard knee: the edges coincide, and the zero factor avoids dividing by a width of 0.
        lowerKneeGain = upperKneeGain = thresholdGain;
        inverseTwoKnee = 0.0f;
    }
}

float LookaheadLimiter::KneeCurve::kneeGain (float v) const noexcept
{
    // How many dB the level lies above the lower edge of the knee. The level must be positive for
    // the logarithm, which holds inside the knee because its lower edge is a positive gain.
    const auto over = 20.0f * std::log10 (v) - thresholdDb + halfKnee;
    // The reduction in dB is over squared / (2 * kneeDb), and 0.05 turns dB into an exponent of
    // 10. For a 6 dB knee it is 9 / 12 = 0.75 dB at the threshold and 36 / 12 = 3 dB at the upper
    // edge, where it meets threshold / level without a step.
    return std::pow (10.0f, -over * over * inverseTwoKnee * 0.05f);
}

//==============================================================================
void LookaheadLimiter::SlidingMinimum::prepare (int newMaxWindow)
{
    maxWindow = std::max (1, newMaxWindow);
    // A power of two lets an ever-growing counter find its slot with a mask, and it is at least
    // maxWindow, so the longest window still fits in the history.
    const auto capacity = nextPowerOfTwoAtLeast (maxWindow);
    history.assign ((size_t) capacity, 0.0f);
    // One entry more than the window, because the last push of a segment reads
    // suffixMinima[window], the minimum of an empty stretch, which is infinity.
    suffixMinima.assign ((size_t) maxWindow + 1, std::numeric_limits<float>::infinity());
    mask = (std::uint32_t) capacity - 1;
    window = maxWindow;
    reset();
}

void LookaheadLimiter::SlidingMinimum::setWindow (int newWindow) noexcept
{
    // The window of the last push reached back to counter - window; nothing older may come
    // back, so a new segment starts here with the suffixes of what is still held.
    oldestKept = std::max (oldestKept, counter - window);
    // Must change before the suffixes are rebuilt, as takeSuffixMinima measures its stretch with
    // the new window. Growing from 3 to 5 at counter 10 gives oldestKept 7: indices 5 and 6 of the
    // new stretch are left out, 7 to 9 count.
    window = std::clamp (newWindow, 1, maxWindow);
    takeSuffixMinima (oldestKept);
    position = 0;
    prefixMinimum = std::numeric_limits<float>::infinity();
}

// Keeps the window length. The history needs no clearing, because its readers are bounded by the
// counter and do not look at slots from before the reset.
void LookaheadLimiter::SlidingMinimum::reset() noexcept
{
    counter = oldestKept = 0;
    position = 0;
    prefixMinimum = std::numeric_limits<float>::infinity();
    std::fill (suffixMinima.begin(), suffixMinima.end(), std::numeric_limits<float>::infinity());
}

// suffixMinima[j] = the minimum of the window-long stretch ending with the last push, from
// its j-th value on, leaving out values pushed before `from` (or before the reset).
void LookaheadLimiter::SlidingMinimum::takeSuffixMinima (std::int64_t from) noexcept
{
    const auto infinity = std::numeric_limits<float>::infinity();
    // Negative while fewer values than the window have been pushed; start is never below 0, so
    // those places add nothing and simply carry the minimum of what follows them.
    const auto first = counter - window;
    const auto start = std::max<std::int64_t> (from, 0);
    auto minimum = infinity;
    suffixMinima[(size_t) window] = infinity;

    // Runs backwards so that each suffix comes from the next one in a single pass. For 0.5, 0.9,
    // 0.7 with window 3 the result is 0.5, 0.7, 0.7, infinity. A following push of 0.8 reads entry
    // 1 and yields 0.7: the 0.5 has left the window.
    for (auto j = window - 1; j >= 0; --j)
    {
        const auto index = first + j;

        if (index >= start)
        {
            const auto value = history[(std::uint32_t) index & mask];
            minimum = value < minimum ? value : minimum;
        }

        suffixMinima[(size_t) j] = minimum;
    }
}

// Scans the history itself, ignoring window and oldestKept, so it can look further back than the
// current window. The request is cut to maxWindow and to the number of values pushed since the
// reset; with none pushed the result is infinity, which the caller must check for.
float LookaheadLimiter::SlidingMinimum::minimumOfLast (int numValues) const noexcept
{
    const auto count = std::min<std::int64_t> ({ (std::int64_t) numValues, (std::int64_t) maxWindow, counter });
    auto minimum = std::numeric_limits<float>::infinity();

    for (auto index = counter - count; index < counter; ++index)
    {
        const auto value = history[(std::uint32_t) index & mask];
        minimum = value < minimum ? value : minimum;
    }

    return minimum;
}

//==============================================================================
void LookaheadLimiter::MovingAverage::prepare (int capacity)
{
    ring.assign ((size_t) std::max (1, capacity), 1.0f);
    // Keeps the earlier length where it fits the new capacity and does not grow it, so owners set
    // the wanted length with a reset of their own afterwards.
    reset (length, 1.0f);
}

void LookaheadLimiter::MovingAverage::reset (int newLength, float value) noexcept
{
    length = std::clamp (newLength, 1, (int) ring.size());
    std::fill (ring.begin(), ring.begin() + length, value);
    // Kept as a double, since the sum is updated by adding and subtracting for as long as the
    // stream runs and rounding errors stay in it. Filling and summing agree from the start: length
    // 4 at 0.5 gives a sum of 2 and an average of 0.5.
    sum = (double) value * length;
    inverseLength = 1.0 / length;
    position = 0;
}

//==============================================================================
const float LookaheadLimiter::TruePeakStage::interpolationTaps[numPhases][numTaps] = {
    { 0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f, 0.1373291015625f,
      0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f, 0.0148925781250f, -0.0083007812500f },
    { -0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f, 0.4650878906250f,
      0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f, 0.0330810546875f, -0.0189208984375f },
    { -0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f, 0.7797851562500f,
      0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f, 0.0292968750000f, -0.0291748046875f },
    { -0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f, 0.9721679687500f,
      0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f, 0.0109863281250f, 0.0017089843750f }
};

// Transposes the table so that the four phases of one tap lie next to each other, which lets
// detectLevel fetch them with one load. The knee is updated so that its derived values exist
// before any setter is called.
LookaheadLimiter::TruePeakStage::TruePeakStage()
{
    for (int tap = 0; tap < numTaps; ++tap)
        for (int phase = 0; phase < numPhases; ++phase)
            coefficients[tap][phase] = interpolationTaps[phase][tap];

    knee.update();
}

void LookaheadLimiter::TruePeakStage::prepare (double newSampleRate, int, double lookaheadMs)
{
    sampleRate = newSampleRate;
    numChannels = maxChannels;

    const auto samples = lookaheadMs * 0.001 * sampleRate;
    // A negative or NaN time gives 0, which keeps the ring and window sizes below valid.
    lookaheadSamples = samples > 0.0 ? (int) std::lround (samples) : 0;
    // The detector measures the sample 6 positions back, so the audio needs 6 samples of delay
    // beyond the look-ahead. The gain for a peak is then fully down when that sample leaves the
    // ring.
    latency = lookaheadSamples + 6;

    minimum.prepare (lookaheadSamples + 1);

    // The two averages together span length1 + length2 - 1 = lookaheadSamples + 1 values, the same
    // as the minimum's window. For 72 samples that is 37 + 37 - 1 = 73. A longer span would mix in
    // gains from before the peak and leave it under-reduced.
    const auto length1 = lookaheadSamples / 2 + 1;
    const auto length2 = std::max (1, lookaheadSamples - length1 + 2);
    average1.prepare (length1);
    average2.prepare (length2);
    // Needed after prepare, which may have kept a shorter length from an earlier setup; reset
    // below reuses whatever length is set here.
    average1.reset (length1, 1.0f);
    average2.reset (length2, 1.0f);

    for (auto& ring : audioRings)
        ring.assign ((size_t) std::max (1, latency), 0.0f);

    prepared = true;
    // Runs once the buffers have their sizes, as it clears them in place.
    reset();
    releaseCoefficient = releaseCoefficientFor (releaseMs, sampleRate);
}

void LookaheadLimiter::TruePeakStage::reset() noexcept
{
    for (auto& ring : audioRings)
        std::fill (ring.begin(), ring.end(), 0.0f);

    audioPosition = 0;
    minimum.reset();
    average1.reset (average1.getLength(), 1.0f);
    average2.reset (average2.getLength(), 1.0f);

    for (int ch = 0; ch < maxChannels; ++ch)
    {
        // Clears both copies of the channel's history as one run of floats: 2 * numTaps rows of
        // numPhases lanes.
        std::fill (&history[ch][0][0], &history[ch][0][0] + 2 * numTaps * numPhases, 0.0f);
        historyPosition[ch] = 0;
    }

    smoothedGain = previousRawGain = 1.0f;
}

// The two arguments must describe the same level: the gain sets the clip and the outer part of the
// knee curve, the decibels its inside.
void LookaheadLimiter::TruePeakStage::setCeiling (float gain, float decibels) noexcept
{
    outputLimit = gain;
    knee.thresholdGain = gain;
    knee.thresholdDb = decibels;
    knee.update();
}

void LookaheadLimiter::TruePeakStage::setKnee (float decibels) noexcept
{
    knee.kneeDb = atLeast (decibels, 0.0f);
    knee.update();
}

// Returns the loudest magnitude around the sample 6 positions back. Each sample is stored in all
// four lanes of two rows, numTaps apart, so the last numTaps samples can be read as one run
// without wrapping, whatever the write position.
ZENDRO_FORCE_INLINE float LookaheadLimiter::TruePeakStage::detectLevel (int channel, float x) noexcept
{
    auto* h = history[channel];
    const auto w = historyPosition[channel];
    const auto broadcast = _mm_set1_ps (x);
    _mm_store_ps (h[w], broadcast);
    _mm_store_ps (h[w + numTaps], broadcast);

    // After the write, h[w + 12 - k] is the sample k positions back.
    const auto* newest = h + w + numTaps;
    // The 6-sample offset also holds when true peak detection is off, so switching it does not
    // shift the gain against the audio.
    auto level = std::abs (newest[-6][0]);

    if (truePeakDetection)
    {
        // Each tap row holds the four phases side by side: one vector multiply-add per tap. Three
        // interleaved sums keep the additions from waiting on each other.
        const auto tap = [&] (int k) { return _mm_mul_ps (_mm_load_ps (coefficients[k]), _mm_load_ps (newest[-k])); };
        auto sum0 = tap (0);
        auto sum1 = tap (1);
        auto sum2 = tap (2);

        // Starts at 3 because the sums were seeded with taps 0 to 2, and steps by 3, which needs
        // numTaps to be a multiple of 3; it is 12.
        for (int k = 3; k < numTaps; k += 3)
        {
            sum0 = _mm_add_ps (sum0, tap (k));
            sum1 = _mm_add_ps (sum1, tap (k + 1));
            sum2 = _mm_add_ps (sum2, tap (k + 2));
        }

        // max (max (m0, m1), max (m2, m3)) with maxOf's operand order (max_ps (a, b) is maxOf (a, b)).
        const auto magnitudes = _mm_and_ps (_mm_add_ps (_mm_add_ps (sum0, sum1), sum2),
                                            _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
        // Swapping neighbouring lanes leaves max (m0, m1) in lane 0 and max (m2, m3) in lane 2;
        // movehl then brings lane 2 down for the final maximum.
        const auto pairs = _mm_max_ps (magnitudes, _mm_shuffle_ps (magnitudes, magnitudes, _MM_SHUFFLE (2, 3, 0, 1)));
        const auto interpolated = _mm_cvtss_f32 (_mm_max_ps (pairs, _mm_movehl_ps (pairs, pairs)));
        // With a NaN on the right maxOf returns it, so it reaches the check at the end and becomes
        // infinity, for which the knee gives gain 0.
        level = maxOf (level, interpolated * peakScale);
    }

    historyPosition[channel] = w + 1 < numTaps ? w + 1 : 0;

    // A NaN anywhere in the history must still count as loud, not vanish in std::max.
    return level == level ? level : std::numeric_limits<float>::infinity();
}

void LookaheadLimiter::TruePeakStage::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! prepared || block.getNumSamples() == 0)
        return;

    const auto n = std::min ((int) block.getNumChannels(), numChannels);
    const auto numSamples = (int) block.getNumSamples();

    float* data[maxChannels] {};

    for (int ch = 0; ch < n; ++ch)
        data[ch] = block.getChannelPointer ((size_t) ch);

    // The gains go through a member buffer, so the block is cut into pieces of at most chunk
    // samples. The state in the members carries over from one piece to the next.
    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto length = std::min (chunk, numSamples - start);

        // The channel count goes in as a type, so the channel loops have a fixed length at compile
        // time.
        if (n == 2)
            processChunk (std::integral_constant<int, 2> {}, data[0] + start, data[1] + start, length);
        else if (n == 1)
            processChunk (std::integral_constant<int, 1> {}, data[0] + start, nullptr, length);
        else // a block without channels still moves the gain on, as it always has
            processChunk (std::integral_constant<int, 0> {}, nullptr, nullptr, length);
    }
}

// In three passes: the detector levels and their knee gains (independent per sample), the
// recursions on the gain, then the audio delay and the clip over stretches of the rings. Each
// value sees the same operations in the same order as sample by sample.
template <typename ChannelCount>
void LookaheadLimiter::TruePeakStage::processChunk (ChannelCount, float* left, float* right, int numSamples) noexcept
{
    // With no channels the level stays 0 and its gain is 1, so the smoothed gain goes on
    // releasing.
    constexpr int channelsToProcess = ChannelCount::value;
    float* data[] = { left, right };

    for (int i = 0; i < numSamples; ++i)
    {
        float level = 0.0f;

        for (int ch = 0; ch < channelsToProcess; ++ch)
            level = maxOf (level, detectLevel (ch, data[ch][i]));

        gains[i] = level;
    }

    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
        _mm_store_ps (gains + i, kneeGainsOf (knee, _mm_load_ps (gains + i)));

    for (; i < numSamples; ++i)
        gains[i] = knee.getGain (gains[i]);

    // The step of the release. Downward moves do not use it: the select below takes a lower target
    // at once, and the averages later shape that jump into a ramp.
    const auto attack = 1.0f - releaseCoefficient;
    const auto useAverages = lookaheadSamples > 0;

    for (i = 0; i < numSamples; ++i)
    {
        const auto g = gains[i];

        // Holding each raw gain for one extra sample covers the interpolated peaks between the
        // sample it was measured on and the next one.
        const auto m = minOf (previousRawGain, g);
        previousRawGain = g;
        const auto released = smoothedGain + attack * (m - smoothedGain);
        // smoothedGain > m ? m : released, with a mask rather than a branch that noise would
        // mispredict.
        const auto s = _mm_set_ss (smoothedGain), target = _mm_set_ss (m);
        smoothedGain = _mm_cvtss_f32 (juce::tavo::selectLanes (_mm_cmpgt_ss (s, target), target, _mm_set_ss (released)));

        auto gain = minimum.push (smoothedGain);

        // Without look-ahead both averages have length 1 and would change nothing, so they are
        // skipped.
        if (useAverages)
            gain = average2.push (average1.push (gain));

        gains[i] = gain;
    }

    const auto ringLength = (int) audioRings[0].size();
    const auto limit = _mm_set1_ps (outputLimit);
    const auto negativeLimit = _mm_set1_ps (-outputLimit);
    for (int ch = 0; ch < channelsToProcess; ++ch)
    {
        auto* x = data[ch];
        // A copy for each channel, because swapThroughRing moves the position and all channels
        // must start from the same slot.
        auto position = audioPosition;
        swapThroughRing (audioRings[(size_t) ch].data(), ringLength, position, x, numSamples);

        for (i = 0; i + 4 <= numSamples; i += 4)
            _mm_storeu_ps (x + i, clipLanes (_mm_mul_ps (_mm_loadu_ps (x + i), _mm_load_ps (gains + i)), limit, negativeLimit));

        for (; i < numSamples; ++i)
            x[i] = clipTo (x[i] * gains[i], outputLimit);
    }

    // Moves the shared position once per chunk, by the amount swapThroughRing moved the copies. It
    // also advances when there are no channels.
    audioPosition = (audioPosition + numSamples) % ringLength;
}

//==============================================================================
LookaheadLimiter::LookaheadLimiter()
{
    knee.update();
}

void LookaheadLimiter::prepare (double newSampleRate, int, double maxLookaheadMs)
{
    sampleRate = newSampleRate;
    numChannels = maxChannels;

    const auto maxSamples = std::ceil (maxLookaheadMs * 0.001 * sampleRate);
    // Also turns a zero, negative or NaN length into 1, since the audio ring must hold at least
    // one sample. 5 ms at 44.1 kHz is 220.5 samples and becomes 221.
    maxLookahead = maxSamples > 1.0 ? (int) maxSamples : 1;

    for (auto& state : channels)
    {
        // The audio delay equals the longest look-ahead whatever setLookahead chooses, so the
        // latency stays the same when that setting changes.
        state.audioRing.assign ((size_t) maxLookahead, 0.0f);
        state.gainRing.assign ((size_t) maxLookahead, 1.0f);
        state.audioPosition = state.gainPosition = 0;
        state.gainLength = maxLookahead;
        state.shortMinimum.prepare (maxLookahead + 1);
        // Sized for the longest look-ahead, so that setLookahead can change the lengths without
        // allocating. For 5 samples the lengths are 3 and 4, which are exactly these capacities.
        state.average1.prepare (maxLookahead / 2 + 1);
        state.average2.prepare (maxLookahead / 2 + 2);
    }

    prepared = true;
    // Forces setLookahead past its "unchanged" test: the rings are new and need their lengths even
    // if the sample count is the same. prepared must be true by then, or it would return before
    // setting them.
    lookaheadSet = false;
    setLookahead (lookaheadMs);
    updateTimeConstants();
    // Comes last because setLookahead fills the gain rings and averages with a held minimum, and a
    // fresh start needs gain 1.
    reset();
}

void LookaheadLimiter::setLookahead (float ms) noexcept
{
    lookaheadMs = atLeast (ms, 0.0f);

    // Checked before lround: a NaN or huge setting must not become an undefined integer.
    const auto samples = (double) lookaheadMs * 0.001 * sampleRate;
    const auto n = samples < (double) maxLookahead ? std::clamp ((int) std::lround (samples), 0, maxLookahead)
                                                   : maxLookahead;

    // A repeated setting must stop here, as the rest discards the gains under way in the delay and
    // the averages.
    if (n == lookahead && lookaheadSet)
        return;

    lookahead = n;
    lookaheadSet = true;

    // Before prepare there are no buffers to set up; the stored lookaheadMs is applied when
    // prepare calls this again.
    if (! prepared)
        return;

    // As in the true peak stage, the averages span n + 1 values, the same as the window set below.
    const auto length1 = n / 2 + 1;
    const auto length2 = n - length1 + 2;

    for (auto& state : channels)
    {
        // The minimum of the smoothed gain over the longest look-ahead, as it was at the last push.
        if (const auto minimum = state.shortMinimum.minimumOfLast (maxLookahead + 1); minimum < std::numeric_limits<float>::infinity())
            state.longWindowMinimum = minimum;

        // Makes up the rest of the delay, so gain and audio stay aligned. With maxLookahead 240
        // and n 72 the gain waits 168 samples more; at n = 240 the length is 0 and the gain ring
        // is bypassed.
        state.gainLength = maxLookahead - n;
        // The gains in the delay no longer match the new timing. They are replaced by the lowest
        // recent one, which is no higher than what any sample still in the audio ring asked for,
        // so the change does not let a peak through.
        std::fill (state.gainRing.begin(), state.gainRing.end(), state.longWindowMinimum);
        state.gainPosition = 0;
        state.shortMinimum.setWindow (n + 1);
        state.average1.reset (length1, state.longWindowMinimum);
        state.average2.reset (length2, state.longWindowMinimum);
    }
}

void LookaheadLimiter::setCeiling (float decibels) noexcept
{
    ceilingDb = decibels;
    ceilingGain = juce::tavo::decibelsToGain (decibels);
    // The offset lowers the limit of this stage alone; the true peak stage below gets the plain
    // ceiling.
    outputLimit = ceilingGain * offsetGain;
    updateKnee();
    truePeakStage.setCeiling (ceilingGain, ceilingDb);
}

void LookaheadLimiter::setCeilingOffset (float decibels) noexcept
{
    // Negative and NaN offsets become 0, so the offset can lower the limit but not raise it above
    // the ceiling. 0.5 dB gives a factor of about 0.944.
    ceilingOffsetDb = atLeast (decibels, 0.0f);
    offsetGain = std::pow (10.0f, -ceilingOffsetDb / 20.0f);
    outputLimit = ceilingGain * offsetGain;
    updateKnee();
}

void LookaheadLimiter::setKnee (float limiterKneeDb, float truePeakKneeDb) noexcept
{
    kneeDb = atLeast (limiterKneeDb, 0.0f);
    updateKnee();
    truePeakStage.setKnee (truePeakKneeDb);
}

void LookaheadLimiter::setRelease (float ms) noexcept
{
    // At least 1 ms, which keeps the time constants derived from it above zero.
    releaseMs = atLeast (ms, 1.0f);
    updateTimeConstants();
}

void LookaheadLimiter::setLink (float amount) noexcept
{
    link = clampSetting (amount, 0.0f, 1.0f);
}

void LookaheadLimiter::setAdaptiveAmount (float amount) noexcept
{
    adaptiveAmount = clampSetting (amount, 0.0f, 1.0f);
}

void LookaheadLimiter::setTruePeakScale (float decibels) noexcept
{
    // The inner bound maps negative and NaN decibels to 0 dB, the outer one keeps the factor at 1
    // or more, so interpolated peaks can be weighted up but not down. 0.5 dB gives about 1.059.
    truePeakStage.setPeakScale (atLeast (std::pow (10.0f, atLeast (decibels, 0.0f) / 20.0f), 1.0f));
}

void LookaheadLimiter::updateKnee() noexcept
{
    // outputLimit and the difference in decibels are the same level in two forms, as the knee
    // curve requires. outputLimit must therefore be current before this is called.
    knee.thresholdGain = outputLimit;
    knee.thresholdDb = ceilingDb - ceilingOffsetDb;
    knee.kneeDb = kneeDb;
    knee.update();
}

// Depends on both the sample rate and the release time, so prepare and setRelease each call it.
void LookaheadLimiter::updateTimeConstants() noexcept
{
    const auto r = sampleRate;
    const auto R = (double) releaseMs;
    releaseCoefficient = releaseCoefficientFor (R, r);
    // The adaptive release moves between a quarter and three times the set time: 25 ms to 300 ms
    // for a setting of 100 ms.
    fastReleaseCoefficient = releaseCoefficientFor (R / 4.0, r);
    slowReleaseCoefficient = releaseCoefficientFor (3.0 * R, r);
    // Unlike the release coefficients, this one and the next two are the step taken per sample,
    // not the share kept. They stand for 0.25 s, 0.02 s and a 150 Hz low-pass. Without a valid
    // sample rate they are 1, which follows the input at once.
    depthCoefficient = r > 0.0 ? (float) (1.0 - std::exp (-1.0 / (0.25 * r))) : 1.0f;
    averageCoefficient = r > 0.0 ? (float) (1.0 - std::exp (-1.0 / (0.02 * r))) : 1.0f;
    targetCoefficient = r > 0.0 ? (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 150.0 / r)) : 1.0f;
}

// Returns the signal state to silence and full gain but keeps settings, look-ahead and lengths.
// Both channels are in step again afterwards.
void LookaheadLimiter::reset() noexcept
{
    for (auto& state : channels)
    {
        std::fill (state.audioRing.begin(), state.audioRing.end(), 0.0f);
        std::fill (state.gainRing.begin(), state.gainRing.end(), 1.0f);
        state.audioPosition = state.gainPosition = 0;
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

void LookaheadLimiter::reset (bool includeTruePeakStage) noexcept
{
    reset();

    if (includeTruePeakStage)
        truePeakStage.reset();
}

// Follows a lower target at once and approaches a higher one gradually. The immediate drop is what
// lets the sliding minimum see the full reduction as early as possible. computePairGains repeats
// this arithmetic in lanes, so a change here has to be made there too.
ZENDRO_FORCE_INLINE float LookaheadLimiter::smoothRelease (ChannelState& state, float g) noexcept
{
    const auto s = state.smoothedGain;
    const auto attacking = g < s;

    // The fixed release leaves the four averages alone; they continue from their old values when
    // the adaptive one is switched on.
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

    // Ratio of the averaged magnitude of the low-passed target to that of the target itself. It
    // nears 1 when the target holds steady. The small constant keeps the division defined when
    // both are 0, as after a reset.
    const auto m = minOf (maxOf (smoothed / (raw + 1.0e-9f), 0.0f), 1.0f);
    // Grows with the average reduction and reaches 1 at a depth of 1/6; a depth of 0.05 gives 0.3.
    const auto l = minOf (6.0f * depth, 1.0f);
    // Places the coefficient between fast (0) and slow (1). adaptiveAmount moves the place from l
    // towards the larger of m and l: with l = 0.3, m = 0.8 and amount 0.5 it is 0.55. At amount 0
    // the depth alone decides.
    const auto h = ((maxOf (m, l) - l) * adaptiveAmount + l) * (slowReleaseCoefficient - fastReleaseCoefficient)
                   + fastReleaseCoefficient;

    return attacking ? g : s + (g - s) * (1.0f - h);
}

void LookaheadLimiter::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! prepared || block.getNumSamples() == 0)
        return;

    const auto n = std::min ((int) block.getNumChannels(), numChannels);
    const auto numSamples = (int) block.getNumSamples();
    const auto useAverages = lookahead > 0;

    float* data[maxChannels] {};

    for (int ch = 0; ch < n; ++ch)
        data[ch] = block.getChannelPointer ((size_t) ch);

    // The paired path shares one index between the channels, so it needs them in step; otherwise
    // the loop below does the same work with separate positions.
    if (n == 2 && channelsInStep())
    {
        processPair (data[0], data[1], numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        float staticGain[maxChannels] {};
        // Starts at 1, the gain of a signal below the knee.
        auto smallest = 1.0f;

        // All channels need their static gain first, because the link compares each with the
        // smallest.
        for (int ch = 0; ch < n; ++ch)
        {
            staticGain[ch] = knee.getGain (std::abs (data[ch][i]));
            smallest = minOf (smallest, staticGain[ch]);
        }

        for (int ch = 0; ch < n; ++ch)
        {
            auto& state = channels[(size_t) ch];
            // At link 0 each channel keeps its own gain, at 1 both take the smallest. For gains
            // 0.5 and 1.0 with link 0.5 the targets are 0.5 and 0.75, so linking can lower a gain
            // but not raise it.
            const auto target = staticGain[ch] + (smallest - staticGain[ch]) * link;

            state.smoothedGain = smoothRelease (state, target);
            auto gain = state.shortMinimum.push (state.smoothedGain);

            if (useAverages)
                gain = state.average2.push (state.average1.push (gain));

            if (state.gainLength > 0)
            {
                auto& slot = state.gainRing[(size_t) state.gainPosition];
                // Reads the slot before writing it, which makes the delay exactly gainLength
                // samples.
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

// Whether both channels' rings, queues and averages stand at the same place, as they do unless
// blocks of one channel came in between: then processPair can run them with one index each.
bool LookaheadLimiter::channelsInStep() const noexcept
{
    const auto& a = channels[0];
    const auto& b = channels[1];
    const auto& p = a.shortMinimum;
    const auto& q = b.shortMinimum;
    const auto sameAverage = [] (const MovingAverage& x, const MovingAverage& y) {
        return x.length == y.length && x.position == y.position;
    };

    // The counters are compared as well as the positions, because the history slot comes from the
    // counter: with different counters the second channel's value would land in the wrong slot.
    return a.audioPosition == b.audioPosition && a.gainPosition == b.gainPosition && a.gainLength == b.gainLength
        && p.counter == q.counter && p.oldestKept == q.oldestKept && p.window == q.window && p.position == q.position
        && p.mask == q.mask && sameAverage (a.average1, b.average1) && sameAverage (a.average2, b.average2);
}


// process for two channels in step, in chunks and three passes: the linked targets (independent
// per sample, four samples of a channel at a time), the recursions (both channels side by side
// in the lanes of SSE registers, lane 0 left, lane 1 right) and the delays with the clip (four
// samples at a time). Each value sees the same operations in the same order as in process's
// loop, so the output is the same to the bit.
void LookaheadLimiter::processPair (float* left, float* right, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += pairChunk)
    {
        const auto n = std::min (pairChunk, numSamples - start);
        // The order of the calls matters: the targets are read from the input before
        // applyDelayedGains overwrites it, and pairScratch holds first the targets, then the gains
        // that replace them.
        computePairTargets (left + start, right + start, n);
        computePairGains (n);
        applyDelayedGains (channels[0], left + start, pairScratch[0], n);
        applyDelayedGains (channels[1], right + start, pairScratch[1], n);
    }
}

void LookaheadLimiter::computePairTargets (const float* left, const float* right, int numSamples) noexcept
{
    using namespace juce::tavo;

    const auto one = _mm_set1_ps (1.0f);
    const auto magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto linkV = _mm_set1_ps (link);
    const auto gainsOf = [&] (const float* x) { return kneeGainsOf (knee, _mm_and_ps (_mm_loadu_ps (x), magnitudeMask)); };

    auto* targetsLeft = pairScratch[0];
    auto* targetsRight = pairScratch[1];
    int i = 0;

    for (; i + 4 <= numSamples; i += 4)
    {
        const auto g0 = gainsOf (left + i);
        const auto g1 = gainsOf (right + i);
        // minOf (minOf (1, g0), g1), as process forms the smallest gain.
        const auto smallest = _mm_min_ps (_mm_min_ps (one, g0), g1);
        // An aligned store, so the rows of pairScratch must be aligned to 16 bytes; the audio
        // itself is loaded unaligned, as its address comes from the caller.
        _mm_store_ps (targetsLeft + i, _mm_add_ps (g0, _mm_mul_ps (_mm_sub_ps (smallest, g0), linkV)));
        _mm_store_ps (targetsRight + i, _mm_add_ps (g1, _mm_mul_ps (_mm_sub_ps (smallest, g1), linkV)));
    }

    // The last one to three samples, with the scalar forms of the same operations.
    for (; i < numSamples; ++i)
    {
        const auto g0 = knee.getGain (std::abs (left[i]));
        const auto g1 = knee.getGain (std::abs (right[i]));
        const auto smallest = minOf (minOf (1.0f, g0), g1);
        targetsLeft[i] = g0 + (smallest - g0) * link;
        targetsRight[i] = g1 + (smallest - g1) * link;
    }
}

void LookaheadLimiter::computePairGains (int numSamples) noexcept
{
    using namespace juce::tavo;

    auto& a = channels[0];
    auto& b = channels[1];
    const auto one = _mm_set1_ps (1.0f);
    const auto zero = _mm_setzero_ps();
    const auto infinity = _mm_set1_ps (std::numeric_limits<float>::infinity());
    const auto magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto fixedRelease = _mm_set1_ps (1.0f - releaseCoefficient);
    const auto depthK = _mm_set1_ps (depthCoefficient);
    const auto targetK = _mm_set1_ps (targetCoefficient);
    const auto averageK = _mm_set1_ps (averageCoefficient);
    const auto tiny = _mm_set1_ps (1.0e-9f);
    const auto six = _mm_set1_ps (6.0f);
    const auto amountV = _mm_set1_ps (adaptiveAmount);
    const auto releaseSpan = _mm_set1_ps (slowReleaseCoefficient - fastReleaseCoefficient);
    const auto fastRelease = _mm_set1_ps (fastReleaseCoefficient);

    // The running state is held in registers during the loop and written back at the end. Until
    // then the members of both channels are out of date.
    auto smoothed = channelPair (a.smoothedGain, b.smoothedGain);
    auto depthAverage = channelPair (a.depthAverage, b.depthAverage);
    auto targetAverage = channelPair (a.targetAverage, b.targetAverage);
    auto smoothedMagnitude = channelPair (a.smoothedMagnitude, b.smoothedMagnitude);
    auto rawMagnitude = channelPair (a.rawMagnitude, b.rawMagnitude);

    auto& minimumA = a.shortMinimum;
    auto& minimumB = b.shortMinimum;
    auto prefix = channelPair (minimumA.prefixMinimum, minimumB.prefixMinimum);

    auto& average1A = a.average1;
    auto& average1B = b.average1;
    auto& average2A = a.average2;
    auto& average2B = b.average2;
    auto sum1 = _mm_setr_pd (average1A.sum, average1B.sum);
    auto sum2 = _mm_setr_pd (average2A.sum, average2B.sum);
    // Taken from the first channel for both, as channelsInStep has checked that the lengths are
    // equal.
    const auto inverse1 = _mm_set1_pd (average1A.inverseLength);
    const auto inverse2 = _mm_set1_pd (average2A.inverseLength);

    const auto useAverages = lookahead > 0;
    auto* left = pairScratch[0];
    auto* right = pairScratch[1];

    // The argument's type says whether the release is adaptive, so the choice is made once per
    // call rather than once per sample.
    const auto run = [&] (auto adaptive)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto target = pairOf (left, right, (size_t) i);

            // smoothRelease.
            const auto s = smoothed;
            const auto attacking = _mm_cmplt_ps (target, s);
            auto release = fixedRelease;

            if constexpr (decltype (adaptive)::value)
            {
                const auto depth = _mm_add_ps (depthAverage, _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (one, s), depthAverage), depthK));
                const auto targetNext = _mm_add_ps (targetAverage, _mm_mul_ps (_mm_sub_ps (target, targetAverage), targetK));
                const auto smoothedNext = _mm_add_ps (smoothedMagnitude,
                                                      _mm_mul_ps (_mm_sub_ps (_mm_and_ps (targetNext, magnitudeMask), smoothedMagnitude), averageK));
                const auto rawNext = _mm_add_ps (rawMagnitude,
                                                 _mm_mul_ps (_mm_sub_ps (_mm_and_ps (target, magnitudeMask), rawMagnitude), averageK));

                // Lanes that are attacking keep their old averages, as in smoothRelease. The
                // coefficient below uses the new values directly; an attacking lane discards its
                // result.
                depthAverage = selectLanes (attacking, depthAverage, depth);
                targetAverage = selectLanes (attacking, targetAverage, targetNext);
                smoothedMagnitude = selectLanes (attacking, smoothedMagnitude, smoothedNext);
                rawMagnitude = selectLanes (attacking, rawMagnitude, rawNext);

                // maxOf (a, b) and minOf (a, b) are max_ps (a, b) and min_ps (a, b) exactly.
                const auto m = _mm_min_ps (_mm_max_ps (_mm_div_ps (smoothedNext, _mm_add_ps (rawNext, tiny)), zero), one);
                const auto l = _mm_min_ps (_mm_mul_ps (six, depth), one);
                const auto h = _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_max_ps (m, l), l), amountV), l),
                                                       releaseSpan),
                                           fastRelease);
                release = _mm_sub_ps (one, h);
            }

            smoothed = selectLanes (attacking, target, _mm_add_ps (s, _mm_mul_ps (_mm_sub_ps (target, s), release)));

            // SlidingMinimum::push on both channels.
            const auto slot = (std::uint32_t) minimumA.counter & minimumA.mask;
            storePair (minimumA.history.data(), minimumB.history.data(), slot, smoothed);
            // Both counters move, as takeSuffixMinima reads the counter of its own channel.
            ++minimumA.counter;
            ++minimumB.counter;
            prefix = _mm_min_ps (smoothed, prefix);
            // The suffixes cover what remains of the previous segment and prefix covers the
            // current one. With window 4, the first push of a segment combines entry 1, three
            // older values, with the new one.
            const auto older = pairOf (minimumA.suffixMinima.data(), minimumB.suffixMinima.data(), (size_t) minimumA.position + 1);
            auto gain = _mm_min_ps (older, prefix);

            // The segment is full. takeSuffixMinima needs just the history and the counter, both
            // already written, so the prefix may stay in its register and start afresh.
            if (++minimumA.position == minimumA.window)
            {
                minimumA.takeSuffixMinima (minimumA.oldestKept);
                minimumB.takeSuffixMinima (minimumB.oldestKept);
                minimumA.position = 0;
                prefix = infinity;
            }

            if (useAverages)
            {
                const auto push = [&] (MovingAverage& p, MovingAverage& q, __m128d& sum, __m128d inverse, __m128 in) {
                    const auto position = (size_t) p.position;
                    // Must be read before storePair overwrites the slot, or the running sum would
                    // subtract the new value instead of the one leaving the window.
                    const auto oldest = pairOf (p.ring.data(), q.ring.data(), position);
                    sum = _mm_add_pd (sum, _mm_sub_pd (_mm_cvtps_pd (in), _mm_cvtps_pd (oldest)));
                    storePair (p.ring.data(), q.ring.data(), position, in);

                    // Moves the first channel's position alone; the second one's is copied after
                    // the loop.
                    if (++p.position >= p.length)
                        p.position = 0;

                    return _mm_cvtpd_ps (_mm_mul_pd (sum, inverse));
                };

                // The inner push runs first, so average1 feeds average2. Each has its own position
                // because their lengths can differ.
                gain = push (average2A, average2B, sum2, inverse2, push (average1A, average1B, sum1, inverse1, gain));
            }

            // Replaces the target in place, which is possible because sample i has already been
            // read.
            storePair (left, right, (size_t) i, gain);
        }
    };

    if (adaptiveRelease)
        run (std::true_type {});
    else
        run (std::false_type {});

    const auto unpack = [] (__m128 pair, float& left, float& right) {
        left = laneOf (pair, 0);
        right = laneOf (pair, 1);
    };
    const auto unpackSums = [] (__m128d pair, double& left, double& right) {
        left = _mm_cvtsd_f64 (pair);
        right = _mm_cvtsd_f64 (_mm_unpackhi_pd (pair, pair));
    };

    unpack (smoothed, a.smoothedGain, b.smoothedGain);
    unpack (depthAverage, a.depthAverage, b.depthAverage);
    unpack (targetAverage, a.targetAverage, b.targetAverage);
    unpack (smoothedMagnitude, a.smoothedMagnitude, b.smoothedMagnitude);
    unpack (rawMagnitude, a.rawMagnitude, b.rawMagnitude);
    unpack (prefix, minimumA.prefixMinimum, minimumB.prefixMinimum);
    unpackSums (sum1, average1A.sum, average1B.sum);
    unpackSums (sum2, average2A.sum, average2B.sum);
    // Brings the second channel's positions up to date. Without this the next channelsInStep would
    // fail, and the per-sample loop would continue from old places.
    minimumB.position = minimumA.position;
    average1B.position = average1A.position;
    average2B.position = average2A.position;
}

// The gain delay, the audio delay and the clip of one channel: process's per-sample ring steps
// as stretches of the rings.
void LookaheadLimiter::applyDelayedGains (ChannelState& state, float* data, float* gains, int numSamples) noexcept
{
    // A length of 0 means that the look-ahead uses the whole delay; the gains are then used as
    // they are, and swapThroughRing could not advance on an empty ring.
    if (state.gainLength > 0)
        swapThroughRing (state.gainRing.data(), state.gainLength, state.gainPosition, gains, numSamples);

    // The audio ring uses the fixed length maxLookahead, and each channel keeps its own position
    // in its state.
    swapThroughRing (state.audioRing.data(), maxLookahead, state.audioPosition, data, numSamples);

    const auto limit = _mm_set1_ps (outputLimit);
    const auto negativeLimit = _mm_set1_ps (-outputLimit);
    int i = 0;

    // The gains are loaded aligned, the audio unaligned; clipLanes and clipTo agree on NaN and on
    // the limits, so the tail matches the lanes.
    for (; i + 4 <= numSamples; i += 4)
        _mm_storeu_ps (data + i, clipLanes (_mm_mul_ps (_mm_loadu_ps (data + i), _mm_load_ps (gains + i)), limit, negativeLimit));

    for (; i < numSamples; ++i)
        data[i] = clipTo (data[i] * gains[i], outputLimit);
}

// Prepares the second stage separately, since prepare does not touch it, and hands it the current
// ceiling without the offset. The knee it gets is the limiter's own kneeDb, which replaces any
// width that setKnee gave the stage earlier.
void LookaheadLimiter::prepareTruePeak (double newSampleRate, int blockSize, double lookaheadMs)
{
    truePeakStage.prepare (newSampleRate, blockSize, lookaheadMs);
    truePeakStage.setCeiling (ceilingGain, ceilingDb);
    truePeakStage.setKnee (kneeDb);
}
