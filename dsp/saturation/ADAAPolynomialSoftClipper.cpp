/*
 * Evaluates a clipping curve made of a straight line, a polynomial knee and a constant, together
 * with its first two antiderivatives and derivatives in closed form. The overrides pick a side by
 * the sign of x and pass it the magnitude. The constructor stores both antiderivatives at the
 * ceiling, from which the constant region continues. The base divides differences of these
 * functions, so a change to the knee polynomial must be carried through all five Side functions.
 */
#include "dsp/saturation/ADAAPolynomialSoftClipper.h"

#include <algorithm>

namespace juce::tavo
{
ADAAPolynomialSoftClipper::Side::Side (double kneeStart, double kneeWidth)
    : start (std::max (kneeStart, 0.0)), width (kneeWidth), ceiling (start + std::max (kneeWidth, 0.0))
{
    // With start and width 0.5 the ceiling is 1 and these become 0.525 and about 0.1714. With a
    // width of 0 the ceiling equals the start, so the linear branch supplies them.
    firstAtCeiling = first (ceiling);
    secondAtCeiling = second (ceiling);
}

// Each side is evaluated for x >= 0; the class mirrors it for the negative half.
double ADAAPolynomialSoftClipper::Side::f (double x) const noexcept
{
    if (x <= start)
        return x;

    if (width <= 0.0 || x >= ceiling)
        return ceiling;

    const auto u = (x - start) / width;
    // For start and width 0.5, x = 0.75 gives u = 0.5 and the result 0.828125: inside the knee the
    // curve runs above x, and it meets x again at the ceiling.
    return start + width * (u + u * u * u * (4.0 + u * (-7.0 + u * 3.0)));
}

double ADAAPolynomialSoftClipper::Side::first (double x) const noexcept
{
    // Both antiderivatives are 0 at x = 0, so the two sides join there whatever their knees.
    if (x <= start)
        return x * x / 2.0;

    // Strictly above the ceiling, so that the constructor can take the knee's own end values.
    if (width <= 0.0 || x > ceiling)
        return firstAtCeiling + ceiling * (x - ceiling);

    const auto u = (x - start) / width;
    const auto u2 = u * u;
    return start * start / 2.0 + width * (start * u + width * (u2 / 2.0 + u2 * u2 * (1.0 + u * (-1.4 + u / 2.0))));
}

double ADAAPolynomialSoftClipper::Side::second (double x) const noexcept
{
    if (x <= start)
        return x * x * x / 6.0;

    if (width <= 0.0 || x > ceiling)
    {
        const auto t = x - ceiling;
        return secondAtCeiling + firstAtCeiling * t + ceiling * t * t / 2.0;
    }

    // The knee's first antiderivative integrated once more in u (dx = width du).
    const auto u = (x - start) / width;
    const auto u2 = u * u;
    const auto inner = u2 * u / 6.0 + u2 * u2 * u * (1.0 / 5.0 + u * (-1.4 / 6.0 + u / 14.0));
    return start * start * start / 6.0 + width * (start * start * u / 2.0 + width * (start * u2 / 2.0 + width * inner));
}

double ADAAPolynomialSoftClipper::Side::slope (double x) const noexcept
{
    if (x <= start)
        return 1.0;

    if (width <= 0.0 || x >= ceiling)
        return 0.0;

    const auto u = (x - start) / width;
    return 1.0 + u * u * (12.0 + u * (-28.0 + u * 15.0));
}

double ADAAPolynomialSoftClipper::Side::curvature (double x) const noexcept
{
    if (x <= start || width <= 0.0 || x >= ceiling)
        return 0.0;

    const auto u = (x - start) / width;
    // The curvature scales with 1 / width, so the early return also keeps a width of 0 out of the
    // divisions.
    return u * (24.0 + u * (-84.0 + u * 60.0)) / width;
}

//==============================================================================
ADAAPolynomialSoftClipper::ADAAPolynomialSoftClipper (double positiveKneeStart, double positiveKneeWidth,
                                                      double negativeKneeStart, double negativeKneeWidth)
    : positive (positiveKneeStart, positiveKneeWidth), negative (negativeKneeStart, negativeKneeWidth)
{
}

void ADAAPolynomialSoftClipper::initLookupTable (int type, int pointCount, float lower, float upper)
{
    const auto lowerLimit = (float) getLowerLimit(), upperLimit = (float) getUpperLimit();

    if (lower > upperLimit || upper < lowerLimit)
    {
        // An empty request: the base only clears its table-in-use flag.
        ADAAWaveshapers::initLookupTable (type, 0, lower, upper);
        return;
    }

    // With the default knees a request for [-4, 4] shrinks to [-1, 1], so 10001 points lie 0.0002
    // apart instead of 0.0008. A range that only touches a limit becomes empty here, and the base
    // refuses it.
    ADAAWaveshapers::initLookupTable (type, pointCount, std::max (lower, lowerLimit), std::min (upper, upperLimit));
}

double ADAAPolynomialSoftClipper::nonlinearFunction (double x) const
{
    return x >= 0.0 ? positive.f (x) : -negative.f (-x);
}

double ADAAPolynomialSoftClipper::firstAntiderivative (double x) const
{
    // The sign stays: the derivative of negative.first (-x) is -negative.f (-x), which is the
    // curve below 0.
    return x >= 0.0 ? positive.first (x) : negative.first (-x);
}

double ADAAPolynomialSoftClipper::secondAntiderivative (double x) const
{
    return x >= 0.0 ? positive.second (x) : -negative.second (-x);
}

double ADAAPolynomialSoftClipper::firstDerivative (double x) const
{
    return x >= 0.0 ? positive.slope (x) : negative.slope (-x);
}

double ADAAPolynomialSoftClipper::secondDerivative (double x) const
{
    return x >= 0.0 ? positive.curvature (x) : -negative.curvature (-x);
}
} // namespace juce::tavo
