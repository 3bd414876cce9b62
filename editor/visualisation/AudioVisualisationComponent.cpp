/*
 * Carries audio from the audio thread to the screen: pushSamples mixes blocks into the input
 * rings, a timer tick posts an async update, and the message thread then runs updateVisualisation
 * and repaints. Atomic flags set by prepare, prepareDisplay and startDrawing gate the stages, and
 * paint draws nothing until all three are set. Ring sizes come from the stored length settings, so
 * a changed length takes effect at the next allocation.
 */
#include "editor/visualisation/AudioVisualisationComponent.h"

#include "editor/visualisation/AudioVisualisationMasterClock.h"

namespace juce::tavo
{
namespace
{
// A whole number of frames per ring lets writeFrame and latestFrame treat a frame as one unbroken
// run.
constexpr int framesPerRing = 8;
}

AudioVisualisationComponent::AudioVisualisationComponent() = default;

AudioVisualisationComponent::~AudioVisualisationComponent()
{
    // First, before the bases go: the timer thread would otherwise keep posting to an
    // AsyncUpdater that is already destroyed (it goes before the timer base).
    stopRefreshing();

    if (masterClock != nullptr)
        masterClock->deregisterComponent (*this);
}

void AudioVisualisationComponent::stopRefreshing()
{
    // The timers stop before the cancel, since a tick in between would post an update that nothing
    // cancels.
    refreshTimer.stopTimer();
    stopTimer();
    cancelPendingUpdate();
}

//==============================================================================
void AudioVisualisationComponent::setRefreshRate (int framesPerSecond)
{
    const juce::ScopedLock sl (settingsLock);
    refreshRate = juce::jlimit (1, 1000, framesPerSecond);
}

void AudioVisualisationComponent::setInputLength (double length, bool inMilliseconds)
{
    const juce::ScopedLock sl (settingsLock);
    inputLength = length;
    inputInMilliseconds = inMilliseconds;
}

void AudioVisualisationComponent::setDisplayLength (double length, bool inMilliseconds)
{
    const juce::ScopedLock sl (settingsLock);
    displayLength = length;
    displayInMilliseconds = inMilliseconds;
}

void AudioVisualisationComponent::setBallisticsTimes (float attack, float release)
{
    const juce::ScopedLock sl (settingsLock);
    attackMs = attack;
    releaseMs = release;
}

void AudioVisualisationComponent::setNumChannels (int channels)
{
    numChannels = juce::jmax (1, channels);
}

int AudioVisualisationComponent::getRefreshRate() const
{
    const juce::ScopedLock sl (settingsLock);
    return refreshRate;
}

int AudioVisualisationComponent::getRefreshPeriodMs() const
{
    return juce::roundToInt (1000.0 / getRefreshRate());
}

int AudioVisualisationComponent::getInputFrameLength (int channel) const
{
    return channel < (int) inputRings.size() ? inputRings[(size_t) channel]->frameLength : 0;
}

int AudioVisualisationComponent::getDisplayFrameLength (int channel) const
{
    return channel < (int) displayRings.size() ? displayRings[(size_t) channel]->frameLength : 0;
}

int AudioVisualisationComponent::lengthInSamples (double length, bool inMilliseconds) const
{
    // At 44100 Hz, 10 ms gives 441 samples; the floor of 1 keeps a zero or negative length from
    // producing empty rings. It reads sampleRate, so prepare stores the rate before it allocates.
    return juce::jmax (1, juce::roundToInt (inMilliseconds ? length * sampleRate / 1000.0 : length));
}

//==============================================================================
void AudioVisualisationComponent::prepare (double newSampleRate, int newBlockSize, bool clear)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    allocateInputFifos();

    if (clear)
        resetInputFifos();

    prepared = true;
}

void AudioVisualisationComponent::allocateRings (std::vector<std::unique_ptr<Ring>>& rings, juce::AudioBuffer<float>& buffer,
                                                 int frameLength)
{
    rings.clear();

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto ring = std::make_unique<Ring>();
        ring->size = framesPerRing * frameLength;
        ring->frameLength = frameLength;
        rings.push_back (std::move (ring));
    }

    // With these flags a changed size gives zeroed storage, while an unchanged size leaves the old
    // samples in place until a reset clears them.
    buffer.setSize (numChannels, framesPerRing * frameLength, false, true, false);
}

