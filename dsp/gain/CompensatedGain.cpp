/*
 * Multiplies a block by a gliding drive gain and later by a compensation gain looked up from a
 * curve. applyGain() leaves its result in one of two forms: a single gain in
 * blockCompensationGain, or one gain per sample in compensationBuffer, marked by a negative
 * blockCompensationGain. applyCompensation() reads that marker, so it must follow applyGain() on
 * the same block. The curve lives in points, from which fitCurve() derives the segments that
 * evaluateCurve() searches, with both axes in decibels.
 */
#include "dsp/gain/CompensatedGain.h"

#include <algorithm>
#include <cmath>

namespace juce::tavo
{
namespace
{
// The curve's decibels, with the floor of the library's dB helpers; log and exp are cheaper
// than log10 and pow, which matters while the drive glides.
float toDecibels (float gain) noexcept
{
    // The factor is 20 / ln 10, so a gain of 2 gives 0.6931 x 8.6859 = 6.02 dB. Zero and negative
    // gains take the floor and never reach the logarithm.
    return gain > 1.0e-5f ? 8.6858896f * std::log (gain) : -100.0f;
}

float fromDecibels (float decibels) noexcept
{
    // The factor is ln 10 / 20, the inverse of the one above. The floor itself maps to exactly 0
    // rather than 0.00001, so silence stays silence.
    return decibels > -100.0f ? std::exp (0.11512925f * decibels) : 0.0f;
}
} // namespace

CompensatedGain::CompensatedGain()
{
    // The target is set before the reset, which snaps the drive to it, so a new object starts at
    // unity without a glide.
    driveRamp.setTargetValue (1.0f);
    driveRamp.reset (sampleRate, rampSeconds, numChannels);
}

void CompensatedGain::prepare (double newSampleRate, int maximumBlockSize, int newNumChannels)
{
    sampleRate = newSampleRate;
    // At least one channel is kept, because the target of channel 0 is read for every settled
    // block.
    numChannels = std::max (1, newNumChannels);
    // The old contents are neither kept nor cleared; reset() below fills the buffer with ones.
    compensationBuffer.setSize (numChannels, std::max (0, maximumBlockSize), false, false, true);
    firstChannelDrive.assign ((size_t) std::max (0, maximumBlockSize), 1.0f);
    reset();
}

void CompensatedGain::reset()
{
    // setRampTime() only stores its value; it reaches the ramp here.
    driveRamp.reset (sampleRate, rampSeconds, numChannels);

    for (int ch = 0; ch < compensationBuffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (compensationBuffer.getWritePointer (ch), 1.0f, compensationBuffer.getNumSamples());

    blockCompensationGain = 1.0f;
}

// One channel still moving is enough, since a single block gain could not follow it.
bool CompensatedGain::isGliding() const noexcept
{
    for (int ch = 0; ch < driveRamp.getNumChannels(); ++ch)
        if (driveRamp.isSmoothing (ch))
            return true;

    return false;
}

void CompensatedGain::applyGain (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numSamples = (int) block.getNumSamples();
    const auto numBlockChannels = (int) block.getNumChannels();
    // evaluateCurve() returns 0 without points, which would mute the block, so an empty curve is
    // replaced by unity compensation throughout this method.
    const auto hasCurve = ! points.empty();

    // Before prepare, or for a block longer than prepared, there is nowhere to keep per-sample
    // values: the drive still glides and the compensation of the target serves the block.
    const auto channelsNeeded = driveRamp.getNumChannels() == 1 ? numBlockChannels
                                                                : std::min (numBlockChannels, driveRamp.getNumChannels());
    const auto fitsBuffer = numSamples <= compensationBuffer.getNumSamples() && (size_t) numSamples <= firstChannelDrive.size()
                            && channelsNeeded <= compensationBuffer.getNumChannels();

    if (! isGliding() || ! fitsBuffer)
    {
        driveRamp.process (block);
        // The target of channel 0 stands for the whole block.
        blockCompensationGain = hasCurve ? evaluateCurve (driveRamp.getTargetValue (0)) : 1.0f;
        return;
    }

    if (driveRamp.getNumChannels() == 1)
    {
        // One ramp drives every channel with the same sequence.
        for (int k = 0; k < numSamples; ++k)
        {
            // The ramp advances once per sample, not once per channel; otherwise it would run too
            // fast and the channels would get different gains.
            const auto g = driveRamp.getNextValue (0);
            const auto c = hasCurve ? evaluateCurve (g) : 1.0f;

            for (int ch = 0; ch < numBlockChannels; ++ch)
            {
                block.getChannelPointer ((size_t) ch)[k] *= g;
                compensationBuffer.getWritePointer (ch)[k] = c;
            }
        }
    }
    else
    {
        const auto channels = std::min (numBlockChannels, driveRamp.getNumChannels());

        // Channel 0 is processed first, so its compensation and drive are complete before another
        // channel compares against them.
        const auto* firstCompensation = compensationBuffer.getReadPointer (0);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* data = block.getChannelPointer ((size_t) ch);
            auto* compensation = compensationBuffer.getWritePointer (ch);

            for (int k = 0; k < numSamples; ++k)
            {
                const auto g = driveRamp.getNextValue (ch);
                data[k] *= g;

                if (ch == 0)
                {
                    firstChannelDrive[(size_t) k] = g;
                    compensation[k] = hasCurve ? evaluateCurve (g) : 1.0f;
                }
                else
                {
                    // Equal drives give equal compensation, so exact equality allows reuse without
                    // changing the result. A channel whose drive differs evaluates the curve
                    // itself.
                    compensation[k] = g == firstChannelDrive[(size_t) k] ? firstCompensation[k]
                                                                         : (hasCurve ? evaluateCurve (g) : 1.0f);
                }
            }
        }

        // Channels the ramp does not reach keep unity drive, so they need unity compensation.
        for (int ch = channels; ch < std::min (numBlockChannels, compensationBuffer.getNumChannels()); ++ch)
            juce::FloatVectorOperations::fill (compensationBuffer.getWritePointer (ch), 1.0f, numSamples);
    }

    // Any negative value tells applyCompensation() to use the per-sample buffer.
    blockCompensationGain = -1.0f;
}

void CompensatedGain::applyCompensation (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // The switch acts only here. applyGain() works out the compensation regardless, so it is ready
    // when the switch is turned on.
    if (! compensationEnabled)
        return;

    const auto numSamples = (int) block.getNumSamples();

    if (blockCompensationGain >= 0.0f)
    {
        if (blockCompensationGain != 1.0f)
            block.multiplyBy (blockCompensationGain);

        return;
    }

    // Entry k of the buffer belongs to sample k of the block given to applyGain(), so the block
    // must not be shifted or split in between.
    const auto channels = std::min ((int) block.getNumChannels(), compensationBuffer.getNumChannels());
    const auto length = std::min (numSamples, compensationBuffer.getNumSamples());

    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::multiply (block.getChannelPointer ((size_t) ch), compensationBuffer.getReadPointer (ch), length);
}

void CompensatedGain::clearCurve()
{
    // Both lists go together, so no segment outlives the points it was fitted to.
    points.clear();
    segments.clear();
}

// The binary search relies on the points being sorted already. Segments are not rebuilt here, so
// call fitCurve() after the last insertion.
void CompensatedGain::insertPoint (float x, float y)
{
    auto it = std::lower_bound (points.begin(), points.end(), x, [] (const Point& p, float value) { return p.x < value; });

    if (it != points.end() && it->x == x)
        it->y = y;
    else
        points.insert (it, { x, y });
}

// The points are taken in the order given and must ascend in x, as the searches here and in
// evaluateCurve() assume.
void CompensatedGain::setPoints (std::vector<Point> newPoints)
{
    points = std::move (newPoints);
    fitCurve();
}

void CompensatedGain::fitCurve()
{
    segments.clear();
    const auto n = points.size();

    // A parabola needs three points; with fewer, evaluateCurve() works from the points directly.
    if (n < 3)
        return;

    segments.reserve (n - 1);

    for (size_t i = 0; i + 1 < n; ++i)
    {
        // The first two intervals share the parabola through the first three points.
        const auto a = std::max<size_t> (i, 1);
        // u, v and w are the drives of three neighbouring points in dB, and p, q and r their
        // compensations. Interval 0 uses points 0 to 2, as does interval 1; interval 2 uses points
        // 1 to 3.
        const auto u = toDecibels (points[a - 1].x), p = toDecibels (points[a - 1].y);
        const auto v = toDecibels (points[a].x), q = toDecibels (points[a].y);
        const auto w = toDecibels (points[a + 1].x), r = toDecibels (points[a + 1].y);
        // These are the Lagrange denominators; one is zero when two of the three drives coincide
        // in dB.
        const auto dv = (v - w) * (v - u);
        const auto du = (u - w) * (u - v);
        const auto dw = (w - v) * (w - u);

        Segment s { points[i].x, points[i + 1].x, 0.0f, 0.0f, 0.0f };

        // Points closer than the dB floor resolves collapse; their interval is then flat.
        if (dv == 0.0f || du == 0.0f || dw == 0.0f)
        {
            s.c = toDecibels (points[i].y);
        }
        else
        {
            // The Lagrange form multiplied out to a x^2 + b x + c. For drives of 0, 6 and 12 dB
            // with compensations of 0, -6 and -12 dB, dv is -36 and du and dw are 72, giving a =
            // 0, b = -1 and c = 0, the plain 1/x curve.
            s.a = q / dv + p / du + r / dw;
            s.b = -(w + v) * p / du - (w + u) * q / dv - (v + u) * r / dw;
            s.c = q * u * w / dv + p * v * w / du + r * u * v / dw;
        }

        segments.push_back (s);
    }
}

float CompensatedGain::evaluateCurve (float x) const noexcept
{
    const auto n = points.size();

    if (n == 0)
        return 0.0f;

    // Outside the measured range the end value holds, as an extended parabola could bend away
    // steeply.
    if (n == 1 || x <= points.front().x)
        return points.front().y;

    if (x >= points.back().x)
        return points.back().y;

    const auto xDb = toDecibels (x);

    if (n == 2 || segments.empty())
    {
        const auto x0 = toDecibels (points[0].x), x1 = toDecibels (points[1].x);
        const auto y0 = toDecibels (points[0].y), y1 = toDecibels (points[1].y);
        // With points (1, 1) and (4, 0.25), a drive of 2 lies halfway in dB and gives 0.5. The
        // comparison avoids dividing by zero when both drives sit on the dB floor.
        return x1 > x0 ? fromDecibels (y0 + (xDb - x0) / (x1 - x0) * (y1 - y0)) : points[0].y;
    }

    // The first segment that ends at or above x.
    const auto s = std::lower_bound (segments.begin(), segments.end(), x, [] (const Segment& seg, float value) { return seg.endX < value; });

    // After fitCurve() the last segment ends at the last point, so this is reached only when a
    // point was added beyond the fitted segments.
    if (s == segments.end())
        return points.back().y;

    // The parabola is evaluated in dB and the result converted back to a linear gain.
    return fromDecibels ((s->a * xDb + s->b) * xDb + s->c);
}
} // namespace juce::tavo
