/*
 * Solves a diode-clipper equation one sample at a time by Newton's method with limited steps.
 * process forms the target o from the input and the state s, then newtonStep, using fastExp,
 * corrects v until the change is tiny. Both s and v carry over between calls, so samples must
 * arrive in order.
 */
#include "dsp/saturation/PreviousDampedDiodeSolver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace zendro::test
{
namespace
{
constexpr int maxNewtonSteps = 16;
constexpr double newtonTolerance = 1.0e-12;
// At this bound e * e in newtonStep reaches exp(600), still finite in double, and k in fastExp
// stays within 433 either way.
constexpr double maxExponent = 300.0;

// exp(x) for |x| <= maxExponent: x = k ln2 + r, a degree-12 Taylor polynomial in r by Estrin's
// scheme and 2^k from the exponent bits.
constexpr double log2e = 1.4426950408889634074;
constexpr double ln2High = 6.93147180369123816490e-01;
constexpr double ln2Low = 1.90821492927058770002e-10;
constexpr double roundingShift = 6755399441055744.0;
// Subtracting this from the bits of shifted leaves k + 1023, the biased exponent of 2^k. For x =
// 1, 1.44 rounds to k = 1, r is about 0.307, and exp(0.307) * 2 gives 2.718.
constexpr std::int64_t exponentOffset = 0x4338000000000000LL - 1023;

constexpr double inverseFactorial[] = { 1.0, 1.0, 1.0 / 2.0, 1.0 / 6.0, 1.0 / 24.0, 1.0 / 120.0,
                                        1.0 / 720.0, 1.0 / 5040.0, 1.0 / 40320.0, 1.0 / 362880.0,
                                        1.0 / 3628800.0, 1.0 / 39916800.0, 1.0 / 479001600.0 };

double expPolynomial (double r) noexcept
{
    const auto c = [] (int i) { return inverseFactorial[i]; };
    const auto r2 = r * r;
    const auto r4 = r2 * r2;
    const auto r8 = r4 * r4;
    const auto q0 = (c (0) + c (1) * r) + r2 * (c (2) + c (3) * r);
    const auto q1 = (c (4) + c (5) * r) + r2 * (c (6) + c (7) * r);
    const auto q2 = (c (8) + c (9) * r) + r2 * (c (10) + c (11) * r);
    return (q0 + r4 * q1) + r8 * (q2 + r4 * c (12));
}

double fastExp (double x) noexcept
{
    const auto shifted = x * log2e + roundingShift;
    const auto k = shifted - roundingShift;
    const auto r = (x - k * ln2High) - k * ln2Low;

    std::int64_t bits;
    std::memcpy (&bits, &shifted, sizeof (bits));
    bits = (bits - exponentOffset) << 52;
    double scale;
    std::memcpy (&scale, &bits, sizeof (scale));

    return expPolynomial (r) * scale;
}
} // namespace

double PreviousDampedDiodeSolver::newtonStep (double o, double u) const noexcept
{
    switch (circuit)
    {
        case 0:
        {
            const auto e = fastExp (u);
            return (o - v - h * (e - 1.0)) / -(h * c * e + 1.0);
        }
        case 1:
        {
            // The residual o - v - h (e - 1 / e) and its slope are both multiplied by e, which
            // keeps their ratio and avoids a reciprocal.
            const auto e = fastExp (u);
            const auto e2 = e * e;
            return (e * (o - v) - h * (e2 - 1.0)) / -(h * c * (e2 + 1.0) + e);
        }
        case 2:
        {
            const auto q = fastExp (u * 0.5);
            const auto q3 = q * q * q;
            return (q * (o - v) - h * (q3 - 1.0)) / -(h * (c * q3 + 0.5 * c) + q);
        }
        default:
        {
            const auto e = fastExp (u);
            const auto e2 = e * e;
            return (e * (o - v) - h * (e2 + e - 2.0)) / -(h * c * (e2 + 2.0) + e);
        }
    }
}

float PreviousDampedDiodeSolver::process (float input) noexcept
{
    const auto x = (double) input;
    const auto o = G * (x - s) + s;

    for (int step = 0; step < maxNewtonSteps; ++step)
    {
        const auto u = std::min (std::max (v * c, -maxExponent), maxExponent);
        const auto delta = std::min (std::max (newtonStep (o, u), -stepLimit), stepLimit);

        // Applied before the tolerance test, so the last small correction still counts; without
        // convergence the sixteenth iterate stands.
        v -= delta;

        if (std::abs (delta) <= newtonTolerance)
            break;
    }

    s = 2.0 * v - s;
    return (float) v;
}
} // namespace zendro::test
