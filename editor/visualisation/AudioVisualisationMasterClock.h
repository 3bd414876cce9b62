#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce::tavo
{
class AudioVisualisationComponent;

/** One timer that refreshes several visualisation components: each tick visits every
    registered, visible component, runs its analysis under the component's input lock and
    repaints it. A registered component does not run its own timer.

    Components deregister themselves when destroyed, under the clock's lock, so the clock never
    visits a freed one; a clock destroyed first detaches its components. Message thread only
    (the timer thread only posts the refresh). */
class AudioVisualisationMasterClock : public juce::HighResolutionTimer,
                                      public juce::AsyncUpdater
{
public:
    AudioVisualisationMasterClock() = default;
    ~AudioVisualisationMasterClock() override;

    /** Starts ticking at a rate (period roundToInt (1000 / rate) ms). */
    void start (int framesPerSecond);
    void stop();

    /** Registers a component (once; leaving another clock); it stops its own timer. */
    void registerComponent (AudioVisualisationComponent& component);
    void deregisterComponent (AudioVisualisationComponent& component);

    int getNumRegistered() const;
    bool isRegistered (const AudioVisualisationComponent& component) const;

    void hiResTimerCallback() override;
    void handleAsyncUpdate() override;

private:
    juce::Array<AudioVisualisationComponent*> components;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE (AudioVisualisationMasterClock)
};
} // namespace juce::tavo
