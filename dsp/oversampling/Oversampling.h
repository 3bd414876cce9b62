#pragma once

#include "dsp/delay/DelayLine.h"
#include "dsp/oversampling/OversamplingStages.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace juce::tavo
{
/** Raises stereo audio to a multiple of the base rate through a chain of two-times stages and
    brings it back down.

    The stages are half-band polyphase IIR filters (minimum phase, fractional latency) or
    half-band equiripple FIR filters (linear phase). With integer latency on, a Thiran
    fractional delay at the base rate after the down pass makes the total latency a whole
    number of samples.

    Call order: construct (one dummy stage, factor 1); clearOversamplingStages and
    addOversamplingStage as needed; setUsingIntegerLatency; initProcessing (allocates); then per
    block processSamplesUp, processing of the returned block in place, and processSamplesDown
    into a block of the same base-rate length. reset at any time after initProcessing.

    Blocks may have fewer channels than the instance (always 2): only those channels run.

    Threading: configure and prepare off the audio thread or in the host's prepare call; the
    processing members and reset are real-time safe (no locks, no allocation).
*/
class Oversampling
{
public:
    enum class FilterType
    {
        halfBandFIREquiripple = 0,
        halfBandPolyphaseIIR = 1
    };

    Oversampling();
    virtual ~Oversampling();

    Oversampling (const Oversampling&) = delete;
    Oversampling& operator= (const Oversampling&) = delete;

    /** Removes every stage; the factor goes back to 1. */
    void clearOversamplingStages();

    /** Appends a stage of factor 1 that only copies. */
    void addDummyOversamplingStage();

    /** Appends a two-times stage and doubles the factor. Transition widths are normalised to
        the stage's higher rate; stop-band amplitudes are negative dB. */
    void addOversamplingStage (FilterType type,
                               float normalisedTransitionWidthUp, float stopbandAmplitudeDbUp,
                               float normalisedTransitionWidthDown, float stopbandAmplitudeDbDown);

    /** Takes effect at the next initProcessing. */
    void setUsingIntegerLatency (bool shouldUseIntegerLatency) noexcept;

    /** Latency of the stages alone, in base-rate samples. */
    float getUncompensatedLatency() const noexcept;

    /** The latency in base-rate samples: with integer latency the uncompensated latency plus the
        fractional delay, rounded to a whole number; otherwise the uncompensated latency. */
    float getLatencyInSamples() const noexcept;

    /** Delay added after the down pass with integer latency: 0 or in [0.618, 1.618). */
    float getFractionalDelay() const noexcept { return fractionalDelay; }

    /** The fractional delay that makes a latency whole: 0 for a whole latency, else the
        missing fraction, plus one sample when that fraction is below 0.618. */
    static float getFractionalDelayFor (float uncompensatedLatency) noexcept;

    size_t getOversamplingFactor() const noexcept { return factor; }
    size_t getNumChannels() const noexcept { return numChannels; }
    bool isReady() const noexcept { return ready; }

    /** Prepares for blocks of up to the given number of base-rate samples, then resets. */
    void initProcessing (double sampleRate, size_t maximumNumberOfSamplesBeforeOversampling);

    /** Clears every filter state, work buffer and the fractional delay. */
    void reset() noexcept;

    /** Returns the input at the full rate, in the last stage's work buffer, with the input's
        channel count. Empty when not prepared or when the input is longer than prepared for. */
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept;

    /** Brings the last stage's work buffer down into the output block. Does nothing when not
        prepared or when the output is longer than prepared for. */
    void processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept;

private:
    size_t factor = 1;
    size_t numChannels = 2;
    std::vector<std::unique_ptr<OversamplingStage<float>>> stages;
    bool ready = false;
    size_t maximumInputSamples = 0;
    bool useIntegerLatency = false;
    DelayLine<float, DelayLineInterpolationTypes::Thiran> delayLine { 16 };
    float fractionalDelay = 0.0f;
};
} // namespace juce::tavo
