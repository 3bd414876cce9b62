#include "dsp/ConvolutionEngineFactory.h"

#include <cmath>

namespace juce::tavo
{
namespace
{
int roundedUpSize (int required)
{
    return required <= 0 ? 0 : juce::jmax (64, juce::nextPowerOfTwo (required));
}

bool ratesAreEqual (double a, double b)
{
    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<double>::min()
        || difference <= juce::jmax (std::abs (a), std::abs (b)) * std::numeric_limits<double>::epsilon();
}

juce::AudioBuffer<float> resampleImpulseResponse (const juce::AudioBuffer<float>& buffer, double irRate,
                                                  double targetRate, int interpolationMode)
{
    if (ratesAreEqual (irRate, targetRate) || interpolationMode == -1)
        return buffer;

    const auto factor = irRate / targetRate;
    juce::AudioBuffer<float> original (buffer);
    juce::MemoryAudioSource source (original, false, false);
    juce::ResamplingAudioSource resampler (&source, false, buffer.getNumChannels());

    const auto finalSize = juce::roundToInt (juce::jmax (1.0, buffer.getNumSamples() / factor));
    resampler.setResamplingRatio (juce::jmax (0.0, factor));
    resampler.prepareToPlay (finalSize, irRate);

    juce::AudioBuffer<float> result (buffer.getNumChannels(), finalSize);
    result.clear();
    resampler.getNextAudioBlock ({ &result, 0, finalSize });
    return result;
}

void normaliseEnergy (juce::AudioBuffer<float>& buffer)
{
    double largest = 0.0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        double sum = 0.0;
        const auto* x = buffer.getReadPointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += (double) x[i] * x[i];

        largest = juce::jmax (largest, sum);
    }

    if (largest >= 1.0e-8)
        buffer.applyGain ((float) (0.125 / std::sqrt (largest)));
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

    normalisation = request.normalisation;
    minimumPhase = request.minimumPhase;
    resamplingQuality = request.resamplingQuality;
    impulseResponseRate = request.sampleRate;
    targetLevel = request.targetLevel;

    auto truncated = truncateImpulseResponse (request.buffer, request.size);
    impulseResponse = request.trim == 1 ? trimImpulseResponse (truncated) : std::move (truncated);

    storeEngine (prepareImpulseResponse());
}

std::unique_ptr<MultichannelEngine> ConvolutionEngineFactory::getEngine() noexcept
{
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
    const auto targetRate = juce::jmax (processSpec.sampleRate, 11025.0);
    auto prepared = resampleImpulseResponse (impulseResponse, impulseResponseRate, targetRate, resamplingQuality - 1);

    if (normalisation == 0)
        prepared.applyGain ((float) (impulseResponseRate / targetRate));
    else
        normaliseEnergy (prepared);

    const auto maxBlock = (int) processSpec.maximumBlockSize;
    return std::make_unique<MultichannelEngine> (prepared, maxBlock, maxBlock, (int) processSpec.numChannels,
                                                 latency, headSize, engineMode);
}

juce::AudioBuffer<float> ConvolutionEngineFactory::truncateImpulseResponse (const juce::AudioBuffer<float>& buffer, int size)
{
    const auto length = buffer.getNumSamples();
    const auto n = (size > 0 && size <= length) ? size : length;

    if (buffer.getNumChannels() == 0 || n == 0)
    {
        juce::AudioBuffer<float> unit (1, 1);
        unit.setSample (0, 0, 1.0f);
        return unit;
    }

    juce::AudioBuffer<float> result (buffer.getNumChannels(), n);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        result.copyFrom (ch, 0, buffer, ch, 0, n);

    return result;
}

juce::AudioBuffer<float> ConvolutionEngineFactory::trimImpulseResponse (const juce::AudioBuffer<float>& buffer, float threshold)
{
    const auto numChannels = buffer.getNumChannels();
    const auto length = buffer.getNumSamples();
    auto leading = length, trailing = length;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* x = buffer.getReadPointer (ch);
        int first = 0, last = 0;

        while (first < length && std::abs (x[first]) < threshold)
            ++first;

        while (last < length && std::abs (x[length - 1 - last]) < threshold)
            ++last;

        leading = juce::jmin (leading, first);
        trailing = juce::jmin (trailing, last);
    }

    if (leading == length)
    {
        juce::AudioBuffer<float> silent (juce::jmax (1, numChannels), 1);
        silent.clear();
        return silent;
    }

    const auto n = juce::jmax (1, length - leading - trailing);
    juce::AudioBuffer<float> result (numChannels, n);

    for (int ch = 0; ch < numChannels; ++ch)
        result.copyFrom (ch, 0, buffer, ch, leading, n);

    return result;
}
} // namespace juce::tavo
