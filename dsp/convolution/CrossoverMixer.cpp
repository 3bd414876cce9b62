#include "dsp/convolution/CrossoverMixer.h"

namespace juce::tavo
{
void CrossoverMixer::prepare (double newSampleRate, int maximumBlockSize, int numChannels)
{
    sampleRate = newSampleRate;
    gainBuffer.setSize (1, juce::jmax (1, maximumBlockSize));
    scratch.setSize (juce::jmax (1, numChannels), juce::jmax (1, maximumBlockSize));
    reset();
}

void CrossoverMixer::reset() noexcept
{
    fade.setTargetValue (0.0f);
    resetRamp();
    holdCounter = 0;
    fading.store (false);
}

void CrossoverMixer::setParameters (double newCrossfadeSeconds, double newHoldSeconds) noexcept
{
    crossfadeSeconds.store (juce::jmax (0.0, newCrossfadeSeconds));
    holdSeconds.store (juce::jmax (0.0, newHoldSeconds));

    // A running fade keeps its ramp: restarting it half way would jump the old engine's weight.
    if (! fading.load())
        resetRamp();
}

void CrossoverMixer::resetRamp() noexcept
{
    fade.reset (sampleRate, crossfadeSeconds.load());
    holdSamples = juce::roundToInt (holdSeconds.load() * sampleRate);
}

void CrossoverMixer::beginTransition() noexcept
{
    // Start at exactly 1 whatever the ramp length, then glide to 0.
    fade.reset (sampleRate, 0.0);
    fade.setTargetValue (1.0f);
    resetRamp();
    fade.setTargetValue (0.0f);
    holdCounter = 0;
    fading.store (true);
}
} // namespace juce::tavo
