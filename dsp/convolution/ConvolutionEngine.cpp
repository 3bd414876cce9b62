/*
 * Convolves one channel with a fixed impulse response by partitioned FFT overlap-add. The
 * constructor cuts the response into segments and keeps their spectra; each input block is
 * transformed into a ring of past spectra, multiplied with the matching response segments,
 * transformed back and added to the tail of earlier blocks. Samples can take three routes: at
 * once, one block late in a single burst, or one block late with the work split over half blocks,
 * on the calling thread or a background one. The routes share the input buffer, block position and
 * ring but use them differently, so a change of route needs a reset first.
 */
#include "dsp/convolution/ConvolutionEngine.h"

#include "dsp/convolution/ConvolverBackgroundThread.h"

#include <emmintrin.h>

#include <cmath>

namespace juce::tavo
{
namespace
{
// Rounds up to a power of two, as the FFT size is a multiple of it: 300 gives 512, and 512 stays
// 512.
size_t engineBlockSize (size_t maxBlockSize)
{
    // A maximum block of 0 still gets a working (if idle) engine.
    return (size_t) juce::nextPowerOfTwo ((int) juce::jmax ((size_t) 1, maxBlockSize));
}

size_t engineFFTSize (size_t blockSize, size_t numSamples)
{
    // An FFT holds one input block plus one response segment of fftSize - blockSize samples. For
    // small blocks with long responses the larger FFT makes segments three blocks long, so fewer
    // products are needed: block 64 with 10000 samples gives 53 segments of 192 instead of 157 of
    // 64.
    return (blockSize > 128 || numSamples < 8192) ? 2 * blockSize : 4 * blockSize;
}

int orderOf (size_t powerOfTwo)
{
    // Counts up to the first power that reaches the size, so 512 gives 9.
    int order = 0;

    while (((size_t) 1 << order) < powerOfTwo)
        ++order;

    return order;
}

void copy (float* dest, const float* src, size_t n) noexcept    { juce::FloatVectorOperations::copy (dest, src, (int) n); }
void clear (float* dest, size_t n) noexcept                     { juce::FloatVectorOperations::clear (dest, (int) n); }
void add (float* dest, const float* src, size_t n) noexcept     { juce::FloatVectorOperations::add (dest, src, (int) n); }

//==============================================================================
// Spectrum kernels on the split layout (see transformInto). Every bin takes the same steps in
// the same order, re = (re + ar br) - ai bi and im = (im + ar bi) + ai br, one segment after
// another, whichever lanes it falls in, so the vector and scalar paths agree exactly.
inline void multiplyAccumulateBin (float& re, float& im, float ar, float ai, float br, float bi) noexcept
{
    re = (re + ar * br) - ai * bi;
    im = (im + ar * bi) + ai * br;
}

inline void multiplyAccumulateBins (__m128& re, __m128& im, __m128 ar, __m128 ai, __m128 br, __m128 bi) noexcept
{
    re = _mm_sub_ps (_mm_add_ps (re, _mm_mul_ps (ar, br)), _mm_mul_ps (ai, bi));
    im = _mm_add_ps (_mm_add_ps (im, _mm_mul_ps (ar, bi)), _mm_mul_ps (ai, br));
}

/** Interleaved bins 0 to N/2 (as the forward transform leaves them) to the split layout. */
void splitSpectrum (const float* x, float* split, size_t n) noexcept
{
    const auto half = n / 2;
    size_t i = 0;

    // Takes four bins at a time. The first shuffle picks the even floats of both vectors (real
    // parts), the second the odd ones (imaginary parts).
    for (; i + 4 <= half; i += 4)
    {
        const auto v0 = _mm_loadu_ps (x + 2 * i), v1 = _mm_loadu_ps (x + 2 * i + 4);
        _mm_storeu_ps (split + i, _mm_shuffle_ps (v0, v1, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (split + half + i, _mm_shuffle_ps (v0, v1, _MM_SHUFFLE (3, 1, 3, 1)));
    }

    for (; i < half; ++i)
    {
        split[i] = x[2 * i];
        split[half + i] = x[2 * i + 1];
    }

    // Float N/2 is DC's imaginary part, zero for real input; the loop above stored x[1] there, so
    // this must come after it. Bin N/2 lies outside the loops and needs only its real part.
    split[half] = 0.0f;
    split[n] = x[n];
}

/** acc += sum over s of inputs[s] x impulses[s], bin by bin, for count segments. The
    accumulators of eight bins stay in registers while all segments pass. */
void multiplyAccumulate (float* acc, const float* const* inputs, const float* const* impulses, size_t count, size_t n) noexcept
{
    const auto half = n / 2;
    size_t i = 0;

    // Needs at least eight bins below Nyquist, so an FFT of 8 or fewer points is handled entirely
    // by the scalar loop. In the split layout a bin's imaginary part sits half floats after its
    // real part.
    for (; i + 8 <= half; i += 8)
    {
        auto re0 = _mm_loadu_ps (acc + i), re1 = _mm_loadu_ps (acc + i + 4);
        auto im0 = _mm_loadu_ps (acc + half + i), im1 = _mm_loadu_ps (acc + half + i + 4);

        for (size_t s = 0; s < count; ++s)
        {
            const auto* a = inputs[s] + i;
            const auto* b = impulses[s] + i;
            multiplyAccumulateBins (re0, im0, _mm_loadu_ps (a), _mm_loadu_ps (a + half), _mm_loadu_ps (b), _mm_loadu_ps (b + half));
            multiplyAccumulateBins (re1, im1, _mm_loadu_ps (a + 4), _mm_loadu_ps (a + half + 4),
                                    _mm_loadu_ps (b + 4), _mm_loadu_ps (b + half + 4));
        }

        _mm_storeu_ps (acc + i, re0);
        _mm_storeu_ps (acc + i + 4, re1);
        _mm_storeu_ps (acc + half + i, im0);
        _mm_storeu_ps (acc + half + i + 4, im1);
    }

    for (; i < half; ++i)
        for (size_t s = 0; s < count; ++s)
            multiplyAccumulateBin (acc[i], acc[half + i], inputs[s][i], inputs[s][half + i], impulses[s][i], impulses[s][half + i]);

    // Nyquist has no imaginary part, so a plain real product is enough.
    for (size_t s = 0; s < count; ++s)
        acc[n] += inputs[s][n] * impulses[s][n];
}

/** out = acc + a x b in the interleaved layout: bins 0 to N/2 in floats 0 to N + 1. */
void multiplyAccumulateInterleaved (const float* acc, const float* a, const float* b, float* out, size_t n) noexcept
{
    // The accumulator is only read, never updated, so the caller can combine the same sum with a
    // newer version of the current segment later in the block.
    const auto half = n / 2;
    size_t i = 0;

    for (; i + 4 <= half; i += 4)
    {
        auto re = _mm_loadu_ps (acc + i), im = _mm_loadu_ps (acc + half + i);
        multiplyAccumulateBins (re, im, _mm_loadu_ps (a + i), _mm_loadu_ps (a + half + i),
                                _mm_loadu_ps (b + i), _mm_loadu_ps (b + half + i));
        // Interleaving the low and high halves restores re, im pairs: four bins fill eight output
        // floats.
        _mm_storeu_ps (out + 2 * i, _mm_unpacklo_ps (re, im));
        _mm_storeu_ps (out + 2 * i + 4, _mm_unpackhi_ps (re, im));
    }

    for (; i < half; ++i)
    {
        auto re = acc[i], im = acc[half + i];
        multiplyAccumulateBin (re, im, a[i], a[half + i], b[i], b[half + i]);
        out[2 * i] = re;
        out[2 * i + 1] = im;
    }

    // The output still holds samples from the previous inverse transform, and no loop reaches
    // floats N and N + 1, so the Nyquist pair has to be written here. DC and Nyquist both get a
    // zero imaginary part.
    out[1] = 0.0f;
    out[n] = acc[n] + a[n] * b[n];
    out[n + 1] = 0.0f;
}
} // namespace

// The integer division plus one gives at least one segment, so an empty response still works as
// silence; a length that is an exact multiple gets a last segment of zeros. With the 4 x block
// FFT, response segments lie three blocks apart while input spectra are stored for each block,
// hence three times as many input segments. Asking for background work also turns spreading on,
// because the thread is fed half blocks.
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
    // The transforms run in place on twice fftSize floats, so the buffers they work on are longer
    // than the time-domain input and overlap.
    bufferInput.assign (fftSize, 0.0f);
    bufferOutput.assign (2 * fftSize, 0.0f);
    bufferTempOutput.assign (2 * fftSize, 0.0f);
    bufferOverlap.assign (fftSize, 0.0f);

    bufferSpectrum.assign (2 * fftSize, 0.0f);
    inputSegments.assign (numInputSegments, std::vector<float> (2 * fftSize, 0.0f));
    impulseSegments.assign (numSegments, std::vector<float> (2 * fftSize, 0.0f));
    olderSegmentPointers.resize (numSegments);

    const auto segmentLength = fftSize - blockSize;
    size_t position = 0;

    for (auto& segment : impulseSegments)
    {
        // Position never passes numSamples, so the unsigned subtraction cannot wrap; the last
        // segment gets the remainder, possibly 0.
        const auto n = juce::jmin (segmentLength, numSamples - position);

        // Clearing before each copy pads the segment with zeros. That padding keeps the circular
        // convolution from wrapping, as blockSize + (fftSize - blockSize) - 1 samples fit in one
        // FFT.
        clear (bufferSpectrum.data(), bufferSpectrum.size());

        if (n > 0 && samples != nullptr)
            copy (bufferSpectrum.data(), samples + position, n);

        transformInto (segment.data());
        position += n;
    }

    for (const auto& segment : impulseSegments)
        impulseSegmentPointers.push_back (segment.data());

    if (spreading)
    {
        halfBlockInput.assign (blockSize / 2, 0.0f);
        workBuffer.assign (blockSize / 2, 0.0f);
        spreadOutput.assign (blockSize, 0.0f);
    }

    if (background)
    {
        // Without a shared thread the engine creates and owns one. Only the owned thread is
        // deleted with the engine; one passed in must outlive it, since the destructor still calls
        // it.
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
    // Unregister comes first, while the buffers a background step uses still exist; an owned
    // thread is then destroyed ahead of the remaining members.
    if (thread != nullptr)
        thread->unregisterEngine (this);

    ownedThread.reset();
}

void ConvolutionEngine::reset()
{
    // A running step writes to the buffers cleared below, so it has to end first.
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

    // Queues a step on a silent half block, because the first half-block boundary expects a step
    // to complete. Its result is the silence played during the second half block after a reset.
    startStep();

    if (background)
    {
        // In background mode the silent step is completed here on the calling thread, so both
        // modes start from the same half-block position and the first boundary finds the step
        // done.
        finishStep();
        stepDone.store (true);
        stepFinished.signal();
    }
}

//==============================================================================
void ConvolutionEngine::accumulateOlderSegments (size_t first, size_t end) noexcept
{
    if (end <= first)
        return;

    // Response segment i meets the input from i x indexStep blocks ago, found at that distance
    // after currentSegment in the ring. With 4 response and 12 input segments and currentSegment
    // 10, segments 1, 2 and 3 use entries 1, 4 and 7.
    const auto indexStep = numInputSegments / numSegments;
    auto index = (currentSegment + first * indexStep) % numInputSegments;
    auto** inputs = olderSegmentPointers.data();

    for (auto i = first; i < end; ++i)
    {
        inputs[i - first] = inputSegments[index].data();
        index += indexStep;

        if (index >= numInputSegments)
            index -= numInputSegments;
    }

    multiplyAccumulate (bufferTempOutput.data(), inputs, impulseSegmentPointers.data() + first,
                                            end - first, fftSize);
}

void ConvolutionEngine::finishBlock() noexcept
{
    auto* outputData = bufferOutput.data();
    auto* overlapData = bufferOverlap.data();

    // Zeros the whole input, so samples of the next block that have not arrived yet count as
    // silence in its partial transforms.
    clear (bufferInput.data(), fftSize);

    // With a 4 x block FFT the overlap reaches beyond the next block.
    add (outputData + blockSize, overlapData + blockSize, fftSize - 2 * blockSize);
    // What lies beyond this block becomes the overlap for the next. The first blockSize floats of
    // the output stay untouched, which the added-latency route relies on as it plays them during
    // the following block.
    copy (overlapData, outputData + blockSize, fftSize - blockSize);

    // The ring is filled backwards, so older spectra lie at higher indices and the oldest entry is
    // the next one overwritten.
    currentSegment = currentSegment > 0 ? currentSegment - 1 : numInputSegments - 1;
}

// Adds no latency: a block arriving in pieces is transformed again on each call with the samples
// so far, and only the new positions are output. With block 512 and calls of 200, the third call
// is split into 112 samples that finish the block and 88 that start the next. Small calls
// therefore cost a full forward and inverse transform each.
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
        copy (bufferSpectrum.data(), inputData, fftSize);
        transformInto (segment);

        // The older segments do not change within a block, so their sum is kept for its later calls.
        if (blockStarts)
        {
            clear (bufferTempOutput.data(), fftSize + 1);
            accumulateOlderSegments (1, numSegments);
        }

        writeOutputSpectrum (segment, outputData);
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

// Delays the output by exactly one block: each call plays the previous block's result while
// collecting input, and all the work falls in the call that completes a block. The input is copied
// before the output is written, so both may be the same array.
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
        copy (bufferSpectrum.data(), inputData, fftSize);
        transformInto (segment);

        clear (bufferTempOutput.data(), fftSize + 1);
        accumulateOlderSegments (1, numSegments);

        writeOutputSpectrum (segment, outputData);
        fft->performRealOnlyInverseTransform (outputData);

        // Must run before finishBlock, which replaces the overlap with this block's tail.
        add (outputData, bufferOverlap.data(), blockSize);
        finishBlock();
        inputDataPos = 0;
    }
}

//==============================================================================
void ConvolutionEngine::processSamplesSpread (const float* input, float* output, size_t numSamples)
{
    // A block of one sample cannot be halved, so it takes the burst route, which has the same
    // latency of one block.
    if (! spreading)
    {
        processSamplesWithAddedLatency (input, output, numSamples);
        return;
    }

    const auto half = blockSize / 2;

    for (size_t processed = 0; processed < numSamples;)
    {
        // Calls are cut at half-block boundaries, so a call may cross several of them and each
        // gets its full handling.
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
            // One stage per piece of input; what has not run by the boundary is completed there.
            // Consumed is raised afterwards because the stage counts this piece separately.
            runStage (n);
            consumed += n;
        }
    }
}

