/*
 * Measures loudness by filtering the input, summing its squares per sub-block and turning windows
 * of those sums into levels. process cuts the audio at sub-block borders, measurePiece fills the
 * open slot, and completeSubBlock slides both windows and publishes levels and peaks. About every
 * 100 ms it also passes the window powers to the gates, which store them in histograms from which
 * the integrated level and the range are worked out again. The ring positions, running sums and
 * open slot are shared by these steps, so their order within completeSubBlock matters.
 */
#include "dsp/metering/LufsMeter.h"

#include <algorithm>
#include <cmath>

namespace juce::tavo
{
namespace
{
// BS.1770 defines the level of a mean-square power z as -0.691 + 10 log10(z).
constexpr double levelOffsetLufs = -0.691;
constexpr double absoluteGateLufs = -70.0;
constexpr double relativeGateLu = -10.0;
constexpr double rangeRelativeGateLu = -20.0;
} // namespace

void LufsMeter::Histogram::clear() noexcept
{
    // The bounds start crossed, so the first add sets both, and isEmpty can test highest alone.
    counts.fill (0);
    lowest = numBins;
    highest = -1;
}

void LufsMeter::Histogram::add (int bin) noexcept
{
    ++counts[(size_t) bin];
    // The bounds let the update loops visit only the occupied stretch of the 1601 bins.
    lowest = std::min (lowest, bin);
    highest = std::max (highest, bin);
}

LufsMeter::LufsMeter()
{
    // Bin i stands for the level 0.1 i - 100 LUFS, so the bins span -100 to +60 and bin 770 is
    // -23. Each entry is the power that gives its bin's level, the inverse of the level formula.
    for (int i = 0; i < numBins; ++i)
        binPowers[(size_t) i] = std::pow (10.0, (0.1 * i - 100.0 - levelOffsetLufs) / 10.0);
}

void LufsMeter::prepare (double sampleRate, int newMaximumBlockSize, int newNumChannels)
{
    numChannels = std::max (0, newNumChannels);
    // A zero maximum still measures, one sample at a time.
    maximumBlockSize = std::max (1, newMaximumBlockSize);
    weighted.setSize (std::max (1, numChannels), maximumBlockSize, false, false, true);

    shelfStage.prepare (sampleRate, numChannels);
    highPassStage.prepare (sampleRate, numChannels);

    // Sub-blocks that divide the rate exactly keep the 100 ms steps on whole samples.
    const auto rate = std::max (1.0, sampleRate);
    const auto integerRate = (long long) rate;

    // A rate of 48000 gives 30 sub-blocks of 1600 samples. 16000 is not divisible by 30 but is by
    // 40, giving 40 of 400 samples. Candidates are multiples of 10, so 100 ms is a whole number of
    // sub-blocks; if none divides the rate, 10 per second is kept and the sub-block length is
    // rounded.
    if (integerRate % 30 == 0)
    {
        subBlocksPerSecond = 30;
    }
    else
    {
        subBlocksPerSecond = 10;

        for (long long candidate = 40; (double) candidate <= rate * 0.5; candidate += 10)
        {
            if (integerRate % candidate == 0)
            {
                subBlocksPerSecond = (int) candidate;
                break;
            }
        }
    }

    const auto p = (double) subBlocksPerSecond;
    ringLength = 3 * subBlocksPerSecond;
    subBlockLength = std::max (1, (int) std::nearbyint (rate / p));
    momentarySubBlocks = std::max (1, (int) std::nearbyint (0.4 * p));
    stepSubBlocks = std::max (1, (int) std::nearbyint (0.1 * p));
    // Window lengths come from the rounded sub-block length, so the divisors match the samples
    // really summed: at 48000 Hz, 90 x 1600 = 144000 and 12 x 1600 = 19200.
    shortTermSamples = (double) ringLength * subBlockLength;
    momentarySamples = (double) momentarySubBlocks * subBlockLength;

    const auto channels = (size_t) numChannels;
    // The extra slot keeps the sub-block that has just left the 3 s window readable until it is
    // subtracted.
    subBlockSums.assign (channels, std::vector<double> ((size_t) ringLength + 1, 0.0));
    shortTermSums.assign (channels, 0.0);
    momentarySums.assign (channels, 0.0);
    shortTermMeanSquares.assign (channels, 0.0);
    momentaryMeanSquares.assign (channels, 0.0);
    subBlockPeaks.assign ((size_t) ringLength, 0.0f);

    channelWeights.assign (channels, 1.0);

    for (size_t ch = 3; ch < std::min<size_t> (channels, 5); ++ch)
        channelWeights[ch] = 1.41;

    // Comes after the timing and buffers are set, because reset derives its resync period from
    // ringLength and fills the vectors at their new sizes.
    reset();
    prepared = true;
}

void LufsMeter::reset() noexcept
{
    integratedLufs = shortTermLufs = maxShortTermLufs = silenceLufs;
    momentaryLufs = maxMomentaryLufs = silenceLufs;
    loudnessRangeLu = 0.0f;
    momentaryPeak = shortTermPeak = overallPeak = 0.0f;

    for (auto& ring : subBlockSums)
        std::fill (ring.begin(), ring.end(), 0.0);

    std::fill (shortTermSums.begin(), shortTermSums.end(), 0.0);
    std::fill (momentarySums.begin(), momentarySums.end(), 0.0);
    std::fill (shortTermMeanSquares.begin(), shortTermMeanSquares.end(), 0.0);
    std::fill (momentaryMeanSquares.begin(), momentaryMeanSquares.end(), 0.0);
    std::fill (subBlockPeaks.begin(), subBlockPeaks.end(), 0.0f);
    currentPeak = 0.0f;

    sumsPosition = peakPosition = filled = 0;
    // Counting from 1 makes the first step fall on sub-block number stepSubBlocks, for example the
    // third at 30 per second.
    stepCounter = 1;
    stepsTaken = completedSubBlocks = 0;
    // Ten ring lengths of 3 s each, so the running sums are rebuilt about every 30 s.
    resyncCountdown = std::max (1, 10 * ringLength);

    gatingCount = 0;
    gatingSum = 0.0;
    relativeGateLufs = absoluteGateLufs;
    integratedHistogram.clear();
    rangeHistogram.clear();
    rangeCount = 0;
    rangeSum = 0.0;

    shelfStage.reset (0.0f);
    highPassStage.reset (0.0f);
}

void LufsMeter::process (const juce::dsp::AudioBlock<const float>& block) noexcept
{
    const auto totalSamples = (int) block.getNumSamples();
    // Prepared channels absent from the block add nothing to their sums and so count as silence in
    // the windows.
    const auto channels = (int) std::min<size_t> ((size_t) numChannels, block.getNumChannels());

    if (! prepared || totalSamples == 0 || channels == 0)
        return;

    // Decaying filter states would otherwise turn denormal on threads that do not flush them.
    juce::ScopedNoDenormals noDenormals;

    // The weighted buffer holds only maximumBlockSize samples, so each chunk reuses it from its
    // start.
    for (int offset = 0; offset < totalSamples; offset += maximumBlockSize)
    {
        const auto chunk = std::min (maximumBlockSize, totalSamples - offset);

        // K-weighting: the shelf, then the high-pass, in one pass from the input.
        const auto weightedBlock = juce::dsp::AudioBlock<float> (weighted).getSubBlock (0, (size_t) chunk).getSubsetChannelBlock (0, (size_t) channels);
        BiquadFilter::processInSeries (shelfStage, highPassStage,
                                       block.getSubBlock ((size_t) offset, (size_t) chunk).getSubsetChannelBlock (0, (size_t) channels),
                                       weightedBlock);

        for (int position = 0; position < chunk;)
        {
            // A piece never crosses a sub-block border, and filled carries over between calls.
            // With 1470-sample sub-blocks and blocks of 512, the third block is cut into 446
            // samples, which complete the sub-block, and 66 that open the next.
            const auto piece = std::min (chunk - position, subBlockLength - filled);
            measurePiece (block, (size_t) (offset + position), position, piece, channels);
            position += piece;
            filled += piece;

            if (filled >= subBlockLength)
                completeSubBlock();
        }
    }
}

void LufsMeter::measurePiece (const juce::dsp::AudioBlock<const float>& input, size_t inputOffset, int weightedOffset,
                              int numSamples, int channels) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
    {
        // Power is taken from the weighted chunk, while the peak below reads the unweighted input;
        // hence the two separate offsets.
        const auto* w = weighted.getReadPointer (ch, weightedOffset);

        // Four partial sums keep the double additions from forming one long dependency chain.
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        int i = 0;

        for (; i + 4 <= numSamples; i += 4)
        {
            const auto v0 = (double) w[i], v1 = (double) w[i + 1], v2 = (double) w[i + 2], v3 = (double) w[i + 3];
            s0 += v0 * v0;
            s1 += v1 * v1;
            s2 += v2 * v2;
            s3 += v3 * v3;
        }

        for (; i < numSamples; ++i)
            s0 += (double) w[i] * (double) w[i];

        // Adds to the slot instead of setting it, since one sub-block may be gathered from several
        // pieces.
        subBlockSums[(size_t) ch][(size_t) sumsPosition] += (s0 + s1) + (s2 + s3);

        const auto range = juce::FloatVectorOperations::findMinAndMax (input.getChannelPointer ((size_t) ch) + inputOffset, numSamples);
        // Negating the minimum covers negative swings: a range of -0.8 to 0.5 gives 0.8. One peak
        // is shared by all channels.
        currentPeak = std::max ({ currentPeak, -range.getStart(), range.getEnd() });
    }
}

