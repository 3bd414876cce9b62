#pragma once

#include "dsp/filters/OnePoleFilter.h"

#include <cmath>
#include <limits>

#include <juce_dsp/juce_dsp.h>

#include <vector>

/** Feed-forward dynamics processor: a static curve in dB with a quadratic soft knee, driven by a
    peak, mean-square or dB-smoothed detector, with attack and release on the detector level or
    on the gain, stereo linking, automatic makeup and an optional one-pole filter on the gain.

    Modes (`mode`): 0 compressor, 1 upward compressor, 2 expander, 3 upward expander, 4 limiter.
    Gain smoothing (`gainSmoothing`): where attack and release act, 0 on the detector level,
    1 on the gain in dB, 2 on the linear gain.

    Call order: setters (any time, cheap) -> prepare -> process per block. prepare is the only
    member that allocates; process handles blocks of any length without allocating (longer blocks
    than prepared are worked in pieces). Audio thread only, prepare on the host's prepare call.
*/
class DynamicsProcessor
{
public:
    DynamicsProcessor();

    //==============================================================================
    /** Threshold in dB (gain computer). */
    void setThreshold (float decibels) noexcept;
    /** Ratio; exactly 1 turns the gain computer off, above 10000 counts as infinite. */
    void setRatio (float newRatio) noexcept;
    /** Half width of the soft knee in dB, at least 0.001. */
    void setKnee (float decibels) noexcept;
    void setAutoMakeup (bool shouldBeEnabled) noexcept;
    /** 0 compressor, 1 upward compressor, 2 expander, 3 upward expander, 4 limiter. */
    void setMode (int newMode) noexcept;
    void setAttack (float ms) noexcept;
    void setRelease (float ms) noexcept;
    /** Detector smoothing on or off and its time; switches the automatic detector time on (the
        time then follows the attack) and the dB smoothing off. */
    void setDetector (bool smoothing, float timeMs) noexcept;
    /** 0 = channels independent; above 0 each channel's detector input moves towards the mean. */
    void setLink (float amount) noexcept { link = amount; }
    /** Clamp the processed block ([-2, 2]; [-1, 1] in modes 3 and 4). */
    void setOutputClamp (bool shouldClamp) noexcept { outputClamp = shouldClamp; }
    /** Mode 4's clamp saturates softly instead of clipping. */
    void setSoftClip (bool shouldSoftClip) noexcept { softClip = shouldSoftClip; }
    void setOutputFilterEnabled (bool shouldBeEnabled) noexcept { outputFilterEnabled = shouldBeEnabled; }
    /** 0 on the detector level, 1 on the gain in dB, 2 on the linear gain. */
    void setGainSmoothing (int where) noexcept { gainSmoothing = where; }
    /** Smoothing time of the gain filter: cut-off min(1000 / ms, 0.499 x rate). */
    void setOutputSmoothingTime (float ms) noexcept;
    /** Response of the gain filter (low-pass by default). */
    void setOutputFilterType (juce::tavo::OnePoleFilter::Type type) noexcept { outputFilter.setType (type); }
    /** Gain change limit in dB (the gain stays within [-range, +range]). */
    void setRange (float decibels) noexcept;

    float getThreshold() const noexcept { return threshold; }
    float getRatio() const noexcept { return ratio; }
    float getKnee() const noexcept { return knee; }
    float getAttack() const noexcept { return attack; }
    float getRelease() const noexcept { return release; }
    float getMakeupGain() const noexcept { return makeupGain; }
    float getOutputFilterCoefficient() const noexcept { return outputFilter.getCoefficient(); }

    //==============================================================================
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    /** Processes `block` in place with gains computed from `detector` (same length; a detector
        with fewer channels lends its last channel to the rest), each gain scaled by `amount`. */
    void process (const juce::dsp::AudioBlock<float>& block, const juce::dsp::AudioBlock<float>& detector,
                  float amount) noexcept;
    /** The block is its own detector, amount 1. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** The gain of one channel for one detector sample; advances that channel's state. */
    float computeGain (int channel, float x) noexcept;

    /** 20 log10 (magnitude) for a positive magnitude, as a base-2 logarithm times a constant:
        within 4e-7 relative (plus 1e-9 dB) of 20 * log10f, and about twice as fast. */
    static float decibelsOf (float magnitude) noexcept
    {
        return std::log2 (magnitude) * 6.0205999f;
    }

    /** 10^(decibels / 20) as a base-2 exponential: within 2e-6 relative (2e-5 dB) of powf (10, decibels *
        0.05) for decibels in [-120, 120], and several times faster. */
    static float gainOfDecibels (float decibels) noexcept
    {
        return std::exp2 (decibels * 0.16609640f);
    }

    /** Recomputes slope, makeup and knee coefficients from threshold, ratio, knee, mode and makeup. */
    void updateGainComputer() noexcept;
    /** Recomputes attack, release and detector coefficients at the current rate. */
    void updateTimeConstants() noexcept;

private:
    double sampleRate = 44100.0;
    float threshold = 0.0f;
    float ratio = 1.0f;
    float attack = 1.0f;
    float release = 100.0f;
    float link = 0.0f;
    float knee = 0.0f;
    float range = 120.0f;
    float detectorTime = 50.0f;
    int mode = 0;
    int gainSmoothing = 0;
    bool autoMakeup = false;
    bool softClip = false;
    bool outputClamp = false;
    bool detectorSmoothing = false;
    bool autoDetectorTime = false;
    bool outputFilterEnabled = false;
    bool logDetector = false;

    float slope = 1.0f;
    float makeupGain = 1.0f;
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f, detectorCoefficient = 0.0f;
    float kneeA = 0.0f, kneeB = 1.0f, kneeC = 0.0f;
    // Detector levels below the first or above the second (and finite) are sure to fall where
    // the static curve is the identity, so their gain change is 0 without a logarithm.
    float unityBelow = 0.0f, unityAbove = std::numeric_limits<float>::infinity();
    float outputSmoothingMs = 1.0f;

    juce::tavo::OnePoleFilter outputFilter;
    std::vector<float> envelope, gainDb, linearGain, meanSquare, levelDb;
    juce::AudioBuffer<float> gainBuffer;
    int numChannels = 0, maxBlockSize = 0;

    float staticCurve (float levelDb) const noexcept;
    float detectLevel (float x, float& levelState, float& meanSquareState) const noexcept;
    float gainChangeDb (float level) const noexcept;
    static float gainOfChange (float changeDb) noexcept;
    bool isUnityLevel (float level) const noexcept;
    template <size_t N>
    void computeGains (size_t firstChannel, float* const* values, int numSamples) noexcept;
    template <size_t N>
    void detectLevels (size_t firstChannel, float* const* values, int numSamples) noexcept;
    void computeGainChanges (float* run, int numSamples) const noexcept;
    void computeAllGains (int numChannelsToProcess, int numSamples) noexcept;
    void processChunk (const juce::dsp::AudioBlock<float>& block, const juce::dsp::AudioBlock<float>& detector,
                       float amount) noexcept;
};