void ConvolutionEngine::handleHalfBlockBoundary() noexcept
{
    const auto half = blockSize / 2;
    // The half just played is free, and the result goes into the half played next: after reading
    // the first half the offset is half, after the second it is 0. Input collected in one half
    // block is processed during the next and heard after that, one block late in total.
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

    // The work buffer carries data both ways: the finished output has just been copied out, and
    // the swap hands in the new input without copying samples.
    std::swap (halfBlockInput, workBuffer);
    clear (halfBlockInput.data(), half);
    collected = 0;
    consumed = 0;

    if (background)
    {
        // Flag and event are cleared before the trigger. In the other order a fast step could
        // finish first and have its completion erased, and the next boundary would wait in vain.
        stepDone.store (false);
        stepFinished.reset();
        thread->trigger (this);
    }
    else
    {
        startStep();
    }
}

// Waits up to one second in total. Returning does not prove the step is done, so a caller about to
// touch the shared buffers has to check stepDone itself.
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

        // No completion is lost here: a signal erased by this reset was sent after the flag was
        // set, and the loop condition reads the flag again.
        if (! stepDone.load())
            stepFinished.reset();
    }
}

// Runs a whole step without spreading. From the trigger until stepDone is set, the step owns the
// work buffer, ring and block position; the audio side keeps to the half-block input and spread
// output.
void ConvolutionEngine::runBackgroundStep()
{
    startStep();
    finishStep();
    stepDone.store (true);
    stepFinished.signal();
}

