/*
 * Pulls an input source into a ring buffer and reads it back at fractional steps, so that it plays
 * at another rate. getNextAudioBlock tops up the ring, interpolates linearly or through one JUCE
 * interpolator per channel, and runs a second-order low-pass ahead of the interpolation for ratios
 * above 1 and behind it for ratios below 1. The read position, fill count, fractional offset and
 * filter states carry over from block to block, and flushBuffers clears them together.
 * prepareToPlay has to come before the first block, because it allocates the per-channel arrays.
 */
#include "dsp/resampling/ResamplingAudioSource.h"

namespace juce::tavo
{
// The channel count is fixed here for the object's lifetime. The input must not be null:
// prepareToPlay and the block callback call through it without a check.
ResamplingAudioSource::ResamplingAudioSource (AudioSource* inputSource, bool deleteInputWhenDeleted, int channels)
    : input (inputSource, deleteInputWhenDeleted),
      numChannels (channels)
{
    jassert (input != nullptr);
}

ResamplingAudioSource::~ResamplingAudioSource() = default;

int ResamplingAudioSource::getInterpolatorLatency (int mode) noexcept
{
    if (mode == 0)
        return 0;

    return mode == 1 ? (int) Interpolators::Lagrange::getBaseLatency()
                     : (int) Interpolators::WindowedSinc::getBaseLatency();
}

void ResamplingAudioSource::setResamplingRatio (double samplesInPerOutputSample)
{
    const SpinLock::ScopedLockType lock (ratioLock);
    ratio = jmax (0.0, samplesInPerOutputSample);
}

void ResamplingAudioSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    {
        const SpinLock::ScopedLockType lock (ratioLock);

        // For 512 output samples at a ratio of 2 the source prepares for 1024 samples at twice the
        // output rate. The ring gets 1056 samples, or 1156 with the sinc delay of 100; a linear
        // block then needs 1027 plus a margin of 8 and fits.
        const auto scaledBlockSize = roundToInt (samplesPerBlockExpected * ratio);
        input->prepareToPlay (scaledBlockSize, sampleRate * ratio);

        // Priming the interpolators reads up to the sinc interpolator's delay on top of a block;
        // room for it here keeps the first block from growing the ring.
        const auto primingRoom = latencyCompensated ? getInterpolatorLatency (2) : 0;
        buffer.setSize (numChannels, scaledBlockSize + 32 + primingRoom);

        filterStates.calloc ((size_t) numChannels);
        srcBuffers.calloc ((size_t) numChannels);
        destBuffers.calloc ((size_t) numChannels);
        createLowPass (ratio);

        // The channel count cannot change, so later prepares keep the existing interpolators and
        // leave it to flushBuffers to reset them.
        if (lagrangeInterpolators.size() != numChannels || sincInterpolators.size() != numChannels)
        {
            lagrangeInterpolators.clear();
            sincInterpolators.clear();

            for (int i = 0; i < numChannels; ++i)
            {
                lagrangeInterpolators.add (new Interpolators::Lagrange());
                sincInterpolators.add (new Interpolators::WindowedSinc());
            }
        }
    }

    // Called after the ratio lock is released: getNextAudioBlock takes callbackLock first and
    // ratioLock inside it, so nesting them the other way round here could deadlock.
    flushBuffers();
}

void ResamplingAudioSource::flushBuffers()
{
    const ScopedLock lock (callbackLock);

    buffer.clear();
    bufferPos = 0;
    sampsInBuffer = 0;
    subSampleOffset = 0.0;
    resetFilters();

    for (auto* interpolator : lagrangeInterpolators)
        interpolator->reset();

    for (auto* interpolator : sincInterpolators)
        interpolator->reset();

    interpolatorsPrimed = false;
}

void ResamplingAudioSource::releaseResources()
{
    input->releaseResources();
    buffer.setSize (numChannels, 0);
}

template <typename Interpolator>
int ResamplingAudioSource::prime (OwnedArray<Interpolator>& interpolators, int channelsToProcess, int numToPrime, int bufferSize)
{
    // At a speed of exactly 1 every output pushes one input sample, so numToPrime outputs load
    // numToPrime samples of history; their output is the interpolator's delay and is dropped.
    float discarded[128];
    jassert (numToPrime <= (int) numElementsInArray (discarded));
    int used = 0;

    // The channels share one read position and speed, so one count serves them all. The last two
    // arguments give the samples left before the ring's end and the distance to step back on
    // reaching it.
    for (int channel = 0; channel < channelsToProcess; ++channel)
        used = interpolators.getUnchecked (channel)->process (1.0, buffer.getReadPointer (channel) + bufferPos, discarded,
                                                               numToPrime, bufferSize - bufferPos, bufferSize);

    return used;
}

