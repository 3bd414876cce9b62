#pragma once

#include "dsp/saturation/ADAAWaveshapers.h"
#include "dsp/delay/DelayLine.h"
#include "dsp/dither/Dither.h"
#include "dsp/mixing/DryWetMixer.h"
#include "dsp/oversampling/Oversampling.h"
#include "processing/DisplayFifo.h"
#include "processing/DynamicsProcessor.h"
#include "processing/LinearPhaseFiltering.h"
#include "processing/LookaheadLimiter.h"
#include "processing/MidSideFilter.h"
#include "processing/MixableEffectBase.h"
#include "processing/SaturationProcessing.h"
#include "processing/StagePrepareHelper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

/** The product's processing chain.

    Signal path per host block: input gain; up to the main rate (1, 2, 4 or 8 times the host rate
    by "Quality"); pre-filter; saturation blended with its own input; the mid/side "Dimension"
    filter; post-filter; two compressors driven by "Push"; a blend of hard and arctangent clipping
    at four times the main rate; the look-ahead limiter at the main rate; back down to the host
    rate; the true-peak stage under the ceiling; output gain and dither. While the chain is
    switched off the input (after the input gain) is delayed by the chain's rounded latency
    instead, so switching never shifts the audio in time.

    Setters store a value and, where it needs more work, raise one of four pending-update flags
    (tone, dynamics, re-prepare, stereo link) that the next block consumes on the audio thread.

    Call order: prepare (the inherited MixableEffectBase::prepare, which allocates), then process
    per block; reset at any time after prepare; setters between blocks.

    Threading: everything runs on the audio thread (prepare on the host's prepare call). Nothing
    allocates, locks or waits while processing, except the re-prepare that a change of "Quality"
    or "Linear Phase" triggers at the next block: it rebuilds every buffer for the new rates (and
    at a main rate new to the process waits for the saturation stages' curves). It starts, stops
    and joins no thread: the filters' builders and the stage helpers start in the host's prepare
    and live as long as the chain.
*/
class Effect : public tolvan::MixableEffectBase
{
public:
    /** The owner is the processor that holds the chain. */
    explicit Effect (juce::AudioProcessor& owner);
    ~Effect() override;

    //==============================================================================
    void setFocus (float newFocus) noexcept;
    void setDimension (float newDimension) noexcept;
    void setHarmonics (float newHarmonics) noexcept;
    /** 0 GRIT, 1 PURE, 2 WARM. */
    void setHarmonicsType (int newType) noexcept;
    void setPush (float newPush) noexcept;
    void setCeiling (float newCeilingDb) noexcept;
    void setLinearPhase (bool shouldBeLinearPhase) noexcept;
    /** 0 Draft, 1 Good, 2 Excellent, 3 Pristine (main factor 1, 2, 4, 8). */
    void setQuality (int newQuality) noexcept;
    void setStereoLink (bool shouldLink) noexcept;
    /** Off processes channel 0 alone and sends it to both outputs. */
    void setStereo (bool shouldProcessStereo) noexcept;
    /** 0 none, 1 16 bits, 2 24 bits. */
    void setDither (int newDitherMode) noexcept;
    /** Glide linearly to a new value over 0.05 s (the first value after construction is taken at
        once); -100 dB and below is silence. */
    void setInputGainDecibels (float decibels) noexcept;
    void setOutputGainDecibels (float decibels) noexcept;
    /** Offline rendering (a host's non-realtime mode): with linear phase on, a block after a
        change waits until the filters' new FIRs are in place, so two renders of a project are
        the same to the bit. Real-time processing never waits. */
    void setOffline (bool isOffline) noexcept;

    /** Switches the chain on or off (ramped unless immediate); the output gain, part of the
        processed path, goes in and out with it. */
    void setEnabled (bool shouldBeEnabled, bool immediate) override;

    //==============================================================================
    float getFocus() const noexcept                 { return focus; }
    float getDimension() const noexcept             { return dimension; }
    float getHarmonics() const noexcept             { return harmonics; }
    int getHarmonicsType() const noexcept           { return harmonicsType.load(); }
    float getPush() const noexcept                  { return push; }
    float getCeiling() const noexcept               { return ceiling; }
    bool getLinearPhase() const noexcept            { return linearPhase; }
    int getQuality() const noexcept                 { return quality; }
    bool getStereoLink() const noexcept             { return stereoLink; }
    bool getStereo() const noexcept                 { return stereo; }
    int getDither() const noexcept                  { return ditherMode.load(); }
    /** The filter stages before and after the saturation section. */
    const LinearPhaseFiltering& getPreFilter() const noexcept   { return preFilter; }
    const LinearPhaseFiltering& getPostFilter() const noexcept  { return postFilter; }
    /** Linear input and output gains. */
    float getInputGain() const noexcept             { return inputGain.processor.getGainLinear(); }
    float getOutputGain() const noexcept            { return outputGain.processor.getGainLinear(); }

