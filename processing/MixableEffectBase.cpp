/*
 * Blends an effect's output with its input, sample by sample, under a wet level that glides in
 * decibels. setMix and setEnabled only move the ramp's target, and process advances the ramp and
 * turns it into a wet gain and a dry gain that add up to one. Once a fade-out has settled at the
 * silent level, the effect is no longer run and the block stays dry. prepare has to come first,
 * since it creates the ramps and sizes the buffers that process works with.
 */
#include "processing/MixableEffectBase.h"

#include <cmath>
#include <limits>

namespace tolvan
{
namespace
{
constexpr float silentDecibels = -100.0f;

// The comparison later JUCE versions use in SmoothedValue::setTargetValue; JUCE 7.0.5 compares
// exactly, which would restart a ramp for a target that differs only by rounding.
bool isApproximatelyEqual (float a, float b) noexcept
{
    // The absolute test covers values around zero, where a relative tolerance shrinks to nothing;
    // the relative one allows about 0.0000007 dB at -6 dB.
    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
        || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}
} // namespace

MixableEffectBase::MixableEffectBase() = default;
MixableEffectBase::~MixableEffectBase() = default;

float MixableEffectBase::computeWetLevelDecibels() const noexcept
{
    // A disabled stage counts as 0 %, whatever mix is stored. 50 % gives 0.5 and about -6.02 dB;
    // 0.0001 % would give -120 dB and is held at -100. Zero skips the logarithm.
    const auto x = (enabled ? 1.0 : 0.0) * mixPercent / 100.0;
    return x > 0.0 ? (float) std::max (20.0 * std::log10 (x), (double) silentDecibels) : silentDecibels;
}

void MixableEffectBase::setMix (double percent, bool immediate)
{
    mixPercent = percent;
    const auto level = computeWetLevelDecibels();

    for (auto& ramp : wetDecibelRamps)
    {
        if (immediate)
            ramp.setCurrentAndTargetValue (level);
        else if (! isApproximatelyEqual (level, ramp.getTargetValue()))
            ramp.setTargetValue (level);
    }
}

void MixableEffectBase::setEnabled (bool shouldBeEnabled, bool immediate)
{
    enabled = shouldBeEnabled;
    setMix (mixPercent, immediate);
    // Armed by switching off and disarmed by switching on, so a stage re-enabled before its fade
    // ends reports nothing.
    stateChangePending = ! enabled;
}

void MixableEffectBase::prepare (double newSampleRate, int numChannels, int maxBlockSize)
{
    numChannels = juce::jmax (0, numChannels);
    maxBlockSize = juce::jmax (0, maxBlockSize);

    // The first ramp drives the whole stage, so one is kept even for a stage without channels.
    // New ramps start at the level of the current switch and mix (0 dB for a stage that is on at
    // 100 %), so a stage switched off before its first prepare does not start out fully wet.
    const auto newLevel = computeWetLevelDecibels();
    wetDecibelRamps.resize ((size_t) juce::jmax (1, numChannels), juce::SmoothedValue<float> (newLevel));

    // reset also snaps a ramp to its target, so a glide under way ends here.
    for (auto& ramp : wetDecibelRamps)
        ramp.reset (newSampleRate, rampSeconds);

    sampleRate.store (newSampleRate);

    dryBuffer.setSize (numChannels, maxBlockSize, false, false, true);
    // Reserved here so that the resizes in updateGainRamps do not allocate for blocks up to
    // maxBlockSize.
    dryGains.reserve ((size_t) maxBlockSize);
    wetGains.reserve ((size_t) maxBlockSize);

    prepareEffect ({ newSampleRate, (juce::uint32) maxBlockSize, (juce::uint32) numChannels });
}

bool MixableEffectBase::isActive() const noexcept
{
    // The cast truncates towards zero, so -99.5 becomes -99 and still counts as active: a fade-out
    // runs until the level is exactly -100.
    return (enabled && mixPercent != 0.0) || (int) getCurrentWetLevelDecibels() != (int) silentDecibels;
}

float MixableEffectBase::getCurrentWetLevelDecibels() const noexcept
{
    return wetDecibelRamps.empty() ? computeWetLevelDecibels() : wetDecibelRamps.front().getCurrentValue();
}

void MixableEffectBase::updateGainRamps (int numSamples) noexcept
{
    dryGains.resize ((size_t) numSamples);
    wetGains.resize ((size_t) numSamples);

    auto& ramp = wetDecibelRamps.front();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto level = ramp.getNextValue();
        const auto gain = level > silentDecibels ? std::pow (10.0f, level * 0.05f) : 0.0f;
        wetGains[(size_t) i] = gain;
        dryGains[(size_t) i] = 1.0f - gain;

        // Once the ramp has settled, the remaining samples share one gain, which saves a power per
        // sample.
        if (! ramp.isSmoothing())
        {
            std::fill (wetGains.begin() + i, wetGains.end(), gain);
            std::fill (dryGains.begin() + i, dryGains.end(), 1.0f - gain);
            break;
        }
    }

