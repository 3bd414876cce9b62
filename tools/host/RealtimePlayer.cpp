/*
 * Feeds a plug-in blocks of looped audio, a sine or silence from a separate thread. setSource()
 * and setSine() store plain members without a lock, and fill() reads and advances them on the
 * audio thread. run() has fill() make a block, lets the plug-in process it in place, counts it and
 * sleeps until the next one is due.
 */
#include "host/RealtimePlayer.h"

#include "host/ProcessInfo.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace zendro::host
{
RealtimePlayer::RealtimePlayer (juce::AudioPluginInstance& p, double rate, int block)
    : juce::Thread ("Host Audio"), plugin (p), sampleRate (rate), blockSize (block)
{
}

RealtimePlayer::~RealtimePlayer()
{
    // The thread must end here, while the members that run() uses still exist.
    stop();
}

void RealtimePlayer::setSource (juce::AudioBuffer<float> audio)
{
    source = std::move (audio);
    sourcePosition = 0;
}

void RealtimePlayer::setSine (double frequencyHz, double levelDbfs)
{
    sineFrequency = frequencyHz;
    // At or below the -400 dB floor the gain is exactly 0, which fill() takes as "no sine" and
    // plays the source instead.
    sineAmplitude = juce::Decibels::decibelsToGain (levelDbfs, -400.0);
    sinePhase = 0.0;
}

void RealtimePlayer::start()
{
    startThread();
}

void RealtimePlayer::stop()
{
    signalThreadShouldExit();
    stopThread (5000);
}

void RealtimePlayer::fill (juce::AudioBuffer<float>& block)
{
    block.clear();

    if (sineAmplitude > 0.0)
    {
        const auto step = juce::MathConstants<double>::twoPi * sineFrequency / sampleRate;

        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const auto value = (float) (sineAmplitude * std::sin (sinePhase));
            sinePhase = std::fmod (sinePhase + step, juce::MathConstants<double>::twoPi);

            for (int c = 0; c < block.getNumChannels(); ++c)
                block.setSample (c, i, value);
        }

        return;
    }

    const auto length = source.getNumSamples();

    if (length == 0)
        return;

    for (int done = 0; done < block.getNumSamples();)
    {
        // Copies up to whichever ends first, the block or the source. With a block of 512 and a
        // source of 300 at position 0, the passes copy 300 and 212 samples and leave the position
        // at 212.
        const auto n = juce::jmin (block.getNumSamples() - done, length - sourcePosition);

        for (int c = 0; c < block.getNumChannels(); ++c)
            block.copyFrom (c, done, source, juce::jmin (c, source.getNumChannels() - 1), sourcePosition, n);

        done += n;
        sourcePosition = (sourcePosition + n) % length;
    }
}

void RealtimePlayer::run()
{
    describeCurrentThread (getThreadName());
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
    const auto tooLate = std::chrono::milliseconds (100);

    juce::AudioBuffer<float> block (juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                    blockSize);
    juce::MidiBuffer midi;
    auto due = Clock::now();

    while (! threadShouldExit())
    {
        fill (block);
        plugin.processBlock (block, midi);
        midi.clear();
        blocksPlayed.fetch_add (1);

        // Counting from the last due time, not from now, keeps small oversleeps from adding up.
        due += period;
        const auto now = Clock::now();

        if (now > due + tooLate)
            due = now;

        std::this_thread::sleep_until (due);
    }
}
} // namespace zendro::host
