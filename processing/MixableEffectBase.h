#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <functional>
#include <vector>

namespace tolvan
{
/** Base of an effect stage that can be switched on and off and mixed with its own dry signal
    without clicks.

    process copies the dry signal, lets the derived class process the wet signal (processWet) and
    the dry copy (processDry, e.g. to align it with the wet path's latency), and blends the two
    sample by sample. The wet gain follows a ramp that is linear in dB between 0 dB and -100 dB
    (silence) over 0.035 s whenever the switch or the mix changes; the dry gain is 1 minus the wet
    gain. Once a switch-off has fully arrived the stage is inactive and only preProcess and
    processDry run; at full wet with no ramp moving only preProcess, processWet and postProcess run.

    Call order: prepare (allocates), then process per block; setMix and setEnabled between blocks.

    Threading: prepare, process, setMix and setEnabled belong to one thread at a time and take no
    lock. getSampleRate may be called from any thread. process allocates only when a block is
    larger than every block since the last prepare.
*/
class MixableEffectBase
{
public:
    MixableEffectBase();
    virtual ~MixableEffectBase();

    /** Sets the wet mix in percent (0 to 100); ramped unless immediate. */
    virtual void setMix (double percent, bool immediate);

    /** Switches the stage on or off; ramped unless immediate. */
    virtual void setEnabled (bool shouldBeEnabled, bool immediate);

    /** Sizes the ramps and buffers, stores the sample rate, then calls prepareEffect. */
    void prepare (double newSampleRate, int numChannels, int maxBlockSize);

    /** Processes the block in place. Must only be called after prepare. */
    void process (float* const* channels, int numChannels, int numSamples);

    /** The sample rate given to the last prepare; safe to read from any thread. */
    double getSampleRate() const noexcept          { return sampleRate.load(); }

    bool isEnabled() const noexcept                { return enabled; }
    double getMix() const noexcept                 { return mixPercent; }

    /** True while the blend or the wet path still runs, i.e. until a switch-off or a mix of 0 has
        fully reached -100 dB. */
    bool isActive() const noexcept;

    /** The wet level in dB the ramp stands at (-100 is silence). */
    float getCurrentWetLevelDecibels() const noexcept;

protected:
    virtual void prepareEffect (const juce::dsp::ProcessSpec& spec) = 0;

    /** Processes the wet signal in place. */
    virtual void processWet (juce::AudioBuffer<float>& buffer) = 0;

    /** Treats the dry copy (or, while inactive, the host buffer itself). */
    virtual void processDry (juce::AudioBuffer<float>& buffer);

    /** Runs at the start of every block, active or not. */
    virtual void preProcess (juce::AudioBuffer<float>& buffer);

    /** Runs after the blend of every active block. */
    virtual void postProcess (juce::AudioBuffer<float>& buffer);

private:
    void updateGainRamps (int numSamples) noexcept;
    float computeWetLevelDecibels() const noexcept;

    double rampSeconds = 0.035;
    juce::AudioBuffer<float> dryBuffer;
    bool enabled = true;
    double mixPercent = 100.0;
    std::atomic<double> sampleRate { 48000.0 };
    bool stateChangePending = false;

public:
    /** Called once from process, on the processing thread, when a switch-off has arrived
        (mix in percent, enabled flag). */
    std::function<void (double mixPercent, bool enabled)> onStateChanged;

private:
    std::vector<juce::SmoothedValue<float>> wetDecibelRamps;
    std::vector<float> dryGains;
    std::vector<float> wetGains;

    JUCE_DECLARE_NON_COPYABLE (MixableEffectBase)
};

/** Puts one JUCE DSP processor behind the MixableEffectBase interface: the processor is the wet
    path, the dry copy passes unchanged. */
template <typename Processor>
class MixableProcessorWrapper : public MixableEffectBase
{
public:
    Processor processor;

protected:
    void prepareEffect (const juce::dsp::ProcessSpec& spec) override
    {
        processor.prepare (spec);
    }

    void processWet (juce::AudioBuffer<float>& buffer) override
    {
        // JUCE's gain takes per-sample gains on the stack for blocks of two or more channels;
        // slices keep that bounded whatever block size the host sends.
        constexpr size_t maxSlice = 1024;
        juce::dsp::AudioBlock<float> block (buffer);

        for (size_t start = 0; start < block.getNumSamples(); start += maxSlice)
        {
            auto slice = block.getSubBlock (start, juce::jmin (maxSlice, block.getNumSamples() - start));
            processor.process (juce::dsp::ProcessContextReplacing<float> (slice));
        }
    }
};
} // namespace tolvan