    // Only the first ramp is advanced; copying it keeps the others in step for the next setMix.
    for (size_t c = 1; c < wetDecibelRamps.size(); ++c)
        wetDecibelRamps[c] = ramp;
}

void MixableEffectBase::process (float* const* channels, int numChannels, int numSamples)
{
    jassert (! wetDecibelRamps.empty()); // prepare must run first

    if (wetDecibelRamps.empty())
        return;

    numChannels = juce::jmax (0, numChannels);
    numSamples = juce::jmax (0, numSamples);

    // A host may hand over no channel pointers at all for an empty layout.
    float* noChannels[1] = { nullptr };
    juce::AudioBuffer<float> buffer (channels != nullptr ? channels : noChannels,
                                     channels != nullptr ? numChannels : 0, numSamples);

    // Runs for inactive blocks too, unlike postProcess.
    preProcess (buffer);

    if (! isActive())
    {
        if (onStateChanged != nullptr && stateChangePending)
        {
            onStateChanged (mixPercent, enabled);
            stateChangePending = false;
        }

        processDry (buffer);
        return;
    }

    const auto& firstRamp = wetDecibelRamps.front();
    // The mix setting jumps at once while the ramp lags behind, so both must agree before the dry
    // path can be dropped.
    const auto fullWet = (enabled ? 1.0 : 0.0) * mixPercent == 100.0
                         && firstRamp.getCurrentValue() == 0.0f
                         && ! firstRamp.isSmoothing();

    const auto blockChannels = buffer.getNumChannels();
    dryBuffer.setSize (blockChannels, numSamples, false, false, true);
    updateGainRamps (numSamples);

    if (fullWet || blockChannels == 0 || numSamples == 0)
    {
        processWet (buffer);

        if (fullWet)
        {
            postProcess (buffer);
            return;
        }
    }
    else
    {
        // processWet overwrites the buffer in place, so the input has to be saved first.
        for (int c = 0; c < blockChannels; ++c)
            dryBuffer.copyFrom (c, 0, buffer, c, 0, numSamples);

        processWet (buffer);
    }

    processDry (dryBuffer);

    for (int c = 0; c < blockChannels; ++c)
    {
        auto* wet = buffer.getWritePointer (c);
        auto* dry = dryBuffer.getWritePointer (c);
        // At a settled 50 % mix, a wet sample of 0.8 and a dry one of 0.2 give 0.4 + 0.1 = 0.5.
        juce::FloatVectorOperations::multiply (wet, wetGains.data(), numSamples);
        juce::FloatVectorOperations::multiply (dry, dryGains.data(), numSamples);
        juce::FloatVectorOperations::add (wet, dry, numSamples);
    }

    postProcess (buffer);
}

void MixableEffectBase::processDry (juce::AudioBuffer<float>&) {}
void MixableEffectBase::preProcess (juce::AudioBuffer<float>&) {}
void MixableEffectBase::postProcess (juce::AudioBuffer<float>&) {}
} // namespace tolvan
