#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

/** The look-ahead limiter and its true-peak stage as they were before the channels ran side by
    side in vector lanes, kept as the previous evaluation that the current ones are compared with,
    sample for sample.

    Look-ahead peak limiter under the output ceiling, with a true-peak stage for the host rate.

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
class PreviousLookaheadLimiter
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
    };

    /** Minimum of the last W pushed values in amortised constant time (monotonic queue). */
    class SlidingMinimum
    {
    public:
        /** Allocates for windows of up to maxWindow values and empties the queue. */
        void prepare (int maxWindow);
        /** Window length, clamped to [1, the prepared maximum]. */
        void setWindow (int newWindow) noexcept;
        void reset() noexcept;
        /** Pushes a value and returns the minimum of the window. */
        float push (float value) noexcept;

    private:
        struct Entry
        {
            std::int64_t index = 0;
            float value = 1.0f;
        };

        std::vector<Entry> entries { Entry {} };
        std::uint32_t mask = 0, head = 0, tail = 0;
        std::int64_t counter = 0;
        int window = 1, maxWindow = 1;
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
        float history[maxChannels][2 * numTaps] {};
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

        float detectLevel (int channel, float x) noexcept;
    };

    PreviousLookaheadLimiter();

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
        SlidingMinimum longMinimum, shortMinimum;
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

    void updateTimeConstants() noexcept;
    void updateKnee() noexcept;
    float smoothRelease (ChannelState& state, float target) noexcept;
};

// Inline: the limiters push into these once per sample and channel.
inline float PreviousLookaheadLimiter::SlidingMinimum::push (float value) noexcept
{
    while (tail != head && entries[(tail - 1) & mask].value >= value)
        --tail;

    entries[tail & mask] = { counter, value };
    ++tail;

    // The newest entry is always inside the window, so this stops before the queue empties.
    const auto oldest = counter - window + 1;

    while (entries[head & mask].index < oldest)
        ++head;

    ++counter;
    return entries[head & mask].value;
}

inline float PreviousLookaheadLimiter::MovingAverage::push (float x) noexcept
{
    sum += (double) x - (double) ring[(size_t) position];
    ring[(size_t) position] = x;

    if (++position >= length)
        position = 0;

    return (float) (sum * inverseLength);
}
