#include "processing/Effect.h"

#include "dsp/Decibels.h"

Effect::Effect (juce::AudioProcessor& ownerToUse) : owner (ownerToUse)
{
    juce::ignoreUnused (owner);
}

void Effect::setFocus (float newFocus) noexcept
{
    focus = newFocus;
    toneDirty = true;
}

void Effect::setDimension (float newDimension) noexcept
{
    dimension = newDimension;
    toneDirty = true;
}

void Effect::setHarmonics (float newHarmonics) noexcept
{
    harmonics = newHarmonics;
    toneDirty = true;
}

void Effect::setHarmonicsType (int newType) noexcept
{
    harmonicsType = newType;
    toneDirty = true;
}

void Effect::setPush (float newPush) noexcept
{
    push = newPush;
    dynamicsDirty = true;
}

void Effect::setCeiling (float newCeilingDb) noexcept
{
    ceiling = newCeilingDb;
    dynamicsDirty = true;
}

void Effect::setLinearPhase (bool shouldBeLinearPhase) noexcept
{
    linearPhase = shouldBeLinearPhase;
    prepareDirty = true;
}

void Effect::setQuality (int newQuality) noexcept
{
    quality = newQuality;
    prepareDirty = true;
}

void Effect::setStereoLink (bool shouldLink) noexcept
{
    stereoLink = shouldLink;
    linkDirty = true;
}

void Effect::setStereo (bool shouldProcessStereo) noexcept
{
    stereo = shouldProcessStereo;
}

void Effect::setDither (int newDitherMode) noexcept
{
    ditherMode = newDitherMode;
}

void Effect::setInputGainDecibels (float decibels) noexcept
{
    inputGainLinear = juce::tavo::decibelsToGain (decibels);
}

void Effect::setOutputGainDecibels (float decibels) noexcept
{
    outputGainLinear = juce::tavo::decibelsToGain (decibels);
}

void Effect::setEnabled (bool shouldBeEnabled, bool) noexcept
{
    enabled = shouldBeEnabled;
}

void Effect::prepare (double newSampleRate, int newNumChannels, int newMaxBlockSize)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
    maxBlockSize = newMaxBlockSize;
    latency = 0.0f;
}

void Effect::reset()
{
}

void Effect::process (float* const*, int, int)
{
    // Consumed here so a change never waits longer than one block once the stages run.
    toneDirty.exchange (false);
    dynamicsDirty.exchange (false);
    linkDirty.exchange (false);
    prepareDirty.exchange (false);
}
