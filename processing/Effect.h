#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** The product's processing chain.

    Setters are called on the audio thread from the processor's parameter change functions; each
    stores its value and, where the value needs more work, raises one of four pending-update
    flags that the next block consumes. The chain's stages pass audio through unchanged for now;
    the settings, flags and latency report are those the stages will read.
*/
class Effect
{
public:
    explicit Effect (juce::AudioProcessor& owner);

    //==============================================================================
    void setFocus (float newFocus) noexcept;
    void setDimension (float newDimension) noexcept;
    void setHarmonics (float newHarmonics) noexcept;
    void setHarmonicsType (int newType) noexcept;
    void setPush (float newPush) noexcept;
    void setCeiling (float newCeilingDb) noexcept;
    void setLinearPhase (bool shouldBeLinearPhase) noexcept;
    void setQuality (int newQuality) noexcept;
    void setStereoLink (bool shouldLink) noexcept;
    void setStereo (bool shouldProcessStereo) noexcept;
    void setDither (int newDitherMode) noexcept;
    void setInputGainDecibels (float decibels) noexcept;
    void setOutputGainDecibels (float decibels) noexcept;

    /** Switches the chain on or off (ramped unless immediate). */
    void setEnabled (bool shouldBeEnabled, bool immediate) noexcept;

    //==============================================================================
    float getFocus() const noexcept { return focus; }
    float getDimension() const noexcept { return dimension; }
    float getHarmonics() const noexcept { return harmonics; }
    int getHarmonicsType() const noexcept { return harmonicsType.load(); }
    float getPush() const noexcept { return push; }
    float getCeiling() const noexcept { return ceiling; }
    bool getLinearPhase() const noexcept { return linearPhase; }
    int getQuality() const noexcept { return quality; }
    bool getStereoLink() const noexcept { return stereoLink; }
    bool getStereo() const noexcept { return stereo; }
    int getDither() const noexcept { return ditherMode.load(); }
    float getInputGain() const noexcept { return inputGainLinear; }
    float getOutputGain() const noexcept { return outputGainLinear; }
    bool isEnabled() const noexcept { return enabled; }

    //==============================================================================
    void prepare (double sampleRate, int numChannels, int maxBlockSize);
    void reset();
    void process (float* const* channels, int numChannels, int numSamples);

    /** The chain's latency in host-rate samples; the processor rounds it. */
    float getLatencyInSamples() const noexcept { return latency; }

    double getSampleRate() const noexcept { return sampleRate.load(); }

private:
    juce::AudioProcessor& owner;

    float focus = 0.5f, dimension = 0.0f, harmonics = 0.0f, push = 0.0f, ceiling = -1.0f;
    std::atomic<int> harmonicsType { 0 };
    bool linearPhase = false;
    int quality = 1;
    bool stereoLink = true, stereo = true;
    std::atomic<int> ditherMode { 0 };
    float inputGainLinear = 0.0f, outputGainLinear = 0.0f;
    bool enabled = true;

    std::atomic<bool> toneDirty { false }, dynamicsDirty { false }, prepareDirty { false }, linkDirty { false };

    float latency = 0.0f;
    std::atomic<double> sampleRate { 48000.0 };
    int maxBlockSize = 0, numChannels = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Effect)
};
