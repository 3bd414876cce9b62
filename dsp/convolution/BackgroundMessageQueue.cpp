#include "dsp/convolution/BackgroundMessageQueue.h"

namespace juce::tavo
{
BackgroundMessageQueue::BackgroundMessageQueue (int numSlots)
    : juce::Thread ("Convolution background loader"),
      fifo (juce::jmax (2, numSlots)),
      slots ((size_t) juce::jmax (2, numSlots))
{
}

BackgroundMessageQueue::~BackgroundMessageQueue()
{
    // Commands still waiting are destroyed with their slots, which frees what they own.
    stopThread (10000);
}

bool BackgroundMessageQueue::push (IncomingCommand& command) noexcept
{
    busy.store (true);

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
    while (! threadShouldExit())
        if (! runOldestCommand())
            juce::Thread::sleep (10);
}
} // namespace juce::tavo
