/*
 * Supplies the error function and the hyperbolic tangent, each with two antiderivatives and two
 * derivatives, to the base's anti-aliasing. The base combines the antiderivatives in one formula,
 * so within a class each must be the exact derivative of the next.
 */
#include "dsp/saturation/ADAASigmoids.h"

#include "dsp/saturation/SpecialFunctions.h"

#include <cmath>

namespace juce::tavo
{
namespace
{
constexpr double inverseSqrtPi = 0.564189583547756286948079451560772586;
}

double ADAAErf::nonlinearFunction (double x) const
{
    return std::erf (x);
}

double ADAAErf::firstAntiderivative (double x) const
{
    // This is 1 / sqrt(pi), about 0.564, at x = 0, not 0; the base's reset reads that value to
    // seed its history. A constant c added here would need c x added to secondAntiderivative.
    return x * std::erf (x) + std::exp (-x * x) * inverseSqrtPi;
}

double ADAAErf::secondAntiderivative (double x) const
{
    const auto e = std::erf (x);
    return (x * x * e + e / 2.0 + x * std::exp (-x * x) * inverseSqrtPi) / 2.0;
}

double ADAAErf::firstDerivative (double x) const
{
    return SpecialFunctions::erfDerivative (x);
}

double ADAAErf::secondDerivative (double x) const
{
    return SpecialFunctions::erfSecondDerivative (x);
}

//==============================================================================
double ADAATanh::nonlinearFunction (double x) const
{
    return std::tanh (x);
}

double ADAATanh::firstAntiderivative (double x) const
{
    return SpecialFunctions::logCosh (x);
}

double ADAATanh::secondAntiderivative (double x) const
{
    return SpecialFunctions::logCoshIntegral (x);
}

double ADAATanh::firstDerivative (double x) const
{
    return SpecialFunctions::tanhDerivative (x);
}

double ADAATanh::secondDerivative (double x) const
{
    return SpecialFunctions::tanhSecondDerivative (x);
}
} // namespace juce::tavo
