#pragma once

#include <juce_dsp/juce_dsp.h>

#include <emmintrin.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

/** Look-ahead peak limiter under the output ceiling, with a true-peak stage for the host rate.

    The limiter runs at the chain's main (oversampled) rate: a static gain per sample from a knee
    curve, a program-dependent release, a sliding-window minimum over the look-ahead and two
    cascaded moving averages that turn the minimum into a smooth ramp reaching its floor exactly
    when the peak leaves the audio delay. The output is hard-clipped at the ceiling.

    The owned TruePeakStage runs the same design after downsampling, at the host rate, on a level
    that includes the inter-sample peaks of the ITU-R BS.1770 four-times interpolator.

    Call order: prepare (and prepareTruePeak) -> setters -> process / processTruePeak per block.
    Only the two prepare calls allocate; setters and processing are real-time safe. Everything
    runs on the audio thread (prepare on the host's prepare call). At most two channels are
    processed; further channels of a block are left untouched. Before prepare, processing leaves
    the audio unchanged.
*/
class LookaheadLimiter
{
public:
    /** Static gain curve of a peak detector: unity below the knee, threshold / level above it,
        and a quadratic join (in dB) across a knee centred on the threshold. */
    struct KneeCurve
    {
        float thresholdGain = 1.0f;
        float thresholdDb = 0.0f;
        float kneeDb = 0.0f;
        float halfKnee = 0.0f;
        float lowerKneeGain = 1.0f;
        float upperKneeGain = 1.0f;
        float inverseTwoKnee = 0.0f;

        /** Recomputes the derived fields from thresholdGain, thresholdDb and kneeDb. */
        void update() noexcept;

        /** Gain for a detector value v >= 0; NaN and infinite levels give 0. */
        float getGain (float v) const noexcept;

    private:
        float kneeGain (float v) const noexcept;
    };

    /** Minimum of the last W pushed values (never NaN) in constant time and without a branch
        that depends on the values.

        The pushes are cut into segments of W values. Within the running segment a prefix
        minimum is kept; at the end of a segment the minima of its suffixes are computed once,
        so the window (the end of the previous segment and the start of this one) is the smaller
        of two numbers. A change of window keeps what the window already held: a longer window
        first covers values pushed from then on and the values it held before, growing by one
        per push, as a queue of candidates would.
    */
    class SlidingMinimum
    {
    public:
        /** Allocates for windows of up to maxWindow values and empties the window. */
        void prepare (int maxWindow);
        /** Window length, clamped to [1, the prepared maximum]. */
        void setWindow (int newWindow) noexcept;
        void reset() noexcept;
        /** Pushes a value and returns the minimum of the window. */
        float push (float value) noexcept;
        /** The minimum of the last numValues pushed values (at most the prepared maximum, and
            only those since the reset); +infinity before the first push. */
        float minimumOfLast (int numValues) const noexcept;

    private:
        static constexpr float infinity = std::numeric_limits<float>::infinity();

        std::vector<float> history { 0.0f }, suffixMinima { infinity, infinity };
        std::uint32_t mask = 0;
        std::int64_t counter = 0, oldestKept = 0;
        float prefixMinimum = infinity;
        int window = 1, maxWindow = 1, position = 0;

        void takeSuffixMinima (std::int64_t from) noexcept;

        // The limiter pushes both channels' minima side by side.
        friend class LookaheadLimiter;
    };

    /** Box average over a ring of floats, with the running sum kept in double so it does not drift. */
    class MovingAverage
    {
    public:
        void prepare (int capacity);
        /** Sets the length (clamped to [1, capacity]) and fills the ring with value. */
        void reset (int newLength, float value) noexcept;
        float push (float x) noexcept;
        int getLength() const noexcept { return length; }

    private:
        std::vector<float> ring { 1.0f };
        double sum = 1.0, inverseLength = 1.0;
        int length = 1, position = 0;

        // The limiter pushes both channels' averages side by side.
        friend class LookaheadLimiter;
    };

    /** Host-rate stage that catches inter-sample peaks left after downsampling.

        The detector level is the larger of the sample six positions back and (when true-peak
        detection is on) the four phases of the BS.1770 interpolator over the last twelve samples,
        times peakScale; one gain is shared by both channels. Latency: look-ahead + 6 samples.
    */
    class TruePeakStage
    {
    public:
        TruePeakStage();

        /** Allocates; the int argument (block size) is not used. */
        void prepare (double sampleRate, int, double lookaheadMs);
        void reset() noexcept;
        void process (const juce::dsp::AudioBlock<float>& block) noexcept;

