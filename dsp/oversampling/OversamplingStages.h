#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace juce::tavo
{
/** One stage of juce::tavo::Oversampling: raises a block by its factor into its own work
    buffer and brings it back down.

    Each stage processes min (its channel count, the block's channel count) channels, so a
    one-channel block can run through a two-channel stage. initProcessing allocates; reset and
    processing do not. Audio thread only after preparation.
*/
template <typename SampleType>
class OversamplingStage
{
public:
    OversamplingStage (size_t numChannels, size_t factor);
    virtual ~OversamplingStage() = default;

    /** Latency of the up and down passes together, in samples at the stage's input rate. */
    virtual SampleType getLatencyInSamples() const = 0;

    /** Sizes the work buffer for blocks of up to the given number of input samples. */
    virtual void initProcessing (size_t maximumNumberOfSamplesBeforeOversampling);

    /** Clears the work buffer and the filter states. */
    virtual void reset();

    /** Raises the input into the work buffer (input samples x factor). */
    virtual void processSamplesUp (const juce::dsp::AudioBlock<const SampleType>& inputBlock) = 0;

    /** Brings the work buffer down into the output block (output samples x factor are read). */
    virtual void processSamplesDown (juce::dsp::AudioBlock<SampleType>& outputBlock) = 0;

    /** The work buffer seen with the given channel count, from sample 0. */
    juce::dsp::AudioBlock<SampleType> getProcessedSamples (size_t numChannels, size_t numSamples);

    juce::AudioBuffer<SampleType> buffer;
    size_t factor, numChannels;

protected:
    size_t channelsToProcess (size_t blockChannels) const noexcept;
};

/** A stage of factor 1 that only copies. */
template <typename SampleType>
class OversamplingDummy : public OversamplingStage<SampleType>
{
public:
    explicit OversamplingDummy (size_t numChannels);

    SampleType getLatencyInSamples() const override { return 0; }
    void processSamplesUp (const juce::dsp::AudioBlock<const SampleType>& inputBlock) override;
    void processSamplesDown (juce::dsp::AudioBlock<SampleType>& outputBlock) override;
};

/** Two-times stage on linear-phase half-band equiripple FIR filters, processed in polyphase
    form (every other tap of a half-band filter is zero). */
template <typename SampleType>
class Oversampling2TimesEquirippleFIR : public OversamplingStage<SampleType>
{
public:
    Oversampling2TimesEquirippleFIR (size_t numChannels,
                                     SampleType normalisedTransitionWidthUp, SampleType stopbandAmplitudeDbUp,
                                     SampleType normalisedTransitionWidthDown, SampleType stopbandAmplitudeDbDown);

    SampleType getLatencyInSamples() const override;
    void initProcessing (size_t maximumNumberOfSamplesBeforeOversampling) override;
    void reset() override;
    void processSamplesUp (const juce::dsp::AudioBlock<const SampleType>& inputBlock) override;
    void processSamplesDown (juce::dsp::AudioBlock<SampleType>& outputBlock) override;

    size_t getNumTapsUp() const noexcept { return coefficientsUp.size(); }
    size_t getNumTapsDown() const noexcept { return coefficientsDown.size(); }

private:
    /** Inputs a filter of numTaps taps holds: its even taps. */
    static size_t windowLength (size_t numTaps) noexcept { return numTaps / 2 + 1; }

    static void symmetricSums (const SampleType* history, const SampleType* fir, size_t numTaps, size_t numSamples,
                               SampleType* sums) noexcept;

    std::vector<SampleType> coefficientsUp, coefficientsDown;
    std::vector<std::vector<SampleType>> historyUp, historyDown;
    juce::AudioBuffer<SampleType> stateDown2;
    std::vector<size_t> positions;
    size_t blockCapacity = 1;
};

/** Two-times stage on minimum-phase half-band filters made of two parallel branches of
    first-order all-pass sections in polyphase form. */
template <typename SampleType>
class Oversampling2TimesPolyphaseIIR : public OversamplingStage<SampleType>
{
public:
    Oversampling2TimesPolyphaseIIR (size_t numChannels,
                                    SampleType normalisedTransitionWidthUp, SampleType stopbandAmplitudeDbUp,
                                    SampleType normalisedTransitionWidthDown, SampleType stopbandAmplitudeDbDown);

    SampleType getLatencyInSamples() const override { return latency; }
    void reset() override;
    void processSamplesUp (const juce::dsp::AudioBlock<const SampleType>& inputBlock) override;
    void processSamplesDown (juce::dsp::AudioBlock<SampleType>& outputBlock) override;

private:
    using Structure = typename juce::dsp::FilterDesign<SampleType>::IIRPolyphaseAllpassStructure;

    static std::vector<SampleType> getBranchCoefficients (const Structure&);
    static double getLowFrequencyDelay (const Structure&);
    static void snapToZero (juce::AudioBuffer<SampleType>& states);

    std::vector<SampleType> coefficientsUp, coefficientsDown;
    SampleType latency = 0;
    juce::AudioBuffer<SampleType> statesUp, statesDown;
    std::vector<SampleType> delayDown;
};
} // namespace juce::tavo
