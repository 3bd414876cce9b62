#include "dsp/convolution/ConvolutionEngine.h"

#include "dsp/convolution/ConvolverBackgroundThread.h"

#include <cmath>

namespace juce::tavo
{
namespace
{
size_t engineBlockSize (size_t maxBlockSize)
{
    // A maximum block of 0 still gets a working (if idle) engine.
    return (size_t) juce::nextPowerOfTwo ((int) juce::jmax ((size_t) 1, maxBlockSize));
}

size_t engineFFTSize (size_t blockSize, size_t numSamples)
{
    return (blockSize > 128 || numSamples < 8192) ? 2 * blockSize : 4 * blockSize;
}

int orderOf (size_t powerOfTwo)
{
    int order = 0;

    while (((size_t) 1 << order) < powerOfTwo)
        ++order;

    return order;
}

void copy (float* dest, const float* src, size_t n) noexcept    { juce::FloatVectorOperations::copy (dest, src, (int) n); }
void clear (float* dest, size_t n) noexcept                     { juce::FloatVectorOperations::clear (dest, (int) n); }
void add (float* dest, const float* src, size_t n) noexcept     { juce::FloatVectorOperations::add (dest, src, (int) n); }
} // namespace

ConvolutionEngine::ConvolutionEngine (const float* samples, size_t numSamples, size_t maxBlockSize,
                                      bool spreadingIn, bool backgroundIn,
                                      ConvolverBackgroundThread* backgroundThread)
    : blockSize (engineBlockSize (maxBlockSize)),
      fftSize (engineFFTSize (blockSize, numSamples)),
      fft (std::make_unique<ConvolutionFFT> (orderOf (fftSize))),
      numSegments (numSamples / (fftSize - blockSize) + 1),
      numInputSegments (fftSize == 4 * blockSize ? 3 * numSegments : numSegments),
      // Half blocks need at least two samples per block.
      spreading ((spreadingIn || backgroundIn) && blockSize >= 2),
      background (backgroundIn && blockSize >= 2)
{
    bufferInput.assign (fftSize, 0.0f);
    bufferOutput.assign (2 * fftSize, 0.0f);
    bufferTempOutput.assign (2 * fftSize, 0.0f);
    bufferOverlap.assign (fftSize, 0.0f);

    inputSegments.assign (numInputSegments, std::vector<float> (2 * fftSize, 0.0f));
    impulseSegments.assign (numSegments, std::vector<float> (2 * fftSize, 0.0f));

    const auto segmentLength = fftSize - blockSize;
    size_t position = 0;

    for (auto& segment : impulseSegments)
    {
        const auto n = juce::jmin (segmentLength, numSamples - position);

        if (n > 0 && samples != nullptr)
            copy (segment.data(), samples + position, n);

        fft->performRealOnlyForwardTransform (segment.data());
        prepareForConvolution (segment.data());
        position += n;
    }

    if (spreading)
    {
        halfBlockInput.assign (blockSize / 2, 0.0f);
        workBuffer.assign (blockSize / 2, 0.0f);
        spreadOutput.assign (blockSize, 0.0f);
    }

    if (background)
    {
        if (backgroundThread == nullptr)
        {
            ownedThread = std::make_unique<ConvolverBackgroundThread>();
            backgroundThread = ownedThread.get();
        }

        thread = backgroundThread;
        thread->registerEngine (this);
    }

    reset();
}

ConvolutionEngine::~ConvolutionEngine()
{
    if (thread != nullptr)
        thread->unregisterEngine (this);

    ownedThread.reset();
}

void ConvolutionEngine::reset()
{
    if (background)
        waitForBackgroundStep();

    clear (bufferInput.data(), bufferInput.size());
    clear (bufferOverlap.data(), bufferOverlap.size());
    clear (bufferTempOutput.data(), bufferTempOutput.size());
    clear (bufferOutput.data(), bufferOutput.size());

    for (auto& segment : inputSegments)
        clear (segment.data(), segment.size());

    currentSegment = 0;
    inputDataPos = 0;

    if (! spreading)
        return;

    clear (halfBlockInput.data(), halfBlockInput.size());
    clear (workBuffer.data(), workBuffer.size());
    clear (spreadOutput.data(), spreadOutput.size());
    readPosition = collected = consumed = 0;

    startStep();

    if (background)
    {
        finishStep();
        stepDone.store (true);
        stepFinished.signal();
    }
}

//==============================================================================
void ConvolutionEngine::accumulateOlderSegments (size_t first, size_t end) noexcept
{
    const auto indexStep = numInputSegments / numSegments;
    auto index = (currentSegment + first * indexStep) % numInputSegments;

    for (auto i = first; i < end; ++i)
    {
        convolutionProcessingAndAccumulate (inputSegments[index].data(), impulseSegments[i].data(),
                                            bufferTempOutput.data());
        index += indexStep;

        if (index >= numInputSegments)
            index -= numInputSegments;
    }
}

void ConvolutionEngine::finishBlock() noexcept
{
    auto* outputData = bufferOutput.data();
    auto* overlapData = bufferOverlap.data();

    clear (bufferInput.data(), fftSize);

    // With a 4 x block FFT the overlap reaches beyond the next block.
    add (outputData + blockSize, overlapData + blockSize, fftSize - 2 * blockSize);
    copy (overlapData, outputData + blockSize, fftSize - blockSize);

    currentSegment = currentSegment > 0 ? currentSegment - 1 : numInputSegments - 1;
}

void ConvolutionEngine::processSamples (const float* input, float* output, size_t numSamples)
{
    auto* inputData = bufferInput.data();
    auto* outputData = bufferOutput.data();
    auto* overlapData = bufferOverlap.data();

    for (size_t processed = 0; processed < numSamples;)
    {
        const bool blockStarts = inputDataPos == 0;
        const auto n = juce::jmin (numSamples - processed, blockSize - inputDataPos);

        copy (inputData + inputDataPos, input + processed, n);

        auto* segment = inputSegments[currentSegment].data();
        copy (segment, inputData, fftSize);
        fft->performRealOnlyForwardTransform (segment);
        prepareForConvolution (segment);

        // The older segments do not change within a block, so their sum is kept for its later calls.
        if (blockStarts)
        {
            clear (bufferTempOutput.data(), fftSize + 1);
            accumulateOlderSegments (1, numSegments);
        }

        copy (outputData, bufferTempOutput.data(), fftSize + 1);
        convolutionProcessingAndAccumulate (segment, impulseSegments.front().data(), outputData);
        updateSymmetricFrequencyDomainData (outputData);
        fft->performRealOnlyInverseTransform (outputData);

        juce::FloatVectorOperations::add (output + processed, outputData + inputDataPos,
                                          overlapData + inputDataPos, (int) n);

        inputDataPos += n;

        if (inputDataPos == blockSize)
        {
            finishBlock();
            inputDataPos = 0;
        }

        processed += n;
    }
}

void ConvolutionEngine::processSamplesWithAddedLatency (const float* input, float* output, size_t numSamples)
{
    auto* inputData = bufferInput.data();
    auto* outputData = bufferOutput.data();

    for (size_t processed = 0; processed < numSamples;)
    {
        const auto n = juce::jmin (numSamples - processed, blockSize - inputDataPos);

        copy (inputData + inputDataPos, input + processed, n);
        copy (output + processed, outputData + inputDataPos, n);

        processed += n;
        inputDataPos += n;

        if (inputDataPos < blockSize)
            continue;

        auto* segment = inputSegments[currentSegment].data();
        copy (segment, inputData, fftSize);
        fft->performRealOnlyForwardTransform (segment);
        prepareForConvolution (segment);

        clear (bufferTempOutput.data(), fftSize + 1);
        accumulateOlderSegments (1, numSegments);

        copy (outputData, bufferTempOutput.data(), fftSize + 1);
        convolutionProcessingAndAccumulate (segment, impulseSegments.front().data(), outputData);
        updateSymmetricFrequencyDomainData (outputData);
        fft->performRealOnlyInverseTransform (outputData);

        add (outputData, bufferOverlap.data(), blockSize);
        finishBlock();
        inputDataPos = 0;
    }
}

//==============================================================================
void ConvolutionEngine::processSamplesSpread (const float* input, float* output, size_t numSamples)
{
    if (! spreading)
    {
        processSamplesWithAddedLatency (input, output, numSamples);
        return;
    }

    const auto half = blockSize / 2;

    for (size_t processed = 0; processed < numSamples;)
    {
        const auto n = juce::jmin (numSamples - processed, half - collected);

        // Input first: the output may be the same array.
        copy (halfBlockInput.data() + collected, input + processed, n);
        copy (output + processed, spreadOutput.data() + readPosition, n);

        collected += n;
        readPosition += n;
        processed += n;

        if (collected == half)
        {
            handleHalfBlockBoundary();
        }
        else if (! background)
        {
            runStage (n);
            consumed += n;
        }
    }
}

void ConvolutionEngine::handleHalfBlockBoundary() noexcept
{
    const auto half = blockSize / 2;
    const auto offset = readPosition == half ? half : (size_t) 0;

    if (readPosition == blockSize)
        readPosition = 0;

    if (background)
    {
        waitForBackgroundStep();

        if (! stepDone.load())
        {
            // The thread still owns the work buffer: drop this half block rather than race with it.
            clear (spreadOutput.data() + offset, half);
            clear (halfBlockInput.data(), half);
            collected = 0;
            return;
        }
    }
    else
    {
        finishStep();
    }

    copy (spreadOutput.data() + offset, workBuffer.data(), half);

    std::swap (halfBlockInput, workBuffer);
    clear (halfBlockInput.data(), half);
    collected = 0;
    consumed = 0;

    if (background)
    {
        stepDone.store (false);
        stepFinished.reset();
        thread->trigger (this);
    }
    else
    {
        startStep();
    }
}

void ConvolutionEngine::waitForBackgroundStep() noexcept
{
    // The flag is the truth and the event only a wake-up: the thread signals after setting the
    // flag, so the signal of the previous step can arrive after this side has reset the event
    // for the next one.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0;

    while (! stepDone.load())
    {
        const auto remaining = (int) std::ceil (deadline - juce::Time::getMillisecondCounterHiRes());

        if (remaining <= 0 || ! stepFinished.wait (remaining))
        {
            if (ownedThread != nullptr)
                ownedThread->wake();

            return;
        }

        if (! stepDone.load())
            stepFinished.reset();
    }
}

void ConvolutionEngine::runBackgroundStep()
{
    startStep();
    finishStep();
    stepDone.store (true);
    stepFinished.signal();
}

void ConvolutionEngine::startStep() noexcept
{
    nextOlderSegment = 1;
    segmentsPerCall = 1;

    // Stage 0: the half block joins the block's input and the block's newest segment is transformed.
    copy (bufferInput.data() + inputDataPos, workBuffer.data(), blockSize / 2);

    auto* segment = inputSegments[currentSegment].data();
    copy (segment, bufferInput.data(), fftSize);
    fft->performRealOnlyForwardTransform (segment);
    prepareForConvolution (segment);

    stage = 1;
}

void ConvolutionEngine::runStage (size_t callSamples) noexcept
{
    const auto half = blockSize / 2;

    switch (stage)
    {
        case 1:
        {
            if (inputDataPos != 0)
            {
                stage = 2;
                return;
            }

            if (nextOlderSegment == 1)
                clear (bufferTempOutput.data(), fftSize + 1);

            // Spread what is left over the time left in this half block, with some margin.
            const auto remainingTime = (double) half - (double) juce::jmax (callSamples, half / 32) - (double) consumed;
            const auto remainingSegments = (double) numSegments - (double) nextOlderSegment - 1.0;

            if (remainingTime <= 0.0)
                segmentsPerCall = 1;
            else
                segmentsPerCall = (size_t) juce::jmax (1, juce::roundToInt (1.5 * std::ceil ((double) callSamples / remainingTime
                                                                                              * remainingSegments)));

            const auto end = juce::jmin (numSegments, nextOlderSegment + segmentsPerCall);
            accumulateOlderSegments (nextOlderSegment, end);
            nextOlderSegment = juce::jmax (end, nextOlderSegment);

            if (nextOlderSegment >= numSegments)
                stage = 2;

            return;
        }

        case 2:
            copy (bufferOutput.data(), bufferTempOutput.data(), fftSize + 1);
            convolutionProcessingAndAccumulate (inputSegments[currentSegment].data(), impulseSegments.front().data(),
                                                bufferOutput.data());
            stage = 3;
            return;

        case 3:
            updateSymmetricFrequencyDomainData (bufferOutput.data());
            fft->performRealOnlyInverseTransform (bufferOutput.data());
            stage = 4;
            return;

        case 4:
            juce::FloatVectorOperations::add (workBuffer.data(), bufferOutput.data() + inputDataPos,
                                              bufferOverlap.data() + inputDataPos, (int) half);
            inputDataPos += half;

            if (inputDataPos == blockSize)
            {
                finishBlock();
                inputDataPos = 0;
            }

            stage = 5;
            return;

        default:
            return;
    }
}

void ConvolutionEngine::finishStep() noexcept
{
    while (stage < 5)
    {
        if (stage == 1 && inputDataPos == 0)
        {
            if (nextOlderSegment == 1)
                clear (bufferTempOutput.data(), fftSize + 1);

            accumulateOlderSegments (nextOlderSegment, numSegments);
            nextOlderSegment = numSegments;
            stage = 2;
            continue;
        }

        runStage (0);
    }
}

//==============================================================================
// After each forward transform the spectrum is rearranged (real parts, then imaginary parts) so that
// the complex products take four vector operations.
void ConvolutionEngine::prepareForConvolution (float* samples) const noexcept
{
    const auto halfSize = fftSize / 2;

    for (size_t i = 0; i < halfSize; ++i)
        samples[i] = samples[i << 1];

    samples[halfSize] = 0;

    for (size_t i = 1; i < halfSize; ++i)
        samples[i + halfSize] = -samples[((fftSize - i) << 1) + 1];
}

void ConvolutionEngine::convolutionProcessingAndAccumulate (const float* input, const float* impulse, float* output) const noexcept
{
    const auto halfSize = (int) (fftSize / 2);

    juce::FloatVectorOperations::addWithMultiply (output, input, impulse, halfSize);
    juce::FloatVectorOperations::subtractWithMultiply (output, input + halfSize, impulse + halfSize, halfSize);

    juce::FloatVectorOperations::addWithMultiply (output + halfSize, input, impulse + halfSize, halfSize);
    juce::FloatVectorOperations::addWithMultiply (output + halfSize, input + halfSize, impulse, halfSize);

    output[fftSize] += input[fftSize] * impulse[fftSize];
}

// Undoes the rearrangement and completes the conjugate-symmetric half, so that the inverse transform
// gives real samples.
void ConvolutionEngine::updateSymmetricFrequencyDomainData (float* samples) const noexcept
{
    const auto halfSize = fftSize / 2;

    for (size_t i = 1; i < halfSize; ++i)
    {
        samples[(fftSize - i) << 1] = samples[i];
        samples[((fftSize - i) << 1) + 1] = -samples[halfSize + i];
    }

    samples[1] = 0.0f;

    for (size_t i = 1; i < halfSize; ++i)
    {
        samples[i << 1] = samples[(fftSize - i) << 1];
        samples[(i << 1) + 1] = -samples[((fftSize - i) << 1) + 1];
    }
}
} // namespace juce::tavo
