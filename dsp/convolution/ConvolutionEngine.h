#pragma once

#include "dsp/fft/FFT.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

namespace juce::tavo
{
class ConvolverBackgroundThread;

/** The FFT the partitioned engines run on. */
using ConvolutionFFT = juce::tavo::FFT;

/** Uniformly partitioned FFT convolution of one channel with one segment of an impulse response.

    blockSize is the next power of two of the requested block; the FFT is 2 x blockSize, or
    4 x blockSize (with three times the input segments) for blocks of 128 or less against segments
    of 8192 samples or more. Four ways to run it:
    - processSamples: no added latency; every call convolves at once (a partial step per call).
    - processSamplesWithAddedLatency: one whole step per block, one block of latency.
    - processSamplesSpread (spreading engines): one block of latency; the step for each half block
      is cut into stages that run over the calls of the following half block, so no call performs
      a whole step.
    - processSamplesSpread (background engines): as spreading, but the step runs on a
      ConvolverBackgroundThread; at each half-block boundary the audio thread waits (at most
      1000 ms) for the previous step to finish.

    The constructor allocates everything (and, for a background engine given no thread, starts a
    thread of its own). Nothing else allocates. One engine is used by one thread at a time, except
    that a background engine's step runs on its background thread.
*/
class ConvolutionEngine
{
public:
    ConvolutionEngine (const float* samples, size_t numSamples, size_t maxBlockSize,
                       bool spreading = false, bool background = false,
                       ConvolverBackgroundThread* backgroundThread = nullptr);
    ~ConvolutionEngine();

    ConvolutionEngine (const ConvolutionEngine&) = delete;
    ConvolutionEngine& operator= (const ConvolutionEngine&) = delete;

    /** Clears every buffer and position; a spreading engine starts a step on silence. */
    void reset();

    void processSamples (const float* input, float* output, size_t numSamples);
    void processSamplesWithAddedLatency (const float* input, float* output, size_t numSamples);

    /** For engines built with spreading (and optionally background) on. */
    void processSamplesSpread (const float* input, float* output, size_t numSamples);

    /** Runs the pending step of a background engine; called on its background thread. */
    void runBackgroundStep();

    size_t getBlockSize() const noexcept         { return blockSize; }
    size_t getFFTSize() const noexcept           { return fftSize; }
    size_t getNumSegments() const noexcept       { return numSegments; }
    size_t getNumInputSegments() const noexcept  { return numInputSegments; }
    bool isSpreading() const noexcept            { return spreading; }
    bool isBackground() const noexcept           { return background; }

private:
    void transformInto (float* segment) noexcept;
    void writeOutputSpectrum (const float* newestSegment, float* output) const noexcept;
    void accumulateOlderSegments (size_t first, size_t end) noexcept;
    void finishBlock() noexcept;

    // Spreading: one step of a half block, run stage by stage on workBuffer.
    void runStage (size_t callSamples) noexcept;
    void finishStep() noexcept;
    void startStep() noexcept;
    void handleHalfBlockBoundary() noexcept;
    void waitForBackgroundStep() noexcept;

    const size_t blockSize, fftSize;
    const std::unique_ptr<ConvolutionFFT> fft;
    const size_t numSegments, numInputSegments;
    const bool spreading, background;

    size_t currentSegment = 0, inputDataPos = 0;

    std::vector<float> bufferInput, bufferOutput, bufferTempOutput, bufferOverlap;
    std::vector<std::vector<float>> inputSegments, impulseSegments;

    // The forward transform's work array, and the segments of one multiply-accumulate pass.
    std::vector<float> bufferSpectrum;
    std::vector<const float*> olderSegmentPointers, impulseSegmentPointers;

    // Spreading state.
    std::vector<float> halfBlockInput, workBuffer, spreadOutput;
    size_t readPosition = 0, collected = 0, consumed = 0;
    int stage = 5;
    size_t nextOlderSegment = 1, segmentsPerCall = 1;

    // Background state.
    std::unique_ptr<ConvolverBackgroundThread> ownedThread;
    ConvolverBackgroundThread* thread = nullptr;
    std::atomic<bool> stepDone { true };
    juce::WaitableEvent stepFinished { true };
};
} // namespace juce::tavo
