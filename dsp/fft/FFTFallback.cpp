/*
 * Computes complex and real transforms with a recursive mixed-radix algorithm. The constructor
 * builds one Config per direction, holding the twiddles and the list of radices that performStage
 * walks down. The real transforms go through the complex perform: they borrow scratch memory from
 * the stack or the heap, then widen the samples or rebuild the mirrored bins. perform holds
 * processLock for the whole calculation, so calls that share the lock take turns.
 */
#include "dsp/fft/FFTFallback.h"

#include <cmath>
#include <vector>

namespace juce::tavo
{
using Complex = dsp::Complex<float>;

/** Factorisation and twiddle table of one transform direction. */
struct FFTFallback::Config
{
    // One level of the recursion: radix sub-transforms of length points each. Size 8 gives {4, 2}
    // and then {2, 1}.
    struct Factor
    {
        int radix, length;
    };

    Config (int sizeOfFFT, bool isInverse)
        : fftSize (sizeOfFFT), inverse (isInverse), twiddles ((size_t) sizeOfFFT)
    {
        const auto angleStep = (inverse ? 2.0 : -2.0) * MathConstants<double>::pi / (double) fftSize;

        for (int i = 0; i < fftSize; ++i)
        {
            const auto angle = angleStep * (double) i;
            twiddles[(size_t) i] = Complex ((float) std::cos (angle), (float) std::sin (angle));
        }

        // Tries 4, 2, 3 and then odd numbers. Once the divisor passes the root, what is left of n
        // becomes the last factor. For powers of two this yields fours followed by at most one 2.
        const auto root = (int) std::floor (std::sqrt ((double) fftSize));
        int divisor = 4, n = fftSize;

        while (n > 1)
        {
            while (n % divisor != 0)
            {
                divisor = divisor == 4 ? 2 : (divisor == 2 ? 3 : divisor + 2);

                if (divisor > root)
                    divisor = n;
            }

            n /= divisor;
            factors.push_back ({ divisor, n });
        }
    }

    void perform (const Complex* input, Complex* output) const noexcept
    {
        performStage (input, output, 1, factors.data());
    }

    // Sub-transform i reads from offset i with a stride radix times larger and writes its own run
    // of length outputs; the butterflies then combine the runs in place. For size 8 the first
    // level reads the pairs (0,4), (1,5), (2,6) and (3,7). At each level stride x radix x length
    // equals fftSize.
    void performStage (const Complex* input, Complex* output, int stride, const Factor* factor) const noexcept
    {
        const int radix = factor->radix, length = factor->length;

        if (length == 1)
        {
            for (int i = 0; i < radix; ++i)
                output[i] = input[i * stride];
        }
        else
        {
            for (int i = 0; i < radix; ++i)
                performStage (input + i * stride, output + i * length, stride * radix, factor + 1);
        }

        switch (radix)
        {
            case 2:  butterfly2 (output, stride, length); break;
            case 4:  butterfly4 (output, stride, length); break;
            default: butterflyGeneric (output, stride, length, radix); break;
        }
    }

    void butterfly2 (Complex* data, int stride, int length) const noexcept
    {
        for (int i = 0; i < length; ++i)
        {
            const auto t = data[i + length] * twiddles[(size_t) (i * stride)];
            // The difference must be stored first, because the next line overwrites data[i].
            data[i + length] = data[i] - t;
            data[i] += t;
        }
    }

    // The largest twiddle index, 3 x (length - 1) x stride, stays below fftSize = 4 x length x
    // stride, so no wrapping is needed.
    void butterfly4 (Complex* data, int stride, int length) const noexcept
    {
        for (int i = 0; i < length; ++i)
        {
            const auto x0 = data[i];
            const auto x1 = data[i + length] * twiddles[(size_t) (i * stride)];
            const auto x2 = data[i + 2 * length] * twiddles[(size_t) (2 * i * stride)];
            const auto x3 = data[i + 3 * length] * twiddles[(size_t) (3 * i * stride)];

            const auto sum02 = x0 + x2, diff02 = x0 - x2;
            const auto sum13 = x1 + x3, diff13 = x1 - x3;

            // forward: X1 = diff02 - i diff13; inverse: X1 = diff02 + i diff13
            const Complex rotated = inverse ? Complex (-diff13.imag(), diff13.real())
                                            : Complex (diff13.imag(), -diff13.real());

            data[i] = sum02 + sum13;
            data[i + length] = diff02 + rotated;
            data[i + 2 * length] = sum02 - sum13;
            data[i + 3 * length] = diff02 - rotated;
        }
    }