void LufsMeter::completeSubBlock() noexcept
{
    const auto slots = ringLength + 1;
    const auto p = (size_t) sumsPosition;
    // Slots p+1 and p-momentarySubBlocks hold the sub-blocks leaving the two windows. With 91
    // slots, a 12 sub-block window and p = 5 these are 6 and 84, so the momentary window covers
    // slots 85 to 90 and 0 to 5.
    const auto oldest = (size_t) ((sumsPosition + 1) % slots);
    const auto q = (size_t) ((sumsPosition - momentarySubBlocks + slots) % slots);

    double shortTermPower = 0.0, momentaryPower = 0.0;

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        const auto& ring = subBlockSums[ch];
        shortTermSums[ch] += ring[p] - ring[oldest];
        momentarySums[ch] += ring[p] - ring[q];
        // Adding and subtracting can leave a tiny negative sum when silence follows sound, so it
        // is held at 0. The divisor is the full window even while the ring is still filling.
        shortTermMeanSquares[ch] = std::max (shortTermSums[ch], 0.0) / shortTermSamples;
        momentaryMeanSquares[ch] = std::max (momentarySums[ch], 0.0) / momentarySamples;
        shortTermPower += channelWeights[ch] * shortTermMeanSquares[ch];
        momentaryPower += channelWeights[ch] * momentaryMeanSquares[ch];
    }

    subBlockPeaks[(size_t) peakPosition] = currentPeak;
    overallPeak = std::max (overallPeak, currentPeak);
    shortTermPeak = *std::max_element (subBlockPeaks.begin(), subBlockPeaks.end());

    momentaryPeak = 0.0f;

    // Walks back from the newest peak. Maxima cannot be subtracted like sums, so both windows are
    // searched afresh each time.
    for (int k = 0; k < std::min (momentarySubBlocks, ringLength); ++k)
        momentaryPeak = std::max (momentaryPeak, subBlockPeaks[(size_t) ((peakPosition - k + ringLength) % ringLength)]);

    shortTermLufs = powerToLufs (shortTermPower);
    momentaryLufs = powerToLufs (momentaryPower);
    maxShortTermLufs = std::max (maxShortTermLufs, shortTermLufs);
    maxMomentaryLufs = std::max (maxMomentaryLufs, momentaryLufs);

    ++completedSubBlocks;

    if (stepCounter >= stepSubBlocks)
    {
        stepCounter = 1;
        ++stepsTaken;

        // BS.1770 gates complete 400 ms windows only; the first ones of a measurement are only
        // partly filled and would pull the integrated level down.
        if (completedSubBlocks >= momentarySubBlocks && momentaryPower > 0.0)
            gateMomentary (momentaryPower);

        // Thirty steps of 100 ms fill the first complete 3 s window.
        if (stepsTaken > 29 && shortTermPower > 0.0)
            addShortTermToRange (shortTermPower);
    }
    else
    {
        ++stepCounter;
    }

    // The next slot is the one just subtracted as oldest, so it may be cleared only after the sums
    // are updated. It must be cleared because measurePiece adds to it.
    sumsPosition = (sumsPosition + 1) % slots;
    peakPosition = (peakPosition + 1) % ringLength;

    for (auto& ring : subBlockSums)
        ring[(size_t) sumsPosition] = 0.0;

    subBlockPeaks[(size_t) peakPosition] = 0.0f;
    currentPeak = 0.0f;
    filled = 0;

    // Runs after the positions advance, since resynchronise expects sumsPosition to be the open,
    // empty slot.
    if (--resyncCountdown <= 0)
    {
        resynchronise();
        resyncCountdown = std::max (1, 10 * ringLength);
    }
}

