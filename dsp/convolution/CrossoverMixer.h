#pragma once

#include "dsp/gain/CurvedSmoothedGain.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace juce::tavo
{
/** The crossfade between the engine being replaced and the new one, shared by all channels.

    After beginTransition the old engine keeps full weight for holdSamples samples (so a new
    response with a longer delay has time to arrive), then fades out along a CurvedSmoothedGain
    over the crossfade time while the new engine fades in with the complementary weight.

    prepare allocates; everything else runs on the audio thread without allocating. isFading may be
    read on any thread.
*/
class CrossoverMixer
{
public:
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    /** Ends a running fade: the new engine alone, hold counter 0. */
    void reset() noexcept;

    /** Crossfade length and hold, applied from the next transition on (a running one keeps its own). */
    void setParameters (double crossfadeSeconds, double holdSeconds) noexcept;

    /** Starts a fade from the previous engine (weight 1) to the current one. */
    void beginTransition() noexcept;

    bool isFading() const noexcept { return fading.load(); }

    /** Runs `current` into the output and, while fading, `previous` into a scratch block and mixes
        them; calls `notifyDone` when a fade ends in this block. At most the maximum block size. */
    template <typename ProcessCurrent, typename ProcessPrevious, typename NotifyDone>
    void processSamples (const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output,
                         ProcessCurrent&& current, ProcessPrevious&& previous, NotifyDone&& notifyDone)
    {
        if (! fading.load())
        {
            current (input, output);
            return;
        }

        const auto numSamples = (int) juce::jmin (input.getNumSamples(), output.getNumSamples(),
                                                  (size_t) gainBuffer.getNumSamples());
        const auto numChannels = juce::jmin (output.getNumChannels(), (size_t) scratch.getNumChannels());
        auto* gains = gainBuffer.getWritePointer (0);

        for (int i = 0; i < numSamples; ++i)
        {
            if (holdCounter < holdSamples)
            {
                ++holdCounter;
                gains[i] = 1.0f;
            }
            else
            {
                gains[i] = fade.getNextValue();
            }
        }

        auto mix = juce::dsp::AudioBlock<float> (scratch).getSubsetChannelBlock (0, numChannels)
                                                         .getSubBlock (0, (size_t) numSamples);
        mix.clear();
        previous (input.getSubBlock (0, (size_t) numSamples), mix);

        for (size_t ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply (mix.getChannelPointer (ch), gains, numSamples);

        auto out = output.getSubBlock (0, (size_t) numSamples);
        current (input.getSubBlock (0, (size_t) numSamples), out);

        // The new engine takes the complementary weight.
        juce::FloatVectorOperations::negate (gains, gains, numSamples);
        juce::FloatVectorOperations::add (gains, 1.0f, numSamples);

        for (size_t ch = 0; ch < out.getNumChannels(); ++ch)
        {
            juce::FloatVectorOperations::multiply (out.getChannelPointer (ch), gains, numSamples);

            if (ch < numChannels)
                juce::FloatVectorOperations::add (out.getChannelPointer (ch), mix.getChannelPointer (ch), numSamples);
        }

        if (holdCounter >= holdSamples && ! fade.isSmoothing())
        {
            fading.store (false);
            notifyDone();
        }
    }

private:
    void resetRamp() noexcept;

    CurvedSmoothedGain fade;
    juce::AudioBuffer<float> gainBuffer, scratch;
    double sampleRate = 44100.0;
    std::atomic<double> crossfadeSeconds { 0.05 }, holdSeconds { 0.0 };
    int holdSamples = 0, holdCounter = 0;
    std::atomic<bool> fading { false };
};
} // namespace juce::tavo
