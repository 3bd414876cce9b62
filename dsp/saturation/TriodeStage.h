#pragma once

#include "dsp/filters/StateVariableFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace juce::tavo
{
/** Per-sample model of a triode gain stage.

    A coupling state on the grid side, a soft-saturating plate characteristic around a 200 V
    operating point that compresses when the grid goes positive, grid current, and a 20 Hz
    high-pass on the plate signal, followed by output scaling and clipping to +-12. Four types
    (0-3) select the shaping constants; the equilibrium the states start from depends on the
    type and on the sample rate stored when setType runs.

    Channels run side by side, four at a time in one vector where there are four; every channel
    comes out bit for bit as it would alone.

    Call order: setType, prepare, then process; reset settles the states again. setType after
    preparation resets as well.

    Threading: audio thread only (prepare from the host's prepare call); setType belongs to the
    owner's construction or the audio thread.

    Allocation: only prepare allocates (states, the high-pass, a work buffer of 2048 samples per
    channel that reset runs silence through).
*/
class TriodeStage
{
public:
    TriodeStage();

    /** 0 to 3; other values change nothing but the stored number. Resets when prepared. */
    void setType (int newType);

    /** Stores the rate, sizes the states, prepares the high-pass and the work buffer, then
        resets. The equilibrium constants stay those chosen by the last setType. */
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    /** Puts every channel at the type's equilibrium and runs 2048 samples of silence through,
        leaving the states settled. Does not allocate. */
    void reset() noexcept;

    /** Processes every channel of the block in place (channels beyond the prepared count are
        left untouched). */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    int getType() const noexcept { return type; }

    /** Coupling state, plate term and plate voltage at rest, as chosen by setType. */
    float getRestCouplingState() const noexcept { return X0; }
    float getRestPlateTerm() const noexcept { return I0; }
    float getRestPlateVoltage() const noexcept { return V0; }

    /** Integration step of the coupling state: 10000 / sample rate once prepared. */
    float getTimeStep() const noexcept { return timeStep; }

private:
    void setEquilibrium (int forType) noexcept;

    template <int numLanes>
    void processChannels (float* const* channels, size_t firstChannel, size_t numSamples) noexcept;

    /** numLanes (up to 4) channels in the lanes of one vector; the lane count as a constant lets
        the loops that gather and scatter the samples unroll. */
    template <size_t numLanes>
    void processVector (float* const* channels, size_t firstChannel, size_t numSamples) noexcept;

    StateVariableFilter highPass;
    juce::AudioBuffer<float> workBuffer;

    double sampleRate = 44100.0, sampleRateReciprocal = 1.0 / 44100.0;
    int type = 2;

    float X0 = 0.0f, I0 = 0.0f, V0 = 0.0f;
    float timeStep = 1.0f;
    float plateLoad = 100.0f;
    float blend = 0.0f, bias = 0.0f, inputGain = 1.0f, outputGain = 0.016f;

    std::vector<float> couplingState, gridTerm, plateTerm, plateVoltage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriodeStage)
};
} // namespace juce::tavo
