/*
 * Builds a convolution engine from the stored impulse response, options and process spec, and
 * offers it in a slot that holds one. Both setters hold the mutex while they change these inputs
 * and build, so two builds never overlap and neither sees half-changed inputs. The finished engine
 * is swapped in under a spin lock held just for the swap, and getEngine only tries that lock, so
 * it never waits for a build.
 */
#include "dsp/ConvolutionEngineFactory.h"

namespace juce::tavo
{
namespace
{
int roundedUpSize (int required)
{
    // Zero or less stays 0; otherwise 1 gives 64 and 100 gives 128.
    return required <= 0 ? 0 : juce::jmax (64, juce::nextPowerOfTwo (required));
}
} // namespace

ConvolutionEngineFactory::ConvolutionEngineFactory (int requiredLatency, int requiredHeadSize, int engineModeIn)
    : latency (roundedUpSize (requiredLatency)),
      headSize (roundedUpSize (requiredHeadSize)),
      engineMode (engineModeIn)
{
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

    auto truncated = truncateImpulseResponse (request.buffer, request.size);
    impulseResponse = request.trim == 1 ? trimImpulseResponse (truncated) : std::move (truncated);

    storeEngine (prepareImpulseResponse());
}

std::unique_ptr<MultichannelEngine> ConvolutionEngineFactory::getEngine() noexcept
{
    const juce::SpinLock::ScopedTryLockType lock (slotLock);
    // Null means either an empty slot or a swap in progress, so the caller has to ask again later.
    // The move empties the slot, so each engine is handed out once.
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