void LufsMeter::gateMomentary (double power) noexcept
{
    const auto level = 10.0 * std::log10 (power) + levelOffsetLufs;

    if (level <= absoluteGateLufs)
        return;

    gatingSum += power;
    ++gatingCount;
    // The relative gate lies 10 LU below the mean power of all windows that passed the absolute
    // gate: a mean at -20 LUFS puts it at -30. It moves with each window, so earlier windows may
    // fall in or out, which is why they are kept in a histogram.
    relativeGateLufs = 10.0 * std::log10 (gatingSum / gatingCount) + levelOffsetLufs + relativeGateLu;
    integratedHistogram.add (levelToBin (level));
    updateIntegrated();
}

void LufsMeter::addShortTermToRange (double power) noexcept
{
    const auto level = 10.0 * std::log10 (power) + levelOffsetLufs;

    if (level <= absoluteGateLufs)
        return;

    rangeSum += power;
    ++rangeCount;
    rangeHistogram.add (levelToBin (level));
    updateRange();
}

void LufsMeter::updateIntegrated() noexcept
{
    const auto& h = integratedHistogram;

    if (h.isEmpty() || relativeGateLufs >= 0.1 * h.highest - 100.0)
        return;

    // Rounding up drops the bin that lies below the gate: a gate of -33.04 gives 669.6, so
    // counting starts at bin 670, which is -33.0.
    const auto start = std::clamp (std::max (h.lowest, (int) std::ceil ((relativeGateLufs + 100.0) * 10.0)), 0, numBins - 1);
    double powerSum = 0.0;
    long long count = 0;

    for (int bin = start; bin <= h.highest; ++bin)
    {
        const auto c = h.counts[(size_t) bin];
        // Windows are averaged as powers, not decibels, with each one taken at its bin's level.
        powerSum += c * binPowers[(size_t) bin];
        count += c;
    }

    integratedLufs = count > 0 ? (float) (10.0 * std::log10 (powerSum / (double) count) + levelOffsetLufs) : silenceLufs;
}

