#pragma once

#include <juce_dsp/juce_dsp.h>

/** The harmonics stage of the chain, one instance per character (mode 2 GRIT, 3 PURE, 4 WARM).

    For now the stage passes audio through unchanged and adds no latency; it already takes the
    drive and the compensation switch the chain gives it.

    Call order: construct with the mode; prepare, then process per block. Audio thread only;
    nothing allocates.
*/
class SaturationProcessing
{
public:
    explicit SaturationProcessing (int modeToUse) noexcept : mode (modeToUse) {}

    /** Drive as a linear gain. */
    void setInputGain (float newGain) noexcept                     { inputGain = newGain; }
    float getInputGain() const noexcept                             { return inputGain; }

    /** Turns the automatic gain compensation on or off (on from construction). */
    void setCompensationEnabled (bool shouldBeEnabled) noexcept     { compensationEnabled = shouldBeEnabled; }

    int getMode() const noexcept                                    { return mode; }

    void prepare (double sampleRate, int maximumBlockSize, int numChannels) noexcept;
    void reset() noexcept {}
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

private:
    int mode;
    float inputGain = 1.0f;
    bool compensationEnabled = true;
};
