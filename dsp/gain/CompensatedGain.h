#pragma once

#include "dsp/gain/SmoothedGain.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace juce::tavo
{
/** A drive gain with a matching compensation gain read from a measured curve.

    The drive glides linearly over the ramp time; while it glides, the compensation for each
    sample's drive is stored per sample and applied after the nonlinearity, so the output level
    stays put during the glide. Otherwise one compensation gain serves the whole block.

    The curve maps drive gain to compensation gain through its measured points. Between points it
    is a piecewise parabola in decibels on both axes (through each point and its neighbours):
    compensation curves of level-driven stages are smooth in dB, while a parabola in linear gain
    through points spaced evenly in dB misses a plain 1/x curve by more than 1 dB between points
    (fitted so, the chain's PURE character moved pink noise by 1.1 LU between two drive steps).

    Call order: prepare (allocates the per-sample buffer), then applyGain on a block, the
    nonlinearity, then applyCompensation on the same block. The curve is set while not processing.
    Threading: one thread at a time, no locks; nothing but prepare and the curve setters allocates.
*/
class CompensatedGain
{
public:
    struct Point
    {
        float x, y;
    };

    struct Segment
    {
        float startX, endX, a, b, c;
    };

    CompensatedGain();

    /** Sets the rate and channel count, sizes the per-sample buffer and resets. */
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    /** Snaps the drive to its target and the compensation to 1. */
    void reset();

    /** Linear drive gain to glide to. */
    void setTargetGain (float newGain) noexcept { driveRamp.setTargetValue (newGain); }
    float getTargetGain() const noexcept { return driveRamp.getTargetValue (0); }
    bool isGliding() const noexcept;

    void setRampTime (float seconds) noexcept { rampSeconds = seconds; }
    float getRampTime() const noexcept { return rampSeconds; }

    void setCompensationEnabled (bool shouldCompensate) noexcept { compensationEnabled = shouldCompensate; }
    bool isCompensationEnabled() const noexcept { return compensationEnabled; }

    /** Applies the drive to the block and works out the compensation for it. */
    void applyGain (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** Applies the compensation worked out by the last applyGain. */
    void applyCompensation (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** Compensation of the last block, or -1 while the per-sample compensation is in use. */
    float getBlockCompensationGain() const noexcept { return blockCompensationGain; }

    // Curve.
    void clearCurve();
    /** Inserts a point keeping the points sorted by x; an equal x replaces that point's y. */
    void insertPoint (float x, float y);
    void setPoints (std::vector<Point> newPoints);
    const std::vector<Point>& getPoints() const noexcept { return points; }
    const std::vector<Segment>& getSegments() const noexcept { return segments; }

    /** Rebuilds the segments from the points (none with fewer than three points). */
    void fitCurve();

    /** Compensation gain for a drive gain: 0 without points, the end values beyond the ends,
        straight in dB between two points, else the segment's parabola. */
    float evaluateCurve (float x) const noexcept;

private:
    SmoothedGain driveRamp;
    juce::AudioBuffer<float> compensationBuffer;
    // Channel 0's drive of each sample of a gliding block: the channels of the ramp glide alike,
    // so the others reuse its compensation instead of evaluating the curve again.
    std::vector<float> firstChannelDrive;
    float blockCompensationGain = 1.0f;
    float rampSeconds = 0.05f;
    std::vector<Point> points;
    std::vector<Segment> segments;
    bool compensationEnabled = true;
    double sampleRate = 44100.0;
    int numChannels = 1;
};
} // namespace juce::tavo