void AudioVisualisationComponent::allocateInputFifos()
{
    int length;

    {
        // Released before inputLock is taken, because a refresh nests them the other way: it
        // already holds inputLock when the display allocation reads its settings.
        const juce::ScopedLock sl (settingsLock);
        length = lengthInSamples (inputLength, inputInMilliseconds);
    }

    const juce::ScopedLock sl (inputLock);
    const juce::SpinLock::ScopedLockType rings (ringLock);
    const auto previous = inputBuffer.getNumSamples();
    allocateRings (inputRings, inputBuffer, length);

    if (inputBuffer.getNumSamples() != previous)
        displayDirty = true;
}

void AudioVisualisationComponent::resetInputFifos()
{
    const juce::ScopedLock sl (inputLock);
    const juce::SpinLock::ScopedLockType rings (ringLock);

    for (auto& ring : inputRings)
    {
        ring->readMarker = 0;
        ring->writePosition = 0;
    }

    inputBuffer.clear();
}

void AudioVisualisationComponent::releaseInput()
{
    prepared = false;
    // Passes once through the lock, so that a running refresh has finished.
    const juce::ScopedLock sl (inputLock);
}

void AudioVisualisationComponent::prepareDisplay()
{
    allocateDisplayFifos();
    resetDisplayFifos();
    // Set last, because paint takes this flag as the sign that the display rings exist.
    displayReady = true;
}

void AudioVisualisationComponent::allocateDisplayFifos()
{
    int length;

    {
        const juce::ScopedLock sl (settingsLock);
        length = lengthInSamples (displayLength, displayInMilliseconds);
    }

    const juce::ScopedLock sl (displayLock);
    allocateRings (displayRings, displayBuffer, length);
}

void AudioVisualisationComponent::resetDisplayFifos()
{
    const juce::ScopedLock sl (displayLock);

    for (auto& ring : displayRings)
    {
        ring->readMarker = 0;
        ring->writePosition = 0;
    }

    displayBuffer.clear();
}

void AudioVisualisationComponent::releaseDisplay()
{
    displayReady = false;
    const juce::ScopedLock sl (displayLock);
}

void AudioVisualisationComponent::startDrawing()
{
    startRefreshTimer();
    resetDrawing();
    drawingActive = true;
}

void AudioVisualisationComponent::startRefreshTimer()
{
    // A component on a master clock is refreshed by the clock.
    if (masterClock == nullptr)
        startRefreshing (getRefreshPeriodMs());
}

void AudioVisualisationComponent::stopDrawing()
{
    // Cleared first, so a refresh still queued, or sent by a master clock, repaints without
    // drawing anything.
    drawingActive = false;
    const juce::ScopedLock sl (drawingLock);
    stopRefreshTimer();
}

//==============================================================================
void AudioVisualisationComponent::pushSamples (const float* const* channelData, int numSourceChannels, int startSample,
                                               int numSamples, int targetRing, float gain)
{
    if (! prepared || channelData == nullptr || numSourceChannels <= 0 || numSamples <= 0)
        return;

    const juce::SpinLock::ScopedTryLockType rings (ringLock);

    if (! rings.isLocked() || targetRing < 0 || targetRing >= (int) inputRings.size())
        return;

    auto& ring = *inputRings[(size_t) targetRing];
    // Stops short of the frame just behind the write position, which a refresh may be copying.
    // With frames of 2048 the ring holds 16384, and one call takes at most the first 14335 samples
    // of the block.
    const auto count = juce::jmin (numSamples, ring.size - ring.frameLength - 1);

    if (count <= 0)
        return;

    auto* destination = inputBuffer.getWritePointer (targetRing);
    const auto position = ring.writePosition.load();
    // At position 16000 in a ring of 16384, 512 samples split into 384 up to the end and 128 from
    // index 0.
    const auto first = juce::jmin (count, ring.size - position);
    // Dividing by the channel count turns the sum into a mean: 0.4 and 0.8 at gain 1 give 1.2 *
    // 0.5 = 0.6.
    const auto scale = gain / (float) numSourceChannels;

    const auto writePart = [&] (float* to, int from, int length)
    {
        juce::FloatVectorOperations::copy (to, channelData[0] + from, length);

        for (int c = 1; c < numSourceChannels; ++c)
            juce::FloatVectorOperations::add (to, channelData[c] + from, length);

        juce::FloatVectorOperations::multiply (to, scale, length);
    };

    writePart (destination + position, startSample, first);

    if (count > first)
        writePart (destination, startSample + first, count - first);

    // Published after the samples are in place, so a reader that loads the new position also sees
    // the data behind it.
    ring.writePosition = (position + count) % ring.size;
}

