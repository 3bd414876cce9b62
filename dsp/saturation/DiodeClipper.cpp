#include "dsp/saturation/DiodeClipper.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define ZENDRO_DIODE_SSE2 1
#else
 #define ZENDRO_DIODE_SSE2 0
#endif

namespace juce::tavo
{
namespace
{
struct DiodeData
{
    double saturationCurrent, emissionCoefficient;
};

// Saturation current at 25 degrees Celsius and emission coefficient of each diode type.
constexpr DiodeData diodeTable[] = {
    { 2.52e-9, 1.752 },
    { 1.411e-8, 1.984 },
    { 2.6e-6, 1.6 },
    { 1.0e-7, 1.0 },
    { 1.943e-5, 2.98 },
};

constexpr double boltzmann = 1.3806485279e-23;
constexpr double elementaryCharge = 1.602176620898e-19;
constexpr double pi = 3.14159265358979323846;

constexpr int maxNewtonSteps = 16;
constexpr double newtonTolerance = 1.0e-12;

// Keeps v / (n Vt) where the exponential and its square stay finite in double. Only an
// undamped Newton step far outside the diodes' range (tens of volts) reaches it.
constexpr double maxExponent = 300.0;

// The bilinear map of the RC corner is only defined below the Nyquist limit: at and above it
// tan() turns infinite or negative, G leaves (0, 1) and the integrator diverges. The corner is
// held just below the limit instead, which leaves every rate where the corner fits unchanged.
constexpr double maxCutoffOverSampleRate = 0.49;

inline double clampExponent (double u) noexcept
{
    return std::min (std::max (u, -maxExponent), maxExponent);
}

//==============================================================================
// exp(x) for |x| <= maxExponent: x = k ln2 + r with |r| <= ln2 / 2, a degree-12 Taylor
// polynomial in r (Estrin's scheme, for a short dependency chain) and 2^k from the exponent
// bits. The error is below 1e-15 relative; no branches, so two lanes run it side by side.
constexpr double log2e = 1.4426950408889634074;
constexpr double ln2High = 6.93147180369123816490e-01;
constexpr double ln2Low = 1.90821492927058770002e-10;
constexpr double roundingShift = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer
constexpr std::int64_t exponentOffset = 0x4338000000000000LL - 1023;

constexpr double inverseFactorial[] = { 1.0, 1.0, 1.0 / 2.0, 1.0 / 6.0, 1.0 / 24.0, 1.0 / 120.0,
                                        1.0 / 720.0, 1.0 / 5040.0, 1.0 / 40320.0, 1.0 / 362880.0,
                                        1.0 / 3628800.0, 1.0 / 39916800.0, 1.0 / 479001600.0 };

template <typename Value>
inline Value expPolynomial (Value r) noexcept
{
    const auto c = [] (int i) { return Value (inverseFactorial[i]); };
    const auto r2 = r * r;
    const auto r4 = r2 * r2;
    const auto r8 = r4 * r4;
    const auto q0 = (c (0) + c (1) * r) + r2 * (c (2) + c (3) * r);
    const auto q1 = (c (4) + c (5) * r) + r2 * (c (6) + c (7) * r);
    const auto q2 = (c (8) + c (9) * r) + r2 * (c (10) + c (11) * r);
    return (q0 + r4 * q1) + r8 * (q2 + r4 * c (12));
}

inline double fastExp (double x) noexcept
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

//==============================================================================
// Two doubles, one per channel.
#if ZENDRO_DIODE_SSE2
struct Lanes
{
    __m128d v;

    Lanes() noexcept = default;
    Lanes (__m128d x) noexcept : v (x) {}
    Lanes (double x) noexcept : v (_mm_set1_pd (x)) {}
    Lanes (double a, double b) noexcept : v (_mm_set_pd (b, a)) {}

    double get (int lane) const noexcept
    {
        alignas (16) double values[2];
        _mm_store_pd (values, v);
        return values[lane];
    }

    void storeTo (double* out) const noexcept { _mm_storeu_pd (out, v); }
};

inline Lanes operator+ (Lanes a, Lanes b) noexcept { return _mm_add_pd (a.v, b.v); }
inline Lanes operator- (Lanes a, Lanes b) noexcept { return _mm_sub_pd (a.v, b.v); }
inline Lanes operator* (Lanes a, Lanes b) noexcept { return _mm_mul_pd (a.v, b.v); }
inline Lanes operator/ (Lanes a, Lanes b) noexcept { return _mm_div_pd (a.v, b.v); }
inline Lanes operator- (Lanes a) noexcept { return _mm_xor_pd (a.v, _mm_set1_pd (-0.0)); }

// Same NaN behaviour as std::min/std::max with the value first: a NaN value passes through.
inline Lanes minimum (Lanes value, Lanes limit) noexcept { return _mm_min_pd (limit.v, value.v); }
inline Lanes maximum (Lanes value, Lanes limit) noexcept { return _mm_max_pd (limit.v, value.v); }
inline Lanes absolute (Lanes a) noexcept { return _mm_andnot_pd (_mm_set1_pd (-0.0), a.v); }

/** All bits set in the lanes whose |step| is not at or below the tolerance. */
inline Lanes notConverged (Lanes step, Lanes tolerance) noexcept
{
    return _mm_cmpnle_pd (absolute (step).v, tolerance.v);
}

/** All bits set in the lanes whose |value| exceeds the limit. */
inline Lanes beyondLimit (Lanes value, Lanes limit) noexcept
{
    return _mm_cmpgt_pd (absolute (value).v, limit.v);
}

inline Lanes select (Lanes mask, Lanes a) noexcept { return _mm_and_pd (mask.v, a.v); }
inline Lanes both (Lanes a, Lanes b) noexcept { return _mm_and_pd (a.v, b.v); }
inline bool anySet (Lanes mask) noexcept { return _mm_movemask_pd (mask.v) != 0; }

inline Lanes fastExp (Lanes x) noexcept
{
    const auto shifted = x * Lanes (log2e) + Lanes (roundingShift);
    const auto k = shifted - Lanes (roundingShift);
    const auto r = (x - k * Lanes (ln2High)) - k * Lanes (ln2Low);

    auto bits = _mm_sub_epi64 (_mm_castpd_si128 (shifted.v), _mm_set1_epi64x (exponentOffset));
    const auto scale = _mm_castsi128_pd (_mm_slli_epi64 (bits, 52));

    return expPolynomial (r) * Lanes (scale);
}
#else
struct Lanes
{
    double v[2];

