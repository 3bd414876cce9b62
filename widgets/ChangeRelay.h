#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

namespace tolvan
{
/** Carries "the parameter changed" from whatever thread reports it to the message thread, for
    widgets that listen to the value-tree state, whose listeners the host's automation calls on the
    audio thread.

    Construct it on the message thread. notify() on the message thread runs the callback at once. On any other thread it only sets an
    atomic flag: no lock, no allocation, no system call, so the audio thread never waits for a
    widget. (JUCE's AsyncUpdater posts a message, which locks the message queue, may grow it and
    writes to a pipe; even MessageManager::isThisTheMessageThread takes a mutex.) A timer on the message thread picks the flag up; any number of notifications
    before it fires become one callback.

    Construct, use and destroy on the message thread; notify() is the only call for other threads.
*/
class ChangeRelay : private juce::Timer
{
public:
    /** Milliseconds between the message thread's looks at the flag. */
    static constexpr int pollIntervalMs = 15;

    explicit ChangeRelay (std::function<void()> onChange);
    ~ChangeRelay() override;

    /** Any thread; lock-free and allocation-free off the message thread. */
    void notify() noexcept;

    /** Drops a notification that has not been delivered yet. Message thread. */
    void cancelPending() noexcept;

private:
    void timerCallback() override;

    std::function<void()> onChange;
    std::atomic<bool> pending { false };
    // Compared directly: JUCE's own message-thread check takes a mutex.
    const juce::Thread::ThreadID messageThreadId;

    JUCE_DECLARE_NON_COPYABLE (ChangeRelay)
};
} // namespace tolvan
