#pragma once

#include "dsp/filters/BiquadFilter.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace juce::tavo
{
/** BS.1770 loudness meter for multichannel audio (EBU Tech 3341/3342 quantities).

    Measures the momentary (400 ms) and short-term (3 s) levels with their maxima, the gated
    integrated level, the loudness range (LRA) and sample peaks. Levels are in LUFS and read -300
    until they can be measured; the range reads 0; peaks are linear.

    The K-weighted signal is accumulated in sub-blocks (a thirtieth of a second at the common
    rates); the windows are running sums over a ring of sub-block sums, and gating uses fixed
    histograms of 0.1 LU bins, so memory is fixed whatever the measured length. Results are
    updated each time a sub-block completes. Only complete 400 ms windows take part in the
    integrated-level gating and only complete 3 s windows in the range.

    Call order: prepare (the only member that allocates), then any number of process calls that
    accumulate one measurement; reset starts a new one. Blocks longer than the prepared maximum
    are measured in pieces; extra channels are ignored.

    Threading: single-threaded, no locks; use it from one thread at a time.
*/
class LufsMeter
{
public:
    LufsMeter();

    /** Sizes every buffer for the rate, the longest block and the channel count, then resets. */
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    /** Starts a new measurement; keeps the preparation. */
    void reset() noexcept;

    /** Measures one block of any length. */
    void process (const juce::dsp::AudioBlock<const float>& block) noexcept;
    void process (const juce::dsp::AudioBlock<float>& block) noexcept { process (juce::dsp::AudioBlock<const float> (block)); }

    float getIntegratedLoudness() const noexcept { return integratedLufs; }
    float getShortTermLoudness() const noexcept { return shortTermLufs; }
    float getMaxShortTermLoudness() const noexcept { return maxShortTermLufs; }
    float getMomentaryLoudness() const noexcept { return momentaryLufs; }
    float getMaxMomentaryLoudness() const noexcept { return maxMomentaryLufs; }
    /** Loudness range (LRA) in LU. */
    float getLoudnessRange() const noexcept { return loudnessRangeLu; }
    /** Largest absolute input sample of the last 400 ms, of the last 3 s and since reset. */
    float getMomentaryPeak() const noexcept { return momentaryPeak; }
    float getShortTermPeak() const noexcept { return shortTermPeak; }
    float getOverallPeak() const noexcept { return overallPeak; }

    /** Sub-block length in samples and sub-blocks per second (P) of the prepared timing. */
    int getSubBlockLength() const noexcept { return subBlockLength; }
    int getSubBlocksPerSecond() const noexcept { return subBlocksPerSecond; }

    static constexpr float silenceLufs = -300.0f;

private:
    static constexpr int numBins = 1601;

    struct Histogram
    {
        std::array<int, numBins> counts {};
        int lowest = numBins, highest = -1;

        void clear() noexcept;
        void add (int bin) noexcept;
        bool isEmpty() const noexcept { return highest < 0; }
    };

    void measurePiece (const juce::dsp::AudioBlock<const float>& input, size_t inputOffset, int weightedOffset, int numSamples,
                       int channels) noexcept;
    void completeSubBlock() noexcept;
    void gateMomentary (double power) noexcept;
    void addShortTermToRange (double power) noexcept;
    void updateIntegrated() noexcept;
    void updateRange() noexcept;
    void resynchronise() noexcept;

    static float powerToLufs (double power) noexcept;
    static int levelToBin (double lufs) noexcept;

    // Results.
    float integratedLufs = silenceLufs, shortTermLufs = silenceLufs, maxShortTermLufs = silenceLufs;
    float momentaryLufs = silenceLufs, maxMomentaryLufs = silenceLufs, loudnessRangeLu = 0.0f;
    float momentaryPeak = 0.0f, shortTermPeak = 0.0f, overallPeak = 0.0f;

    juce::AudioBuffer<float> weighted;
    BiquadFilter shelfStage { BiquadFilter::highShelf, 1500.0f, 0.70710677f, 1.5848932f };
    BiquadFilter highPassStage { BiquadFilter::highPass, 38.0f, 0.5f, 1.0f };

    // Timing.
    int subBlocksPerSecond = 30, ringLength = 90, numChannels = 0, subBlockLength = 1470;
    int momentarySubBlocks = 12, stepSubBlocks = 3;
    double shortTermSamples = 1.0, momentarySamples = 1.0;
    int maximumBlockSize = 0;

    // Per channel: the sums ring has ringLength + 1 slots, the one being filled and the last
    // ringLength completed sub-blocks.
    std::vector<std::vector<double>> subBlockSums;
    std::vector<double> shortTermSums, momentarySums, shortTermMeanSquares, momentaryMeanSquares;
    std::vector<double> channelWeights;

    std::vector<float> subBlockPeaks;
    float currentPeak = 0.0f;

    int sumsPosition = 0, peakPosition = 0, filled = 0, stepCounter = 1, resyncCountdown = 1;
    long long stepsTaken = 0, completedSubBlocks = 0;

    int gatingCount = 0;
    double gatingSum = 0.0, relativeGateLufs = -70.0;

    std::array<double, numBins> binPowers {};
    Histogram integratedHistogram, rangeHistogram;
    int rangeCount = 0;
    double rangeSum = 0.0;

    bool prepared = false;
};
} // namespace juce::tavo