    //==============================================================================
    /** Processes the block in place, in pieces no longer than the prepared maximum block size, so
        a host that sends longer blocks than it announced never overruns the work buffers. */
    void process (float* const* channels, int numChannels, int numSamples);

    /** Clears every stage; called at the end of every prepare and by the processor's reset. */
    void reset();

    /** The chain's latency in host-rate samples (fractional); the processor rounds it. */
    float getLatencyInSamples() const noexcept      { return latency; }

    /** Main oversampling factor of the last prepare (1, 2, 4 or 8; 0 before the first). */
    int getMainOversamplingFactor() const noexcept  { return mainFactor; }

    DisplayFifo& getInputFifo() noexcept            { return inputFifo; }
    DisplayFifo& getOutputFifo() noexcept           { return outputFifo; }

    /** The value of a Push-driven target (index 0 to 13) for the current push; 0 for others. */
    float getPushedValue (int index) const noexcept;

    /** Fixed clip-section factor. */
    static constexpr int clipFactor = 4;

    /** The chain's last safety clamp: [-2, 2], with not-a-number turned into silence. */
    static float clampOutputSample (float sample) noexcept;

protected:
    void prepareEffect (const juce::dsp::ProcessSpec& spec) override;
    void processWet (juce::AudioBuffer<float>& buffer) override;
    void processDry (juce::AudioBuffer<float>& buffer) override;
    void preProcess (juce::AudioBuffer<float>& buffer) override;
    void postProcess (juce::AudioBuffer<float>& buffer) override;

private:
    void prepareSaturationStages (double mainRate, int mainBlock);
    using Gain = tolvan::MixableProcessorWrapper<juce::dsp::Gain<float>>;
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    static void setStageGain (Gain& stage, bool& wasSet, float decibels) noexcept;
    void applyPendingUpdates();
    void updateHarmonicsAndTone() noexcept;
    void updatePushAndCeiling() noexcept;
    void updateStereoLink() noexcept;
    void updateLatency() noexcept;
    void resetStages (bool includeDryDelay) noexcept;

    void processWetChunk (const juce::dsp::AudioBlock<float>& hostBlock) noexcept;
    void runDryDelay (const juce::dsp::AudioBlock<float>& input, const juce::dsp::AudioBlock<float>& output) noexcept;

    static void applyRamp (Ramp& ramp, const juce::dsp::AudioBlock<float>& block) noexcept;

    juce::AudioProcessor& owner;

    DisplayFifo inputFifo, outputFifo;
    Gain inputGain, outputGain;
    bool inputGainSet = false, outputGainSet = false;
    MidSideFilter midSideFilter;
    LinearPhaseFiltering preFilter, postFilter;
    juce::tavo::DryWetMixer harmonicsMixer;
    std::array<std::unique_ptr<SaturationProcessing>, 3> saturation;
    // Prepare saturation[1] and [2] beside this thread; declared after the stages, so they stop
    // before the stages go.
    std::array<StagePrepareHelper, 2> stageHelpers;
    bool rePreparing = false;
    // The main rates the stages have been prepared at (their curves are in the process).
    std::array<double, 8> preparedMainRates {};
    size_t nextPreparedMainRate = 0;
    juce::tavo::ADAAHardClipper hardClipper;
    juce::tavo::ADAAAtan softClipper;
    Ramp clipDriveGain, clipTrimGain;
    juce::tavo::DryWetMixer clipMixer;
    juce::AudioBuffer<float> clipScratch;
    DynamicsProcessor dynamicsA, dynamicsB;
    Ramp dynamicsAMakeup, dynamicsBMakeup, limiterDrive;
    LookaheadLimiter limiter;
    juce::tavo::Dither dither;
    juce::tavo::DelayLine<float, juce::tavo::DelayLineInterpolationTypes::Linear> dryDelay { 20000 };

    float focus = 0.5f, dimension = 0.0f, harmonics = 0.0f, push = 0.0f, ceiling = -1.0f;
    std::atomic<int> harmonicsType { 0 };
    bool linearPhase = false;
    int quality = 1;
    bool stereoLink = true, stereo = true;
    std::atomic<int> ditherMode { 0 };
    int activeSaturation = 0;

    juce::OwnedArray<juce::tavo::Oversampling> mainOversamplers, innerOversamplers;
    int mainOversamplerIndex = -1, innerOversamplerIndex = -1;

    std::atomic<bool> toneDirty { false }, dynamicsDirty { false }, prepareDirty { false }, linkDirty { false };

    float latency = 0.0f;
    int maxBlockSize = 0, numChannels = 0;
    int mainFactor = 0;

    // The dry delay runs on every block, so engaging bypass plays aligned audio at once:
    // processWet feeds it with the block's input and keeps the delayed copy here for processDry.
    juce::AudioBuffer<float> delayedDry;
    int delayedDrySamples = 0;
    bool wetRanThisBlock = false;

    // Set while the wet path sits idle (bypassed); the next wet block starts from cleared stages
    // instead of replaying what they held when the bypass began.
    bool wetPathStale = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Effect)
};
