#include "dsp/saturation/SpecialFunctions.h"

#include <cmath>
#include <cstddef>

namespace juce::tavo::SpecialFunctions
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;
constexpr double piSquaredOverSix = pi * pi / 6.0;
constexpr double ln2 = 0.693147180559945309417232121458176568;

/** c[0] + c[1] y + c[2] y^2 + ... by Horner's rule. */
template <size_t n>
double series (const double (&c)[n], double y) noexcept
{
    auto sum = 0.0;

    for (auto i = n; i-- > 0;)
        sum = sum * y + c[i];

    return sum;
}

/** Li2 on [0, 1/2] from the Bernoulli series in u = -ln(1 - x): Li2 = sum B_n u^(n+1) / (n+1)!.
    u is at most ln 2 there and the series converges with radius 2 pi, so the terms up to u^21
    reach the last bit of a double. */
double dilogarithmNearZero (double x) noexcept
{
    // B_n / (n+1)! for the odd powers u^3, u^5, ..., u^21 (the even Bernoulli numbers).
    static constexpr double oddCoefficients[] = {
         1.0 / 36.0,
        -1.0 / 3600.0,
         1.0 / 211680.0,
        -1.0 / 10886400.0,
         1.0 / 526901760.0,
        -691.0 / 16999766784000.0,
         1.0 / 1120863744000.0,
        -3617.0 / 181400588328960000.0,
         43867.0 / 97072790126247936000.0,
        -174611.0 / 16860010916664115200000.0
    };

    const auto u = -std::log1p (-x);
    const auto u2 = u * u;

    return u - u2 / 4.0 + u * u2 * series (oddCoefficients, u2);
}

/** Li2 on [-1, 1], reduced into [0, 1/2]. */
double dilogarithmUnitInterval (double x) noexcept
{
    if (x >= 0.0 && x <= 0.5)
        return dilogarithmNearZero (x);

    if (x > 0.5)
    {
        if (x == 1.0)
            return piSquaredOverSix;

        // Reflection: Li2(x) + Li2(1 - x) = pi^2/6 - ln(x) ln(1 - x).
        return piSquaredOverSix - std::log (x) * std::log1p (-x) - dilogarithmNearZero (1.0 - x);
    }

    // Landen's identity maps [-1, 0) onto (0, 1/2]: Li2(x) = -Li2(x / (x - 1)) - ln^2(1 - x) / 2.
    const auto l = std::log1p (-x);
    return -dilogarithmNearZero (x / (x - 1.0)) - l * l / 2.0;
}
} // namespace

double dilogarithm (double x) noexcept
{
    if (std::isnan (x))
        return x;

    if (x >= -1.0 && x <= 1.0)
        return dilogarithmUnitInterval (x);

    // Inversion: Li2(x) + Li2(1/x) = -pi^2/6 - ln^2(-x)/2 for x < 0; above 1 the same formula
    // gives the real part, pi^2/3 - ln^2(x)/2 - Li2(1/x).
    const auto l = std::log (std::abs (x));

    if (x < 0.0)
        return -piSquaredOverSix - l * l / 2.0 - dilogarithmUnitInterval (1.0 / x);

    return 2.0 * piSquaredOverSix - l * l / 2.0 - dilogarithmUnitInterval (1.0 / x);
}

double logCosh (double x) noexcept
{
    const auto a = std::abs (x);

    if (a < 0.25)
    {
        // x^2 (1/2 - x^2/12 + x^4/45 - ...): the closed form below loses digits near 0.
        static constexpr double c[] = { 1.0 / 2.0, -1.0 / 12.0, 1.0 / 45.0, -17.0 / 2520.0,
                                        31.0 / 14175.0, -691.0 / 935550.0, 10922.0 / 42567525.0 };
        const auto x2 = x * x;
        return x2 * series (c, x2);
    }

    return a + std::log1p (std::exp (-2.0 * a)) - ln2;
}

double logCoshIntegral (double x) noexcept
{
    const auto a = std::abs (x);
    const auto sign = x < 0.0 ? -1.0 : 1.0;

    if (a < 0.25)
    {
        // The series of ln cosh integrated term by term: x^3 (1/6 - x^2/60 + ...).
        static constexpr double c[] = { 1.0 / 6.0, -1.0 / 60.0, 1.0 / 315.0, -17.0 / 22680.0,
                                        31.0 / 155925.0, -691.0 / 12162150.0, 10922.0 / 638512875.0 };
        const auto x2 = x * x;
        return x * x2 * series (c, x2);
    }

    const auto value = a * a / 2.0 - a * ln2 + dilogarithm (-std::exp (-2.0 * a)) / 2.0 + pi * pi / 24.0;
    return sign * value;
}
} // namespace juce::tavo::SpecialFunctions
