#pragma once

#include "dsp/saturation/ADAAWaveshapers.h"

namespace juce::tavo
{
/** Error-function shaper with second-order antiderivative anti-aliasing. */
class ADAAErf : public ADAAWaveshapers
{
public:
    double nonlinearFunction (double x) const override;
    double firstAntiderivative (double x) const override;
    double secondAntiderivative (double x) const override;
    double firstDerivative (double x) const override;
    double secondDerivative (double x) const override;
};

/** Hyperbolic-tangent shaper with second-order antiderivative anti-aliasing. Its antiderivatives
    are ln cosh and the integral of ln cosh (SpecialFunctions), so the analytic path evaluates a
    dilogarithm per sample: use a lookup table for real-time work. */
class ADAATanh : public ADAAWaveshapers
{
public:
    double nonlinearFunction (double x) const override;
    double firstAntiderivative (double x) const override;
    double secondAntiderivative (double x) const override;
    double firstDerivative (double x) const override;
    double secondDerivative (double x) const override;
};
} // namespace juce::tavo
