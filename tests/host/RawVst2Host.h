#pragma once

#include "host/PluginHost.h"
#include "support/AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <dlfcn.h>
#include <memory>
#include <thread>
#include <vector>

// The plug-in interface as a host sees it, from our own declarations (formats/vst2), in the
// namespace JUCE's VST2 wrapper declares them in: the entry point is then called through a
// pointer of exactly its own type (which the sanitizers check).
namespace Vst2
{
#include <pluginterfaces/vst2.x/aeffectx.h>
} // namespace Vst2

namespace zendro::test
{
namespace rawvst2 = ::Vst2;

/** A VST2 plug-in driven straight through its entry point and dispatcher, with no hosting
    library in between: the host decides the order of every call, as a real host does, and sees
    every call the plug-in makes back.

    The calling thread is the host's main thread; process() runs on a dedicated audio thread.
    The host callback records each call (opcode and whether it came from the audio thread) in a
    fixed table of atomics, so recording neither allocates nor locks on any thread.
*/
class RawVst2Plugin
{
public:
    struct Call
    {
        int opcode;
        bool onAudioThread;
    };

    /** Loads the library and creates one instance (effOpen sent); null with a message on failure. */
    static std::unique_ptr<RawVst2Plugin> load (const char* path, juce::String& error)
    {
        std::unique_ptr<RawVst2Plugin> plugin (new RawVst2Plugin());
        plugin->library = dlopen (path, RTLD_NOW | RTLD_LOCAL);

        if (plugin->library == nullptr)
        {
            error = dlerror();
            return nullptr;
        }

        using EntryPoint = rawvst2::AEffect* (*) (rawvst2::audioMasterCallback);
        auto entry = reinterpret_cast<EntryPoint> (dlsym (plugin->library, "VSTPluginMain"));

        if (entry == nullptr)
        {
            error = "no VSTPluginMain";
            return nullptr;
        }

        // The plug-in calls back before the entry point returns, with no effect to tell the
        // instance by yet.
        loading() = plugin.get();
        plugin->effect = entry (&hostCallback);
        loading() = nullptr;

        if (plugin->effect == nullptr || plugin->effect->magic != 0x56737450)
        {
            plugin->effect = nullptr;
            error = "the entry point returned no effect";
            return nullptr;
        }

        plugin->effect->user = plugin.get();
        plugin->dispatch (rawvst2::effOpen);
        return plugin;
    }

    ~RawVst2Plugin()
    {
        if (effect != nullptr)
        {
            if (resumed)
                dispatch (rawvst2::effMainsChanged, 0, 0);

            dispatch (rawvst2::effClose);
        }

        if (library != nullptr)
            dlclose (library);
    }

    rawvst2::VstIntPtr dispatch (int opcode, int index = 0, rawvst2::VstIntPtr value = 0, void* ptr = nullptr,
                                 float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    void setSampleRate (double rate) { dispatch (rawvst2::effSetSampleRate, 0, 0, nullptr, (float) rate); }
    void setBlockSize (int samples) { dispatch (rawvst2::effSetBlockSize, 0, samples); }

    /** effMainsChanged: resumes (true) or suspends (false). */
    void setResumed (bool shouldBeResumed)
    {
        dispatch (rawvst2::effMainsChanged, 0, shouldBeResumed ? 1 : 0);
        resumed = shouldBeResumed;
    }

    /** The latency the plug-in declares in its effect structure, read as a host reads it. */
    int getInitialDelay() const noexcept { return effect->initialDelay; }

    /** Processes the stereo buffer in place in blocks with processReplacing, on the audio
        thread; returns the allocations the audio thread made meanwhile. */
    std::size_t process (juce::AudioBuffer<float>& buffer, int blockSize)
    {
        std::size_t allocations = 0;

        audioThread.run ([&] {
            const ScopedAllocationCounter counter;
            float* channels[2] {};

            for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
            {
                const auto n = std::min (blockSize, buffer.getNumSamples() - start);

                for (int c = 0; c < 2; ++c)
                    channels[c] = buffer.getWritePointer (c, start);

                effect->processReplacing (effect, channels, channels, n);
            }

            allocations = counter.getCount();
        });

        return allocations;
    }

    /** Every call the plug-in made to the host so far (the first ones if there were very many). */
    std::vector<Call> getCalls() const
    {
        std::vector<Call> result;
        const auto n = std::min (numCalls.load(), calls.size());

        for (std::size_t i = 0; i < n; ++i)
        {
            // A slot taken but not yet written reads as 0: opcode 0 (a parameter change) was
            // not made from the audio thread.
            const auto packed = calls[i].load();
            result.push_back ({ (int) (packed >> 1), (packed & 1) != 0 });
        }

        return result;
    }

private:
    RawVst2Plugin()
    {
        audioThread.run ([this] { audioThreadId = std::this_thread::get_id(); });
    }

    static RawVst2Plugin*& loading()
    {
        static RawVst2Plugin* instance = nullptr;
        return instance;
    }

    static rawvst2::VstIntPtr VSTCALLBACK hostCallback (rawvst2::AEffect* effect, rawvst2::VstInt32 opcode,
                                                        rawvst2::VstInt32, rawvst2::VstIntPtr, void*, float)
    {
        auto* self = effect != nullptr && effect->user != nullptr ? static_cast<RawVst2Plugin*> (effect->user) : loading();

        if (self != nullptr)
        {
            const auto slot = self->numCalls.fetch_add (1);

            if (slot < self->calls.size())
                self->calls[slot] = ((std::uint64_t) (std::uint32_t) opcode << 1)
                                    | (std::this_thread::get_id() == self->audioThreadId.load() ? 1u : 0u);
        }

        switch (opcode)
        {
            case rawvst2::audioMasterVersion: return 2400;
            case rawvst2::audioMasterIOChanged: return 1;
            default: return 0;
        }
    }

    void* library = nullptr;
    rawvst2::AEffect* effect = nullptr;
    bool resumed = false;
    // Opcode and audio-thread flag packed in one word, so any thread may write one while the
    // test reads them.
    std::array<std::atomic<std::uint64_t>, 4096> calls {};
    std::atomic<std::size_t> numCalls { 0 };
    std::atomic<std::thread::id> audioThreadId {};
    zendro::host::AudioThread audioThread;
};
} // namespace zendro::test
