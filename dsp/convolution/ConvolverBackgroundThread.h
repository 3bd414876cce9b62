#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace juce::tavo
{
class ConvolutionEngine;

/** The thread "Convolution": computes the partition steps of engines that run their tail in the
    background.

    An engine registers once, then at each half-block boundary calls trigger(); the thread runs that
    engine's pending step, sets the engine's done flag and signals its event. Started at JUCE's
    highest priority by the constructor; the destructor stops it (1000 ms) and forgets the
    registered engines without freeing them. registerEngine allocates; trigger takes the thread's
    flag lock briefly (never while a step runs) and allocates nothing.
*/
class ConvolverBackgroundThread : private juce::Thread
{
public:
    ConvolverBackgroundThread();
    ~ConvolverBackgroundThread() override;

    /** Adds the engine (with a cleared trigger flag) unless it is already registered. */
    void registerEngine (ConvolutionEngine* engine);

    /** Forgets the engine; a step it has been triggered for and that has not started is dropped. */
    void unregisterEngine (ConvolutionEngine* engine);

    /** Asks for the engine's pending step and wakes the thread. */
    void trigger (ConvolutionEngine* engine);

    /** Wakes the thread without a new request (used when an engine's wait timed out). */
    void wake();

private:
    struct Registration
    {
        ConvolutionEngine* engine = nullptr;
        bool triggered = false;
    };

    void run() override;

    // stepLock is held while steps run (so unregistering waits for them); lock guards the trigger
    // flags only, so trigger() never waits for a step. Order: stepLock, then lock.
    juce::CriticalSection stepLock, lock;
    std::vector<Registration> engines;
    std::vector<ConvolutionEngine*> toRun;
    juce::WaitableEvent wakeEvent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolverBackgroundThread)
};
} // namespace juce::tavo
