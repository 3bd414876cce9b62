#pragma once

#include "dsp/convolution/ConvolutionEngine.h"

#include <juce_dsp/juce_dsp.h>

namespace juce::tavo
{
/** The engines of one impulse response for every processed channel: a head without added latency
    and, for a long response, a tail (and in mode 3 a background part) whose added latency equals
    its offset in the response, so the set as a whole adds none.

    Engine modes (with latency L and head size H): -1 one uniform engine over the whole response;
    0 tail in whole blocks of L; 1 tail spread over the calls; 2 tail on a background thread;
    3 spreading tail from L to H, background engines from H on. Modes other than -1 need a maximum
    block below L / 2 and fall back to 0 otherwise.

    Channel i reads channel i modulo the response's channel count. Construction allocates (and a
    background engine starts a thread); processing allocates nothing.
*/
class MultichannelEngine
{
public:
    MultichannelEngine (const juce::AudioBuffer<float>& impulseResponse, int maxBlockSize, int headBlockSize,
                        int numChannels, int latency, int headSize, int engineMode,
                        ConvolverBackgroundThread* backgroundThread = nullptr);

    MultichannelEngine (const MultichannelEngine&) = delete;
    MultichannelEngine& operator= (const MultichannelEngine&) = delete;

    void reset();

    /** Convolves min(engines, input, output) channels; further output channels copy channel 0.
        The blocks may be the same and must not be longer than the maximum block. */
    void processSamples (const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output);

    int getIRSize() const noexcept       { return irSize; }
    int getBlockSize() const noexcept    { return blockSize; }
    int getNumChannels() const noexcept  { return numChannels; }
    int getEngineMode() const noexcept   { return engineMode; }

    size_t getNumHeadEngines() const noexcept        { return head.size(); }
    size_t getNumTailEngines() const noexcept        { return tail.size(); }
    size_t getNumBackgroundEngines() const noexcept  { return backgroundTail.size(); }

private:
    std::vector<std::unique_ptr<ConvolutionEngine>> head, tail, backgroundTail;
    juce::AudioBuffer<float> tailBuffer, backgroundBuffer;

    int irSize = 0, blockSize = 0, numChannels = 0, engineMode = 0;
};
} // namespace juce::tavo
