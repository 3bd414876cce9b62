#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define JUCE_TAVO_TABLE_PACKED_DOUBLES 1
#else
 #define JUCE_TAVO_TABLE_PACKED_DOUBLES 0
#endif

// A four-lane AVX2 form of the block evaluation, chosen at run time on processors that have it.
// Not on Windows: MinGW does not align the stack for 256-bit values it spills.
#if JUCE_TAVO_TABLE_PACKED_DOUBLES && defined (__GNUC__) && defined (__x86_64__) && ! defined (_WIN32)
 #define JUCE_TAVO_TABLE_AVX2 1
#else
 #define JUCE_TAVO_TABLE_AVX2 0
#endif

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

    /** build for a shaper's table type: f' is used only by kind 2 and f'' only by kind 3. */
    void buildForType (int kind, int n, double lower, double upper,
                       const Function& f, const Function& firstDerivative, const Function& secondDerivative,
                       double firstAtZero, double secondAtZero)
    {
        build (kind, n, lower, upper, f, kind == 2 ? firstDerivative : Function(), kind == 3 ? secondDerivative : Function(),
               firstAtZero, secondAtZero);
    }

    /** order 0: the table's f; 1: its first antiderivative without K1; 2: its second
        antiderivative without K1 and K2 (integrated from the grid's lower end). */
    double evaluate (double x, int order) const noexcept;

    /** evaluate with the order fixed at compile time. */
    template <int order>
    double evaluate (double x) const noexcept;

    /** First antiderivative with its integration constant. */
    double first (double x) const noexcept { return evaluate<1> (x) + k1; }

    /** Second antiderivative with its integration constants. */
    double second (double x) const noexcept { return evaluate<2> (x) + k1 * x + k2; }

    /** second (x[i]) for n values, two at a time where the target has packed doubles: the same
        operations on the same operands, so the results equal second's bit for bit. */
    void second (const double* x, double* results, size_t n) const noexcept;

    /** How the block form of second evaluates. */
    enum class BlockPath
    {
        pairs,    ///< two values at a time (SSE2), or one at a time without packed doubles
        quads     ///< four values at a time (AVX2)
    };

    /** second (x[i]) for n values along the given path. Asking for quads where the processor or
        the build has no AVX2 takes pairs. The results are the same on every path. */
    void second (const double* x, double* results, size_t n, BlockPath path) const noexcept { evaluateBlock<2> (x, results, n, path); }

    /** first (x[i]) for n values along the given path, bit for bit first's results. */
    void first (const double* x, double* results, size_t n, BlockPath path) const noexcept { evaluateBlock<1> (x, results, n, path); }

    /** evaluate<0> (x[i]), the table's f, for n values along the given path, bit for bit. */
    void function (const double* x, double* results, size_t n, BlockPath path) const noexcept { evaluateBlock<0> (x, results, n, path); }

    /** The path the block form takes: quads where the processor has AVX2 (checked once). */
    static BlockPath getBlockPath() noexcept;

    bool isValid() const noexcept { return valid; }
    int getKind() const noexcept { return kind; }
    int getNumPoints() const noexcept { return numPoints; }
    double getK1() const noexcept { return k1; }
    double getK2() const noexcept { return k2; }

private:
    template <int order>
    double evaluateInside (double x) const noexcept;

    // The block forms of evaluate<0>, first (order 1) and second (order 2).
    template <int order>
    void evaluateBlock (const double* x, double* results, size_t n, BlockPath path) const noexcept;

    /** The scalar evaluation the block forms equal: evaluate<0>, first or second. */
    template <int order>
    double evaluateWithConstants (double x) const noexcept;

    template <int order>
    void evaluatePairs (const double* x, double* results, size_t n) const noexcept;

    /** Handles whole groups of four and returns how many values it did. */
    template <int order>
    size_t evaluateQuads (const double* x, double* results, size_t n) const noexcept;

    // Everything one evaluation of a polynomial segment reads, side by side: the shapers jump
    // around a table of 10000 segments several times per sample, and seven separate arrays cost
    // up to seven cache misses per look-up. Packed without padding to a whole line, the table is
    // a quarter smaller (a 10000-segment table 480 KB rather than 640 KB), which matters more than
    // the line a segment straddles now and then: neighbouring look-ups share lines, and the
    // tables of both clippers must stay in the caches between blocks.
    struct alignas (16) Segment
    {
        double a, b, c, d, integral1, integral2;
    };

    std::vector<double> values, a, b, c, d, integral1, integral2;
    std::vector<Segment> packedSegments;
    double firstAtLower = 0.0, secondAtLower = 0.0, firstAtUpper = 0.0, secondAtUpper = 0.0;
    int kind = 1, numPoints = 0;
    double lower = 0.0, upper = 0.0, step = 0.0, reciprocalStep = 0.0;
    double k1 = 0.0, k2 = 0.0;
    bool valid = false;
};

