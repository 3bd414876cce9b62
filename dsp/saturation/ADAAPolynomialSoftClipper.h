#pragma once

#include "dsp/saturation/ADAAWaveshapers.h"

namespace juce::tavo
{
/** Two-sided polynomial soft clipper with second-order antiderivative anti-aliasing.

    Each side is linear up to its knee start a, bends through a quintic knee of width b and holds
    at its ceiling L = a + b; f' and f'' are continuous and reach 0 at L. The negative side
    mirrors its own parameters (f, F2 and f'' odd, F1 and f' even), so the two sides may clip at
    different levels.
*/
class ADAAPolynomialSoftClipper : public ADAAWaveshapers
{
public:
    /** Knee start and width of the positive and negative side (starts at least 0; a width of 0
        or below gives a hard corner at the start). The defaults bend from 0.5 and clip at 1. */
    explicit ADAAPolynomialSoftClipper (double positiveKneeStart = 0.5, double positiveKneeWidth = 0.5,
                                        double negativeKneeStart = 0.5, double negativeKneeWidth = 0.5);

    /** Builds a table over the part of [lower, upper] where f is not constant: beyond the
        ceilings the table's constant extension is exact, so the points are spent where f bends.
        A range that misses [getLowerLimit(), getUpperLimit()] builds nothing and leaves the
        analytic path in use. */
    void initLookupTable (int type, int pointCount, float lower, float upper) override;

    double nonlinearFunction (double x) const override;
    double firstAntiderivative (double x) const override;
    double secondAntiderivative (double x) const override;
    double firstDerivative (double x) const override;
    double secondDerivative (double x) const override;

    /** -L of the negative side and L of the positive side. */
    double getLowerLimit() const noexcept { return -negative.ceiling; }
    double getUpperLimit() const noexcept { return positive.ceiling; }

private:
    struct Side
    {
        Side (double kneeStart, double kneeWidth);

        double f (double x) const noexcept;
        double first (double x) const noexcept;
        double second (double x) const noexcept;
        double slope (double x) const noexcept;
        double curvature (double x) const noexcept;

        double start, width, ceiling, firstAtCeiling = 0.0, secondAtCeiling = 0.0;
    };

    Side positive, negative;
};
} // namespace juce::tavo
