#pragma once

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
} // namespace juce::tavo::SpecialFunctions
