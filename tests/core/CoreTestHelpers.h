#pragma once

#include "core/ParameterManager.h"
#include "core/TolvanAudioProcessor.h"
#include "support/BareProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zendro::test
{
/** Runs a job on a thread of its own and waits for it: a host thread that is not the message
    thread. Thread IDs are reused once a thread ends, so a test's audio thread is a PersistentThread. */
inline void runOnOtherThread (const std::function<void()>& job)
{
    std::thread thread (job);
    thread.join();
}

/** One thread that lives as long as the object, like a host's audio thread. */
class PersistentThread
{
public:
    PersistentThread() : thread ([this] { loop(); }) {}

    ~PersistentThread()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            quit = true;
        }

        wake.notify_one();
        thread.join();
    }

    /** Runs a job on the thread and waits for it. */
    void run (const std::function<void()>& job)
    {
        std::unique_lock<std::mutex> lock (mutex);
        pending = &job;
        wake.notify_one();
        done.wait (lock, [this] { return pending == nullptr; });
    }

    std::thread::id getId() const { return thread.get_id(); }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock (mutex);

        for (;;)
        {
            wake.wait (lock, [this] { return quit || pending != nullptr; });

            if (quit)
                return;

            (*pending)();
            pending = nullptr;
            done.notify_one();
        }
    }

    std::mutex mutex;
    std::condition_variable wake, done;
    const std::function<void()>* pending = nullptr;
    bool quit = false;
    std::thread thread;
};

/** Saves a processor's state into a block. */
inline juce::MemoryBlock saveState (TolvanAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** Every parameter value of a processor (host and hidden), by ID. */
inline std::map<juce::String, float> allValues (TolvanAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    auto& manager = processor.getParameterManager();

    for (auto* id : { "power", "host_bypass", "input_gain", "output_gain", "focus", "push", "harmonics", "dimension",
                      "harmonics_type", "ceiling", "linearphase", "dither", "quality", "stereo", "stlink", "help" })
        values[id] = manager.getValue (id);

    return values;
}
} // namespace zendro::test
