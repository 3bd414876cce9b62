/*
 * Samples a function on a uniform grid and turns the samples into one cubic per grid interval,
 * whose first and second integrals then follow exactly from the polynomial coefficients. The build
 * step solves for the coefficients, accumulates both integrals from the lower bound, packs them
 * per segment and last fixes the two integration constants. The block evaluator reads only that
 * prepared state, four inputs at a time, and continues the function beyond the grid as a constant.
 * A build must therefore finish before evaluation starts, and must not run alongside it.
 */
#include "dsp/saturation/AntiderivativeLookupTable.h"

#include <algorithm>
#include <cmath>

#if JUCE_TAVO_TABLE_AVX2
 #include <immintrin.h>
#endif

namespace juce::tavo
{
// The coefficients are in powers of t, the distance from the segment's left point in units of x: a
// + b t + c t^2 + d t^3. firstAtZero and secondAtZero are the values that the two antiderivatives
// must take at x = 0.
void AntiderivativeLookupTable::build (int newKind, int n, double newLower, double newUpper,
                                       const Function& f, const Function& firstDerivative, const Function& secondDerivative,
                                       double firstAtZero, double secondAtZero)
{
    // Cleared first, so a rejected request also invalidates a table from an earlier build.
    valid = false;

    // The negated comparison also rejects NaN bounds, which newLower >= newUpper would let
    // through.
    if (! f || newKind < 0 || newKind > 3 || n < 2 || ! (newLower < newUpper))
        return;

    kind = newKind;
    numPoints = n;
    lower = newLower;
    upper = newUpper;
    // n points enclose n - 1 segments: 5 points over [-1, 1] give 4 segments of width 0.5.
    step = (upper - lower) / (double) (n - 1);
    reciprocalStep = 1.0 / step;

    const auto h = step;
    const auto count = (size_t) n;
    const auto segments = count - 1;

    values.resize (count);
    for (size_t i = 0; i < count; ++i)
        values[i] = f (lower + (double) i * h);

    // Zeroing matters beyond sizing: the linear kind leaves c and d untouched, yet the integration
    // below reads all four.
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
            // Without f' the slopes are estimated from the samples, one-sided at the two ends and
            // central between them.
            m.front() = (values[1] - values[0]) / h;
            m.back() = (values[count - 1] - values[count - 2]) / h;

            for (size_t i = 1; i + 1 < count; ++i)
                m[i] = (values[i + 1] - values[i - 1]) / (2.0 * h);
        }