template <typename Interpolator>
int ResamplingAudioSource::interpolate (OwnedArray<Interpolator>& interpolators, const AudioSourceChannelInfo& info,
                                        int channelsToProcess, double localRatio, int bufferSize)
{
    int used = 0;

    for (int channel = 0; channel < channelsToProcess; ++channel)
        used = interpolators.getUnchecked (channel)->process (localRatio, buffer.getReadPointer (channel) + bufferPos,
                                                               destBuffers[channel], info.numSamples,
                                                               bufferSize - bufferPos, bufferSize);

    return used;
}

void ResamplingAudioSource::getNextAudioBlock (const AudioSourceChannelInfo& info)
{
    const ScopedLock lock (callbackLock);

    double localRatio;

    {
        const SpinLock::ScopedLockType ratioScope (ratioLock);
        localRatio = ratio;
    }

    if (! approximatelyEqual (lastRatio, localRatio))
    {
        createLowPass (localRatio);
        lastRatio = localRatio;
    }

    const auto mode = interpolationMode.load();
    const auto usesInterpolators = mode != 0 && lagrangeInterpolators.size() >= numChannels;
    const auto numToPrime = (usesInterpolators && latencyCompensated && ! interpolatorsPrimed)
                                ? getInterpolatorLatency (mode) : 0;

    // The 3 extra samples cover rounding, the fractional offset and the right-hand neighbour of
    // linear interpolation. With 512 outputs at 1.5, the first linear block pulls 771 samples and
    // uses 768; the next one finds 3 left over and pulls 768.
    const int sampsNeeded = roundToInt (info.numSamples * localRatio) + 3 + numToPrime;

    int bufferSize = buffer.getNumSamples();

    if (bufferSize < sampsNeeded + 8)
    {
        bufferPos %= jmax (1, bufferSize);
        bufferSize = sampsNeeded + 32;
        buffer.setSize (buffer.getNumChannels(), bufferSize, true, true);
    }

    bufferPos %= bufferSize;

    int endOfBufferPos = bufferPos + sampsInBuffer;
    const int channelsToProcess = jmin (numChannels, info.buffer->getNumChannels());

    while (sampsNeeded > sampsInBuffer)
    {
        endOfBufferPos %= bufferSize;

        // One read cannot cross the ring's end. With 1056 slots, a write position of 1000 and 771
        // samples missing, the first pass takes 56 and the second takes 715 from index 0.
        const int numToDo = jmin (sampsNeeded - sampsInBuffer, bufferSize - endOfBufferPos);

        AudioSourceChannelInfo readInfo (&buffer, endOfBufferPos, numToDo);
        input->getNextAudioBlock (readInfo);

        // Only the samples just pulled are filtered; those left from earlier blocks already were.
        if (localRatio > 1.0001)
        {
            // down-sampling: the input is filtered before it is interpolated
            for (int i = channelsToProcess; --i >= 0;)
                applyFilter (buffer.getWritePointer (i, endOfBufferPos), numToDo, filterStates[i]);
        }

        sampsInBuffer += numToDo;
        endOfBufferPos += numToDo;
    }

    for (int channel = 0; channel < channelsToProcess; ++channel)
    {
        destBuffers[channel] = info.buffer->getWritePointer (channel, info.startSample);
        srcBuffers[channel] = buffer.getReadPointer (channel);
    }

    if (usesInterpolators)
    {
        // Moves the read position past what the interpolators used. It runs once per pass, not
        // once per channel, and priming must be consumed before the main pass reads bufferPos.
        auto consume = [&] (int used)
        {
            bufferPos = (bufferPos + used) % bufferSize;
            sampsInBuffer -= used;
        };

        if (numToPrime > 0)
            consume (mode == 1 ? prime (lagrangeInterpolators, channelsToProcess, numToPrime, bufferSize)
                               : prime (sincInterpolators, channelsToProcess, numToPrime, bufferSize));

        // Set even with compensation off, so switching it on in mid-stream waits for the next
        // flush instead of skipping input.
        interpolatorsPrimed = true;

        consume (mode == 1 ? interpolate (lagrangeInterpolators, info, channelsToProcess, localRatio, bufferSize)
                           : interpolate (sincInterpolators, info, channelsToProcess, localRatio, bufferSize));
    }
    else
    {
        int nextPos = (bufferPos + 1) % bufferSize;

        for (int m = info.numSamples; --m >= 0;)
        {
            jassert (sampsInBuffer > 0 && nextPos != endOfBufferPos);

            const auto alpha = (float) subSampleOffset;

            for (int channel = 0; channel < channelsToProcess; ++channel)
                *destBuffers[channel]++ = srcBuffers[channel][bufferPos]
                                          + alpha * (srcBuffers[channel][nextPos] - srcBuffers[channel][bufferPos]);

            subSampleOffset += localRatio;

            // At a ratio of 1.5 the offset grows from 0 to 1.5 and one step leaves 0.5; it then
            // grows to 2.0 and two steps leave 0. Two outputs have used three inputs.
            while (subSampleOffset >= 1.0)
            {
                if (++bufferPos >= bufferSize)
                    bufferPos = 0;

                --sampsInBuffer;

                nextPos = (bufferPos + 1) % bufferSize;
                subSampleOffset -= 1.0;
            }
        }
    }

    if (localRatio < 0.9999)
    {
        // up-sampling: the output is filtered after interpolation
        for (int i = channelsToProcess; --i >= 0;)
            applyFilter (info.buffer->getWritePointer (i, info.startSample), info.numSamples, filterStates[i]);
    }
    else if (localRatio <= 1.0001 && info.numSamples > 0)
    {
        // The filter is idle near a ratio of 1; keeping its state on the last outputs lets it
        // start later without a step.
        for (int i = channelsToProcess; --i >= 0;)
        {
            const float* const endOfBuffer = info.buffer->getReadPointer (i, info.startSample + info.numSamples - 1);
            auto& fs = filterStates[i];

            if (info.numSamples > 1)
            {
                fs.y2 = fs.x2 = *(endOfBuffer - 1);
            }
            else
            {
                // A one-sample block has no second-to-last output, so the newest value of the
                // previous block moves into the older slot.
                fs.y2 = fs.y1;
                fs.x2 = fs.x1;
            }

            fs.y1 = fs.x1 = *endOfBuffer;
        }
    }

    jassert (sampsInBuffer >= 0);
}