// Inline, with the order as a template argument: the shapers evaluate the table several times
// per sample, and an out-of-line call that tests the order at run time costs as much as the
// polynomial itself.
template <int order>
inline double AntiderivativeLookupTable::evaluateInside (double x) const noexcept
{
    // Only called with x inside [lower, upper], so the scaled offset is never negative and the
    // conversion to int (which truncates) equals floor without a library call.
    if (kind == 0)
    {
        const auto k = (size_t) std::clamp ((int) ((x - lower) * reciprocalStep + 0.5), 0, numPoints - 1);
        const auto start = k == 0 ? lower : lower + ((double) k - 0.5) * step;
        const auto t = x - start;
        const auto y = values[k];

        if constexpr (order == 0)
            return y;
        else if constexpr (order == 1)
            return integral1[k] + y * t;
        else

        return integral2[k] + integral1[k] * t + y * t * t / 2.0;
    }

    // Multiplications by the reciprocals: divisions by constants other than powers of two
    // would stay divisions, several per sample.
    constexpr double third = 1.0 / 3.0, sixth = 1.0 / 6.0, twelfth = 1.0 / 12.0, twentieth = 1.0 / 20.0;
    const auto k = (size_t) std::clamp ((int) ((x - lower) * reciprocalStep), 0, numPoints - 2);
    const auto t = x - (lower + (double) k * step);
    const auto& s = packedSegments[k];

    if constexpr (order == 0)
        return s.a + t * (s.b + t * (s.c + t * s.d));
    else if constexpr (order == 1)
        return s.integral1 + t * (s.a + t * (s.b * 0.5 + t * (s.c * third + t * s.d * 0.25)));

    else
        return s.integral2 + t * (s.integral1 + t * (s.a * 0.5 + t * (s.b * sixth + t * (s.c * twelfth + t * s.d * twentieth))));
}

inline double AntiderivativeLookupTable::evaluate (double x, int order) const noexcept
{
    if (order == 0)
        return evaluate<0> (x);

    if (order == 1)
        return evaluate<1> (x);

    return evaluate<2> (x);
}

template <int order>
inline double AntiderivativeLookupTable::evaluate (double x) const noexcept
{
    if (numPoints < 2)
        return 0.0;

    if (x >= lower && x <= upper)
        return evaluateInside<order> (x);

    // Past the grid f is held at its edge value; the antiderivatives continue exactly.
    const auto edge = x < lower ? lower : upper;
    const auto edgeValue = x < lower ? values.front() : values.back();

    const auto t = x - edge;
    const auto firstAtEdge = x < lower ? firstAtLower : firstAtUpper;

    if constexpr (order == 0)
        return edgeValue;
    else if constexpr (order == 1)
        return firstAtEdge + edgeValue * t;
    else
        return (x < lower ? secondAtLower : secondAtUpper) + firstAtEdge * t + edgeValue * t * t / 2.0;
}
inline void AntiderivativeLookupTable::second (const double* x, double* results, size_t n) const noexcept
{
    second (x, results, n, getBlockPath());
}

template <int order>
inline double AntiderivativeLookupTable::evaluateWithConstants (double x) const noexcept
{
    if constexpr (order == 0)
        return evaluate<0> (x);
    else if constexpr (order == 1)
        return first (x);
    else
        return second (x);
}

template <int order>
inline void AntiderivativeLookupTable::evaluateBlock (const double* x, double* results, size_t n, BlockPath path) const noexcept
{
    size_t done = 0;

    // The shapers' fallbacks ask for a few values at a time as often as for many: fewer than a
    // vector's worth take neither the call nor the vector set-up.
    if (n >= 4 && path == BlockPath::quads && getBlockPath() == BlockPath::quads && kind != 0 && numPoints >= 2)
        done = evaluateQuads<order> (x, results, n);

    evaluatePairs<order> (x + done, results + done, n - done);
}