    Lanes() noexcept = default;
    Lanes (double x) noexcept : v { x, x } {}
    Lanes (double a, double b) noexcept : v { a, b } {}

    double get (int lane) const noexcept { return v[lane]; }

    void storeTo (double* out) const noexcept
    {
        out[0] = v[0];
        out[1] = v[1];
    }
};

template <typename Op>
inline Lanes apply (Lanes a, Lanes b, Op op) noexcept
{
    return { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]) };
}

inline Lanes operator+ (Lanes a, Lanes b) noexcept { return apply (a, b, [] (double x, double y) { return x + y; }); }
inline Lanes operator- (Lanes a, Lanes b) noexcept { return apply (a, b, [] (double x, double y) { return x - y; }); }
inline Lanes operator* (Lanes a, Lanes b) noexcept { return apply (a, b, [] (double x, double y) { return x * y; }); }
inline Lanes operator/ (Lanes a, Lanes b) noexcept { return apply (a, b, [] (double x, double y) { return x / y; }); }
inline Lanes operator- (Lanes a) noexcept { return { -a.v[0], -a.v[1] }; }
inline Lanes minimum (Lanes a, Lanes b) noexcept { return apply (a, b, [] (double x, double y) { return std::min (x, y); }); }
inline Lanes maximum (Lanes a, Lanes b) noexcept { return apply (a, b, [] (double x, double y) { return std::max (x, y); }); }
inline Lanes absolute (Lanes a) noexcept { return { std::abs (a.v[0]), std::abs (a.v[1]) }; }

// Masks are 1.0 (active) or 0.0 in this form.
inline Lanes notConverged (Lanes step, Lanes tolerance) noexcept
{
    return apply (step, tolerance, [] (double x, double t) { return std::abs (x) <= t ? 0.0 : 1.0; });
}

inline Lanes beyondLimit (Lanes value, Lanes limit) noexcept
{
    return apply (value, limit, [] (double x, double l) { return std::abs (x) > l ? 1.0 : 0.0; });
}

inline Lanes select (Lanes mask, Lanes a) noexcept { return { mask.v[0] != 0.0 ? a.v[0] : 0.0, mask.v[1] != 0.0 ? a.v[1] : 0.0 }; }
inline Lanes both (Lanes a, Lanes b) noexcept { return a * b; }
inline bool anySet (Lanes mask) noexcept { return mask.v[0] != 0.0 || mask.v[1] != 0.0; }

inline Lanes fastExp (Lanes x) noexcept { return { fastExp (x.v[0]), fastExp (x.v[1]) }; }

inline Lanes allSet() noexcept { return Lanes (1.0); }
#endif

#if ZENDRO_DIODE_SSE2
inline Lanes allSet() noexcept { return _mm_castsi128_pd (_mm_set1_epi32 (-1)); }
#endif

//==============================================================================
// Four channels as two pairs. The Newton iterations of the two pairs are independent dependency
// chains (each waits on its exponential and its division), so running them interleaved nearly
// doubles the throughput; every lane still sees exactly the operations it would see alone.
struct Quad
{
    Lanes low, high;

    Quad() noexcept = default;
    Quad (Lanes a, Lanes b) noexcept : low (a), high (b) {}
    Quad (double x) noexcept : low (x), high (x) {}

    double get (int lane) const noexcept { return lane < 2 ? low.get (lane) : high.get (lane - 2); }

    void storeTo (double* out) const noexcept
    {
        low.storeTo (out);
        high.storeTo (out + 2);
    }
};

inline Quad operator+ (Quad a, Quad b) noexcept { return { a.low + b.low, a.high + b.high }; }
inline Quad operator- (Quad a, Quad b) noexcept { return { a.low - b.low, a.high - b.high }; }
inline Quad operator* (Quad a, Quad b) noexcept { return { a.low * b.low, a.high * b.high }; }
inline Quad operator/ (Quad a, Quad b) noexcept { return { a.low / b.low, a.high / b.high }; }
inline Quad operator- (Quad a) noexcept { return { -a.low, -a.high }; }
inline Quad minimum (Quad value, Quad limit) noexcept { return { minimum (value.low, limit.low), minimum (value.high, limit.high) }; }
inline Quad maximum (Quad value, Quad limit) noexcept { return { maximum (value.low, limit.low), maximum (value.high, limit.high) }; }
inline Quad notConverged (Quad step, Quad tolerance) noexcept
{
    return { notConverged (step.low, tolerance.low), notConverged (step.high, tolerance.high) };
}
inline Quad beyondLimit (Quad value, Quad limit) noexcept { return { beyondLimit (value.low, limit.low), beyondLimit (value.high, limit.high) }; }
inline Quad select (Quad mask, Quad a) noexcept { return { select (mask.low, a.low), select (mask.high, a.high) }; }
inline Quad both (Quad a, Quad b) noexcept { return { both (a.low, b.low), both (a.high, b.high) }; }
inline bool anySet (Quad mask) noexcept { return anySet (mask.low) || anySet (mask.high); }
inline Quad fastExp (Quad x) noexcept { return { fastExp (x.low), fastExp (x.high) }; }

/** a in the lanes whose mask is set, b in the others. */
inline Lanes choose (Lanes mask, Lanes a, Lanes b) noexcept
{
#if ZENDRO_DIODE_SSE2
    return _mm_or_pd (_mm_and_pd (mask.v, a.v), _mm_andnot_pd (mask.v, b.v));
#else
    return { mask.v[0] != 0.0 ? a.v[0] : b.v[0], mask.v[1] != 0.0 ? a.v[1] : b.v[1] };
#endif
}

inline Lanes either (Lanes a, Lanes b) noexcept
{
#if ZENDRO_DIODE_SSE2
    return _mm_or_pd (a.v, b.v);
#else
    return { a.v[0] != 0.0 || b.v[0] != 0.0 ? 1.0 : 0.0, a.v[1] != 0.0 || b.v[1] != 0.0 ? 1.0 : 0.0 };
#endif
}

inline Quad either (Quad a, Quad b) noexcept { return { either (a.low, b.low), either (a.high, b.high) }; }
inline Quad choose (Quad mask, Quad a, Quad b) noexcept { return { choose (mask.low, a.low, b.low), choose (mask.high, a.high, b.high) }; }

