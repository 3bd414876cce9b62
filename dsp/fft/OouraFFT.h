#pragma once

#include "dsp/fft/FFT.h"

#include <vector>

namespace juce::tavo
{
/** Split-radix FFT engine in single precision, vectorised with SSE2.

    The complex kernel is a radix-4 Stockham transform (a radix-2 pass last for odd powers of
    two) on interleaved (re, im) floats, two complex values per SSE2 vector, in natural order
    without a bit-reversal pass. The real transforms run a half-size complex transform and a
    post-processing pass, using the upper half of their 2N-float array as the second buffer
    of the Stockham passes. The complex transform takes its second buffer from the stack up to
    maxStackComplexValues values; larger complex transforms (used only while preparing impulse
    responses, never in audio processing) run an in-place radix-2 transform instead.

    Twiddle factors are computed in double precision and rounded once into tables built by the
    constructor, which is the only thing that allocates. The tables are never written
    afterwards, so one instance may transform on several threads at once.
*/
class OouraFFT : public FFT::Instance
{
public:
    static constexpr int priority = 2;

    /** Largest complex transform whose second buffer lives on the stack (64 KiB). */
    static constexpr int maxStackComplexValues = 8192;

    static OouraFFT* create (int order);

    explicit OouraFFT (int order);

    void perform (const dsp::Complex<float>* input, dsp::Complex<float>* output, bool inverse) const noexcept override;
    void performRealOnlyForwardTransform (float* data, bool onlyCalculateNonNegativeFrequencies) const noexcept override;
    void performRealOnlyInverseTransform (float* data) const noexcept override;

private:
    /** Twiddle tables of the radix-4 passes of one complex size. */
    struct StockhamPlan
    {
        int size = 1;
        std::vector<float> twiddles;
        std::vector<int> stageOffsets;

        void build (int numComplexValues);
    };

    const int order;
    StockhamPlan complexPlan, halfPlan;
    std::vector<float> realTwiddles, inPlaceTwiddles;
};
} // namespace juce::tavo
