#include "dsp/convolution/BackgroundMessageQueue.h"

namespace juce::tavo
{
BackgroundMessageQueue::BackgroundMessageQueue (int numSlots)
    : juce::Thread ("Convolution background loader"),
      fifo (juce::jmax (2, numSlots)),
      slots ((size_t) juce::jmax (2, numSlots))
{
    addListener (this);
}

BackgroundMessageQueue::~BackgroundMessageQueue()
{
    // Commands still waiting are destroyed with their slots, which frees what they own.
    stopThread (10000);
    removeListener (this);
}

bool BackgroundMessageQueue::push (IncomingCommand& command) noexcept
{
    busy.store (true);

    // No wake here: every command in the full queue was posted after the loader last found the
    // queue empty, so it is awake or about to be, and it clears the flag only after this store.
    if (fifo.getFreeSpace() == 0)
        return false;

    {
        const auto writer = fifo.write (1);

        if (writer.blockSize1 != 0)
            slots[(size_t) writer.startIndex1] = std::move (command);
        else if (writer.blockSize2 != 0)
            slots[(size_t) writer.startIndex2] = std::move (command);
    }

    // Set again once the command is visible: the loader may have found the queue empty and be
    // clearing the flag between the first store and the publication.
    busy.store (true);
    wakeUp.post();
    return true;
}

void BackgroundMessageQueue::popAll()
{
    const juce::ScopedLock lock (popLock);

    // The read finishes (and frees the slots) only after the commands ran, so a command counts as
    // pending for as long as it runs.
    fifo.read (fifo.getNumReady()).forEach ([this] (int index)
    {
        auto& command = slots[(size_t) index];
        command();
        command = nullptr;
    });
}

bool BackgroundMessageQueue::isBusy() const noexcept
{
    // The queue is read as well as the flag, so a reader never sees a command waiting while the
    // loader passes through its clear-and-check below.
    return busy.load() || hasPendingCommands();
}

bool BackgroundMessageQueue::hasPendingCommands() const noexcept
{
    return fifo.getNumReady() > 0;
}

bool BackgroundMessageQueue::runOldestCommand()
{
    const juce::ScopedLock lock (popLock);

    if (fifo.getNumReady() > 0)
    {
        fifo.read (1).forEach ([this] (int index)
        {
            auto& command = slots[(size_t) index];
            command();
            command = nullptr;
        });

        return true;
    }

    // Clear first, then look again: a push that published after the check above has set the flag
    // before or after this store, and in both cases it must stay set.
    busy.store (false);

    if (fifo.getNumReady() > 0)
    {
        busy.store (true);
        return true;
    }

    return false;
}

void BackgroundMessageQueue::run()
{
    // A push that lands after runOldestCommand found the queue empty has posted (or will post)
    // after publishing, so the wait returns for it: no command is left waiting for a wake.
    while (! threadShouldExit())
        if (! runOldestCommand())
            wakeUp.wait();
}

void BackgroundMessageQueue::exitSignalSent()
{
    // Called by signalThreadShouldExit (also from stopThread) after the exit flag is set, so a
    // loader asleep in its wait wakes, sees the flag and ends.
    wakeUp.post();
}
} // namespace juce::tavo