void ConvolutionEngine::startStep() noexcept
{
    // Starts at 1 because segment 0 pairs with the newest input and is added when the output
    // spectrum is written.
    nextOlderSegment = 1;
    segmentsPerCall = 1;

    // Stage 0: the half block joins the block's input and the block's newest segment is transformed.
    copy (bufferInput.data() + inputDataPos, workBuffer.data(), blockSize / 2);

    // Both halves of a block go into the same ring entry: the first pass sees the second half as
    // zeros, and the second pass overwrites the entry with the spectrum of the full block.
    copy (bufferSpectrum.data(), bufferInput.data(), fftSize);
    transformInto (inputSegments[currentSegment].data());

    stage = 1;
}

// Advances the step by one stage: 1 sums older segments over one or more calls, 2 forms the output
// spectrum, 3 transforms it back, 4 adds the overlap, and 5 means done.
void ConvolutionEngine::runStage (size_t callSamples) noexcept
{
    const auto half = blockSize / 2;

    switch (stage)
    {
        case 1:
        {
            // In the second half of a block the older segments are the same as in the first, so
            // their sum is reused.
            if (inputDataPos != 0)
            {
                stage = 2;
                return;
            }

            if (nextOlderSegment == 1)
                clear (bufferTempOutput.data(), fftSize + 1);

            // Spread what is left over the time left in this half block, with some margin.
            const auto remainingTime = (double) half - (double) juce::jmax (callSamples, half / 32) - (double) consumed;
            // With half 512, a first call of 64 samples and 40 segments, 448 samples and 38
            // segments remain; 64 / 448 x 38 rounds up to 6, and the factor 1.5 makes it 9, so
            // segments 1 to 9 are summed in this call.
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
            writeOutputSpectrum (inputSegments[currentSegment].data(), bufferOutput.data());
            stage = 3;
            return;

        case 3:
            fft->performRealOnlyInverseTransform (bufferOutput.data());
            stage = 4;
            return;

        case 4:
            // Only the half belonging to this step is output, and the overlap is replaced once the
            // second half is through, since both halves read it.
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
    // Completes whatever the calls so far have left, which may be nothing or, when a single call
    // fills the half block, every stage.
    while (stage < 5)
    {
        if (stage == 1 && inputDataPos == 0)
        {
            // The value 1 means no older segment has been summed yet; clearing later would throw
            // away the part already accumulated.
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
// Spectra of the segments are kept split (real parts, then imaginary parts) so that the complex
// products vectorise: floats 0 to N/2 - 1 hold the real parts of bins 0 to N/2 - 1, floats N/2
// to N - 1 their imaginary parts (DC's is 0) and float N the real part of the Nyquist bin.
void ConvolutionEngine::transformInto (float* segment) noexcept
{
    // Works in place, so bufferSpectrum must be refilled with time samples before each call.
    fft->performRealOnlyForwardTransform (bufferSpectrum.data(), true);
    splitSpectrum (bufferSpectrum.data(), segment, fftSize);
}

// The accumulated older segments plus the newest segment's product, back in the interleaved
// layout of the inverse transform, which reads bins 0 to N/2 only.
void ConvolutionEngine::writeOutputSpectrum (const float* newestSegment, float* output) const noexcept
{
    multiplyAccumulateInterleaved (bufferTempOutput.data(), newestSegment, impulseSegmentPointers.front(), output, fftSize);
}
} // namespace juce::tavo