        for (size_t i = 0; i < segments; ++i)
        {
            // The cubic matches both end values and both end slopes. For x^2 on [0, 0.5], s = 0.5
            // and the slopes are 0 and 1, so c = (1.5 - 1) / 0.5 = 1 and d = 0, which is x^2
            // again.
            const auto s = slope (i);
            a[i] = values[i];
            b[i] = m[i];
            c[i] = (3.0 * s - 2.0 * m[i] - m[i + 1]) / h;
            d[i] = (m[i] + m[i + 1] - 2.0 * s) / (h * h);
        }
    }
    else if (kind == 3)
    {
        // Second derivatives at the grid points. Without f'' the end values stay 0, giving a
        // natural spline.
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

            // With three points there is a single unknown, and both end values are subtracted from
            // the same entry.
            rhs.front() -= curvature.front();
            rhs.back() -= curvature.back();

            // The diagonal goes 4, 3.75, 3.733 and stays above 3, so the divisions need no
            // pivoting.
            for (size_t j = 1; j < inner; ++j)
            {
                const auto factor = 1.0 / diagonal[j - 1];
                diagonal[j] -= factor;
                rhs[j] -= factor * rhs[j - 1];
            }

            curvature[inner] = rhs[inner - 1] / diagonal[inner - 1];

            // Unknown j belongs to grid point j + 1, hence the shifted indices. The decrement
            // inside the condition lets the unsigned counter stop after j = 0, and skips the loop
            // when inner is 1.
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
            // For this kind, entry i + 1 is the integral up to the midpoint after point i, not up
            // to point i + 1. With h = 0.5 and a first value of -1, integral1[1] is -0.25.
            integral1[i + 1] = integral1[i] + values[i] * w;
            integral2[i + 1] = integral2[i] + integral1[i] * w + values[i] * w * w / 2.0;
        }
        else
        {
            const auto h2 = h * h, h3 = h2 * h, h4 = h3 * h, h5 = h4 * h;
            // Both integrals run on from the previous segment's end, which keeps them continuous
            // across grid points.
            integral1[i + 1] = integral1[i] + a[i] * h + b[i] * h2 / 2.0 + c[i] * h3 / 3.0 + d[i] * h4 / 4.0;
            integral2[i + 1] = integral2[i] + integral1[i] * h + a[i] * h2 / 2.0 + b[i] * h3 / 6.0
                               + c[i] * h4 / 12.0 + d[i] * h5 / 20.0;
        }
    }

    if (kind != 0)
    {
        // Keeps everything one segment needs side by side. evaluateQuads relies on this member
        // order: four coefficients, then the two integrals.
        packedSegments.resize (segments);

        for (size_t i = 0; i < segments; ++i)
            packedSegments[i] = { a[i], b[i], c[i], d[i], integral1[i], integral2[i] };
    }

    // Starting points for the continuation beyond the grid, where evaluateQuads adds k1 and k2
    // only afterwards.
    firstAtLower = evaluateInside<1> (lower);
    secondAtLower = evaluateInside<2> (lower);
    firstAtUpper = evaluateInside<1> (upper);
    secondAtUpper = evaluateInside<2> (upper);

    // Constants left from an earlier build must not enter the offsets measured next.
    k1 = 0.0;
    k2 = 0.0;
    k1 = firstAtZero - evaluate (0.0, 1);
    k2 = secondAtZero - evaluate (0.0, 2);
    valid = true;
}

//==============================================================================
AntiderivativeLookupTable::BlockPath AntiderivativeLookupTable::getBlockPath() noexcept
{
   #if JUCE_TAVO_TABLE_AVX2
    // The processor is queried on the first call only; later calls return the stored answer.
    static const auto path = __builtin_cpu_supports ("avx2") ? BlockPath::quads : BlockPath::pairs;
    return path;
   #else
    return BlockPath::pairs;
   #endif
}

