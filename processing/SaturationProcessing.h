#pragma once

#include "dsp/saturation/DiodeClipper.h"
#include "dsp/saturation/GainCompensatedProcessor.h"
#include "dsp/saturation/TriodeStage.h"

#include <juce_dsp/juce_dsp.h>

/** The "Harmonics" stage of the chain: one saturation character with automatic gain
    compensation, so that the drive changes the character but not the loudness.

    The mode, fixed at construction, picks the circuit model:
    - 2 "GRIT": an antiparallel diode pair across a 20 kHz RC low-pass (damped Newton solver),
      fed a quarter of the driven signal and restored by 4;
    - 3 "PURE": triode type 0, output raised by 1.5;
    - 4 "WARM": triode type 1, output raised by 2.
    Any other mode passes the driven signal through unchanged.

    The stage keeps two sets of models: the main set runs the signal and the measurement set runs
    the test noise of the compensation measurement, so measuring never disturbs the signal's
    state. The measurement set has four channels and takes four drive steps per pass; each
    channel computes exactly what a one-channel model would. Only the models of the instance's own mode are configured, prepared and run.

    Call order: construct with the mode, prepare (at a rate the process has not measured for this
    mode it measures the compensation curve, which takes a while), then setInputGain and process
    per block; reset settles the models again.

    Threading: prepare, reset and process belong to the audio thread (prepare also to the host's
    prepare call). Allocation: only prepare allocates, and it measures a curve only when the rate
    is new to every instance of this mode in the process.
*/
class SaturationProcessing : public juce::tavo::GainCompensatedProcessor
{
public:
    /** Modes the chain constructs. */
    enum Mode
    {
        grit = 2,
        pure = 3,
        warm = 4
    };

    explicit SaturationProcessing (int modeToUse);

    int getMode() const noexcept { return mode; }

    /** Switches the gain compensation on or off (on from construction). */
    void setCompensationEnabled (bool shouldCompensate) noexcept;

    /** Prepares the mode's models (the measurement model with one channel per drive step of a
        measurement pass), then measures the
        curve when the rate is new and sizes the per-sample compensation. */
    void prepare (double sampleRate, int maximumBlockSize, int numChannels) override;

    /** Snaps the drive to its target and settles the main model. */
    void reset() override;

protected:
    void processSamples (const juce::dsp::AudioBlock<float>& block) override;
    void processMeasurement (const juce::dsp::AudioBlock<float>& block) override;
    void resetMeasurement() override;

private:
    struct Models
    {
        juce::tavo::DiodeClipper diode;
        juce::tavo::TriodeStage pureTriode, warmTriode;
    };

    void configure (Models& models);
    void prepareModels (Models& models, double sampleRate, int maximumBlockSize, int numChannels);
    void resetModels (Models& models) noexcept;
    void runModels (Models& models, const juce::dsp::AudioBlock<float>& block) noexcept;

    const int mode;
    Models mainModels, measurementModels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SaturationProcessing)
};