void AudioVisualisationComponent::copyLatestInput (int channel, float* destination, int frameLength) const
{
    const auto& ring = *inputRings[(size_t) channel];
    const auto* source = inputBuffer.getReadPointer (channel);
    // With the write position at 100, a frame of 2048 starts at -1948, which wraps to 14436 in a
    // ring of 16384: 1948 samples come from the end and 100 from the start. frameLength must not
    // exceed the ring size.
    auto start = ring.writePosition.load() - frameLength;

    if (start < 0)
        start += ring.size;

    const auto first = juce::jmin (frameLength, ring.size - start);
    juce::FloatVectorOperations::copy (destination, source + start, first);

    if (frameLength > first)
        juce::FloatVectorOperations::copy (destination + first, source, frameLength - first);
}

// The position starts at 0 and moves by whole frames, so one copy never crosses the end, and the
// eighth frame brings it back to 0.
void AudioVisualisationComponent::writeFrame (Ring& ring, juce::AudioBuffer<float>& buffer, int channel, const float* frame)
{
    const auto position = ring.writePosition.load();
    juce::FloatVectorOperations::copy (buffer.getWritePointer (channel, position), frame, ring.frameLength);
    ring.writePosition = (position + ring.frameLength) % ring.size;
}

// Returns a pointer into the buffer, valid only until the buffer is reallocated. At write position
// 0 it gives the last frame slot of the ring.
const float* AudioVisualisationComponent::latestFrame (const Ring& ring, const juce::AudioBuffer<float>& buffer, int channel)
{
    auto start = ring.writePosition.load() - ring.frameLength;

    if (start < 0)
        start += ring.size;

    return buffer.getReadPointer (channel, start);
}

void AudioVisualisationComponent::updateVisualisation()
{
    // The exchange reads and clears the mark in one step, so an allocation that sets it afterwards
    // still causes another rebuild.
    if (displayDirty.exchange (false))
    {
        prepareDisplay();
        startDrawing();
    }
}

//==============================================================================
void AudioVisualisationComponent::visibilityChanged()
{
    visibleForTimer = isVisible();
}

void AudioVisualisationComponent::hiResTimerCallback()
{
    refreshTick();
}

void AudioVisualisationComponent::refreshTick()
{
    // Timer thread: only the atomic copy of the visibility is read here.
    if (visibleForTimer)
        triggerAsyncUpdate();
}

void AudioVisualisationComponent::handleAsyncUpdate()
{
    // Checked again because the component may have been hidden after the tick was posted.
    if (! isVisible())
        return;

    if (prepared && processingEnabled && enabled)
    {
        const juce::ScopedLock sl (inputLock);
        updateVisualisation();
    }

    // Reached even when the analysis was skipped: a disabled component loses its drawing, while
    // one with only its processing off can draw its last result again.
    repaint();
}

void AudioVisualisationComponent::paint (juce::Graphics& g)
{
    if (! (prepared && displayReady && drawingActive && enabled))
        return;

    const juce::ScopedLock sl (drawingLock);
    paintVisualisation (g);
}

void AudioVisualisationComponent::resized()
{
    // Read before stopping, because stopDrawing and releaseDisplay clear these flags and only what
    // was running may restart.
    const bool wasReady = displayReady, wasDrawing = drawingActive;
    stopDrawing();
    releaseDisplay();

    {
        const juce::ScopedLock sl (settingsLock);
        componentWidth = getWidth();
        componentHeight = getHeight();
    }

    if (wasReady)
        prepareDisplay();

    if (wasDrawing)
        startDrawing();
}
} // namespace juce::tavo