        /** Ceiling as gain (the hard clip) and in dB (the knee curve's threshold). */
        void setCeiling (float gain, float decibels) noexcept;
        void setKnee (float decibels) noexcept;
        void enableTruePeakDetection (bool shouldBeEnabled) noexcept { truePeakDetection = shouldBeEnabled; }
        void setPeakScale (float scale) noexcept { peakScale = scale; }

        int getLatencyInSamples() const noexcept { return latency; }

        static constexpr int numTaps = 12;
        static constexpr int numPhases = 4;

        /** The ITU-R BS.1770 four-times interpolation filter, one row per phase. */
        static const float interpolationTaps[numPhases][numTaps];

    private:
        static constexpr int maxChannels = 2;

        std::array<std::vector<float>, maxChannels> audioRings;
        int audioPosition = 0;
        SlidingMinimum minimum;
        MovingAverage average1, average2;
        KneeCurve knee;
        // Per tap, the four phases side by side, so one tap of all phases is one vector step.
        alignas (16) float coefficients[numTaps][numPhases];
        // Each sample four times over (one vector, ready to multiply a tap row), twice so that
        // the last twelve are always contiguous.
        alignas (16) float history[maxChannels][2 * numTaps][numPhases] {};
        int historyPosition[maxChannels] {};
        float peakScale = 1.0f;
        float smoothedGain = 1.0f, previousRawGain = 1.0f;
        double sampleRate = 44100.0;
        int numChannels = 2;
        int lookaheadSamples = 0;
        int latency = 0;
        bool truePeakDetection = false;
        float outputLimit = 1.0f;
        float releaseMs = 20.0f;
        float releaseCoefficient = 0.999f;
        bool prepared = false;

        // The levels, then the gains of a chunk of samples.
        static constexpr int chunk = 256;
        alignas (16) float gains[chunk] {};

        float detectLevel (int channel, float x) noexcept;
        template <typename ChannelCount>
        void processChunk (ChannelCount, float* left, float* right, int numSamples) noexcept;
    };

    LookaheadLimiter();

    /** Allocates. The int argument (block size) is not used; maxLookaheadMs fixes the audio
        delay and so the latency. */
    void prepare (double sampleRate, int, double maxLookaheadMs = 10.0);

    /** Look-ahead window in ms (at least 0, at most the prepared maximum). A change re-seeds the
        gain ring and the averages with each channel's long-window minimum, so it does not click. */
    void setLookahead (float ms) noexcept;
    /** Output ceiling in dB for both stages (a gain of 0 at or below -100 dB). */
    void setCeiling (float decibels) noexcept;
    /** Extra headroom of the main-rate stage below the ceiling, in dB (at least 0). */
    void setCeilingOffset (float decibels) noexcept;
    /** Knees in dB of the main-rate stage and of the true-peak stage (each at least 0). */
    void setKnee (float limiterKneeDb, float truePeakKneeDb) noexcept;
    /** Release time in ms (at least 1); the adaptive release moves between a quarter and three times it. */
    void setRelease (float ms) noexcept;
    /** Stereo link, 0 (channels independent) to 1 (both follow the louder channel). */
    void setLink (float amount) noexcept;
    void enableAdaptiveRelease (bool shouldBeEnabled) noexcept { adaptiveRelease = shouldBeEnabled; }
    /** How far the ratio of the smoothed and raw target magnitudes pulls the release towards slow, 0 to 1. */
    void setAdaptiveAmount (float amount) noexcept;
    void enableTruePeakDetection (bool shouldBeEnabled) noexcept { truePeakStage.enableTruePeakDetection (shouldBeEnabled); }
    /** Extra scale in dB (at least 0) applied to the interpolated peaks of the true-peak stage. */
    void setTruePeakScale (float decibels) noexcept;

    /** Clears the main-rate stage; reset (true) also clears the true-peak stage. */
    void reset() noexcept;
    void reset (bool includeTruePeakStage) noexcept;

    void process (const juce::dsp::AudioBlock<float>& block) noexcept;
    /** Main-rate samples: always the maximum look-ahead, whatever the look-ahead setting. */
    int getLatencyInSamples() const noexcept { return maxLookahead; }

    /** Prepares the true-peak stage (allocates) and hands it the ceiling and the limiter's knee. */
    void prepareTruePeak (double sampleRate, int blockSize, double lookaheadMs);
    void processTruePeak (const juce::dsp::AudioBlock<float>& block) noexcept { truePeakStage.process (block); }
    /** Host-rate samples. */
    int getTruePeakLatency() const noexcept { return truePeakStage.getLatencyInSamples(); }

