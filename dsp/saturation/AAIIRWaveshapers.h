#pragma once

#include "dsp/saturation/AntiderivativeLookupTable.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <complex>
#include <memory>
#include <vector>

namespace juce::tavo
{
/** Memoryless nonlinearity anti-aliased with an IIR kernel.

    The input is taken as the straight line between successive samples, shaped by f in
    continuous time and filtered by a continuous-time fourth-order Butterworth low-pass before it
    is sampled again. The low-pass is a sum of first-order complex poles, so each pole needs, per
    sample, only the integral of f over the last input segment weighted by the pole's
    exponential (segmentIntegrals) and one complex multiply-add; the output is the real part of
    the sum of the pole states (each pole stands for itself and its conjugate). The kernel's gain
    at DC is 1, so a constant input c settles to f(c); the low-pass adds about one sample of
    delay and a gentle high-cut near Nyquist.

    The base integrates f over a segment with 8-point Gauss-Legendre quadrature (through the
    lookup table when one is in use), good to about 1e-9 for steps of the input up to 1 and to
    1e-4 for steps of 4; a shaper with a closed-form integral overrides segmentIntegrals, as the
    hard clipper does. The library's AAIIR shapers are not used by the product chain.

    Call order: construct, initLookupTable (allocates, optional), prepare (allocates), then
    process blocks of one or two channels; prepare or reset again at any time.

    Threading: build the table before processing, on the owner's thread; prepare, reset and
    process on the audio thread. Processing neither allocates nor locks.
*/
class AAIIRWaveshapers
{
public:
    using Complex = std::complex<double>;

    /** Pole pairs of the kernel (upper half-plane poles of the fourth-order Butterworth). */
    static constexpr int numPoles = 2;
    static constexpr int maximumChannels = 2;

    /** One pole p (per sample) with its residue r and the terms every segment integral uses:
        decay e^p, constantTerm = integral over [0, 1] of e^(p(1 - t)) dt and linearTerm = the
        same integral of t e^(p(1 - t)). */
    struct Pole
    {
        Complex pole, residue, decay, constantTerm, linearTerm;
    };

    /** A lookup table of f: type 0 step, 1 linear, 2 cubic Hermite (with f'), 3 cubic spline
        (with f''), on pointCount points over [lower, upper]. */
    struct TableRequest
    {
        int type, pointCount;
        float lower, upper;
    };

    /** cutoff: the kernel low-pass's corner as a fraction of Nyquist (limited to 0.05-1). */
    explicit AAIIRWaveshapers (double cutoff = 0.9);
    virtual ~AAIIRWaveshapers();

    AAIIRWaveshapers (const AAIIRWaveshapers&) = delete;
    AAIIRWaveshapers& operator= (const AAIIRWaveshapers&) = delete;

    /** For the segment a + b t, t in [0, 1]: for each pole the integral of e^(p(1 - t)) f(a + b t)
        over the segment. A segment with |b| below getThreshold() counts as the constant f(a). */
    virtual void segmentIntegrals (double a, double b, Complex* perPole) const noexcept;

    virtual double nonlinearFunction (double x) const = 0;
    virtual double firstDerivative (double x) const = 0;
    virtual double secondDerivative (double x) const = 0;

    /** Builds the table from f alone for types 0 and 1, from f and f' for type 2 and from f and
        f'' for type 3. An invalid request (fewer than two points, a type outside 0-3, an empty
        range) leaves f evaluated directly. */
    void initLookupTable (int type, int pointCount, float lower, float upper);
    void initLookupTable (const TableRequest& request) { initLookupTable (request.type, request.pointCount, request.lower, request.upper); }

    /** Sizes the state for two channels, then resets. Rate and block size are not used: the
        kernel is defined per sample. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Previous input 0 and every pole at its steady state for a silent input. */
    void reset();

    /** Anti-aliased shaping in place (at most two channels). */
    void process (juce::dsp::AudioBlock<float>& block) noexcept;

    /** f through the table when one is in use, else directly. */
    double shape (double x) const noexcept;

    bool isUsingLookupTable() const noexcept { return tableInUse; }
    const Pole& getPole (int index) const noexcept { return poles[(size_t) index]; }
    double getThreshold() const noexcept { return threshold; }

private:
    static constexpr int quadratureNodes = 8;

    std::array<Pole, numPoles> poles;
    // Per pole and quadrature node: the node's weight times e^(p(1 - t_node)).
    std::array<std::array<Complex, quadratureNodes>, numPoles> nodeWeights;
    std::array<double, quadratureNodes> nodes;
    std::vector<double> previousInput;
    std::vector<std::array<Complex, numPoles>> states;
    std::unique_ptr<AntiderivativeLookupTable> table;
    bool tableInUse = false;
    double threshold = 1.0e-5;
};

/** Arctangent with an IIR anti-aliasing kernel. */
class AAIIRAtan : public AAIIRWaveshapers
{
public:
    using AAIIRWaveshapers::AAIIRWaveshapers;

    static constexpr TableRequest preferredTable { 3, 10001, -4.0f, 4.0f };

    double nonlinearFunction (double x) const override;
    double firstDerivative (double x) const override;
    double secondDerivative (double x) const override;
};

/** Error function with an IIR anti-aliasing kernel. */
class AAIIRErf : public AAIIRWaveshapers
{
public:
    using AAIIRWaveshapers::AAIIRWaveshapers;

    static constexpr TableRequest preferredTable { 3, 10001, -3.0f, 3.0f };

    double nonlinearFunction (double x) const override;
    double firstDerivative (double x) const override;
    double secondDerivative (double x) const override;
};

/** Hyperbolic tangent with an IIR anti-aliasing kernel. */
class AAIIRTanh : public AAIIRWaveshapers
{
public:
    using AAIIRWaveshapers::AAIIRWaveshapers;

    static constexpr TableRequest preferredTable { 3, 10001, -4.0f, 4.0f };

    double nonlinearFunction (double x) const override;
    double firstDerivative (double x) const override;
    double secondDerivative (double x) const override;
};

/** Hard clipper to [-1, 1] with the exact kernel: the clipped segment is piecewise linear, so
    its weighted integral has a closed form and needs no table. */
class AAIIRHardClipper : public AAIIRWaveshapers
{
public:
    using AAIIRWaveshapers::AAIIRWaveshapers;

    void segmentIntegrals (double a, double b, Complex* perPole) const noexcept override;

    double nonlinearFunction (double x) const override;
    double firstDerivative (double x) const override;
    double secondDerivative (double x) const override;
};
} // namespace juce::tavo