template <typename Value>
inline Value allLanesSet() noexcept
{
    if constexpr (std::is_same_v<Value, Quad>)
        return { allSet(), allSet() };
    else
        return allSet();
}

//==============================================================================
/** The circuit's diode term, evaluated from one exponential.

    `newtonStep` gives F(v) / F'(v) of F(v) = o - h Id(v)/Is - v with h = G R Is: both are
    multiplied by the exponential first, so that the reverse terms need no division of their
    own and one division remains. `current` gives Id(v) / Is for the explicit solver.
*/
template <int circuit>
struct DiodeTerms
{
    // The terms are built from exp(exponentScale u): exp(u), or q = exp(u/2) for circuit 2.
    static constexpr double exponentScale = circuit == 2 ? 0.5 : 1.0;

    // u = v / (n Vt)
    template <typename Value>
    static Value exponential (Value u) noexcept
    {
        if constexpr (circuit == 2)
            return fastExp (u * Value (0.5));
        else
            return fastExp (u);
    }

    template <typename Value>
    static Value newtonStep (Value o, Value v, Value u, Value h, Value c) noexcept
    {
        return newtonStepFrom (o, v, exponential (u), h, c);
    }

    /** The step from the exponential that `exponential` gives for v. */
    template <typename Value>
    static Value newtonStepFrom (Value o, Value v, Value e, Value h, Value c) noexcept
    {
        if constexpr (circuit == 0)
        {
            return (o - v - h * (e - Value (1.0))) / -(h * c * e + Value (1.0));
        }
        else if constexpr (circuit == 1)
        {
            const auto e2 = e * e;
            return (e * (o - v) - h * (e2 - Value (1.0))) / -(h * c * (e2 + Value (1.0)) + e);
        }
        else if constexpr (circuit == 2)
        {
            // exp(u) = q^2 and exp(-u/2) = 1/q with q = exp(u/2)
            const auto q = e;
            const auto q3 = q * q * q;
            return (q * (o - v) - h * (q3 - Value (1.0))) / -(h * (c * q3 + Value (0.5) * c) + q);
        }
        else
        {
            const auto e2 = e * e;
            return (e * (o - v) - h * (e2 + e - Value (2.0))) / -(h * c * (e2 + Value (2.0)) + e);
        }
    }

    template <typename Value>
    static Value current (Value u) noexcept
    {
        if constexpr (circuit == 0)
        {
            return fastExp (u) - Value (1.0);
        }
        else if constexpr (circuit == 1)
        {
            const auto e = fastExp (u);
            return e - Value (1.0) / e;
        }
        else if constexpr (circuit == 2)
        {
            const auto q = fastExp (u * Value (0.5));
            return q * q - Value (1.0) / q;
        }
        else
        {
            const auto e = fastExp (u);
            return e - Value (2.0) / e + Value (1.0);
        }
    }
};

inline Lanes clampExponent (Lanes u) noexcept
{
    return minimum (maximum (u, Lanes (-maxExponent)), Lanes (maxExponent));
}

inline Quad clampExponent (Quad u) noexcept
{
    return { clampExponent (u.low), clampExponent (u.high) };
}

// Straightforward diode current Id(v) / Is and the Newton terms, one transcendental call per term.
double referenceCurrent (int circuit, double u) noexcept
{
    switch (circuit)
    {
        case 0: return std::exp (u) - 1.0;
        case 1: return 2.0 * std::sinh (u);
        case 2: return std::exp (u) - std::exp (-0.5 * u);
        default: return std::exp (u) - 2.0 * std::exp (-u) + 1.0;
    }
}

void referenceNewtonTerms (int circuit, double u, double b, double c, double& term, double& derivative) noexcept
{
    const auto e = 0.5 * c;

    switch (circuit)
    {
        case 0:
            term = 0.5 * b * (std::exp (u) - 1.0);
            derivative = 0.5 * b * c * std::exp (u);
            break;
        case 1:
            term = b * std::sinh (u);
            derivative = b * c * std::cosh (u);
            break;
        case 2:
            term = 0.5 * b * (std::exp (u) - std::exp (-0.5 * u));
            derivative = 0.5 * b * (c * std::exp (u) + e * std::exp (-0.5 * u));
            break;
        default:
            term = 0.5 * b * (std::exp (u) - 2.0 * std::exp (-u) + 1.0);
            derivative = 0.5 * b * c * (std::exp (u) + 2.0 * std::exp (-u));
            break;
    }
}

//==============================================================================
// The damped solver's start. The root v(o) is smooth and monotonic, so piecewise polynomials
// of |o| hold it to better than 1e-13 V (7e-14 V at the chain's settings): 16 pieces of degree 6
// per octave of |o| from 2^-8 to 2^8 V, indexed by the exponent and the top mantissa bits of
// |o|, and one piece below 2^-8 V that has no constant term, so that o = 0 starts (and ends) at
// exactly 0. Beyond 2^8 V the previous output is the start. A start that close needs one Newton
// step nearly always; the step still decides when the root is found, so the tolerance and the
// step limit mean what they did.
constexpr int startSplitBits = 4;
constexpr int startSegmentsPerOctave = 1 << startSplitBits;
constexpr int startLowestOctave = -8, startHighestOctave = 8;
constexpr int startSegmentsPerHalf = 1 + (startHighestOctave - startLowestOctave) * startSegmentsPerOctave;
constexpr int startDegree = 6;
constexpr double startLowLimit = 1.0 / 256.0;
constexpr double startHighLimit = 256.0;
constexpr double largestBelowOne = 1.0 - 1.0 / 9007199254740992.0; // 1 - 2^-53
// Largest distance between o and the o that the start was looked up at for which the start
// moves by its slope: the neglected terms are then far below a unit in the last place.
constexpr double maxStartOffset = 1.0e-11;
constexpr std::int64_t startIndexBase = ((std::int64_t) (1023 + startLowestOctave) << startSplitBits) - 1;

static_assert (startLowLimit == 1.0 / (double) (1 << -startLowestOctave) && startHighLimit == (double) (1 << startHighestOctave));

template <typename Value>
inline Value startPolynomial (Value t, const Value* c) noexcept
{
    const auto t2 = t * t;
    const auto t4 = t2 * t2;
    return ((c[0] + c[1] * t) + t2 * (c[2] + c[3] * t)) + t4 * ((c[4] + c[5] * t) + t2 * c[6]);
}