    TruePeakStage& getTruePeakStage() noexcept { return truePeakStage; }

    float getCeilingDb() const noexcept { return ceilingDb; }
    float getOutputLimit() const noexcept { return outputLimit; }
    int getLookaheadSamples() const noexcept { return lookahead; }

private:
    static constexpr int maxChannels = 2;

    struct ChannelState
    {
        std::vector<float> audioRing, gainRing;
        int audioPosition = 0, gainPosition = 0, gainLength = 0;
        // Its history also gives the minimum over the longest look-ahead when that is needed.
        SlidingMinimum shortMinimum;
        MovingAverage average1, average2;
        float smoothedGain = 1.0f;
        float depthAverage = 0.0f;
        float longWindowMinimum = 1.0f;
        float targetAverage = 0.0f;
        float smoothedMagnitude = 0.0f, rawMagnitude = 0.0f;
    };

    std::array<ChannelState, maxChannels> channels;
    TruePeakStage truePeakStage;
    KneeCurve knee;
    double sampleRate = 44100.0;
    int numChannels = 2;
    int maxLookahead = 1;
    int lookahead = 0;
    bool lookaheadSet = false;
    float ceilingDb = 0.0f;
    float ceilingGain = 1.0f;
    float ceilingOffsetDb = 0.0f;
    float offsetGain = 1.0f;
    float outputLimit = 1.0f;
    float kneeDb = 0.0f;
    float lookaheadMs = 2.0f;
    float releaseMs = 150.0f;
    float link = 1.0f;
    bool adaptiveRelease = true;
    float adaptiveAmount = 0.0f;
    float releaseCoefficient = 0.999f;
    float fastReleaseCoefficient = 0.99f;
    float slowReleaseCoefficient = 0.9999f;
    float depthCoefficient = 0.0001f, averageCoefficient = 0.0001f, targetCoefficient = 0.0001f;
    bool prepared = false;

    // processPair works in chunks: the targets of both channels, then their gains, in place.
    static constexpr int pairChunk = 256;
    alignas (16) float pairScratch[maxChannels][pairChunk] {};

    void updateTimeConstants() noexcept;
    void updateKnee() noexcept;
    float smoothRelease (ChannelState& state, float target) noexcept;
    bool channelsInStep() const noexcept;
    void processPair (float* left, float* right, int numSamples) noexcept;
    void computePairTargets (const float* left, const float* right, int numSamples) noexcept;
    void computePairGains (int numSamples) noexcept;
    void applyDelayedGains (ChannelState& state, float* data, float* gains, int numSamples) noexcept;
};

// Inline: the limiters call these once per sample and channel.
inline float LookaheadLimiter::KneeCurve::getGain (float v) const noexcept
{
    if (v > lowerKneeGain && v < upperKneeGain)
        return kneeGain (v);

    // Below the knee 1, above it threshold / level; NaN and infinity count as infinitely loud
    // and get 0. Selected with masks: levels cross the knee's lower edge at random.
    const auto level = _mm_set_ss (v);
    const auto above = _mm_and_ps (_mm_div_ss (_mm_set_ss (thresholdGain), level),
                                   _mm_cmplt_ss (level, _mm_set_ss (std::numeric_limits<float>::infinity())));
    const auto below = _mm_cmple_ss (level, _mm_set_ss (lowerKneeGain));
    return _mm_cvtss_f32 (_mm_or_ps (_mm_and_ps (below, _mm_set_ss (1.0f)), _mm_andnot_ps (below, above)));
}


inline float LookaheadLimiter::SlidingMinimum::push (float value) noexcept
{
    history[(std::uint32_t) counter & mask] = value;
    ++counter;

    // suffixMinima[window] is +infinity: a window that starts with this segment.
    prefixMinimum = value < prefixMinimum ? value : prefixMinimum;
    const auto older = suffixMinima[(size_t) position + 1];
    const auto minimum = older < prefixMinimum ? older : prefixMinimum;

    if (++position == window)
    {
        takeSuffixMinima (oldestKept);
        position = 0;
        prefixMinimum = infinity;
    }

    return minimum;
}

inline float LookaheadLimiter::MovingAverage::push (float x) noexcept
{
    sum += (double) x - (double) ring[(size_t) position];
    ring[(size_t) position] = x;

    if (++position >= length)
        position = 0;

    return (float) (sum * inverseLength);
}
