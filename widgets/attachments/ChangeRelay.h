#pragma once

#include "core/MessageThreadPoll.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

namespace tolvan
{
/** Carries "the parameter changed" from whatever thread reports it to the message thread, for
    widgets that listen to the value-tree state, whose listeners the host's automation calls on the
    audio thread.

    notify() on the message thread runs the callback at once. On any other thread it only sets an
    atomic flag: no lock, no allocation, no system call, so the audio thread never waits for a
    widget. (JUCE's AsyncUpdater posts a message, which locks the message queue, may grow it and
    writes to a pipe; even MessageManager::isThisTheMessageThread takes a mutex.) The shared 60 Hz
    poll on the message thread (MessageThreadPoll), the one the parameter attachments use, picks
    the flag up; any number of notifications before it ticks become one callback.

    Construct and destroy on the message thread (or holding the message manager's lock); notify()
    is the only call for other threads.
*/
class ChangeRelay : private MessageThreadPoll::Client
{
public:
    explicit ChangeRelay (std::function<void()> onChange);
    ~ChangeRelay() override;

    /** Any thread; lock-free and allocation-free off the message thread. */
    void notify() noexcept;

    /** Drops a notification that has not been delivered yet. Message thread. */
    void cancelPending() noexcept;

private:
    void deliverPending() override;

    std::function<void()> onChange;
    std::atomic<bool> pending { false };
    juce::SharedResourcePointer<MessageThreadPoll> poll;

    JUCE_DECLARE_NON_COPYABLE (ChangeRelay)
};
} // namespace tolvan