/** The derivative of startPolynomial by t. */
template <typename Value>
inline Value startSlope (Value t, const Value* c) noexcept
{
    const auto t2 = t * t;
    const auto t4 = t2 * t2;
    return ((c[1] + Value (2.0) * c[2] * t) + t2 * (Value (3.0) * c[3] + Value (4.0) * c[4] * t))
           + t4 * (Value (5.0) * c[5] + Value (6.0) * c[6] * t);
}

/** Whether the solver starts from the table rather than from the previous output. Only the
    damped solver does, and only for the circuits that clip both ways: the reverse side of
    circuits 0 and 2 clips late or not at all, and there the step limit, which is set by the
    forward bend, can leave sixteen steps short of the root at high levels. Where the solver
    does not converge, another start would end elsewhere; those circuits keep theirs. */
constexpr bool startsFromTable (int circuit, int solver) noexcept
{
    return solver == 2 && (circuit == 1 || circuit == 3);
}

/** Index of |o|'s piece in a half of the start table (0 is the piece below the table's range). */
inline std::int64_t startIndex (double magnitude) noexcept
{
    // NaN goes to the lowest piece, infinity to the highest
    const auto clamped = std::min (std::max (magnitude, startLowLimit * largestBelowOne), startHighLimit * largestBelowOne);
    std::int64_t bits;
    std::memcpy (&bits, &clamped, sizeof (bits));
    return (bits >> (52 - startSplitBits)) - startIndexBase;
}

/** The start table's exponent argument for o, its derivative by |o|, and a mask of the lanes
    beyond the table's range. */
template <bool symmetric, typename Segment>
inline Lanes startArgument (const Segment* table, Lanes o, Lanes& beyond, Lanes& slope) noexcept
{
#if ZENDRO_DIODE_SSE2
    const auto signBit = _mm_set1_pd (-0.0);
    const auto magnitude = absolute (o);
    const auto clamped = _mm_min_pd (_mm_max_pd (magnitude.v, _mm_set1_pd (startLowLimit * largestBelowOne)),
                                     _mm_set1_pd (startHighLimit * largestBelowOne));
    auto index = _mm_sub_epi64 (_mm_srli_epi64 (_mm_castpd_si128 (clamped), 52 - startSplitBits), _mm_set1_epi64x (startIndexBase));

    if constexpr (! symmetric)
        index = _mm_add_epi64 (index, _mm_and_si128 (_mm_castpd_si128 (_mm_cmplt_pd (o.v, _mm_setzero_pd())),
                                                     _mm_set1_epi64x (startSegmentsPerHalf)));

    const auto& first = table[_mm_cvtsi128_si32 (index)];
    const auto& second = table[_mm_cvtsi128_si32 (_mm_shuffle_epi32 (index, 2))];

    Lanes c[startDegree + 1];

    for (int j = 0; j <= startDegree; ++j)
        c[j] = _mm_loadh_pd (_mm_load_sd (&first.coefficients[j]), &second.coefficients[j]);

    const Lanes middle (_mm_loadh_pd (_mm_load_sd (&first.middle), &second.middle));
    const auto t = magnitude - middle;
    const auto w = startPolynomial (t, c);
    slope = startSlope (t, c);

    beyond = _mm_cmpgt_pd (magnitude.v, _mm_set1_pd (startHighLimit * largestBelowOne));
    return _mm_or_pd (w.v, _mm_and_pd (o.v, signBit));
#else
    Lanes result;

    for (int lane = 0; lane < 2; ++lane)
    {
        const auto magnitude = std::abs (o.v[lane]);
        auto index = startIndex (magnitude);

        if constexpr (! symmetric)
            index += o.v[lane] < 0.0 ? startSegmentsPerHalf : 0;

        const auto& segment = table[index];
        result.v[lane] = std::copysign (startPolynomial (magnitude - segment.middle, segment.coefficients), o.v[lane]);
        slope.v[lane] = startSlope (magnitude - segment.middle, segment.coefficients);
        beyond.v[lane] = magnitude > startHighLimit * largestBelowOne ? 1.0 : 0.0;
    }

    return result;
#endif
}

template <bool symmetric, typename Segment>
inline Quad startArgument (const Segment* table, Quad o, Quad& beyond, Quad& slope) noexcept
{
    return { startArgument<symmetric> (table, o.low, beyond.low, slope.low),
             startArgument<symmetric> (table, o.high, beyond.high, slope.high) };
}

/** Root of o - h Id(v)/Is - v by Newton steps held inside the bracket [0, o], with bisection
    where a step would leave it. For building the start table only. */
double exactRoot (int circuit, double o, double h, double c, double guess) noexcept
{
    auto low = std::min (o, 0.0), high = std::max (o, 0.0);
    auto v = std::min (std::max (guess, low), high);

    for (int i = 0; i < 200; ++i)
    {
        // Id/Is and its derivative in u from one exponential: exp(u), or exp(u/2) for circuit 2
        const auto u = clampExponent (v * c);
        const auto e = std::exp (circuit == 2 ? 0.5 * u : u);
        double current, slope;

        switch (circuit)
        {
            case 0:  current = e - 1.0;             slope = e;                   break;
            case 1:  current = e - 1.0 / e;         slope = e + 1.0 / e;         break;
            case 2:  current = e * e - 1.0 / e;     slope = e * e + 0.5 / e;     break;
            default: current = e - 2.0 / e + 1.0;   slope = e + 2.0 / e;         break;
        }

        const auto f = o - h * current - v;

        if (f == 0.0)
            return v;

        (f > 0.0 ? low : high) = v;
        const auto step = f / (h * c * slope + 1.0);

        // Checked first: a step below half a unit leaves v where it is, which is no longer
        // inside the bracket.
        if (std::abs (step) <= 1.0e-15 * std::abs (v))
            return v + step;

        auto next = v + step;

        if (! (next > low && next < high))
            next = 0.5 * (low + high);

        v = next;
    }

    return v;
}

/** The Chebyshev nodes of [-1, 1] for one degree, in increasing order, and the Chebyshev
    polynomials' values there. */