void LufsMeter::updateRange() noexcept
{
    const auto& h = rangeHistogram;

    if (rangeCount < 1 || h.isEmpty())
        return;

    // Uses its own gate, 20 LU below the mean of the short-term powers, so quiet passages still
    // count towards the range.
    const auto gate = 10.0 * std::log10 (rangeSum / rangeCount) + levelOffsetLufs + rangeRelativeGateLu;
    const auto start = std::clamp (std::max (h.lowest, (int) std::ceil ((gate + 100.0) * 10.0)), 0, numBins - 1);
    long long total = 0;

    for (int bin = start; bin <= h.highest; ++bin)
        total += h.counts[(size_t) bin];

    // A spread needs at least two windows above the gate.
    if (total <= 1)
    {
        loudnessRangeLu = 0.0f;
        return;
    }

    // The range runs from the 10th to the 95th percentile, which keeps brief extremes out. With
    // 100 windows, the bins where the running count reaches 10 and 95 are taken; bins 700 and 780
    // give 8 LU. The count ends at total, so both bins are always found.
    const auto lowCount = 0.1 * (double) total, highCount = 0.95 * (double) total;
    long long running = 0;
    int lowBin = -1, highBin = -1;

    for (int bin = start; bin <= h.highest && highBin < 0; ++bin)
    {
        running += h.counts[(size_t) bin];

        if (lowBin < 0 && (double) running >= lowCount)
            lowBin = bin;

        if ((double) running >= highCount)
            highBin = bin;
    }

    loudnessRangeLu = (float) std::max (0.0, (highBin - lowBin) * 0.1);
}

void LufsMeter::resynchronise() noexcept
{
    // Running sums drift by rounding over long measurements; rebuild them from the ring.
    const auto slots = ringLength + 1;

    for (size_t ch = 0; ch < (size_t) numChannels; ++ch)
    {
        const auto& ring = subBlockSums[ch];
        double shortTerm = 0.0, momentary = 0.0;

        for (int k = 1; k <= ringLength; ++k)
        {
            // k starts at 1 to skip the open slot; k = 1 is the newest completed sub-block and k =
            // ringLength the oldest.
            const auto value = ring[(size_t) ((sumsPosition - k + slots) % slots)];
            shortTerm += value;

            if (k <= momentarySubBlocks)
                momentary += value;
        }

        shortTermSums[ch] = shortTerm;
        momentarySums[ch] = momentary;
    }
}

float LufsMeter::powerToLufs (double power) noexcept
{
    // The negated test also catches a power that is not a number, and keeps 0 away from the
    // logarithm.
    if (! (power > 0.0))
        return silenceLufs;

    const auto level = 10.0 * std::log10 (power) + levelOffsetLufs;
    return level < (double) silenceLufs ? silenceLufs : (float) level;
}

int LufsMeter::levelToBin (double lufs) noexcept
{
    // Rounds to the nearest bin, so -23.04 LUFS goes to bin 770. Levels above +60 share the last
    // bin, and callers have already dropped those at or below -70.
    return std::clamp ((int) std::lround ((lufs + 100.0) * 10.0), 0, numBins - 1);
}
} // namespace juce::tavo
