#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace zendro::host
{
/** Plays audio through a prepared plug-in at the pace of the clock, as a DAW's audio callback
    does, on a thread of its own ("Host Audio") while the caller's message loop runs.

    A thread of our own rather than JUCE's audio device: machines under Xvfb have no sound card,
    and JUCE's Linux device types (ALSA, JACK) have no null device. Blocks follow a steady clock;
    a block that comes late is not made up for with a burst (after 100 ms behind, the pace starts
    again from now), so the plug-in sees real-time timing and never more audio than has "played".

    The source loops; an empty source plays silence, a sine source a stereo sine. start() and
    stop() belong to the thread that owns the plug-in; nothing else of the plug-in may process
    while the player runs. The audio thread allocates nothing.
*/
class RealtimePlayer : private juce::Thread
{
public:
    RealtimePlayer (juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);
    ~RealtimePlayer() override;

    /** Loops this audio (its channels go to both sides when it has one). Call before start(). */
    void setSource (juce::AudioBuffer<float> source);
    /** Plays a sine at both outputs. Call before start(). */
    void setSine (double frequencyHz, double levelDbfs);

    void start();
    void stop();

    /** Blocks processed so far. */
    int getBlocksPlayed() const noexcept { return blocksPlayed.load(); }

private:
    void run() override;
    void fill (juce::AudioBuffer<float>& block);

    juce::AudioPluginInstance& plugin;
    const double sampleRate;
    const int blockSize;
    juce::AudioBuffer<float> source;
    int sourcePosition = 0;
    double sineFrequency = 0.0, sineAmplitude = 0.0, sinePhase = 0.0;
    std::atomic<int> blocksPlayed { 0 };
};
} // namespace zendro::host
