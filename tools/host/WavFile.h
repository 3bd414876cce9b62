#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace zendro::host
{
/** Reads a whole audio file; false with a message in error when it cannot. */
bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error);

/** Writes a 32-bit float WAV file; false with a message in error when it cannot. */
bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error);
} // namespace zendro::host