    // A direct transform across the runs, costing radix squared multiplications per group. The
    // inputs are copied to scratch because the outputs land on the same positions.
    void butterflyGeneric (Complex* data, int stride, int length, int radix) const noexcept
    {
        // radix is a prime below the square root of the size, or the size itself
        constexpr int maxStackRadix = 64;
        Complex stackScratch[maxStackRadix];
        std::vector<Complex> heapScratch;
        Complex* scratch = stackScratch;

        if (radix > maxStackRadix)
        {
            heapScratch.resize ((size_t) radix);
            scratch = heapScratch.data();
        }

        for (int u = 0; u < length; ++u)
        {
            for (int q = 0; q < radix; ++q)
                scratch[q] = data[u + q * length];

            for (int q = 0; q < radix; ++q)
            {
                const int k = u + q * length;
                int twiddleIndex = 0;
                auto sum = scratch[0];

                for (int r = 1; r < radix; ++r)
                {
                    // The index stands for r x stride x k modulo fftSize. Both terms are below
                    // fftSize before the addition, so the sum stays below twice the size.
                    twiddleIndex += stride * k;

                    if (twiddleIndex >= fftSize)
                        twiddleIndex %= fftSize;

                    sum += scratch[r] * twiddles[(size_t) twiddleIndex];
                }

                data[k] = sum;
            }
        }
    }

    const int fftSize;
    const bool inverse;
    std::vector<Complex> twiddles;
    // Outermost level first; the last entry has length 1, which ends the recursion.
    std::vector<Factor> factors;
};

// The caller owns the returned object; FFT keeps it in a unique_ptr.
FFTFallback* FFTFallback::create (int order)
{
    return new FFTFallback (order);
}

FFTFallback::FFTFallback (int order)
    : configForward (std::make_unique<Config> (1 << order, false)),
      configInverse (std::make_unique<Config> (1 << order, true)),
      size (1 << order)
{
}

FFTFallback::~FFTFallback() = default;

void FFTFallback::perform (const Complex* input, Complex* output, bool inverse) const noexcept
{
    // Size 1 has an empty factor list, so performStage would have no entry to read.
    if (size == 1)
    {
        *output = *input;
        return;
    }

    const SpinLock::ScopedLockType lock (processLock);

    // Decimation in time reads the input while it writes the output, so an in-place call
    // needs a copy of the input first.
    const Complex* source = input;
    std::vector<Complex> copy;

    // Only an identical start address is detected, so arrays that overlap in part must not be
    // passed. The copy allocates; separate arrays avoid that.
    if (input == output)
    {
        copy.assign (input, input + size);
        source = copy.data();
    }

    if (inverse)
    {
        configInverse->perform (source, output);

        const auto scale = 1.0f / (float) size;

        for (int i = 0; i < size; ++i)
            output[i] *= scale;
    }
    else
    {
        configForward->perform (source, output);
    }
}

// The flag is ignored: the bins above N/2 are written in either case.
void FFTFallback::performRealOnlyForwardTransform (float* data, bool) const noexcept
{
    if (size == 1)
        return;

    const auto scratchSize = 16 + (size_t) size * sizeof (Complex);

    if (scratchSize < maxFFTScratchSpaceToAlloca)
    {
        // The stack block belongs to this call's frame, so it stays valid until the overload using
        // it has returned.
        performRealOnlyForwardTransform (static_cast<Complex*> (alloca (scratchSize)), data);
    }
    else
    {
        HeapBlock<char> heapSpace (scratchSize);
        performRealOnlyForwardTransform (unalignedPointerCast<Complex*> (heapSpace.getData()), data);
    }
}

void FFTFallback::performRealOnlyInverseTransform (float* data) const noexcept
{
    if (size == 1)
        return;

    const auto scratchSize = 16 + (size_t) size * sizeof (Complex);

    if (scratchSize < maxFFTScratchSpaceToAlloca)
    {
        performRealOnlyInverseTransform (static_cast<Complex*> (alloca (scratchSize)), data);
    }
    else
    {
        // Sizes over the stack limit allocate on each call, and the block is freed at the end of
        // this scope.
        HeapBlock<char> heapSpace (scratchSize);
        performRealOnlyInverseTransform (unalignedPointerCast<Complex*> (heapSpace.getData()), data);
    }
}

// Widening the samples into scratch keeps input and output apart, so perform needs no copy of its
// own. The result fills 2 x size floats of data.
void FFTFallback::performRealOnlyForwardTransform (Complex* scratch, float* data) const noexcept
{
    for (int i = 0; i < size; ++i)
        scratch[i] = { data[i], 0.0f };

    perform (scratch, reinterpret_cast<Complex*> (data), false);
}

void FFTFallback::performRealOnlyInverseTransform (Complex* scratch, float* data) const noexcept
{
    auto* spectrum = reinterpret_cast<Complex*> (data);

    // Rebuilds the upper bins from the lower ones: for size 8, bins 5, 6 and 7 become the
    // conjugates of 3, 2 and 1. Bin 4 is its own mirror, so just its imaginary sign flips.
    for (int i = size >> 1; i < size; ++i)
        spectrum[i] = std::conj (spectrum[size - i]);

    perform (spectrum, scratch, true);

    for (int i = 0; i < size; ++i)
    {
        // Imaginary parts of DC and Nyquist end up in the imaginary output alone, so they do not
        // alter the samples in the lower half.
        data[i] = scratch[i].real();
        data[i + size] = scratch[i].imag();
    }
}
} // namespace juce::tavo