void ResamplingAudioSource::createLowPass (double frequencyRatio)
{
    // The corner is half the slower of the two rates, as a fraction of the rate the filter runs
    // at: the input's above a ratio of 1, the output's below it. Ratios 2 and 0.5 both give 0.25,
    // hence n = 1, c1 of about 0.293, feedback terms of about 0 and 0.172, and a DC gain of 1.
    const double proportionalRate = (frequencyRatio > 1.0) ? 0.5 / frequencyRatio
                                                           : 0.5 * frequencyRatio;

    // The floor of 0.001 keeps a ratio of 0 from making n infinite.
    const double n = 1.0 / std::tan (MathConstants<double>::pi * jmax (0.001, proportionalRate));
    const double nSquared = n * n;
    const double c1 = 1.0 / (1.0 + MathConstants<double>::sqrt2 * n + nSquared);

    setFilterCoefficients (c1,
                           c1 * 2.0,
                           c1,
                           1.0,
                           c1 * 2.0 * (1.0 - nSquared),
                           c1 * (1.0 - MathConstants<double>::sqrt2 * n + nSquared));
}

void ResamplingAudioSource::setFilterCoefficients (double c1, double c2, double c3, double c4, double c5, double c6)
{
    const double a = 1.0 / c4;

    coefficients[0] = c1 * a;
    coefficients[1] = c2 * a;
    coefficients[2] = c3 * a;
    coefficients[3] = c4;
    coefficients[4] = c5 * a;
    coefficients[5] = c6 * a;
}

void ResamplingAudioSource::resetFilters()
{
    // The states are still null if flushBuffers is called before prepareToPlay.
    if (filterStates != nullptr)
        filterStates.clear ((size_t) numChannels);
}

// Filters in place, keeping the last two inputs and outputs in double precision. The flush test
// under JUCE_INTEL is negated so that NaN, which fails both comparisons, also becomes 0 instead of
// circulating in the feedback.
void ResamplingAudioSource::applyFilter (float* samples, int num, FilterState& fs)
{
    while (--num >= 0)
    {
        const double in = *samples;

        double out = coefficients[0] * in
                     + coefficients[1] * fs.x1
                     + coefficients[2] * fs.x2
                     - coefficients[4] * fs.y1
                     - coefficients[5] * fs.y2;

       #if JUCE_INTEL
        // flush denormal-range values, as JUCE's resampler does, so the outputs stay identical
        if (! (out < -1.0e-8 || out > 1.0e-8))
            out = 0;
       #endif

        fs.x2 = fs.x1;
        fs.x1 = in;
        fs.y2 = fs.y1;
        fs.y1 = out;

        *samples++ = (float) out;
    }
}
} // namespace juce::tavo
