#include "dsp/saturation/AntiderivativeLookupTable.h"

#include <algorithm>
#include <cmath>

namespace juce::tavo
{
void AntiderivativeLookupTable::build (int newKind, int n, double newLower, double newUpper,
                                       const Function& f, const Function& firstDerivative, const Function& secondDerivative,
                                       double firstAtZero, double secondAtZero)
{
    valid = false;

    if (! f || newKind < 0 || newKind > 3 || n < 2 || ! (newLower < newUpper))
        return;

    kind = newKind;
    numPoints = n;
    lower = newLower;
    upper = newUpper;
    step = (upper - lower) / (double) (n - 1);
    reciprocalStep = 1.0 / step;

    const auto h = step;
    const auto count = (size_t) n;
    const auto segments = count - 1;

    values.resize (count);
    for (size_t i = 0; i < count; ++i)
        values[i] = f (lower + (double) i * h);

    a.assign (segments, 0.0);
    b.assign (segments, 0.0);
    c.assign (segments, 0.0);
    d.assign (segments, 0.0);

    const auto slope = [this, h] (size_t i) { return (values[i + 1] - values[i]) / h; };

    if (kind == 1)
    {
        for (size_t i = 0; i < segments; ++i)
        {
            a[i] = values[i];
            b[i] = slope (i);
        }
    }
    else if (kind == 2)
    {
        std::vector<double> m (count);

        if (firstDerivative)
        {
            for (size_t i = 0; i < count; ++i)
                m[i] = firstDerivative (lower + (double) i * h);
        }
        else
        {
            m.front() = (values[1] - values[0]) / h;
            m.back() = (values[count - 1] - values[count - 2]) / h;

            for (size_t i = 1; i + 1 < count; ++i)
                m[i] = (values[i + 1] - values[i - 1]) / (2.0 * h);
        }

        for (size_t i = 0; i < segments; ++i)
        {
            const auto s = slope (i);
            a[i] = values[i];
            b[i] = m[i];
            c[i] = (3.0 * s - 2.0 * m[i] - m[i + 1]) / h;
            d[i] = (m[i] + m[i + 1] - 2.0 * s) / (h * h);
        }
    }
    else if (kind == 3)
    {
        std::vector<double> curvature (count, 0.0);

        if (secondDerivative)
        {
            curvature.front() = secondDerivative (lower);
            curvature.back() = secondDerivative (upper);
        }

        // M[i-1] + 4 M[i] + M[i+1] = rhs[i] for the inner points, solved by the Thomas algorithm
        // with the known end values moved to the right-hand side.
        if (count > 2)
        {
            const auto inner = count - 2;
            std::vector<double> diagonal (inner, 4.0), rhs (inner);

            for (size_t j = 0; j < inner; ++j)
            {
                const auto i = j + 1;
                rhs[j] = 6.0 * (values[i + 1] - 2.0 * values[i] + values[i - 1]) / (h * h);
            }

            rhs.front() -= curvature.front();
            rhs.back() -= curvature.back();

            for (size_t j = 1; j < inner; ++j)
            {
                const auto factor = 1.0 / diagonal[j - 1];
                diagonal[j] -= factor;
                rhs[j] -= factor * rhs[j - 1];
            }

            curvature[inner] = rhs[inner - 1] / diagonal[inner - 1];

            for (size_t j = inner - 1; j-- > 0;)
                curvature[j + 1] = (rhs[j] - curvature[j + 2]) / diagonal[j];
        }

        for (size_t i = 0; i < segments; ++i)
        {
            a[i] = values[i];
            b[i] = slope (i) - (2.0 * curvature[i] + curvature[i + 1]) * h / 6.0;
            c[i] = curvature[i] / 2.0;
            d[i] = (curvature[i + 1] - curvature[i]) / (6.0 * h);
        }
    }

    integral1.assign (count, 0.0);
    integral2.assign (count, 0.0);

    for (size_t i = 0; i < segments; ++i)
    {
        if (kind == 0)
        {
            // Each grid value holds over the half steps around its point; the first only from
            // the lower bound.
            const auto w = i == 0 ? 0.5 * h : h;
            integral1[i + 1] = integral1[i] + values[i] * w;
            integral2[i + 1] = integral2[i] + integral1[i] * w + values[i] * w * w / 2.0;
        }
        else
        {
            const auto h2 = h * h, h3 = h2 * h, h4 = h3 * h, h5 = h4 * h;
            integral1[i + 1] = integral1[i] + a[i] * h + b[i] * h2 / 2.0 + c[i] * h3 / 3.0 + d[i] * h4 / 4.0;
            integral2[i + 1] = integral2[i] + integral1[i] * h + a[i] * h2 / 2.0 + b[i] * h3 / 6.0
                               + c[i] * h4 / 12.0 + d[i] * h5 / 20.0;
        }
    }

    if (kind != 0)
    {
        packedSegments.resize (segments);

        for (size_t i = 0; i < segments; ++i)
            packedSegments[i] = { a[i], b[i], c[i], d[i], integral1[i], integral2[i] };
    }

    firstAtLower = evaluateInside<1> (lower);
    secondAtLower = evaluateInside<2> (lower);
    firstAtUpper = evaluateInside<1> (upper);
    secondAtUpper = evaluateInside<2> (upper);

    k1 = 0.0;
    k2 = 0.0;
    k1 = firstAtZero - evaluate (0.0, 1);
    k2 = secondAtZero - evaluate (0.0, 2);
    valid = true;
}

} // namespace juce::tavo
