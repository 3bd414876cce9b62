#pragma once

#include "dsp/fft/FFT.h"

#include <memory>

namespace juce::tavo
{
/** General mixed-radix FFT engine, behaving as juce::dsp::FFT's own fallback engine.

    Decimation in time with the factors 4, 2, 3, 5, 7, ... and a twiddle table per direction
    computed in double precision. Every transform runs under a spin lock, so concurrent calls
    on one instance are serialised. The real-only transforms take their complex scratch from
    the stack below maxFFTScratchSpaceToAlloca bytes and from the heap above it.

    Registered with the lowest priority: it only runs when no other engine accepts an order.
*/
class FFTFallback : public FFT::Instance
{
public:
    static constexpr int priority = -1;

    static FFTFallback* create (int order);

    explicit FFTFallback (int order);
    ~FFTFallback() override;

    void perform (const dsp::Complex<float>* input, dsp::Complex<float>* output, bool inverse) const noexcept override;
    void performRealOnlyForwardTransform (float* data, bool onlyCalculateNonNegativeFrequencies) const noexcept override;
    void performRealOnlyInverseTransform (float* data) const noexcept override;

    const size_t maxFFTScratchSpaceToAlloca = 256 * 1024;

private:
    struct Config;

    void performRealOnlyForwardTransform (dsp::Complex<float>* scratch, float* data) const noexcept;
    void performRealOnlyInverseTransform (dsp::Complex<float>* scratch, float* data) const noexcept;

    SpinLock processLock;
    std::unique_ptr<Config> configForward, configInverse;
    int size = 1;
};
} // namespace juce::tavo