struct ChebyshevNodes
{
    explicit ChebyshevNodes (int degree) noexcept : numNodes (degree + 1)
    {
        for (int i = 0; i < numNodes; ++i)
        {
            nodes[i] = std::cos (pi * (numNodes - 1 - i + 0.5) / numNodes);
            polynomials[0][i] = 1.0;
            polynomials[1][i] = nodes[i];

            for (int k = 2; k < numNodes; ++k)
                polynomials[k][i] = 2.0 * nodes[i] * polynomials[k - 1][i] - polynomials[k - 2][i];
        }
    }

    int numNodes;
    double nodes[startDegree + 1];
    double polynomials[startDegree + 1][startDegree + 1];
};

/** Interpolates `function` at the Chebyshev nodes of [lowEnd, highEnd], called in increasing
    order, as coefficients of powers of a - (lowEnd + highEnd) / 2. */
template <typename Function>
void interpolate (double lowEnd, double highEnd, const ChebyshevNodes& chebyshev, Function&& function, double* coefficients) noexcept
{
    const auto numNodes = chebyshev.numNodes;
    const auto middle = 0.5 * (lowEnd + highEnd), halfWidth = 0.5 * (highEnd - lowEnd);
    double values[startDegree + 1], series[startDegree + 1];

    for (int i = 0; i < numNodes; ++i)
        values[i] = function (middle + halfWidth * chebyshev.nodes[i]);

    for (int k = 0; k < numNodes; ++k)
    {
        auto sum = 0.0;

        for (int i = 0; i < numNodes; ++i)
            sum += values[i] * chebyshev.polynomials[k][i];

        series[k] = sum * (k == 0 ? 1.0 : 2.0) / numNodes;
    }

    // T(k+1) = 2 x T(k) - T(k-1), summed into powers of x = (a - middle) / halfWidth
    double previous[startDegree + 1] = { 1.0 }, current[startDegree + 1] = { 0.0, 1.0 }, powers[startDegree + 1] = {};

    for (int k = 0; k < numNodes; ++k)
    {
        if (k >= 2)
        {
            double next[startDegree + 1];

            for (int j = 0; j < numNodes; ++j)
                next[j] = (j > 0 ? 2.0 * current[j - 1] : 0.0) - previous[j];

            std::copy (current, current + numNodes, previous);
            std::copy (next, next + numNodes, current);
        }

        const auto* term = k == 0 ? previous : current;

        for (int j = 0; j < numNodes; ++j)
            powers[j] += series[k] * term[j];
    }

    auto scale = 1.0;

    for (int j = 0; j <= startDegree; ++j)
    {
        coefficients[j] = j < numNodes ? powers[j] * scale : 0.0;
        scale /= halfWidth;
    }
}
} // namespace

//==============================================================================
DiodeClipper::DiodeClipper() = default;

void DiodeClipper::setDiodeType (int newType) noexcept
{
    diodeType = newType;
    coefficientsChanged.store (true);
}

void DiodeClipper::setCircuit (int newCircuit) noexcept
{
    circuit = newCircuit;
    coefficientsChanged.store (true);
}

void DiodeClipper::setSolver (int newSolver) noexcept
{
    solver = newSolver;
    coefficientsChanged.store (true);
}

void DiodeClipper::setTemperature (double degreesCelsius) noexcept
{
    temperature = degreesCelsius;
    coefficientsChanged.store (true);
}

void DiodeClipper::setRC (double resistanceOhm, double cutoffHz) noexcept
{
    R = resistanceOhm;
    C = 1.0 / (2.0 * pi * resistanceOhm * cutoffHz);
    coefficientsChanged.store (true);
}

void DiodeClipper::prepare (double newSampleRate, int, int numChannels)
{
    sampleRate = newSampleRate;

    const auto channels = (size_t) std::max (0, numChannels);
    integratorState.assign (channels, 0.0);
    previousDiodeTerm.assign (channels, 0.0);
    previousOutput.assign (channels, 0.0);
    predictedIntegratorState.assign (channels, 0.0);
    startTable.assign (2 * startSegmentsPerHalf, StartSegment {});

    updateCoefficients();
    reset();
}

void DiodeClipper::reset() noexcept
{
    std::fill (integratorState.begin(), integratorState.end(), 0.0);
    std::fill (previousDiodeTerm.begin(), previousDiodeTerm.end(), 0.0);
    std::fill (previousOutput.begin(), previousOutput.end(), 0.0);
    std::fill (predictedIntegratorState.begin(), predictedIntegratorState.end(), 0.0);
}

void DiodeClipper::updateCoefficients() noexcept
{
    if (diodeType >= 0 && diodeType < (int) std::size (diodeTable))
    {
        IsAt25 = diodeTable[diodeType].saturationCurrent;
        nOfType = diodeTable[diodeType].emissionCoefficient;
    }

    n = nOfType;
    Vt = (temperature + 273.15) * boltzmann / elementaryCharge;
    Is = IsAt25 * std::pow (2.0, (temperature - 25.0) / 10.0);

    const auto cutoff = std::min (1.0 / (2.0 * pi * R * C), maxCutoffOverSampleRate * sampleRate);
    const auto t = std::tan (pi * cutoff / sampleRate);
    G = t / (1.0 + t);

    const auto nVt = n * Vt;
    IsRG = Is * R * G;

    newtonStepLimit = nVt * std::acosh (nVt / (2.0 * IsRG));

    if (circuit == 2)
        newtonStepLimit = std::min (newtonStepLimit, 2.0 * nVt * std::acosh (nVt / IsRG));

    // Below an acosh argument of 1 the limit is not a number, meaning no step is limited.
    if (std::isnan (newtonStepLimit))
        newtonStepLimit = std::numeric_limits<double>::infinity();

    k1 = 1.0 / nVt;
    nVt1 = nVt;
    u1 = -1.0 / IsRG;
    u1Inverse = -IsRG;
    L1 = std::log (IsRG / nVt);

    k2 = 1.0 / (2.0 * nVt);
    nVt2 = 2.0 * nVt;
    u2 = u1;
    u2Inverse = u1Inverse;
    L2 = std::log (IsRG / (2.0 * nVt));

    k3 = 1.0 / nVt;
    nVt3 = nVt;
    u3 = -1.0 / (2.0 * IsRG);
    u3Inverse = -2.0 * IsRG;
    L3 = std::log (2.0 * IsRG / nVt);

    updateStartTable();
}

