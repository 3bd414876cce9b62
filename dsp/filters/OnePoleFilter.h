#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace juce::tavo
{
/**
    First-order topology-preserving (trapezoidal) filter with low-pass, high-pass and all-pass
    outputs.

    Call order: set type and cut-off (the cut-off setter recomputes the coefficient at once),
    prepare() with the rate and channel count, then processSample() (or process() on a block) on
    the audio thread. Cut-offs are clamped just below the Nyquist frequency (see warpedCutoff).

    Threading: audio thread only. prepare() allocates the per-channel state; nothing else does.
*/
class OnePoleFilter
{
public:
    enum class Type
    {
        lowPass = 0,
        highPass = 1,
        allPass = 2
    };

    OnePoleFilter();

    //==============================================================================
    void setType (Type newType) noexcept { type = newType; }
    void setCutoffFrequency (float newCutoffHz) noexcept;

    Type getType() const noexcept { return type; }
    float getCutoffFrequency() const noexcept { return cutoffHz; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return (int) state.size(); }

    /** The one-pole coefficient G = t / (1 + t), t = tan (pi fc / rate). */
    float getCoefficient() const noexcept { return coefficient; }

    //==============================================================================
    /** Stores the rate, sizes and zeroes the state for the channel count, recomputes the
        coefficient. The maximum block size is not needed. */
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);

    /** Zeroes the state of every channel; settings are kept. */
    void reset() noexcept;

    //==============================================================================
    /** Filters one sample of one channel; the channel must be below the prepared count. */
    float processSample (int channel, float x) noexcept
    {
        jassert (isPositiveAndBelow (channel, (int) state.size()));

        auto& s = state[(size_t) channel];
        const auto v = (x - s) * coefficient;
        const auto y = s + v;
        s = y + v;

        switch (type)
        {
            case Type::lowPass:  return y;
            case Type::highPass: return x - y;
            case Type::allPass:  return 2.0f * y - x;
        }

        return y;
    }

    /** Filters every channel of the block in place (channels beyond the prepared count are left
        unchanged). */
    void process (const dsp::AudioBlock<float>& block) noexcept;

    /** Filters a run of samples of one channel in place (the channel must be below the prepared
        count); the same values as processSample on each sample in turn. */
    void processRun (int channel, float* samples, int numSamples) noexcept;

    /** Filters runs of channels `firstChannel` and `firstChannel + 1` in place, side by side in
        vector lanes; the same values as processRun on each. */
    void processPair (int firstChannel, float* left, float* right, int numSamples) noexcept;

private:
    void updateCoefficient() noexcept;

    float coefficient = 0.0f;
    std::vector<float> state;

    double sampleRate = 44100.0;
    Type type = Type::lowPass;
    float cutoffHz = 1000.0f;
};
} // namespace juce::tavo
