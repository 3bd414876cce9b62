#pragma once

#include <juce_core/juce_core.h>

namespace zendro::host
{
/** The names of this process's threads, sorted, each as often as it runs. On Windows a thread
    without a description (JUCE names its threads there only in MSVC debug builds) has none. */
juce::StringArray threadNames();

/** Resident memory and the bytes the allocator has handed out, both in KiB (on Windows: the
    working set and the process's private bytes). */
struct MemoryUse
{
    juce::int64 residentKb = 0, heapKb = 0;

    static MemoryUse now();
};

/** The CPU time in nanoseconds and the number of times they were scheduled, summed over this
    process's threads of that name (Linux: the kernel's per-thread counters; Windows: the CPU time
    of the threads with that description, scheduled counts unknown there, 0). */
std::pair<juce::int64, juce::int64> runTimeOfThreadsNamed (const juce::String& name);

/** Gives the calling thread a name that the platform's thread list shows (on Linux JUCE's own
    naming already does; on Windows this sets the thread's description). */
void describeCurrentThread (const juce::String& name);
} // namespace zendro::host
