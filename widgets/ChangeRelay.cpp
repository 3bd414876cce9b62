/*
 * Hands change notifications to the message thread: notify() either runs the callback itself or
 * raises a flag for timerCallback().
 */
#include "widgets/ChangeRelay.h"

namespace tolvan
{
ChangeRelay::ChangeRelay (std::function<void()> callback)
    : onChange (std::move (callback)), messageThreadId (juce::Thread::getCurrentThreadId())
{
    JUCE_ASSERT_MESSAGE_THREAD
    startTimer (pollIntervalMs);
}

ChangeRelay::~ChangeRelay()
{
    stopTimer();
}

void ChangeRelay::notify() noexcept
{
    if (juce::Thread::getCurrentThreadId() == messageThreadId)
    {
        pending.store (false, std::memory_order_relaxed);

        if (onChange)
            onChange();

        return;
    }

    pending.store (true, std::memory_order_release);
}

void ChangeRelay::cancelPending() noexcept
{
    pending.store (false, std::memory_order_relaxed);
}

void ChangeRelay::timerCallback()
{
    // The flag is cleared before the callback runs, so a notification arriving meanwhile raises it
    // again for the next tick.
    if (pending.exchange (false, std::memory_order_acquire) && onChange)
        onChange();
}
} // namespace tolvan
