/*
 * Runs audio through a chain of stages that hand samples on through their own work buffers. Going
 * up, the first stage reads the caller's block and later ones read the buffer before them; the
 * caller edits the last buffer in place. Going down, the chain is walked backwards over the same
 * buffers, so an up pass must come first, and the first stage writes to the caller's block.
 * Changing the stages calls for a new initProcessing, which sizes the buffers and derives the
 * fractional delay from the stage latencies.
 */
#include "dsp/oversampling/Oversampling.h"

#include <algorithm>
#include <cmath>

namespace juce::tavo
{
Oversampling::Oversampling()
{
    clearOversamplingStages();
    // Keeps the chain non-empty, since both processing methods return early without a stage.
    addDummyOversamplingStage();
}

Oversampling::~Oversampling() = default;

void Oversampling::clearOversamplingStages()
{
    stages.clear();
    factor = 1;
}

void Oversampling::addDummyOversamplingStage()
{
    stages.push_back (std::make_unique<OversamplingDummy<float>> (numChannels));
}

void Oversampling::addOversamplingStage (FilterType type,
                                         float transitionWidthUp, float stopbandDbUp,
                                         float transitionWidthDown, float stopbandDbDown)
{
    factor *= 2;

    if (type == FilterType::halfBandPolyphaseIIR)
        stages.push_back (std::make_unique<Oversampling2TimesPolyphaseIIR<float>> (numChannels, transitionWidthUp, stopbandDbUp,
                                                                                   transitionWidthDown, stopbandDbDown));
    else
        stages.push_back (std::make_unique<Oversampling2TimesEquirippleFIR<float>> (numChannels, transitionWidthUp, stopbandDbUp,
                                                                                    transitionWidthDown, stopbandDbDown));
}

void Oversampling::setUsingIntegerLatency (bool shouldUseIntegerLatency) noexcept
{
    useIntegerLatency = shouldUseIntegerLatency;
}

float Oversampling::getUncompensatedLatency() const noexcept
{
    auto latency = 0.0f;
    size_t product = 1;

    for (const auto& stage : stages)
    {
        // A stage reports latency at its own output rate, so its factor must enter the product
        // before the division. Two 2x stages with latencies 10 and 6 give 10 / 2 + 6 / 4 = 6.5
        // base-rate samples.
        product *= stage->factor;
        latency += stage->getLatencyInSamples() / (float) product;
    }

    return latency;
}

float Oversampling::getLatencyInSamples() const noexcept
{
    const auto latency = getUncompensatedLatency();
    // The sum is already whole apart from float error, which the rounding removes.
    return useIntegerLatency ? std::nearbyint (latency + fractionalDelay) : latency;
}

float Oversampling::getFractionalDelayFor (float uncompensatedLatency) noexcept
{
    // A latency of 6.25 gives 0.75 and is kept, for a total of 7; 6.5 gives 0.5, raised to 1.5,
    // for a total of 8. A whole latency gives exactly 1, which becomes 0 below.
    auto delay = 1.0f - (uncompensatedLatency - std::floor (uncompensatedLatency));

    // Below 0.618 the Thiran all-pass would sit close to instability, so a whole sample is
    // added instead.
    if (delay == 1.0f)
        delay = 0.0f;
    else if (delay < 0.618f)
        delay += 1.0f;

    return delay;
}

void Oversampling::initProcessing (double sampleRate, size_t maximumNumberOfSamplesBeforeOversampling)
{
    fractionalDelay = getFractionalDelayFor (getUncompensatedLatency());

    auto numSamples = maximumNumberOfSamplesBeforeOversampling;

    for (auto& stage : stages)
    {
        stage->initProcessing (numSamples);
        // The next stage's input is this one's output: for 512 samples and two 2x stages, the
        // stages are prepared for 512 and 1024.
        numSamples *= stage->factor;
    }

    maximumInputSamples = maximumNumberOfSamplesBeforeOversampling;
    delayLine.prepare (sampleRate, 0, (int) numChannels);
    delayLine.setDelay (fractionalDelay);

    // Must precede reset, which skips the stages until this is set.
    ready = true;
    reset();
}

void Oversampling::reset() noexcept
{
    if (ready)
        for (auto& stage : stages)
            stage->reset();

    delayLine.reset();
}

juce::dsp::AudioBlock<float> Oversampling::processSamplesUp (const juce::dsp::AudioBlock<const float>& inputBlock) noexcept
{
    if (! ready || stages.empty())
        return {};

    // A longer block would be written past the work buffers.
    if (inputBlock.getNumSamples() > maximumInputSamples)
    {
        jassertfalse;
        return {};
    }

    const auto channels = inputBlock.getNumChannels();
    auto& first = *stages.front();
    first.processSamplesUp (inputBlock);
    auto block = first.getProcessedSamples (channels, inputBlock.getNumSamples() * first.factor);

    for (size_t i = 1; i < stages.size(); ++i)
    {
        auto& stage = *stages[i];
        stage.processSamplesUp (block);
        block = stage.getProcessedSamples (channels, block.getNumSamples() * stage.factor);
    }

    return block;
}

void Oversampling::processSamplesDown (juce::dsp::AudioBlock<float>& outputBlock) noexcept
{
    if (! ready || stages.empty())
        return;

    if (outputBlock.getNumSamples() > maximumInputSamples)
    {
        jassertfalse;
        return;
    }

    auto numSamples = outputBlock.getNumSamples();

    // Leaves out the last factor, giving the length the last stage has to deliver: 512 output
    // samples with two 2x stages start at 1024.
    for (size_t i = 0; i + 1 < stages.size(); ++i)
        numSamples *= stages[i]->factor;

    for (auto i = stages.size() - 1; i > 0; --i)
    {
        auto& stage = *stages[i];
        auto& previous = *stages[i - 1];
        // The previous stage's work buffer is the destination here, so its samples from the up
        // pass are overwritten.
        auto block = previous.getProcessedSamples ((size_t) previous.buffer.getNumChannels(), numSamples);
        stage.processSamplesDown (block);
        numSamples /= stage.factor;
    }

    stages.front()->processSamplesDown (outputBlock);

    if (useIntegerLatency && fractionalDelay > 0.0f)
    {
        const auto channels = std::min (outputBlock.getNumChannels(), numChannels);
        size_t channel = 0;

        if (channels >= 2)
        {
            delayLine.processPair (outputBlock.getChannelPointer (0), outputBlock.getChannelPointer (1), (int) outputBlock.getNumSamples());
            // Makes the loop below skip the pair already delayed; a mono block starts it at
            // channel 0.
            channel = 2;
        }

        for (; channel < channels; ++channel)
            delayLine.process ((int) channel, outputBlock.getChannelPointer (channel), (int) outputBlock.getNumSamples());
    }
}
} // namespace juce::tavo
