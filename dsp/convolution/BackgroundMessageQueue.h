#pragma once

#include "dsp/convolution/WakeSemaphore.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

namespace juce::tavo
{
/** A wait-free queue of fixed-size commands and the thread, "Convolution background loader", that
    runs them.

    The audio thread pushes commands (impulse-response loads, engines to free) and never waits:
    each command lives in a slot allocated by the constructor, so pushing allocates nothing. The
    loader thread runs the oldest waiting command under popLock, or, when none waits, marks itself
    idle and sleeps on a WakeSemaphore until a push or a request to stop (stopThread, the
    destructor) posts it; an idle loader does not wake at all. popAll() runs every waiting command
    on the calling thread under the same lock, so a command never runs twice or on two threads at
    once. Commands that popAll ran leave their posts behind, which only cost the loader a look at
    an empty queue each.

    Threading: one producer at a time (push); any number of consumers (the loader thread and
    popAll callers), serialised by popLock. isBusy() may be read on any thread.

    A queue of N slots holds at most N - 1 waiting commands. The thread is not started by the
    constructor; the owner starts and stops it (ConvolutionMessageQueue does).
*/
class BackgroundMessageQueue : private juce::Thread,
                               private juce::Thread::Listener
{
public:
    /** A command: no arguments, its callable stored in place (at most 400 bytes). */
    using IncomingCommand = juce::dsp::FixedSizeFunction<400, void()>;

    explicit BackgroundMessageQueue (int numSlots);
    ~BackgroundMessageQueue() override;

    /** Moves the command into the next free slot, publishes it and wakes the loader. When no slot
        is free, returns false and leaves the command with the caller (destroying it then runs its
        destructor on the caller's thread). Either way the queue counts as busy afterwards.
        Wait-free: takes no lock and allocates nothing; the wake is one non-blocking call. */
    bool push (IncomingCommand& command) noexcept;

    /** Runs every waiting command on the calling thread, in order, under popLock. */
    void popAll();

    /** True from any push until the loader has found the queue empty after that push, and always
        while a command waits or runs. */
    bool isBusy() const noexcept;

    /** True while at least one pushed command has not finished running. */
    bool hasPendingCommands() const noexcept;

    using juce::Thread::isThreadRunning;
    using juce::Thread::startThread;
    using juce::Thread::stopThread;

private:
    void run() override;
    void exitSignalSent() override;
    bool runOldestCommand();

    juce::CriticalSection popLock;
    juce::AbstractFifo fifo;
    std::vector<IncomingCommand> slots;
    std::atomic<bool> busy { false };
    WakeSemaphore wakeUp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundMessageQueue)
};
} // namespace juce::tavo