// The operations of evaluate and of the constants' addition in first and second, in the same
// order on the same operands, so every lane's result equals the scalar one bit for bit.
template <int order>
inline void AntiderivativeLookupTable::evaluatePairs (const double* x, double* results, size_t n) const noexcept
{
    size_t i = 0;

   #if JUCE_TAVO_TABLE_PACKED_DOUBLES
    if (n >= 2 && kind != 0 && numPoints >= 2)
    {
        const auto lowerBound = _mm_set1_pd (lower), gridStep = _mm_set1_pd (step);
        const auto half = _mm_set1_pd (0.5), quarter = _mm_set1_pd (0.25), third = _mm_set1_pd (1.0 / 3.0);
        const auto sixth = _mm_set1_pd (1.0 / 6.0), twelfth = _mm_set1_pd (1.0 / 12.0), twentieth = _mm_set1_pd (1.0 / 20.0);
        const auto constant1 = _mm_set1_pd (k1), constant2 = _mm_set1_pd (k2);
        const auto reciprocal = _mm_set1_pd (reciprocalStep), lastSegment = _mm_set1_pd ((double) (numPoints - 2));

        // Past the grid f is held at its edge value and the antiderivatives continue as in
        // evaluate: both forms are computed for both lanes and each lane keeps its own.
        const auto lowerValue = _mm_set1_pd (values.front()), upperValue = _mm_set1_pd (values.back());
        const auto lowerFirst = _mm_set1_pd (firstAtLower), upperFirst = _mm_set1_pd (firstAtUpper);
        const auto lowerSecond = _mm_set1_pd (secondAtLower), upperSecond = _mm_set1_pd (secondAtUpper);
        const auto upperBound = _mm_set1_pd (upper), two = _mm_set1_pd (2.0), zero = _mm_setzero_pd();

        const auto select = [] (__m128d mask, __m128d ifSet, __m128d ifClear)
        {
            return _mm_or_pd (_mm_and_pd (mask, ifSet), _mm_andnot_pd (mask, ifClear));
        };

        for (; i + 1 < n; i += 2)
        {
            const auto xs = _mm_loadu_pd (x + i);

            // Inside the grid the scaled offset lies in [0, n - 1], so limiting it to n - 2 before
            // the truncation gives the same segment as clamping the truncated index. Lanes past
            // the grid (NaN too: the minimum then gives its second operand) are held to a valid
            // segment, whose result they discard.
            const auto offsets = _mm_max_pd (_mm_min_pd (_mm_mul_pd (_mm_sub_pd (xs, lowerBound), reciprocal), lastSegment), zero);
            const auto indices = _mm_cvttpd_epi32 (offsets);
            const auto ks = _mm_cvtepi32_pd (indices);
            const auto k0 = (size_t) _mm_cvtsi128_si32 (indices);
            const auto k1Index = (size_t) _mm_cvtsi128_si32 (_mm_shuffle_epi32 (indices, 1));
            const auto* s0 = &packedSegments[k0].a;
            const auto* s1 = &packedSegments[k1Index].a;

            const auto ab0 = _mm_load_pd (s0), ab1 = _mm_load_pd (s1);
            const auto cd0 = _mm_load_pd (s0 + 2), cd1 = _mm_load_pd (s1 + 2);
            const auto ii0 = _mm_load_pd (s0 + 4), ii1 = _mm_load_pd (s1 + 4);
            const auto a = _mm_unpacklo_pd (ab0, ab1), b = _mm_unpackhi_pd (ab0, ab1);
            const auto c = _mm_unpacklo_pd (cd0, cd1), d = _mm_unpackhi_pd (cd0, cd1);
            const auto i1 = _mm_unpacklo_pd (ii0, ii1), i2 = _mm_unpackhi_pd (ii0, ii1);

            const auto t = _mm_sub_pd (xs, _mm_add_pd (lowerBound, _mm_mul_pd (ks, gridStep)));
            __m128d r;

            if constexpr (order == 0)
            {
                r = _mm_add_pd (c, _mm_mul_pd (t, d));
                r = _mm_add_pd (b, _mm_mul_pd (t, r));
                r = _mm_add_pd (a, _mm_mul_pd (t, r));
            }
            else if constexpr (order == 1)
            {
                r = _mm_add_pd (_mm_mul_pd (c, third), _mm_mul_pd (_mm_mul_pd (t, d), quarter));
                r = _mm_add_pd (_mm_mul_pd (b, half), _mm_mul_pd (t, r));
                r = _mm_add_pd (a, _mm_mul_pd (t, r));
                r = _mm_add_pd (i1, _mm_mul_pd (t, r));
            }
            else
            {
                r = _mm_add_pd (_mm_mul_pd (c, twelfth), _mm_mul_pd (_mm_mul_pd (t, d), twentieth));
                r = _mm_add_pd (_mm_mul_pd (b, sixth), _mm_mul_pd (t, r));
                r = _mm_add_pd (_mm_mul_pd (a, half), _mm_mul_pd (t, r));
                r = _mm_add_pd (i1, _mm_mul_pd (t, r));
                r = _mm_add_pd (i2, _mm_mul_pd (t, r));
            }

            const auto inside = _mm_and_pd (_mm_cmpge_pd (xs, lowerBound), _mm_cmple_pd (xs, upperBound));

            if (_mm_movemask_pd (inside) != 3)
            {
                const auto below = _mm_cmplt_pd (xs, lowerBound);
                const auto edgeValue = select (below, lowerValue, upperValue);
                const auto te = _mm_sub_pd (xs, select (below, lowerBound, upperBound));
                __m128d outside;

                if constexpr (order == 0)
                    outside = edgeValue;
                else if constexpr (order == 1)
                    outside = _mm_add_pd (select (below, lowerFirst, upperFirst), _mm_mul_pd (edgeValue, te));
                else
                    outside = _mm_add_pd (_mm_add_pd (select (below, lowerSecond, upperSecond),
                                                      _mm_mul_pd (select (below, lowerFirst, upperFirst), te)),
                                          _mm_div_pd (_mm_mul_pd (_mm_mul_pd (edgeValue, te), te), two));

                r = select (inside, r, outside);
            }

            if constexpr (order == 1)
                r = _mm_add_pd (r, constant1);
            else if constexpr (order == 2)
                r = _mm_add_pd (_mm_add_pd (r, _mm_mul_pd (constant1, xs)), constant2);

            _mm_storeu_pd (results + i, r);
        }
    }
   #endif

    for (; i < n; ++i)
        results[i] = evaluateWithConstants<order> (x[i]);
}
} // namespace juce::tavo
