#pragma once

#include <functional>
#include <vector>

namespace juce::tavo
{
/** Piecewise-polynomial table of a function f on a uniform grid, with its first and second
    antiderivatives integrated exactly from the same pieces.

    Kinds: 0 nearest grid value (step), 1 linear, 2 cubic Hermite (slopes from f' when given,
    else finite differences), 3 natural-or-clamped cubic spline (end curvatures from f'' when
    given, else 0). Outside the grid f is held at the edge value and the antiderivatives
    continue exactly.

    build allocates and may run on any thread before use; evaluate is real-time safe.
*/
class AntiderivativeLookupTable
{
public:
    using Function = std::function<double (double)>;

    /** Builds the table; leaves it invalid when f is empty, kind > 3, n < 2 or lower >= upper.
        f0 and f1 are f' and f'' (either may be empty); firstAtZero and secondAtZero are the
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
} // namespace juce::tavo
