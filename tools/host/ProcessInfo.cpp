/*
 * Answers questions about the running process by asking the operating system: which threads it
 * has, how much memory it uses and how much CPU time its threads have taken. There are two
 * separate implementations, one on the Win32 API and one that reads /proc and the C allocator's
 * counters. In both, the thread queries pass a callback to forEachThread, which does the listing
 * and gives out names. Nothing is cached between calls, so two results can differ as threads start
 * and end.
 */
#include "host/ProcessInfo.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <psapi.h>
 #include <tlhelp32.h>

 #include <optional>
#else
 #include <fstream>
 #include <malloc.h>
 #include <string>
#endif

namespace zendro::host
{
#if JUCE_WINDOWS
namespace
{
using GetThreadDescriptionFunction = HRESULT (WINAPI*) (HANDLE, PWSTR*);
using SetThreadDescriptionFunction = HRESULT (WINAPI*) (HANDLE, PCWSTR);

/** Looked up at run time: Windows 10 1607 and later (and Wine) have them, older systems not. */
template <typename Function>
Function kernelFunction (const char* name)
{
    // Gives null when the system lacks the function, so callers test the pointer before calling
    // it.
    return reinterpret_cast<Function> (reinterpret_cast<void*> (::GetProcAddress (::GetModuleHandleW (L"kernel32.dll"), name)));
}

/** Calls visit (thread, description) for each of this process's threads: the thread opened for
    querying (null when it cannot be opened) and its description (none when it has none, or the
    system cannot tell). */
template <typename Visit>
void forEachThread (Visit&& visit)
{
    const auto getDescription = kernelFunction<GetThreadDescriptionFunction> ("GetThreadDescription");
    const auto snapshot = ::CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);

    if (snapshot == INVALID_HANDLE_VALUE)
        return;

    THREADENTRY32 entry {};
    // Thread32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof (entry);
    const auto process = ::GetCurrentProcessId();

    for (auto more = ::Thread32First (snapshot, &entry); more; more = ::Thread32Next (snapshot, &entry))
    {
        // A thread snapshot covers the whole system, whatever process ID is passed, so other
        // processes' threads are dropped here.
        if (entry.th32OwnerProcessID != process)
            continue;

        const auto thread = ::OpenThread (THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        std::optional<juce::String> description;
        PWSTR text = nullptr;

        if (thread != nullptr && getDescription != nullptr && SUCCEEDED (getDescription (thread, &text)) && text != nullptr)
        {
            // The system allocates the text, so it is copied and then released with LocalFree.
            description = juce::String (text);
            ::LocalFree (text);
        }

        // The handle is closed right after this call, so a visitor must not keep it.
        visit (thread, description);

        if (thread != nullptr)
            ::CloseHandle (thread);
    }

    ::CloseHandle (snapshot);
}
} // namespace

juce::StringArray threadNames()
{
    juce::StringArray names;
    // A thread with no readable description still adds an empty string, so there is one entry per
    // thread visited.
    forEachThread ([&names] (HANDLE, const std::optional<juce::String>& description)
                   { names.add (description.value_or (juce::String())); });
    // The sort is case-sensitive, so "Zeta" comes before "alpha"; duplicates stay.
    names.sort (false);
    return names;
}

MemoryUse MemoryUse::now()
{
    MemoryUse use;
    PROCESS_MEMORY_COUNTERS_EX counters {};
    counters.cb = sizeof (counters);

    // If the query fails, both figures stay 0.
    if (::K32GetProcessMemoryInfo (::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*> (&counters), sizeof (counters)))
    {
        use.residentKb = (juce::int64) (counters.WorkingSetSize / 1024);
        use.heapKb = (juce::int64) (counters.PrivateUsage / 1024);
    }

    return use;
}

std::pair<juce::int64, juce::int64> runTimeOfThreadsNamed (const juce::String& wanted)
{
    std::pair<juce::int64, juce::int64> total;

    forEachThread ([&] (HANDLE thread, const std::optional<juce::String>& description)
    {
        FILETIME created {}, exited {}, kernel {}, user {};

        // A missing description never equals the wanted name, not even an empty one.
        if (thread != nullptr && description == wanted && ::GetThreadTimes (thread, &created, &exited, &kernel, &user))
        {
            // FILETIME splits a 64-bit count of 100 ns ticks into two halves. High 1 and low 0
            // make 4294967296 ticks, which times 100 is about 429.5 seconds in nanoseconds.
            auto ticks = [] (FILETIME t) { return ((juce::int64) t.dwHighDateTime << 32) | (juce::int64) t.dwLowDateTime; };
            total.first += (ticks (kernel) + ticks (user)) * 100;
        }
    });

    return total;
}

void describeCurrentThread (const juce::String& name)
{
    if (const auto setDescription = kernelFunction<SetThreadDescriptionFunction> ("SetThreadDescription"))
        setDescription (::GetCurrentThread(), name.toWideCharPointer());
}

#else

namespace
{
/** Calls visit (task, name) for each of this process's threads whose name can be read: its
    folder under /proc/self/task and its name. */
template <typename Visit>
void forEachThread (Visit&& visit)
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        // /proc files report no size, so they are read as streams.
        std::ifstream comm (task.getChildFile ("comm").getFullPathName().toStdString());
        std::string name;

        // A thread may end after the folder was listed; its name then cannot be read and it is
        // skipped.
        if (std::getline (comm, name))
            visit (task, juce::String::fromUTF8 (name.c_str()));
    }
}
} // namespace

juce::StringArray threadNames()
{
    juce::StringArray names;
    forEachThread ([&names] (const juce::File&, const juce::String& name) { names.add (name); });
    names.sort (false);
    return names;
}

MemoryUse MemoryUse::now()
{
    MemoryUse use;
    std::ifstream status ("/proc/self/status");
    std::string line;

    // For "VmRSS:   2048 kB", dropping six characters and trimming leaves "2048 kB", and the
    // number parser stops at the space, giving 2048.
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            use.residentKb = juce::String (line.substr (6)).trim().getLargeIntValue();

    use.heapKb = (juce::int64) (mallinfo2().uordblks / 1024);
    return use;
}

std::pair<juce::int64, juce::int64> runTimeOfThreadsNamed (const juce::String& wanted)
{
    std::pair<juce::int64, juce::int64> total;

    forEachThread ([&] (const juce::File& task, const juce::String& name)
    {
        // Linux keeps at most 15 characters of a thread name, so a longer wanted name matches
        // nothing.
        if (name != wanted)
            return;

        std::ifstream schedstat (task.getChildFile ("schedstat").getFullPathName().toStdString());
        long long runNs = 0, waitNs = 0, slices = 0;

        // The wait time is read only to reach the third field: "5000000 20000 12" adds 5000000 ns
        // and 12 slices. An incomplete read adds nothing.
        if (schedstat >> runNs >> waitNs >> slices)
        {
            total.first += runNs;
            total.second += slices;
        }
    });

    return total;
}

void describeCurrentThread (const juce::String&)
{
}
#endif
} // namespace zendro::host
