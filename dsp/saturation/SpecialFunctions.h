#pragma once

#include <cmath>

namespace juce::tavo::SpecialFunctions
{
/** The real dilogarithm Li2(x) = -integral from 0 to x of ln(1 - t) / t dt.

    For x <= 1 this is the (real) value of the function. Above 1 the dilogarithm is complex
    (its imaginary part is -pi ln x); this returns its real part there,
    pi^2/3 - ln^2(x)/2 - Li2(1/x), which is what the integral of ln cosh needs and what a
    real-valued caller can use. Li2(-1) = -pi^2/12, Li2(0) = 0, Li2(1) = pi^2/6.

    Accurate to a few units in the last place of a double; any thread, no allocation.
*/
double dilogarithm (double x) noexcept;

/** ln(cosh(x)), without overflow for large |x|. */
double logCosh (double x) noexcept;

/** The integral of ln(cosh(t)) from 0 to x (an odd function of x). */
double logCoshIntegral (double x) noexcept;

/** Derivatives of the error function and of the hyperbolic tangent. */
inline double erfDerivative (double x) noexcept { return 1.128379167095512573896158903121545172 * std::exp (-x * x); }
inline double erfSecondDerivative (double x) noexcept { return -2.0 * x * erfDerivative (x); }

inline double tanhDerivative (double x) noexcept
{
    const auto t = std::tanh (x);
    return 1.0 - t * t;
}

inline double tanhSecondDerivative (double x) noexcept
{
    const auto t = std::tanh (x);
    return -2.0 * t * (1.0 - t * t);
}
} // namespace juce::tavo::SpecialFunctions