void DiodeClipper::updateStartTable() noexcept
{
    if (startTable.empty() || ! startsFromTable (circuit, solver))
        return;

    const auto c = 1.0 / (n * Vt);
    const auto scale = circuit == 2 ? 0.5 : 1.0;
    const ChebyshevNodes lowNodes (startDegree - 1), nodes (startDegree);

    // Circuit 1 is odd in o and reads the first half for both signs.
    for (int half = 0; half < (circuit == 1 ? 1 : 2); ++half)
    {
        const auto direction = half == 0 ? 1.0 : -1.0;
        auto* segments = startTable.data() + half * startSegmentsPerHalf;
        const StartSegment* previous = nullptr;
        auto root = 0.0;

        // The exponent argument's magnitude at o = direction a. The nodes come in increasing a;
        // each root search starts from the piece before, extended, or from the node before.
        const auto argument = [&] (double a)
        {
            if (previous != nullptr)
                root = direction * startPolynomial (a - previous->middle, previous->coefficients) / (scale * c);

            root = exactRoot (circuit, direction * a, IsRG, c, root);
            return direction * scale * c * root;
        };

        // Below the range: a q(a), with q fitted in powers of a - m, m = startLowLimit / 2, and
        // multiplied out into powers of a.
        double q[startDegree + 1];
        interpolate (0.0, startLowLimit, lowNodes, [&] (double a) { return argument (a) / a; }, q);

        auto& low = segments[0];
        low.middle = 0.0;
        std::fill (std::begin (low.coefficients), std::end (low.coefficients), 0.0);
        const auto m = 0.5 * startLowLimit;

        for (int k = 0; k < startDegree; ++k)
        {
            // (a - m)^k = sum over j of binomial(k, j) a^j (-m)^(k - j)
            auto binomial = 1.0;

            for (int j = 0; j <= k; ++j)
            {
                low.coefficients[j + 1] += q[k] * binomial * std::pow (-m, k - j);
                binomial = binomial * (k - j) / (j + 1);
            }
        }

        for (int i = 1; i < startSegmentsPerHalf; ++i)
        {
            const auto octave = startLowestOctave + (i - 1) / startSegmentsPerOctave;
            const auto step = (i - 1) % startSegmentsPerOctave;
            const auto lowEnd = std::ldexp (1.0 + (double) step / startSegmentsPerOctave, octave);
            const auto highEnd = std::ldexp (1.0 + (double) (step + 1) / startSegmentsPerOctave, octave);

            previous = &segments[i - 1];
            segments[i].middle = 0.5 * (lowEnd + highEnd);
            interpolate (lowEnd, highEnd, nodes, argument, segments[i].coefficients);
        }
    }
}

//==============================================================================
void DiodeClipper::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (coefficientsChanged.exchange (false))
        updateCoefficients();

    const auto numChannels = std::min (block.getNumChannels(), integratorState.size());

    if (numChannels == 0 || block.getNumSamples() == 0 || solver < 0 || solver > 3 || circuit < 0 || circuit > 3)
        return;

    if (solver == 3)
        processWrightOmega (block, numChannels);
    else if (evaluation == Evaluation::fast)
        processFast (block, numChannels);
    else
        processReference (block, numChannels);
}

void DiodeClipper::processFast (const juce::dsp::AudioBlock<float>& block, size_t numChannels) noexcept
{
    using Kernel = void (DiodeClipper::*) (float* const*, size_t, size_t) noexcept;

    // Circuit and solver pick a kernel once per block; inside it they are constants.
    static constexpr Kernel quads[4][3] = {
        { &DiodeClipper::processLanes<0, 0, 4>, &DiodeClipper::processLanes<0, 1, 4>, &DiodeClipper::processLanes<0, 2, 4> },
        { &DiodeClipper::processLanes<1, 0, 4>, &DiodeClipper::processLanes<1, 1, 4>, &DiodeClipper::processLanes<1, 2, 4> },
        { &DiodeClipper::processLanes<2, 0, 4>, &DiodeClipper::processLanes<2, 1, 4>, &DiodeClipper::processLanes<2, 2, 4> },
        { &DiodeClipper::processLanes<3, 0, 4>, &DiodeClipper::processLanes<3, 1, 4>, &DiodeClipper::processLanes<3, 2, 4> },
    };
    static constexpr Kernel pairs[4][3] = {
        { &DiodeClipper::processLanes<0, 0, 2>, &DiodeClipper::processLanes<0, 1, 2>, &DiodeClipper::processLanes<0, 2, 2> },
        { &DiodeClipper::processLanes<1, 0, 2>, &DiodeClipper::processLanes<1, 1, 2>, &DiodeClipper::processLanes<1, 2, 2> },
        { &DiodeClipper::processLanes<2, 0, 2>, &DiodeClipper::processLanes<2, 1, 2>, &DiodeClipper::processLanes<2, 2, 2> },
        { &DiodeClipper::processLanes<3, 0, 2>, &DiodeClipper::processLanes<3, 1, 2>, &DiodeClipper::processLanes<3, 2, 2> },
    };
    static constexpr Kernel singles[4][3] = {
        { &DiodeClipper::processLanes<0, 0, 1>, &DiodeClipper::processLanes<0, 1, 1>, &DiodeClipper::processLanes<0, 2, 1> },
        { &DiodeClipper::processLanes<1, 0, 1>, &DiodeClipper::processLanes<1, 1, 1>, &DiodeClipper::processLanes<1, 2, 1> },
        { &DiodeClipper::processLanes<2, 0, 1>, &DiodeClipper::processLanes<2, 1, 1>, &DiodeClipper::processLanes<2, 2, 1> },
        { &DiodeClipper::processLanes<3, 0, 1>, &DiodeClipper::processLanes<3, 1, 1>, &DiodeClipper::processLanes<3, 2, 1> },
    };

    const auto numSamples = block.getNumSamples();
    size_t channel = 0;

    for (; channel + 3 < numChannels; channel += 4)
    {
        float* channels[] = { block.getChannelPointer (channel), block.getChannelPointer (channel + 1),
                              block.getChannelPointer (channel + 2), block.getChannelPointer (channel + 3) };
        (this->*quads[circuit][solver]) (channels, channel, numSamples);
    }

    for (; channel + 1 < numChannels; channel += 2)
    {
        float* channels[] = { block.getChannelPointer (channel), block.getChannelPointer (channel + 1) };
        (this->*pairs[circuit][solver]) (channels, channel, numSamples);
    }

    if (channel < numChannels)
    {
        float* channels[] = { block.getChannelPointer (channel) };
        (this->*singles[circuit][solver]) (channels, channel, numSamples);
    }
}

