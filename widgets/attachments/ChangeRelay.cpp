/*
 * Runs the callback directly on the message thread; other threads leave a flag for
 * deliverPending() to collect.
 */
#include "widgets/attachments/ChangeRelay.h"

namespace tolvan
{
ChangeRelay::ChangeRelay (std::function<void()> callback)
    : onChange (std::move (callback))
{
    poll->add (*this);
}

ChangeRelay::~ChangeRelay()
{
    poll->remove (*this);
}

void ChangeRelay::notify() noexcept
{
    if (MessageThreadPoll::isMessageThread())
    {
        // This call also covers a notification still waiting, which would otherwise run the
        // callback twice.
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

void ChangeRelay::deliverPending()
{
    // Clears the flag before the callback, so a notification arriving meanwhile stays set for the
    // next poll.
    if (pending.exchange (false, std::memory_order_acquire) && onChange)
        onChange();
}
} // namespace tolvan
