#pragma once

#include "dsp/gain/CompensatedGain.h"
#include "dsp/metering/LufsMeter.h"

#include <juce_dsp/juce_dsp.h>

namespace juce::tavo
{
/** Base of a nonlinear stage whose drive gain is compensated to keep a constant loudness.

    The compensation is a curve from drive gain to output gain, measured for each sample rate by
    running pink noise (band-limited to 20 kHz, from a fixed seed) at the target level through the
    stage's own nonlinearity (on a separate measurement instance) at drive gains from the minimum
    to the maximum in steps, and reading the maximum momentary loudness of each result. Since a
    nonlinearity's gain depends on its input level, the compensation holds the loudness of
    programme near the target level best. The drive glides over 0.05 s and the compensation
    follows it sample by sample.

    Subclasses implement processSamples (the signal path), and processMeasurement and
    resetMeasurement (the measurement instance, which must compute the same function); they
    prepare their nonlinearity instances before calling GainCompensatedProcessor::prepare.

    Curves are shared by every instance in the process: a curve depends only on the rate, the
    constructor's settings and the measurement function, so a rate that any instance has measured
    is never measured again. The function is identified by the subclass type, an optional
    settings key and a fingerprint: the measurement instance's response to a short fixed probe,
    so instances of one type configured differently never share a curve by mistake.

    Threading: prepare runs on the host's prepare call or on the audio thread when the chain
    re-prepares; a first measurement for a rate allocates and runs there synchronously, and an
    instance preparing for a curve another thread is measuring waits for it. setInputGain,
    reset and process run on the audio thread and neither allocate nor lock.
*/
class GainCompensatedProcessor
{
public:
    GainCompensatedProcessor (float minimumDriveDb, float maximumDriveDb, float driveStepDb, float unused, float targetLufs);
    virtual ~GainCompensatedProcessor() = default;

    /** Linear drive gain; glides over the ramp time. */
    virtual void setInputGain (float gain);

    /** Latency the stage adds, in samples; none unless a subclass says otherwise. */
    virtual int getLatencyInSamples() const { return 0; }

    /** Measures the curve when the rate is new, then sizes the per-sample compensation. */
    virtual void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    virtual void reset();

    /** Drive, nonlinearity and compensation, in place. */
    virtual void process (const juce::dsp::AudioBlock<float>& block);

    CompensatedGain& getCompensatedGain() noexcept { return compensatedGain; }
    const CompensatedGain& getCompensatedGain() const noexcept { return compensatedGain; }
    double getLastMeasuredSampleRate() const noexcept { return lastMeasuredSampleRate; }

    /** Forgets every shared curve, so the next prepare of each instance at a new rate measures. */
    static void clearSharedCurves();

protected:
    /** The nonlinearity on the signal path. */
    virtual void processSamples (const juce::dsp::AudioBlock<float>& block) = 0;
    /** The same nonlinearity on the one-channel measurement instance. */
    virtual void processMeasurement (const juce::dsp::AudioBlock<float>& block) = 0;
    virtual void resetMeasurement() = 0;

    virtual void applyGain (float gain, const juce::dsp::AudioBlock<float>& block);
    virtual void applyInputGain (const juce::dsp::AudioBlock<float>& block);
    virtual void applyCompensationGain (const juce::dsp::AudioBlock<float>& block);

    /** Identifies fixed settings of the measurement nonlinearity beyond its type, for settings
        whose effect a short probe may not reveal (the fingerprint catches the others). */
    void setMeasurementSettingsKey (juce::int64 key) noexcept { measurementSettingsKey = key; }

    /** Lets the measurement take up to `numChannels` drive steps in one pass, one per channel
        (1 from construction): processMeasurement then gets blocks of up to that many channels.
        Only for a measurement instance prepared with that many channels whose channels are
        independent and compute exactly what a one-channel run computes, so the curve does not
        change; a model that runs channels side by side in vector lanes measures faster. */
    void setMeasurementChannels (int numChannels) noexcept { measurementChannels = juce::jlimit (1, maxMeasurementChannels, numChannels); }
    int getMeasurementChannels() const noexcept { return measurementChannels; }

private:
    void buildCompensationTable();
    juce::uint64 fingerprintMeasurement();
    std::vector<CompensatedGain::Point> measureCurve();

    double lastMeasuredSampleRate = 0.0;
    float minimumDriveDb, maximumDriveDb, driveStepDb, targetLufs;
    CompensatedGain compensatedGain;
    juce::AudioBuffer<float> noiseBuffer, workBuffer;
    LufsMeter meter;
    juce::int64 measurementSettingsKey = 0;
    static constexpr int maxMeasurementChannels = 8;
    int measurementChannels = 1;
};
} // namespace juce::tavo
