/*
 * Splits one impulse response by offset into sets of convolution engines, one engine per channel
 * in each set, and sums their outputs. The constructor fixes the partition from the response
 * length, latency, head size and mode; processSamples then runs the sets channel by channel
 * through shared scratch buffers. A tail engine's block size equals the offset at which its part
 * starts, so its delay stands in for the samples skipped.
 */
#include "dsp/convolution/MultichannelEngine.h"

namespace juce::tavo
{
MultichannelEngine::MultichannelEngine (const juce::AudioBuffer<float>& ir, int maxBlockSize, int headBlockSize,
                                        int numChannelsIn, int latency, int headSize, int requestedMode,
                                        ConvolverBackgroundThread* backgroundThread)
    : irSize (ir.getNumSamples()),
      blockSize (juce::jmax (0, maxBlockSize)),
      numChannels (juce::jmax (0, numChannelsIn))
{
    latency = juce::jmax (0, latency);
    headSize = juce::jmax (0, headSize);
    headBlockSize = juce::jmax (0, headBlockSize);

    engineMode = 0;

    // Latency 256 admits a block of 127 but not 128, which leaves mode 0. Mode 3 needs samples
    // beyond the head size, so a shorter response takes mode 1.
    if (blockSize < latency / 2 || requestedMode == -1)
        engineMode = (requestedMode == 3 && irSize < headSize) ? 1 : requestedMode;

    const auto makeEngine = [&] (int channel, int offset, int length, int engineBlock, bool spreading, bool background)
    {
        // A stereo response feeds four channels as 0, 1, 0, 1; the channel test also keeps the
        // modulo from dividing by zero.
        const auto* samples = ir.getNumChannels() > 0 ? ir.getReadPointer (channel % ir.getNumChannels(), offset) : nullptr;
        return std::make_unique<ConvolutionEngine> (samples, (size_t) juce::jmax (0, length), (size_t) engineBlock,
                                                    spreading, background, backgroundThread);
    };

    if (latency == 0 || engineMode == -1)
    {
        for (int i = 0; i < numChannels; ++i)
            head.push_back (makeEngine (i, 0, irSize, headBlockSize, false, false));
    }
    else
    {
        const auto len = juce::jmin (latency, irSize);

        for (int i = 0; i < numChannels; ++i)
            head.push_back (makeEngine (i, 0, len, headBlockSize, false, false));

        const auto split = juce::jmin (headSize, irSize);

        // A split at or before the latency would leave the middle part empty (or negative), so the
        // whole tail then goes to one part.
        if (engineMode == 3 && split != 0 && split != irSize && split > len)
        {
            // Here len equals latency and split equals headSize. With 10000 samples, latency 256
            // and head size 4096, the head covers 0 to 255, the tail 256 to 4095 and the
            // background part the last 5904.
            for (int i = 0; i < numChannels; ++i)
            {
                tail.push_back (makeEngine (i, len, split - len, latency, true, false));
                backgroundTail.push_back (makeEngine (i, split, irSize - split, headSize, true, true));
            }
        }
        else if (irSize > len)
        {
            // Mode 3 also lands here when its split cannot be used; its single tail then has both
            // flags set.
            const bool spreading = engineMode >= 1;
            const bool background = engineMode >= 2;

            for (int i = 0; i < numChannels; ++i)
                tail.push_back (makeEngine (i, len, irSize - len, latency, spreading, background));
        }
    }

    // One channel is enough because each channel's tail is added to the output before the next
    // channel reuses the buffer.
    if (! tail.empty())
        tailBuffer.setSize (1, juce::jmax (1, blockSize));

    if (! backgroundTail.empty())
        backgroundBuffer.setSize (1, juce::jmax (1, blockSize));
}

void MultichannelEngine::reset()
{
    for (auto* engines : { &head, &tail, &backgroundTail })
        for (auto& e : *engines)
            e->reset();
}

void MultichannelEngine::processSamples (const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output)
{
    const auto n = juce::jmin (head.size(), input.getNumChannels(), output.getNumChannels());
    // The scratch buffers hold max(1, blockSize) samples, so a longer call is cut to that length
    // and the rest of the output stays unwritten.
    const auto numSamples = juce::jmin (input.getNumSamples(), output.getNumSamples(), (size_t) juce::jmax (1, blockSize));

    if (numSamples == 0)
        return;

    auto* tailData = tail.empty() ? nullptr : tailBuffer.getWritePointer (0);
    auto* backgroundData = backgroundTail.empty() ? nullptr : backgroundBuffer.getWritePointer (0);

    for (size_t channel = 0; channel < n; ++channel)
    {
        const auto* in = input.getChannelPointer (channel);
        auto* out = output.getChannelPointer (channel);

        // The tails read the input before the head may overwrite it in place.
        if (tailData != nullptr)
        {
            if (tail[channel]->isSpreading())
                tail[channel]->processSamplesSpread (in, tailData, numSamples);
            else
                tail[channel]->processSamplesWithAddedLatency (in, tailData, numSamples);
        }

        if (backgroundData != nullptr)
            backgroundTail[channel]->processSamplesSpread (in, backgroundData, numSamples);

        // The head writes the output, so the tails can only be added afterwards.
        head[channel]->processSamples (in, out, numSamples);

        if (tailData != nullptr)
            juce::FloatVectorOperations::add (out, tailData, (int) numSamples);

        if (backgroundData != nullptr)
            juce::FloatVectorOperations::add (out, backgroundData, (int) numSamples);
    }

    if (n == 0)
        return;

    for (auto channel = n; channel < output.getNumChannels(); ++channel)
        output.getSingleChannelBlock (channel).copyFrom (output.getSingleChannelBlock (0).getSubBlock (0, numSamples));
}
} // namespace juce::tavo