template <int circuitNumber, int solverNumber, int numLanes>
void DiodeClipper::processLanes (float* const* channels, size_t firstChannel, size_t numSamples) noexcept
{
    static_assert (numLanes == 1 || numLanes == 2 || numLanes == 4);
    using Value = std::conditional_t<numLanes == 4, Quad, Lanes>;

    const auto lane = [firstChannel] (const std::vector<double>& state) -> Value
    {
        if constexpr (numLanes == 4)
            return { Lanes (state[firstChannel], state[firstChannel + 1]), Lanes (state[firstChannel + 2], state[firstChannel + 3]) };
        else if constexpr (numLanes == 2)
            return Lanes (state[firstChannel], state[firstChannel + 1]);
        else
            return Lanes (state[firstChannel]);
    };

    const auto store = [firstChannel] (std::vector<double>& state, Value value)
    {
        double values[4];
        value.storeTo (values);

        for (int i = 0; i < numLanes; ++i)
            state[firstChannel + (size_t) i] = values[i];
    };

    const auto input = [channels] (size_t i) -> Value
    {
        if constexpr (numLanes == 4)
            return { Lanes ((double) channels[0][i], (double) channels[1][i]), Lanes ((double) channels[2][i], (double) channels[3][i]) };
        else if constexpr (numLanes == 2)
            return Lanes ((double) channels[0][i], (double) channels[1][i]);
        else
            return Lanes ((double) channels[0][i]);
    };

    const Value g (G), c (1.0 / (n * Vt));
    const Value h (IsRG);
    const Value limit (newtonStepLimit), tolerance (newtonTolerance);
    const Value oneMinusG (1.0 - G), startScale (n * Vt / DiodeTerms<circuitNumber>::exponentScale);

    auto s = lane (integratorState);
    auto d = lane (previousDiodeTerm);
    auto v = lane (previousOutput);

    // The table start of the damped solver: the look-up for each sample is made at the end of
    // the sample before, at the o that its start predicts.
    using Terms = DiodeTerms<circuitNumber>;
    constexpr auto symmetric = circuitNumber == 1;
    const Value exponentPerVolt (c * Value (Terms::exponentScale)), largestStartOffset (maxStartOffset);
    auto predictedState = lane (predictedIntegratorState);
    Value predictedO, w, slope, beyond;

    const auto lookUpStart = [&] (Value nextInput)
    {
        predictedO = g * nextInput + oneMinusG * predictedState;
        w = startArgument<symmetric> (startTable.data(), predictedO, beyond, slope);
        slope = slope * startScale;
    };

    if constexpr (startsFromTable (circuitNumber, solverNumber))
        if (numSamples > 0)
            lookUpStart (input (0));

    for (size_t i = 0; i < numSamples; ++i)
    {
        const auto x = input (i);

        if constexpr (solverNumber == 0)
        {
            // The exact root lies between 0 and o (F(0) = o, F falls with v). Holding the explicit
            // estimate there keeps the integrator bounded where the explicit step is unstable
            // (strong diodes, high levels); inside its stable range it rarely moves the result.
            const auto o = g * (x - s) + s;
            v = minimum (maximum (g * (x - s - d) + s, minimum (o, Value (0.0))), maximum (o, Value (0.0)));
            d = Value (R * Is) * DiodeTerms<circuitNumber>::current (clampExponent (v * c));
        }
        else if constexpr (! startsFromTable (circuitNumber, solverNumber))
        {
            const auto o = g * (x - s) + s;
            auto active = allLanesSet<Value>();

            for (int step = 0; step < maxNewtonSteps; ++step)
            {
                auto delta = DiodeTerms<circuitNumber>::newtonStep (o, v, clampExponent (v * c), h, c);

                if constexpr (solverNumber == 2)
                    delta = minimum (maximum (delta, -limit), limit);

                v = v - select (active, delta);
                active = both (active, notConverged (delta, tolerance));

                if (! anySet (active))
                    break;
            }
        }
        else
        {
            // G (x - s) + s with one operation less after the previous sample's output
            const auto o = g * x + oneMinusG * s;

            // The start was looked up at the predicted o; to first order in the offset it moves
            // with the root's slope, and the exponential with it.
            const auto offset = o - predictedO;
            const auto shift = slope * offset;
            auto start = w * startScale + shift;
            auto e = fastExp (w);
            e = e + e * exponentPerVolt * shift;

            // Beyond the table, and where the prediction missed (a sample before took more than
            // one step), the start is looked up at o itself.
            const auto far = either (beyond, beyondLimit (offset, largestStartOffset));

            if (anySet (far))
            {
                Value beyondNow, unusedSlope;
                const auto exact = startArgument<symmetric> (startTable.data(), o, beyondNow, unusedSlope);
                // The table's arguments need no clamp: both sides clip, so their roots stay far inside it.
                const auto argument = choose (beyondNow, clampExponent (v * c) * Value (Terms::exponentScale), exact);
                start = choose (far, choose (beyondNow, v, exact * startScale), start);
                e = choose (far, fastExp (argument), e);
            }

            v = start;
            auto active = allLanesSet<Value>();

            for (int step = 1;; ++step)
            {
                const auto delta = minimum (maximum (Terms::newtonStepFrom (o, v, e, h, c), -limit), limit);

                v = v - select (active, delta);
                active = both (active, notConverged (delta, tolerance));

                if (! anySet (active) || step == maxNewtonSteps)
                    break;

                e = Terms::exponential (clampExponent (v * c));
            }

            // The next sample's start, predicted from this one's rather than from the root: the
            // look-up then waits on neither this sample's exponential nor its Newton step.
            predictedState = Value (2.0) * start - s;

            if (i + 1 < numSamples)
                lookUpStart (input (i + 1));
        }

        s = Value (2.0) * v - s;

        double outputs[4];
        v.storeTo (outputs);

        for (int k = 0; k < numLanes; ++k)
            channels[k][i] = (float) outputs[k];
    }

    store (integratorState, s);
    store (previousDiodeTerm, d);
    store (previousOutput, v);

    if constexpr (startsFromTable (circuitNumber, solverNumber))
        store (predictedIntegratorState, predictedState);
}

