#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zendro::host
{
/** Runs jobs on one dedicated thread, the way a DAW processes audio off its message thread.
    run() hands a job over and waits until it has finished. */
class AudioThread
{
public:
    AudioThread();
    ~AudioThread();

    void run (const std::function<void()>& job);

private:
    void threadLoop();

    std::mutex mutex;
    std::condition_variable wake, done;
    const std::function<void()>* pending = nullptr;
    bool finished = false, quit = false;
    std::thread thread;
};

//==============================================================================
/** One plug-in instance loaded through JUCE's plug-in formats exactly as a DAW loads it.

    Parameters are addressed by the plug-in's own parameter IDs and set in real units. For a
    VST3 or VST2 built with JUCE the IDs and real values are read from the plug-in's state (its
    value-tree "PARAM" children), matched to the host parameters through the VST3 parameter
    hash, or for a VST2 (which numbers its parameters) by which child follows the parameter;
    for any other plug-in the host's parameter ID and normalised values are used.

    Every call except process() belongs to the message thread; process() and
    runOnAudioThread() run on the instance's own audio thread.
*/
class HostedPlugin
{
public:
    struct Parameter
    {
        int index = 0;
        juce::String id, name;
        juce::AudioProcessorParameter* parameter = nullptr;
        /** Real-unit values at normalised 0 and 1 and the default, when the state tells them.
            The default is the one the parameter declares; a VST2 declares none, so for a VST2
            it is the value the instance started with. */
        float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
        bool hasRealUnits = false;
    };

    /** Loads a plug-in file (or LV2 URI). Returns null with a message in error on failure. */
    static std::unique_ptr<HostedPlugin> load (const juce::String& fileOrIdentifier, juce::String& error,
                                               double sampleRate = 48000.0, int blockSize = 512);

    ~HostedPlugin();

    juce::AudioPluginInstance& getInstance() noexcept { return *instance; }

    const std::vector<Parameter>& getParameters() const noexcept { return parameters; }
    const Parameter* findParameter (const juce::String& id) const;

    /** Current value in real units (normalised when the plug-in gives no real units). */
    float getValue (const Parameter& parameter);
    juce::String getText (const Parameter& parameter);

    /** Sets a value in real units through the host parameter; false with a message when the
        value is not finite or lies outside the parameter's range. */
    bool setValue (const Parameter& parameter, float value, juce::String& error);

    //==============================================================================
    /** The plug-in's own state bytes (for a VST3: what its component stores; for a VST2 that
        keeps its state in a chunk: that chunk). */
    juce::MemoryBlock getPluginState();

    /** Gives the plug-in these state bytes, as a host restoring a project does. Unless told not
        to, waits until the values have arrived (a plug-in may apply a restore later, on its own
        message thread). */
    void setPluginState (const juce::MemoryBlock& state, bool waitUntilApplied = true);

    /** The host's whole state blob of the instance, and its restore. */
    juce::MemoryBlock getHostState();
    void setHostState (const juce::MemoryBlock& state);

    //==============================================================================
    /** Prepares for stereo processing, lets one silent block apply pending settings, then
        prepares again, so the reported latency is that of the current settings. */
    void prepareSettled (double sampleRate, int blockSize);

    /** A VST2 only: sends the plug-in effSetSampleRate as it is, prepared and resumed or not,
        as hosts that change the rate of a running plug-in do. False for other formats. */
    bool sendVst2SampleRate (double sampleRate);

    /** The latency the host knows, as a host knows it: from the plug-in's latency-changed
        notification. That notification may travel through the plug-in's own message thread
        before it reaches the host's, so this waits for it (at most two seconds) while the host's
        figure differs from getPluginLatency(). */
    int getLatency();

    /** The latency the plug-in itself reports at this moment (a VST3's IAudioProcessor, a
        VST2's initialDelay), the figure a host reads once it is told the latency changed;
        without waiting for any notification. For other formats: the host's figure. */
    int getPluginLatency();

    /** Processes one block in place on the audio thread. */
    void process (juce::AudioBuffer<float>& buffer);

    /** Runs a job on the audio thread (blocks processed inside it are processed as a DAW does). */
    void runOnAudioThread (const std::function<void()>& job) { audioThread.run (job); }

    /** Delivers pending messages (latency changes, posted state restores). */
    static void pumpMessages (int milliseconds = 30);

private:
    enum class Format
    {
        vst3,
        vst2,
        other
    };

    HostedPlugin() = default;
    void describeParameters();
    void matchVst2Parameters (const juce::ValueTree& tree);
    bool setVst2ValueFromText (const Parameter& parameter, float value);
    juce::ValueTree readStateTree();
    void waitUntilStateApplied (const juce::MemoryBlock& state);

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::vector<Parameter> parameters;
    Format format = Format::other;
    juce::MidiBuffer midi;
    AudioThread audioThread;
};

//==============================================================================
/** Processes a whole buffer through a prepared plug-in in blocks of blockSize.

    With compensateLatency, latency samples of silence are appended and the first latency
    samples of the output dropped, so the result lines up with the input; otherwise the result is
    exactly what the plug-in produced. The result has the input's length either way.
*/
juce::AudioBuffer<float> renderBuffer (HostedPlugin& plugin, const juce::AudioBuffer<float>& input, int blockSize,
                                       bool compensateLatency);

/** The format manager every host of ours uses: VST3, VST2 and LV2. */
juce::AudioPluginFormatManager& getFormatManager();
} // namespace zendro::host