#if JUCE_TAVO_TABLE_AVX2
// The pair form's operations on four lanes, in the same order and without fused multiply-adds
// (only "avx2" is enabled here), so every result equals the scalar evaluation bit for bit.
template <int order>
__attribute__ ((target ("avx2")))
size_t AntiderivativeLookupTable::evaluateQuads (const double* x, double* results, size_t n) const noexcept
{
    // Evaluates f (order 0) or its first or second antiderivative. Needs a finished table of kind
    // 1 to 3, since the step kind fills no packed segments.
    const auto lowerBound = _mm256_set1_pd (lower), upperBound = _mm256_set1_pd (upper), gridStep = _mm256_set1_pd (step);
    // Multiplying by a rounded 1/3 can differ in the last bit from dividing by 3, so a scalar
    // counterpart must use the same constants and order to match.
    const auto half = _mm256_set1_pd (0.5), quarter = _mm256_set1_pd (0.25), third = _mm256_set1_pd (1.0 / 3.0);
    const auto sixth = _mm256_set1_pd (1.0 / 6.0), twelfth = _mm256_set1_pd (1.0 / 12.0), twentieth = _mm256_set1_pd (1.0 / 20.0);
    const auto constant1 = _mm256_set1_pd (k1), constant2 = _mm256_set1_pd (k2);
    const auto reciprocal = _mm256_set1_pd (reciprocalStep), lastSegment = _mm256_set1_pd ((double) (numPoints - 2));
    const auto lowerValue = _mm256_set1_pd (values.front()), upperValue = _mm256_set1_pd (values.back());
    const auto lowerFirst = _mm256_set1_pd (firstAtLower), upperFirst = _mm256_set1_pd (firstAtUpper);
    const auto lowerSecond = _mm256_set1_pd (secondAtLower), upperSecond = _mm256_set1_pd (secondAtUpper);
    const auto two = _mm256_set1_pd (2.0), zero = _mm256_setzero_pd();
    const auto* segments = packedSegments.data();

    size_t i = 0;

    // Handles whole groups of four only: n = 10 processes 8 and returns 8, leaving the last two to
    // the caller.
    for (; i + 3 < n; i += 4)
    {
        const auto xs = _mm256_loadu_pd (x + i);
        // Clamping precedes the integer conversion, so far-off inputs still give a valid index.
        // The operand order matters too: min returns its second operand for NaN, which selects the
        // last segment. On 5 points over [-1, 1], x = 0.3 gives 2.6 and segment 2, while x = 1
        // gives 4, clamped to 3.
        const auto offsets = _mm256_max_pd (_mm256_min_pd (_mm256_mul_pd (_mm256_sub_pd (xs, lowerBound), reciprocal), lastSegment), zero);
        const auto indices = _mm256_cvttpd_epi32 (offsets);
        const auto ks = _mm256_cvtepi32_pd (indices);
        const auto* s0 = &segments[(size_t) _mm_cvtsi128_si32 (indices)].a;
        const auto* s1 = &segments[(size_t) _mm_extract_epi32 (indices, 1)].a;
        const auto* s2 = &segments[(size_t) _mm_extract_epi32 (indices, 2)].a;
        const auto* s3 = &segments[(size_t) _mm_extract_epi32 (indices, 3)].a;

        // Each segment's a, b, c, d in one vector, transposed to one vector per coefficient.
        const auto q0 = _mm256_loadu_pd (s0), q1 = _mm256_loadu_pd (s1), q2 = _mm256_loadu_pd (s2), q3 = _mm256_loadu_pd (s3);
        // The unpacks work within 128-bit halves, giving a0 a1 c0 c1 and b0 b1 d0 d1; the permutes
        // then join matching halves.
        const auto ac01 = _mm256_unpacklo_pd (q0, q1), bd01 = _mm256_unpackhi_pd (q0, q1);
        const auto ac23 = _mm256_unpacklo_pd (q2, q3), bd23 = _mm256_unpackhi_pd (q2, q3);
        const auto a = _mm256_permute2f128_pd (ac01, ac23, 0x20), c = _mm256_permute2f128_pd (ac01, ac23, 0x31);
        const auto b = _mm256_permute2f128_pd (bd01, bd23, 0x20), d = _mm256_permute2f128_pd (bd01, bd23, 0x31);

        // Uses the clamped index, so x at the upper bound gets t equal to the full step in the
        // last segment.
        const auto t = _mm256_sub_pd (xs, _mm256_add_pd (lowerBound, _mm256_mul_pd (ks, gridStep)));
        __m256d r;

        if constexpr (order == 0)
        {
            r = _mm256_add_pd (c, _mm256_mul_pd (t, d));
            r = _mm256_add_pd (b, _mm256_mul_pd (t, r));
            r = _mm256_add_pd (a, _mm256_mul_pd (t, r));
        }
        else
        {
            // Loads integral1 and integral2 together. These are aligned loads, so that pair must
            // lie on a 16-byte boundary.
            const auto ii0 = _mm_load_pd (s0 + 4), ii1 = _mm_load_pd (s1 + 4), ii2 = _mm_load_pd (s2 + 4), ii3 = _mm_load_pd (s3 + 4);
            const auto i1 = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_unpacklo_pd (ii0, ii1)), _mm_unpacklo_pd (ii2, ii3), 1);

            if constexpr (order == 1)
            {
                // Nested form of i1 + a t + b t^2/2 + c t^3/3 + d t^4/4.
                r = _mm256_add_pd (_mm256_mul_pd (c, third), _mm256_mul_pd (_mm256_mul_pd (t, d), quarter));
                r = _mm256_add_pd (_mm256_mul_pd (b, half), _mm256_mul_pd (t, r));
                r = _mm256_add_pd (a, _mm256_mul_pd (t, r));
                r = _mm256_add_pd (i1, _mm256_mul_pd (t, r));
            }
            else
            {
                const auto i2 = _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_unpackhi_pd (ii0, ii1)), _mm_unpackhi_pd (ii2, ii3), 1);
                // Nested form of i2 + i1 t + a t^2/2 + b t^3/6 + c t^4/12 + d t^5/20.
                r = _mm256_add_pd (_mm256_mul_pd (c, twelfth), _mm256_mul_pd (_mm256_mul_pd (t, d), twentieth));
                r = _mm256_add_pd (_mm256_mul_pd (b, sixth), _mm256_mul_pd (t, r));
                r = _mm256_add_pd (_mm256_mul_pd (a, half), _mm256_mul_pd (t, r));
                r = _mm256_add_pd (i1, _mm256_mul_pd (t, r));
                r = _mm256_add_pd (i2, _mm256_mul_pd (t, r));
            }
        }

        // Ordered comparisons are false for NaN, so such lanes count as outside and, not being
        // below, take the upper edge. Order 0 then returns the upper edge value, while orders 1
        // and 2 pass the NaN on through te.
        const auto inside = _mm256_and_pd (_mm256_cmp_pd (xs, lowerBound, _CMP_GE_OQ), _mm256_cmp_pd (xs, upperBound, _CMP_LE_OQ));

        // Mask 15 means all four lanes are inside, and the continuation can be skipped.
        if (_mm256_movemask_pd (inside) != 15)
        {
            const auto below = _mm256_cmp_pd (xs, lowerBound, _CMP_LT_OQ);
            const auto edgeValue = _mm256_blendv_pd (upperValue, lowerValue, below);
            // Signed distance past the nearer edge. With f held at 1 beyond an upper bound of 1, x
            // = 3 gives te = 2, so F1 grows by 2 and F2 by 2 F1(1) + 2.
            const auto te = _mm256_sub_pd (xs, _mm256_blendv_pd (upperBound, lowerBound, below));
            __m256d outside;

            if constexpr (order == 0)
                outside = edgeValue;
            else if constexpr (order == 1)
                outside = _mm256_add_pd (_mm256_blendv_pd (upperFirst, lowerFirst, below), _mm256_mul_pd (edgeValue, te));
            else
                outside = _mm256_add_pd (_mm256_add_pd (_mm256_blendv_pd (upperSecond, lowerSecond, below),
                                                        _mm256_mul_pd (_mm256_blendv_pd (upperFirst, lowerFirst, below), te)),
                                         _mm256_div_pd (_mm256_mul_pd (_mm256_mul_pd (edgeValue, te), te), two));

            r = _mm256_blendv_pd (outside, r, inside);
        }

        // A constant k1 in the first antiderivative integrates to k1 x in the second, so order 2
        // needs both terms.
        if constexpr (order == 1)
            r = _mm256_add_pd (r, constant1);
        else if constexpr (order == 2)
            r = _mm256_add_pd (_mm256_add_pd (r, _mm256_mul_pd (constant1, xs)), constant2);

        _mm256_storeu_pd (results + i, r);
    }

    return i;
}
#else
template <int order>
size_t AntiderivativeLookupTable::evaluateQuads (const double*, double*, size_t) const noexcept
{
    // Zero means no input was evaluated, and results is left untouched.
    return 0;
}
#endif

// The template bodies are visible only in this source file, so the three orders are instantiated
// here for callers elsewhere to link against.
template size_t AntiderivativeLookupTable::evaluateQuads<0> (const double*, double*, size_t) const noexcept;
template size_t AntiderivativeLookupTable::evaluateQuads<1> (const double*, double*, size_t) const noexcept;
template size_t AntiderivativeLookupTable::evaluateQuads<2> (const double*, double*, size_t) const noexcept;
} // namespace juce::tavo
