#pragma once

#include "dsp/filters/SVFCascade.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace juce::tavo
{
/**
    Second-order topology-preserving (trapezoidal) state-variable filter with six fixed responses.

    Call order: set type, cut-off and Q (each setter recomputes the coefficients at once, so they
    may also be changed between blocks without touching the states), then prepare() with the rate
    and channel count, then process() or processSample() on the audio thread. The response jumps
    to new settings; there is no coefficient glide.

    Cut-offs are clamped just below the Nyquist frequency (see warpedCutoff), and Q to at least
    minimumQ, so every setting gives a stable filter.

    Threading: audio thread only. prepare() allocates the per-channel states; nothing else does.
*/
class StateVariableFilter
{
public:
    enum class Type
    {
        lowPass = 0,
        bandPass = 1,
        normalisedBandPass = 2, /**< band-pass x 1/Q: unity gain at the cut-off */
        highPass = 3,
        allPass = 4,
        notch = 5
    };

    /** Smallest Q used; below it the damping 1/Q would grow without bound. */
    static constexpr float minimumQ = 1.0e-3f;

    StateVariableFilter();

    //==============================================================================
    void setType (Type newType) noexcept;
    void setCutoffFrequency (float newCutoffHz) noexcept;
    void setQ (float newQ) noexcept;

    Type getType() const noexcept { return type; }
    float getCutoffFrequency() const noexcept { return cutoffHz; }
    float getQ() const noexcept { return q; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return (int) s1.size(); }

    //==============================================================================
    /** Stores the rate, sizes and zeroes the states for the channel count, recomputes the
        coefficients. The maximum block size is not needed. */
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);

    /** Zeroes the states of every channel; settings are kept. */
    void reset() noexcept;

    //==============================================================================
    /** Filters every channel of the block in place (channels beyond the prepared count are left
        unchanged). */
    void process (const dsp::AudioBlock<float>& block) noexcept;

    /** Describes the filter as a section of a series run in one pass (processSVFCascade) over
        blocks of numChannels channels (1 or 2); false, leaving the section as it was, with
        fewer states than channels. */
    bool getCascadeSection (SVFCascadeSection& section, int numChannels) noexcept;

    /** Coefficients of the recursive step, for a caller that runs the step of several channels
        side by side with the same arithmetic (see step): hp = (x - r2PlusG s1 - s2) h,
        bp = g hp + s1, lp = g bp + s2, s1 = bp + g hp, s2 = lp + g bp. */
    struct StepCoefficients
    {
        float g, h, r2PlusG;
    };

    StepCoefficients getStepCoefficients() const noexcept { return { g, h, r2PlusG }; }

    /** The two states of a channel below the prepared count, for such a caller. */
    float& getFirstState (int channel) noexcept { return s1[(size_t) channel]; }
    float& getSecondState (int channel) noexcept { return s2[(size_t) channel]; }

    /** Filters one sample of one channel; the channel must be below the prepared count. */
    float processSample (int channel, float x) noexcept
    {
        jassert (isPositiveAndBelow (channel, (int) s1.size()));

        float lp, bp, hp;
        step (channel, x, lp, bp, hp);

        switch (type)
        {
            case Type::lowPass:            return lp;
            case Type::bandPass:           return bp;
            case Type::normalisedBandPass: return r2 * bp;
            case Type::highPass:           return hp;
            case Type::allPass:            return lp - r2 * bp + hp;
            case Type::notch:              return lp + hp;
        }

        return lp;
    }

private:
    void updateCoefficients() noexcept;

    template <Type responseType>
    void processChannel (float* samples, size_t numSamples, int channel) noexcept;

    /** Channels 0 and 1 side by side in one vector, where the target has one: the step is a
        chain of dependent operations, so two independent chains run in the time of one. */
    template <Type responseType>
    void processPair (float* left, float* right, size_t numSamples) noexcept;

    void step (int channel, float x, float& lp, float& bp, float& hp) noexcept
    {
        auto& z1 = s1[(size_t) channel];
        auto& z2 = s2[(size_t) channel];

        hp = (x - r2PlusG * z1 - z2) * h;
        bp = g * hp + z1;
        lp = g * bp + z2;
        z1 = bp + g * hp;
        z2 = lp + g * bp;
    }

    float g = 0.0f, h = 1.0f, r2 = 1.0f, r2PlusG = 1.0f;
    std::vector<float> s1, s2;

    double sampleRate = 44100.0;
    Type type = Type::lowPass;
    float cutoffHz = 1000.0f;
    float q = 0.70710677f;
};
} // namespace juce::tavo
