/*
 * Drives a group of components from one timer: each tick posts an async update, whose handler
 * walks the list on the message thread. The list and each component's masterClock pointer change
 * together under the lock, and that pointer keeps startRefreshTimer from starting the component's
 * own timer.
 */
#include "editor/visualisation/AudioVisualisationMasterClock.h"

#include "editor/visualisation/AudioVisualisationComponent.h"

namespace juce::tavo
{
AudioVisualisationMasterClock::~AudioVisualisationMasterClock()
{
    stopTimer();
    cancelPendingUpdate();

    const juce::ScopedLock sl (lock);

    // Without this, a component destroyed later would call back into the freed clock.
    for (auto* c : components)
        c->masterClock = nullptr;

    components.clear();
}

void AudioVisualisationMasterClock::start (int framesPerSecond)
{
    // A rate of 60 gives a 17 ms period.
    startTimer (juce::roundToInt (1000.0 / juce::jlimit (1, 1000, framesPerSecond)));
}

void AudioVisualisationMasterClock::stop()
{
    stopTimer();
    cancelPendingUpdate();
}

void AudioVisualisationMasterClock::registerComponent (AudioVisualisationComponent& component)
{
    if (component.masterClock == this)
        return;

    // Done before this clock's lock is taken, so registering never holds two clock locks together.
    if (component.masterClock != nullptr)
        component.masterClock->deregisterComponent (component);

    component.stopRefreshTimer();

    const juce::ScopedLock sl (lock);
    component.masterClock = this;
    components.add (&component);
}

void AudioVisualisationMasterClock::deregisterComponent (AudioVisualisationComponent& component)
{
    const juce::ScopedLock sl (lock);
    components.removeAllInstancesOf (&component);

    if (component.masterClock == this)
        component.masterClock = nullptr;
}

int AudioVisualisationMasterClock::getNumRegistered() const
{
    const juce::ScopedLock sl (lock);
    return components.size();
}

bool AudioVisualisationMasterClock::isRegistered (const AudioVisualisationComponent& component) const
{
    const juce::ScopedLock sl (lock);
    return components.contains (const_cast<AudioVisualisationComponent*> (&component));
}

void AudioVisualisationMasterClock::hiResTimerCallback()
{
    triggerAsyncUpdate();
}

void AudioVisualisationMasterClock::handleAsyncUpdate()
{
    const juce::ScopedLock sl (lock);

    // The lock is held for the whole walk, and updateVisualisation must not register or deregister
    // components here: that would change the array being iterated.
    for (auto* c : components)
    {
        if (! c->isVisible())
            continue;

        if (c->prepared && c->processingEnabled && c->enabled)
        {
            const juce::ScopedLock inputSl (c->inputLock);
            c->updateVisualisation();
        }

        c->repaint();
    }
}
} // namespace juce::tavo
