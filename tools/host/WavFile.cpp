/*
 * Moves whole audio files between disk and a float buffer through JUCE's format classes.
 */
#include "host/WavFile.h"

namespace zendro::host
{
bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "no such file: " + file.getFullPathName();
        return false;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        error = "not a readable audio file: " + file.getFullPathName();
        return false;
    }

    // The buffer takes the file's channel count and length, so its former size and contents do not
    // matter.
    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    sampleRate = reader->sampleRate;
    return true;
}

bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error)
{
    // FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
    {
        error = "cannot write: " + file.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));

    // createWriterFor() takes the stream over when it succeeds; on null the unique_ptr still owns
    // and frees it.
    if (writer == nullptr)
    {
        error = "cannot create a WAV writer for: " + file.getFullPathName();
        return false;
    }

    stream.release(); // the writer owns it now
    // The writer's destructor completes the WAV header and closes the stream once the result is
    // computed.
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace zendro::host
