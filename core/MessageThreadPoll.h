#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <vector>

namespace tolvan
{
/** The one timer on the message thread, at 60 Hz, that hands changes made on other threads (the
    host's automation, the audio thread) to the widgets, and the lock-free answer to "is this the
    message thread?" that the audio thread may ask.

    A widget's link to its parameter registers a Client; a notification from another thread only
    raises the client's own flag, and every tick asks each client to deliver what is pending.
    Shared rather than one timer per client: JUCE's timer thread walks one list of all running
    timers and posts a callback for each that is due, so an editor's worth of clients would mean
    that many callbacks per tick, all for flags that are almost never raised. It runs only while
    clients exist (hold it through a juce::SharedResourcePointer).

    The message thread is not fixed for a plug-in's life: JUCE's Linux VST3 wrapper runs messages
    on a thread of its own until the host attaches its run loop, and the host's thread from then
    on, and an editor is built before that. So the thread is learnt again whenever code known to
    run on the message thread reports in (every tick, and the clients' own message callbacks),
    and kept in an atomic: JUCE's own test takes a mutex, which the audio thread must not.

    Clients register and leave on the message thread or while holding the message manager's lock
    (as the VST3 wrapper does when it builds and deletes an editor), so a tick never visits a
    client that is being destroyed.

    An open editor reports its window's display frames (frameArrived()), and while they come the
    poll ticks from them rather than from its own timer: one wake-up a frame serves both the
    window's repaints and the widgets, and a tick's repaints are drawn in the same frame instead
    of the next one. Ticks stay at most one display frame of 60 Hz apart however many editors
    report or however fast the display runs (a 100 Hz display ticks on every other frame). The
    timer then only watches: when no frame has come for a while (a hidden window, a system that
    gives none), it ticks at 60 Hz again until frames return.
*/
class MessageThreadPoll : private juce::Timer
{
public:
    class Client
    {
    public:
        virtual ~Client() = default;

        /** Message thread: hand over whatever was flagged since the last call. */
        virtual void deliverPending() = 0;
    };

    MessageThreadPoll();
    ~MessageThreadPoll() override;

    void add (Client& client);
    void remove (Client& client);

    /** Message thread: a display frame of an open editor's window has begun. */
    void frameArrived();

    /** Whether display frames drive the ticks now, rather than the poll's own timer. Message
        thread; for tests. */
    bool isPacedByFrames() const noexcept { return pacedByFrames; }

    /** How many clients are registered. Message thread; for tests. */
    int getNumClients() const noexcept { return (int) clients.size(); }

    /** Any thread, lock-free: whether the caller is the thread that now runs JUCE's messages. */
    static bool isMessageThread() noexcept;

    /** Records the calling thread as the message thread. Call only where that is known. */
    static void noteMessageThread() noexcept;

    /** The poll's rate, in ticks per second: about one display frame. */
    static constexpr int ticksPerSecond = 60;

    /** The least time between two ticks driven by frames, in milliseconds: a 60 Hz frame less
        the timing jitter of JUCE's millisecond timers. */
    static constexpr double minFrameTickSpacingMs = 1000.0 / ticksPerSecond - 4.0;

    /** How long without a frame before the poll's own timer ticks again, in milliseconds. */
    static constexpr int frameTimeoutMs = 250;

private:
    void timerCallback() override;
    void tick (double nowMs);
    void runOwnTicks();

    std::vector<Client*> clients;
    /** During a tick: the index of the client to visit next. */
    size_t next = 0;
    bool pacedByFrames = false;
    double lastTickMs = 0.0;
    double lastFrameMs = 0.0;

    static std::atomic<juce::Thread::ThreadID> messageThread;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadPoll)
};
} // namespace tolvan