void DiodeClipper::processReference (const juce::dsp::AudioBlock<float>& block, size_t numChannels) noexcept
{
    const auto nVt = n * Vt;
    const auto b = 2.0 * G * R * Is;
    const auto c = 1.0 / nVt;

    for (size_t channel = 0; channel < numChannels; ++channel)
    {
        auto* data = block.getChannelPointer (channel);
        auto s = integratorState[channel];
        auto d = previousDiodeTerm[channel];
        auto v = previousOutput[channel];

        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            const auto x = (double) data[i];

            if (solver == 0)
            {
                const auto o = G * (x - s) + s;
                v = std::min (std::max (G * (x - s - d) + s, std::min (o, 0.0)), std::max (o, 0.0));
                d = R * Is * referenceCurrent (circuit, clampExponent (v * c));
            }
            else
            {
                const auto o = G * (x - s) + s;

                for (int step = 0; step < maxNewtonSteps; ++step)
                {
                    double term, derivative;
                    referenceNewtonTerms (circuit, clampExponent (v * c), b, c, term, derivative);
                    auto delta = (o - term - v) / (-derivative - 1.0);

                    if (solver == 2)
                        delta = std::min (std::max (delta, -newtonStepLimit), newtonStepLimit);

                    v -= delta;

                    if (std::abs (delta) <= newtonTolerance)
                        break;
                }
            }

            s = 2.0 * v - s;
            data[i] = (float) v;
        }

        integratorState[channel] = s;
        previousDiodeTerm[channel] = d;
        previousOutput[channel] = v;
    }
}

void DiodeClipper::processWrightOmega (const juce::dsp::AudioBlock<float>& block, size_t numChannels) noexcept
{
    using Kernel = void (DiodeClipper::*) (float* const*, size_t, size_t) noexcept;

    static constexpr Kernel pairs[4] = { &DiodeClipper::processClosedForm<0, 2>, &DiodeClipper::processClosedForm<1, 2>,
                                         &DiodeClipper::processClosedForm<2, 2>, &DiodeClipper::processClosedForm<3, 2> };
    static constexpr Kernel singles[4] = { &DiodeClipper::processClosedForm<0, 1>, &DiodeClipper::processClosedForm<1, 1>,
                                           &DiodeClipper::processClosedForm<2, 1>, &DiodeClipper::processClosedForm<3, 1> };

    size_t channel = 0;

    for (; channel + 1 < numChannels; channel += 2)
    {
        float* channels[] = { block.getChannelPointer (channel), block.getChannelPointer (channel + 1) };
        (this->*pairs[circuit]) (channels, channel, block.getNumSamples());
    }

    if (channel < numChannels)
    {
        float* channels[] = { block.getChannelPointer (channel) };
        (this->*singles[circuit]) (channels, channel, block.getNumSamples());
    }
}

template <int circuitNumber, int numLanes>
void DiodeClipper::processClosedForm (float* const* channels, size_t firstChannel, size_t numSamples) noexcept
{
    // Two channels in one loop: their dependency chains are independent, so they overlap.
    double s[numLanes], v[numLanes];

    for (int lane = 0; lane < numLanes; ++lane)
    {
        s[lane] = integratorState[firstChannel + (size_t) lane];
        v[lane] = previousOutput[firstChannel + (size_t) lane];
    }

    for (size_t i = 0; i < numSamples; ++i)
    {
        for (int lane = 0; lane < numLanes; ++lane)
        {
            const auto o = G * ((double) channels[lane][i] - s[lane]) + s[lane];

            if constexpr (circuitNumber == 0)
            {
                v[lane] = IsRG + o - nVt1 * wrightOmega ((float) (L1 + (IsRG + o) * k1));
            }
            else
            {
                const auto a = std::abs (o);
                const auto forward = IsRG + a - nVt1 * wrightOmega ((float) (L1 + (IsRG + a) * k1));

                if constexpr (circuitNumber == 1)
                    v[lane] = std::copysign (forward, o);
                else if constexpr (circuitNumber == 2)
                    v[lane] = o >= 0.0 ? forward : -(IsRG + a - nVt2 * wrightOmega ((float) (L2 + (IsRG + a) * k2)));
                else
                    v[lane] = o >= 0.0 ? forward : -(2.0 * IsRG + a - nVt3 * wrightOmega ((float) (L3 + (2.0 * IsRG + a) * k3)));
            }

            s[lane] = 2.0 * v[lane] - s[lane];
            channels[lane][i] = (float) v[lane];
        }
    }

    for (int lane = 0; lane < numLanes; ++lane)
    {
        integratorState[firstChannel + (size_t) lane] = s[lane];
        previousOutput[firstChannel + (size_t) lane] = v[lane];
    }
}

//==============================================================================
float DiodeClipper::wrightOmega (float x) noexcept
{
    // Every estimate is computed and the ranges pick one by selection rather than by branches:
    // the argument crosses -3.34 all the time at normal levels, which a branch mispredicts.
    const auto cubic = 0.63131833f + x * (0.36319527f + x * (0.047759313f + x * -0.0013142931f));

    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const auto exponent = (float) ((int) ((bits >> 23) & 0xff) - 127);
    bits = (bits & 0x007fffffu) | 0x3f800000u;
    float mantissa;
    std::memcpy (&mantissa, &bits, sizeof (mantissa));
    const auto log2x = exponent + ((0.16404256f * mantissa - 1.0988653f) * mantissa + 3.148298f) * mantissa - 2.2134752f;
    const auto logarithmic = x - 0.6931472f * log2x;

    auto y0 = x < 8.0f ? cubic : logarithmic;
    y0 = x < -3.3414595f ? 0.0f : y0;

    // 2^p; floor() without the library call SSE2 would need
    const auto p = 1.442695f * (x - y0);
    const auto clamped = std::max (p, -126.0f);
    auto i = (int) clamped;
    i -= (float) i > clamped ? 1 : 0;
    const auto f = clamped - (float) i;
    const auto powerBits = (std::uint32_t) (i + 127) << 23;
    float powerOfTwo;
    std::memcpy (&powerOfTwo, &powerBits, sizeof (powerOfTwo));
    auto z = (((0.07944154f * f + 0.22741129f) * f + 0.6931472f) * f + 1.0f) * powerOfTwo;
    z = p < -126.0f ? 0.0f : z;

    return y0 - (y0 - z) / (y0 + 1.0f);
}
} // namespace juce::tavo
