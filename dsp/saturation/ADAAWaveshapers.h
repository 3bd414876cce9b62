#pragma once

#include "dsp/saturation/AntiderivativeLookupTable.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace juce::tavo
{
/** Memoryless nonlinearity with second-order antiderivative anti-aliasing.

    Instead of f(x[n]) the output is the second divided difference of f's second
    antiderivative over the last three inputs, which suppresses the aliases of the
    nonlinearity's harmonics (at the cost of about one sample of delay and a gentle high-cut).
    Derived classes supply f, its first and second antiderivatives and its first and second
    derivatives. An optional lookup table replaces the per-sample transcendental functions by
    polynomials whose antiderivatives are integrated exactly.

    Call order: construct, reset, initLookupTable (allocates), prepare (allocates), then process
    blocks of one or two channels; prepare or reset again at any time.

    Threading: build the table on the thread that constructs the owner, before processing;
    prepare, reset and process on the audio thread. Processing neither allocates nor locks.
*/
class ADAAWaveshapers
{
public:
    ADAAWaveshapers();
    virtual ~ADAAWaveshapers();

    ADAAWaveshapers (const ADAAWaveshapers&) = delete;
    ADAAWaveshapers& operator= (const ADAAWaveshapers&) = delete;

    /** Clears the history: previous inputs 0 and previous first difference F1(0). */
    virtual void reset();

    /** Builds a lookup table of f on pointCount points over [lower, upper].

        type 0 step, 1 linear, 2 cubic Hermite (with f'), 3 cubic spline (with f''). An invalid
        request (pointCount < 2, type outside 0-3, lower >= upper) leaves the analytic path in
        use.
    */
    virtual void initLookupTable (int type, int pointCount, float lower, float upper);

    virtual double nonlinearFunction (double x) const = 0;
    virtual double firstAntiderivative (double x) const = 0;
    virtual double secondAntiderivative (double x) const = 0;
    virtual double firstDerivative (double x) const = 0;
    virtual double secondDerivative (double x) const = 0;

    /** Sizes the history for two channels, then resets. Rate and block size are not used. */
    void prepare (double sampleRate, int maximumBlockSize);

    /** Anti-aliased shaping in place, through the table when one is in use. */
    void process (juce::dsp::AudioBlock<float>& block) noexcept;

    /** Anti-aliased shaping in place, evaluating the virtual functions directly. */
    void processAnalytic (juce::dsp::AudioBlock<float>& block) noexcept;

    bool isUsingLookupTable() const noexcept { return tableInUse; }

    /** The vector width of the table path: four lanes by default where the processor has AVX2
        (AntiderivativeLookupTable::getBlockPath), pairs when set to pairs. Every path gives the
        same output bit for bit. */
    void setBlockPath (AntiderivativeLookupTable::BlockPath newPath) noexcept { blockPath = newPath; }

    /** Difference below which the divided differences fall back to midpoint evaluation. */
    double getTableThreshold() const noexcept { return tableThreshold; }

    /** The table in use, or null. */
    const AntiderivativeLookupTable* getLookupTable() const noexcept { return tableInUse ? table.get() : nullptr; }

    static constexpr int maximumChannels = 2;

private:
    // The shaping with f, F1 and F2 in block form: each takes (x, results, n).
    template <typename FBlock, typename F1Block, typename F2Block>
    void processWith (juce::dsp::AudioBlock<float>& block, double eps, FBlock&& fOfBlock, F1Block&& firstOfBlock,
                      F2Block&& secondOfBlock) noexcept;

    std::vector<double> previousInput, inputBeforeThat, previousDifference;
    std::unique_ptr<AntiderivativeLookupTable> table;
    bool tableInUse = false;
    AntiderivativeLookupTable::BlockPath blockPath = AntiderivativeLookupTable::getBlockPath();
    float lowerBound = -1.0f, upperBound = 1.0f;
    double baseThreshold = 1.0e-5;
    double tableThreshold = 1.0e-5;
};

/** Hard clipper to [-1, 1] with second-order antiderivative anti-aliasing. */
class ADAAHardClipper : public ADAAWaveshapers
{
public:
    double nonlinearFunction (double x) const override;
    double firstAntiderivative (double x) const override;
    double secondAntiderivative (double x) const override;
    double firstDerivative (double x) const override;
    double secondDerivative (double x) const override;
};

/** Arctangent shaper with second-order antiderivative anti-aliasing. */
class ADAAAtan : public ADAAWaveshapers
{
public:
    double nonlinearFunction (double x) const override;
    double firstAntiderivative (double x) const override;
    double secondAntiderivative (double x) const override;
    double firstDerivative (double x) const override;
    double secondDerivative (double x) const override;
};
} // namespace juce::tavo
