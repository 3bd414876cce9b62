#include "core/MessageThreadPoll.h"

#include <algorithm>

namespace tolvan
{
std::atomic<juce::Thread::ThreadID> MessageThreadPoll::messageThread { nullptr };

namespace
{
/** The message thread or the holder of the message manager's lock (which keeps it waiting). */
[[maybe_unused]] bool mayChangeClients()
{
    return juce::MessageManager::existsAndIsLockedByCurrentThread();
}

/** Learns the message thread where JUCE can tell (construction may run on another thread). */
void learnIfMessageThread()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        MessageThreadPoll::noteMessageThread();
}
} // namespace

MessageThreadPoll::MessageThreadPoll()
{
    clients.reserve (64);
    learnIfMessageThread();
}

MessageThreadPoll::~MessageThreadPoll()
{
    stopTimer();
}

bool MessageThreadPoll::isMessageThread() noexcept
{
    const auto known = messageThread.load (std::memory_order_acquire);
    return known != nullptr && juce::Thread::getCurrentThreadId() == known;
}

void MessageThreadPoll::noteMessageThread() noexcept
{
    messageThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_release);
}

void MessageThreadPoll::add (Client& client)
{
    jassert (mayChangeClients());
    learnIfMessageThread();
    clients.push_back (&client);

    if (! isTimerRunning())
        runOwnTicks();
}

void MessageThreadPoll::remove (Client& client)
{
    jassert (mayChangeClients());
    const auto it = std::find (clients.begin(), clients.end(), &client);

    if (it == clients.end())
        return;

    // A client's delivery may destroy clients, its own included, while a tick walks the list.
    if ((size_t) std::distance (clients.begin(), it) < next)
        --next;

    clients.erase (it);

    if (clients.empty())
    {
        stopTimer();
        pacedByFrames = false;
    }
}

void MessageThreadPoll::runOwnTicks()
{
    pacedByFrames = false;
    startTimerHz (ticksPerSecond);
}

void MessageThreadPoll::frameArrived()
{
    noteMessageThread();

    if (clients.empty())
        return;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    lastFrameMs = now;

    if (! pacedByFrames)
    {
        // From now on the timer only watches for frames that stop coming.
        pacedByFrames = true;
        startTimer (frameTimeoutMs);
    }

    if (now - lastTickMs >= minFrameTickSpacingMs)
        tick (now);
}

void MessageThreadPoll::timerCallback()
{
    noteMessageThread();
    const auto now = juce::Time::getMillisecondCounterHiRes();

    if (pacedByFrames)
    {
        if (now - lastFrameMs < frameTimeoutMs)
            return;

        runOwnTicks();
    }

    tick (now);
}

void MessageThreadPoll::tick (double nowMs)
{
    lastTickMs = nowMs;

    // A delivery that destroys the last client destroys this poll too: keep it alive until the
    // walk is over.
    const juce::SharedResourcePointer<MessageThreadPoll> keepAlive;

    for (next = 0; next < clients.size();)
        clients[next++]->deliverPending();
}
} // namespace tolvan
