#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <utility>
#include <vector>

namespace juce::tavo
{
/** Interpolation kinds of DelayLine, chosen by tag type. */
namespace DelayLineInterpolationTypes
{
/** Straight-line interpolation between the two stored samples around the read position. */
struct Linear
{
};

/** First-order all-pass (Thiran) interpolation: flat magnitude, keeps state per channel. */
struct Thiran
{
};
} // namespace DelayLineInterpolationTypes

/** Per-channel circular delay line with fractional delays, freeze and a write crossfade.

    Read and write positions move downwards through the buffer. With one pushSample and one
    popSample per channel and sample, the sample pushed in the same step is read at delay 0 and
    the one pushed a step earlier at delay 1.

    Freezing stops writes: the stored content plays as a loop whose seam (between the newest and
    the oldest sample) is faded out over 100 samples to each side. Unfreezing crossfades new
    writes over the frozen content for 10000 pushes per channel.

    The operations are virtual so an owner may hold either kind through the base type.

    Call order: construct, prepare (the only member that allocates), then per sample and channel
    pushSample followed by popSample. setDelay may be called between blocks.

    Threading: audio thread only; no locks, no allocation after prepare.
*/
template <typename SampleType, typename InterpolationType = DelayLineInterpolationTypes::Linear>
class DelayLine
{
public:
    /** Maximum delay of a line constructed without arguments. */
    static constexpr int defaultMaximumDelayInSamples = 20000;

    /** Creates a line that holds delays up to the given number of samples. The buffer is
        max (maximumDelayInSamples + 2, 4) samples long; it is allocated in prepare. */
    explicit DelayLine (int maximumDelayInSamples = defaultMaximumDelayInSamples);

    virtual ~DelayLine() = default;

    /** Sets the delay in samples, clamped to [0, total size - 1]; returns the whole part. */
    virtual int setDelay (SampleType newDelayInSamples);

    /** Sizes the buffer and the per-channel state, then resets. The block size is unused. */
    virtual void prepare (double newSampleRate, int maximumBlockSize, int numChannels);

    /** Clears the buffer, positions, crossfades and all-pass states; keeps delay and freeze. */
    virtual void reset();

    /** Freezes or releases the stored content; does nothing when the value is unchanged. */
    virtual void setFrozen (bool shouldBeFrozen);

    /** Writes one sample of a channel (nothing is written while frozen).

        A write offset above 0 writes that many positions ahead of the write position; with
        advance set the channel's write position then moves on by one, frozen or not.
    */
    virtual void pushSample (int channel, SampleType sample, int writeOffset = -1, bool advance = true);

    /** Reads one interpolated sample of a channel.

        A delay of 0 or more is set first through setDelay; a negative delay keeps the current
        one. With updateReadPosition set the channel's read position moves on by one.
    */
    virtual SampleType popSample (int channel, SampleType delayInSamples = -1, bool updateReadPosition = true);

    /** Pushes each sample of a channel and replaces it with the line's output at the current
        delay: pushSample (offset -1, advance) then popSample (delay -1, update) per sample, as
        this class defines them (overrides in derived classes are not called). */
    void process (int channel, SampleType* samples, int numSamples);

    /** process for channels 0 and 1, with the same results: where the two channels stand at the
        same positions, the Thiran all-pass of float lines runs both channels side by side (its
        recursion is a chain of dependent operations per channel); otherwise, and for other kinds,
        process (0, ...) then process (1, ...). Both channels must be prepared. */
    void processPair (SampleType* samples0, SampleType* samples1, int numSamples);

    SampleType getDelay() const noexcept { return delay; }
    int getTotalSize() const noexcept { return totalSize; }
    int getMaximumDelayInSamples() const noexcept { return totalSize - 1; }
    bool isFrozen() const noexcept { return frozen; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Length of the fades at the loop seam when freezing, in samples. */
    static constexpr int freezeFadeLength = 100;

    /** Number of pushes per channel over which writes fade in after unfreezing. */
    static constexpr int writeCrossfadeLength = 10000;

private:
    SampleType interpolateSample (int channel);

    // The two buffer positions a read at the read position interpolates between, whole samples
    // back: both inside the buffer, the second one sample further back.
    std::pair<int, int> readIndices (int readPosition, int whole) const noexcept
    {
        auto index1 = readPosition + whole;
        auto index2 = index1 + 1;

        if (index2 >= totalSize)
        {
            index1 %= totalSize;
            index2 %= totalSize;
        }

        return { index1, index2 };
    }

    // One step down for a position inside [0, total size): the same as
    // (position + total size - 1) % total size, without an integer division per sample.
    int stepDown (int position) const noexcept { return position == 0 ? totalSize - 1 : position - 1; }

    double sampleRate = 44100.0;
    juce::AudioBuffer<SampleType> buffer;
    std::vector<SampleType> thiranState;
    std::vector<int> writePositions, readPositions;
    SampleType delay = 0, delayFraction = 0;
    int wholeDelay = 0;
    int totalSize = 4;
    SampleType alpha = 0;
    bool frozen = false;
    std::vector<int> crossfadeCounters;
};
} // namespace juce::tavo
