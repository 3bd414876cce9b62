/*
 * Builds a complete convolution engine whenever the spec or the impulse response changes and
 * leaves it in a one-place slot for the audio thread. Loads from a file or from memory are decoded
 * into a request and end in setImpulseResponse; that method and setProcessSpec each store their
 * part of the settings under the mutex, then build from both parts. Two locks split the work: the
 * mutex is held for the whole slow build, the spin lock only while the slot's pointer changes
 * hands.
 */
#include "dsp/convolution/ConvolutionEngineFactory.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace juce::tavo
{
namespace
{
int roundedUpSize (int required)
{
    // Gives 0 for 0 or less, 64 for 20 and 128 for 100.
    return required <= 0 ? 0 : juce::jmax (64, juce::nextPowerOfTwo (required));
}
} // namespace

ConvolutionEngineFactory::ConvolutionEngineFactory (int requiredLatency, int requiredHeadSize, int engineModeIn)
    : latency (roundedUpSize (requiredLatency)),
      headSize (roundedUpSize (requiredHeadSize)),
      engineMode (engineModeIn)
{
    // Until the first load a unit impulse stands in, so setProcessSpec has one channel and one
    // sample to build from.
    impulseResponse.setSize (1, 1);
    impulseResponse.setSample (0, 0, 1.0f);
}

ConvolutionEngineFactory::~ConvolutionEngineFactory() = default;

void ConvolutionEngineFactory::setProcessSpec (const juce::dsp::ProcessSpec& spec)
{
    const std::lock_guard<std::mutex> lock (mutex);
    processSpec = spec;
    storeEngine (prepareImpulseResponse());
}

void ConvolutionEngineFactory::setImpulseResponse (ImpulseResponseLoadRequest request)
{
    const std::lock_guard<std::mutex> lock (mutex);

    options.normalisation = request.normalisation;
    options.minimumPhase = request.minimumPhase;
    options.resamplingQuality = request.resamplingQuality;
    options.targetLevel = request.targetLevel;
    impulseResponseRate = request.sampleRate;

    // Truncation comes first, so size counts from the start of the response as delivered, leading
    // silence included. The result is kept at its own rate, and each later change of spec
    // resamples from it rather than from an earlier resampling.
    auto truncated = truncateImpulseResponse (request.buffer, request.size);
    impulseResponse = request.trim == 1 ? trimImpulseResponse (truncated) : std::move (truncated);

    storeEngine (prepareImpulseResponse());
}

void ConvolutionEngineFactory::loadImpulseResponseFromFile (const juce::File& file, int trim, int size, int normalisation,
                                                            int minimumPhase, int resamplingQuality, float level)
{
    loadImpulseResponseFromStream (file.createInputStream(), trim, size, normalisation, minimumPhase, resamplingQuality, level);
}

void ConvolutionEngineFactory::loadImpulseResponseFromMemory (const void* data, size_t numBytes, int trim, int size,
                                                              int normalisation, int minimumPhase, int resamplingQuality,
                                                              float level)
{
    // The stream reads the caller's memory without copying it, which is enough because decoding
    // ends before this call returns.
    loadImpulseResponseFromStream (std::make_unique<juce::MemoryInputStream> (data, numBytes, false), trim, size,
                                   normalisation, minimumPhase, resamplingQuality, level);
}

void ConvolutionEngineFactory::loadImpulseResponseFromStream (std::unique_ptr<juce::InputStream> stream, int trim, int size,
                                                              int normalisation, int minimumPhase, int resamplingQuality,
                                                              float level)
{
    ImpulseResponseLoadRequest request;
    // Rate 0 and the empty buffer remain when there is no stream or no format can read it.
    request.sampleRate = 0.0;
    request.trim = trim;
    request.size = 0;
    request.normalisation = normalisation;
    request.minimumPhase = minimumPhase;
    request.resamplingQuality = resamplingQuality;
    request.targetLevel = level;

    if (stream != nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        if (std::unique_ptr<juce::AudioFormatReader> reader { formats.createReaderFor (std::move (stream)) })
        {
            const auto fileLength = reader->lengthInSamples;
            // With size 4000, a file of 10000 samples gives 4000 and one of 3000 gives all 3000.
            const auto length = (size > 0 && fileLength >= size) ? (juce::int64) size : fileLength;

            // Responses beyond what a buffer can index are cut.
            const auto numSamples = (int) juce::jmin (length, (juce::int64) std::numeric_limits<int>::max());
            request.buffer.setSize (juce::jlimit (1, 2, (int) reader->numChannels), juce::jmax (0, numSamples));
            request.buffer.clear();
            reader->read (&request.buffer, 0, request.buffer.getNumSamples(), 0, true, request.buffer.getNumChannels() > 1);
            request.sampleRate = reader->sampleRate;
        }
    }

    setImpulseResponse (std::move (request));
}

std::unique_ptr<MultichannelEngine> ConvolutionEngineFactory::getEngine() noexcept
{
    // Moving the pointer out empties the slot, so an engine is handed over once and the caller
    // then owns and frees it.
    const juce::SpinLock::ScopedTryLockType lock (slotLock);
    return lock.isLocked() ? std::move (slot) : nullptr;
}

void ConvolutionEngineFactory::storeEngine (std::unique_ptr<MultichannelEngine> engine)
{
    {
        const juce::SpinLock::ScopedLockType lock (slotLock);
        std::swap (slot, engine);
    }

    // An engine that was never taken is freed here, outside the spin lock.
    engine.reset();
}

std::unique_ptr<MultichannelEngine> ConvolutionEngineFactory::prepareImpulseResponse()
{
    const auto prepared = preparation.prepare (impulseResponse, impulseResponseRate, processSpec.sampleRate, options);

    const auto maxBlock = (int) processSpec.maximumBlockSize;
    return std::make_unique<MultichannelEngine> (prepared, maxBlock, maxBlock, (int) processSpec.numChannels,
                                                 latency, headSize, engineMode);
}
} // namespace juce::tavo
