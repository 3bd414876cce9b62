#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace juce::tavo
{
/** Piecewise-polynomial table of a function f on a uniform grid, with its first and second
    antiderivatives integrated exactly from the same pieces.

    Kinds: 0 nearest grid value (step), 1 linear, 2 cubic Hermite (slopes from f' when given,
    else finite differences), 3 cubic spline (end curvatures from f'' when
    given, else 0). Outside the grid f is held at the edge value and the antiderivatives
    continue exactly.

    build allocates and may run on any thread before use; evaluate is real-time safe.
*/
class AntiderivativeLookupTable
{
public:
    using Function = std::function<double (double)>;

    /** Builds the table; leaves it invalid when f is empty, kind > 3, n < 2 or lower >= upper.
        The derivatives f' and f'' may be empty; firstAtZero and secondAtZero are the
        antiderivatives' values at 0, which fix the integration constants. */
    void build (int kind, int n, double lower, double upper,
                const Function& f, const Function& firstDerivative, const Function& secondDerivative,
                double firstAtZero, double secondAtZero);

    /** order 0: the table's f; 1: its first antiderivative without K1; 2: its second
        antiderivative without K1 and K2 (integrated from the grid's lower end). */
    double evaluate (double x, int order) const noexcept;

    /** First antiderivative with its integration constant. */
    double first (double x) const noexcept { return evaluate (x, 1) + k1; }

    /** Second antiderivative with its integration constants. */
    double second (double x) const noexcept { return evaluate (x, 2) + k1 * x + k2; }

    bool isValid() const noexcept { return valid; }
    int getKind() const noexcept { return kind; }
    int getNumPoints() const noexcept { return numPoints; }
    double getK1() const noexcept { return k1; }
    double getK2() const noexcept { return k2; }

private:
    double evaluateInside (double x, int order) const noexcept;

    std::vector<double> values, a, b, c, d, integral1, integral2;
    int kind = 1, numPoints = 0;
    double lower = 0.0, upper = 0.0, step = 0.0, reciprocalStep = 0.0;
    double k1 = 0.0, k2 = 0.0;
    bool valid = false;
};

// Inline: the shapers evaluate the table several times per sample.
inline double AntiderivativeLookupTable::evaluateInside (double x, int order) const noexcept
{
    if (kind == 0)
    {
        const auto k = (size_t) std::clamp ((int) std::floor ((x - lower) * reciprocalStep + 0.5), 0, numPoints - 1);
        const auto start = k == 0 ? lower : lower + ((double) k - 0.5) * step;
        const auto t = x - start;
        const auto y = values[k];

        if (order == 0)
            return y;

        if (order == 1)
            return integral1[k] + y * t;

        return integral2[k] + integral1[k] * t + y * t * t / 2.0;
    }

    // Multiplications by the reciprocals: divisions by constants other than powers of two
    // would stay divisions, several per sample.
    constexpr double third = 1.0 / 3.0, sixth = 1.0 / 6.0, twelfth = 1.0 / 12.0, twentieth = 1.0 / 20.0;
    const auto k = (size_t) std::clamp ((int) std::floor ((x - lower) * reciprocalStep), 0, numPoints - 2);
    const auto t = x - (lower + (double) k * step);

    if (order == 0)
        return a[k] + t * (b[k] + t * (c[k] + t * d[k]));

    if (order == 1)
        return integral1[k] + t * (a[k] + t * (b[k] * 0.5 + t * (c[k] * third + t * d[k] * 0.25)));

    return integral2[k] + t * (integral1[k] + t * (a[k] * 0.5 + t * (b[k] * sixth + t * (c[k] * twelfth + t * d[k] * twentieth))));
}

inline double AntiderivativeLookupTable::evaluate (double x, int order) const noexcept
{
    if (numPoints < 2)
        return 0.0;

    if (x >= lower && x <= upper)
        return evaluateInside (x, order);

    // Past the grid f is held at its edge value; the antiderivatives continue exactly.
    const auto edge = x < lower ? lower : upper;
    const auto edgeValue = x < lower ? values.front() : values.back();

    if (order == 0)
        return edgeValue;

    const auto t = x - edge;
    const auto firstAtEdge = evaluateInside (edge, 1);

    if (order == 1)
        return firstAtEdge + edgeValue * t;

    return evaluateInside (edge, 2) + firstAtEdge * t + edgeValue * t * t / 2.0;
}
} // namespace juce::tavo
