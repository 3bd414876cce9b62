#include "dsp/fft/OouraFFT.h"

#include <emmintrin.h>

#include <cmath>
#include <memory>
#include <utility>

namespace juce::tavo
{
namespace
{
// Data are interleaved (re, im) floats; "value" counts complex values. Twiddles are stored for
// the forward direction, w = e^(-2 pi i k / n); the inverse multiplies by their conjugates.
using Vec = __m128;

inline Vec load (const float* p) noexcept         { return _mm_loadu_ps (p); }
inline void store (float* p, Vec v) noexcept      { _mm_storeu_ps (p, v); }
inline Vec swapReIm (Vec v) noexcept              { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 3, 0, 1)); }
inline Vec dupRe (Vec v) noexcept                 { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 2, 0, 0)); }
inline Vec dupIm (Vec v) noexcept                 { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (3, 3, 1, 1)); }
inline Vec signBits (bool lane0, bool lane1) noexcept
{
    const int b0 = lane0 ? (int) 0x80000000u : 0, b1 = lane1 ? (int) 0x80000000u : 0;
    return _mm_castsi128_ps (_mm_set_epi32 (b1, b0, b1, b0));
}

// Sign masks of one direction: `multiply` makes z * w (forward) or z * conj(w) (inverse) from
// z * re(w) and swap(z) * im(w); `rotate` makes -i z (forward) or +i z (inverse) from swap(z).
struct Masks
{
    Vec multiply, rotate;

    explicit Masks (bool inverse) noexcept
        : multiply (signBits (! inverse, inverse)),
          rotate (signBits (inverse, ! inverse))
    {
    }
};

inline Vec multiply (Vec z, Vec wRe, Vec wIm, const Masks& masks) noexcept
{
    return _mm_add_ps (_mm_mul_ps (z, wRe), _mm_xor_ps (_mm_mul_ps (swapReIm (z), wIm), masks.multiply));
}

struct Butterfly
{
    Vec y0, y1, y2, y3;
};

// Radix-4 butterfly before its twiddles: y0 = a + b + c + d, y1 = (a - c) -+ i (b - d),
// y2 = a - b + c - d, y3 = (a - c) +- i (b - d) (upper signs forward).
inline Butterfly radix4 (Vec a, Vec b, Vec c, Vec d, const Masks& masks) noexcept
{
    const auto apc = _mm_add_ps (a, c), amc = _mm_sub_ps (a, c);
    const auto bpd = _mm_add_ps (b, d);
    const auto u = _mm_xor_ps (swapReIm (_mm_sub_ps (b, d)), masks.rotate);
    return { _mm_add_ps (apc, bpd), _mm_add_ps (amc, u), _mm_sub_ps (apc, bpd), _mm_sub_ps (amc, u) };
}

//==============================================================================
// Scalar complex helpers for the smallest sizes and the in-place path.
struct Value
{
    float re, im;
};

inline Value operator+ (Value a, Value b) noexcept { return { a.re + b.re, a.im + b.im }; }
inline Value operator- (Value a, Value b) noexcept { return { a.re - b.re, a.im - b.im }; }

inline Value multiply (Value z, Value w, bool inverse) noexcept
{
    if (inverse)
        return { z.re * w.re + z.im * w.im, z.im * w.re - z.re * w.im };

    return { z.re * w.re - z.im * w.im, z.re * w.im + z.im * w.re };
}

inline Value rotate (Value z, bool inverse) noexcept
{
    return inverse ? Value { -z.im, z.re } : Value { z.im, -z.re };
}

inline Value valueAt (const float* p, int index) noexcept { return { p[2 * index], p[2 * index + 1] }; }
inline void setValue (float* p, int index, Value v) noexcept { p[2 * index] = v.re; p[2 * index + 1] = v.im; }

// Transforms of 1, 2 or 4 values from x into y (which may be the same).
void smallTransform (const float* x, float* y, int n, bool inverse) noexcept
{
    if (n == 1)
    {
        setValue (y, 0, valueAt (x, 0));
    }
    else if (n == 2)
    {
        const auto a = valueAt (x, 0), b = valueAt (x, 1);
        setValue (y, 0, a + b);
        setValue (y, 1, a - b);
    }
    else
    {
        const auto a = valueAt (x, 0), b = valueAt (x, 1), c = valueAt (x, 2), d = valueAt (x, 3);
        const auto apc = a + c, amc = a - c, bpd = b + d, u = rotate (b - d, inverse);
        setValue (y, 0, apc + bpd);
        setValue (y, 1, amc + u);
        setValue (y, 2, apc - bpd);
        setValue (y, 3, amc - u);
    }
}

//==============================================================================
// One radix-4 Stockham pass of sub-length n and stride 1 (the first pass), vectorised across
// pairs of butterflies: value p + k n/4 of x goes into value 4p + k of y.
void firstRadix4Pass (const float* x, float* y, int n, const float* twiddles, const Masks& masks) noexcept
{
    const int quarter = n / 4;

    for (int p = 0; p < quarter; p += 2, twiddles += 12)
    {
        const auto r = radix4 (load (x + 2 * p), load (x + 2 * (p + quarter)),
                               load (x + 2 * (p + 2 * quarter)), load (x + 2 * (p + 3 * quarter)), masks);

        const auto w1 = load (twiddles), w2 = load (twiddles + 4), w3 = load (twiddles + 8);
        const auto y1 = multiply (r.y1, dupRe (w1), dupIm (w1), masks);
        const auto y2 = multiply (r.y2, dupRe (w2), dupIm (w2), masks);
        const auto y3 = multiply (r.y3, dupRe (w3), dupIm (w3), masks);

        auto* out = y + 8 * p;
        store (out,      _mm_movelh_ps (r.y0, y1));
        store (out + 4,  _mm_movelh_ps (y2, y3));
        store (out + 8,  _mm_movehl_ps (y1, r.y0));
        store (out + 12, _mm_movehl_ps (y3, y2));
    }
}

// One radix-4 Stockham pass of sub-length n and stride s >= 2, vectorised across the stride:
// value q + s (p + k n/4) of x goes into value q + s (4p + k) of y.
void radix4Pass (const float* x, float* y, int n, int s, const float* twiddles, const Masks& masks) noexcept
{
    const int quarter = n / 4;
    const int inStride = 2 * s * quarter, outStride = 2 * s;

    for (int p = 0; p < quarter; ++p)
    {
        const auto* in = x + 2 * s * p;
        auto* out = y + 8 * s * p;

        if (p == 0)
        {
            for (int q = 0; q < 2 * s; q += 4)
            {
                const auto r = radix4 (load (in + q), load (in + q + inStride),
                                       load (in + q + 2 * inStride), load (in + q + 3 * inStride), masks);
                store (out + q, r.y0);
                store (out + q + outStride, r.y1);
                store (out + q + 2 * outStride, r.y2);
                store (out + q + 3 * outStride, r.y3);
            }

            continue;
        }

        const auto* w = twiddles + 6 * p;
        const auto w1Re = _mm_set1_ps (w[0]), w1Im = _mm_set1_ps (w[1]);
        const auto w2Re = _mm_set1_ps (w[2]), w2Im = _mm_set1_ps (w[3]);
        const auto w3Re = _mm_set1_ps (w[4]), w3Im = _mm_set1_ps (w[5]);

        for (int q = 0; q < 2 * s; q += 4)
        {
            const auto r = radix4 (load (in + q), load (in + q + inStride),
                                   load (in + q + 2 * inStride), load (in + q + 3 * inStride), masks);
            store (out + q, r.y0);
            store (out + q + outStride, multiply (r.y1, w1Re, w1Im, masks));
            store (out + q + 2 * outStride, multiply (r.y2, w2Re, w2Im, masks));
            store (out + q + 3 * outStride, multiply (r.y3, w3Re, w3Im, masks));
        }
    }
}

// The last pass of an odd power of two: sub-length 2, stride s >= 2, no twiddles.
void lastRadix2Pass (const float* x, float* y, int s) noexcept
{
    for (int q = 0; q < 2 * s; q += 4)
    {
        const auto a = load (x + q), b = load (x + q + 2 * s);
        store (y + q, _mm_add_ps (a, b));
        store (y + q + 2 * s, _mm_sub_ps (a, b));
    }
}

int numPasses (int n) noexcept
{
    int passes = 0;

    for (; n > 1; n = n >= 4 ? n / 4 : n / 2)
        ++passes;

    return passes;
}

/*  sum x[j] e^(-+2 pi i j k / n), unscaled (upper sign forward), natural order in and out, for
    n >= 8 values. The first pass reads src and writes first; the passes then alternate between
    second and first, so the result is in first for an odd number of passes and in second for
    an even one. src must not be first.
*/
void stockham (const float* src, float* first, float* second, int n,
               const float* twiddles, const int* stageOffsets, bool inverse) noexcept
{
    const Masks masks (inverse);
    const float* in = src;
    float* out = first;
    int stage = 0;

    for (int length = n, stride = 1; length > 1; ++stage)
    {
        if (length == 2)
            lastRadix2Pass (in, out, stride);
        else if (stride == 1)
            firstRadix4Pass (in, out, length, twiddles + stageOffsets[stage], masks);
        else
            radix4Pass (in, out, length, stride, twiddles + stageOffsets[stage], masks);

        const int radix = length == 2 ? 2 : 4;
        length /= radix;
        stride *= radix;
        in = out;
        out = out == first ? second : first;
    }
}

//==============================================================================
// In-place radix-2 decimation in frequency with a bit-reversal pass, for complex transforms
// too large for a stack buffer. twiddles holds w^k, k < n/2.
void inPlaceTransform (float* a, int n, const float* twiddles, bool inverse) noexcept
{
    for (int length = n, step = 1; length >= 2; length /= 2, step *= 2)
    {
        const int half = length / 2;

        for (int start = 0; start < n; start += length)
        {
            for (int k = 0; k < half; ++k)
            {
                const auto u = valueAt (a, start + k), v = valueAt (a, start + k + half);
                setValue (a, start + k, u + v);
                setValue (a, start + k + half, multiply (u - v, valueAt (twiddles, k * step), inverse));
            }
        }
    }

    for (int i = 0, j = 0; i < n - 1; ++i)
    {
        if (i < j)
        {
            std::swap (a[2 * i], a[2 * j]);
            std::swap (a[2 * i + 1], a[2 * j + 1]);
        }

        int k = n >> 1;

        while (k <= j)
        {
            j -= k;
            k >>= 1;
        }

        j += k;
    }
}

//==============================================================================
std::pair<double, double> forwardTwiddle (long long k, long long n)
{
    const auto angle = -2.0 * MathConstants<double>::pi * (double) (k % n) / (double) n;
    return { std::cos (angle), std::sin (angle) };
}

void appendTwiddle (std::vector<float>& table, long long k, long long n)
{
    const auto w = forwardTwiddle (k, n);
    table.push_back ((float) w.first);
    table.push_back ((float) w.second);
}

// The real passes pair value k with value m - k of the half-size spectrum Z (m values) and
// use W^k, W = e^(-2 pi i / 2m). Forward: X[k] = E + W^k O, X[m-k] = conj(E - W^k O) with
// E = (Z[k] + conj Z[m-k]) / 2, O = (Z[k] - conj Z[m-k]) / 2i.
inline void forwardRealPair (const float* z, float* x, int k, int m, Value w) noexcept
{
    const auto zk = valueAt (z, k), zmk = valueAt (z, m - k);
    const Value e { 0.5f * (zk.re + zmk.re), 0.5f * (zk.im - zmk.im) };
    const Value o { 0.5f * (zk.im + zmk.im), -0.5f * (zk.re - zmk.re) };
    const auto wo = multiply (o, w, false);

    setValue (x, k, e + wo);

    if (k != m - k)
        setValue (x, m - k, { e.re - wo.re, wo.im - e.im });
}

// Inverse: Z[k] = E + i O, Z[m-k] = conj(E - i O) with E = (X[k] + conj X[m-k]) h,
// O = (X[k] - conj X[m-k]) conj(W^k) h; h = 1/2 carries the 1/m scaling too.
inline void inverseRealPair (const float* x, float* z, int k, int m, Value w, float h) noexcept
{
    const auto xk = valueAt (x, k), xmk = valueAt (x, m - k);
    const Value e { h * (xk.re + xmk.re), h * (xk.im - xmk.im) };
    const Value f { h * (xk.re - xmk.re), h * (xk.im + xmk.im) };
    const auto o = multiply (f, w, true);

    setValue (z, k, { e.re - o.im, e.im + o.re });

    if (k != m - k)
        setValue (z, m - k, { e.re + o.im, o.re - e.im });
}

inline Vec reverseValues (Vec v) noexcept { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 0, 3, 2)); }

// Values k, k + 1 and m - k, m - k - 1 at once, for 2 <= k and k + 1 < m / 2.
void forwardRealPairs (const float* z, float* x, int m, const float* twiddles) noexcept
{
    const auto conj = signBits (false, true);
    const auto half = _mm_set1_ps (0.5f);
    const Masks masks (false);

    for (int k = 2; k + 1 < m / 2; k += 2)
    {
        const auto zk = load (z + 2 * k);
        const auto zmk = _mm_xor_ps (reverseValues (load (z + 2 * (m - k - 1))), conj);
        const auto e = _mm_mul_ps (half, _mm_add_ps (zk, zmk));
        // (Z[k] - conj Z[m-k]) / 2i = swap of the difference with its new real part negated.
        const auto o = _mm_xor_ps (swapReIm (_mm_mul_ps (half, _mm_sub_ps (zk, zmk))), conj);
        const auto w = load (twiddles + 2 * k);
        const auto wo = multiply (o, dupRe (w), dupIm (w), masks);

        store (x + 2 * k, _mm_add_ps (e, wo));
        store (x + 2 * (m - k - 1), reverseValues (_mm_xor_ps (_mm_sub_ps (e, wo), conj)));
    }
}

void inverseRealPairs (const float* x, float* z, int m, const float* twiddles, float h) noexcept
{
    const auto conj = signBits (false, true), negRe = signBits (true, false);
    const auto scale = _mm_set1_ps (h);
    const Masks masks (true);

    for (int k = 2; k + 1 < m / 2; k += 2)
    {
        const auto xk = load (x + 2 * k);
        const auto xmk = _mm_xor_ps (reverseValues (load (x + 2 * (m - k - 1))), conj);
        const auto e = _mm_mul_ps (scale, _mm_add_ps (xk, xmk));
        const auto f = _mm_mul_ps (scale, _mm_sub_ps (xk, xmk));
        const auto w = load (twiddles + 2 * k);
        const auto o = multiply (f, dupRe (w), dupIm (w), masks);
        const auto io = _mm_xor_ps (swapReIm (o), negRe);

        store (z + 2 * k, _mm_add_ps (e, io));
        store (z + 2 * (m - k - 1), reverseValues (_mm_xor_ps (_mm_sub_ps (e, io), conj)));
    }
}

// Values 1 and m / 2 and whatever the vector loop leaves out.
template <typename PairFunction>
void forEachScalarRealPair (int m, const float* twiddles, PairFunction&& pair) noexcept
{
    if (m < 2)
        return;

    pair (1, valueAt (twiddles, 1));

    int k = 2;

    while (k + 1 < m / 2)
        k += 2;

    for (; k <= m / 2; ++k)
        pair (k, valueAt (twiddles, k));
}
} // namespace

//==============================================================================
void OouraFFT::StockhamPlan::build (int numComplexValues)
{
    size = numComplexValues;
    twiddles.clear();
    stageOffsets.clear();

    if (size < 8)
        return;

    for (int length = size, stride = 1; length > 2; stride *= 4, length /= 4)
    {
        stageOffsets.push_back ((int) twiddles.size());
        const int quarter = length / 4;

        if (stride == 1)
        {
            for (int p = 0; p < quarter; p += 2)
                for (int multiple = 1; multiple <= 3; ++multiple)
                    for (int pair = 0; pair < 2; ++pair)
                        appendTwiddle (twiddles, (long long) multiple * (p + pair), length);
        }
        else
        {
            for (int p = 0; p < quarter; ++p)
                for (int multiple = 1; multiple <= 3; ++multiple)
                    appendTwiddle (twiddles, (long long) multiple * p, length);
        }
    }

    // The radix-2 pass has no twiddles; its offset keeps the stage numbering.
    stageOffsets.push_back ((int) twiddles.size());
}

OouraFFT* OouraFFT::create (int order)
{
    return new OouraFFT (order);
}

OouraFFT::OouraFFT (int orderToUse)
    : order (orderToUse)
{
    const int n = 1 << order;

    if (n <= maxStackComplexValues)
    {
        complexPlan.build (n);
    }
    else
    {
        for (int k = 0; k < n / 2; ++k)
            appendTwiddle (inPlaceTwiddles, k, n);
    }

    const int m = n / 2;
    halfPlan.build (m);

    for (int k = 0; k <= m / 2; ++k)
        appendTwiddle (realTwiddles, k, n);
}

void OouraFFT::perform (const dsp::Complex<float>* input, dsp::Complex<float>* output, bool inverse) const noexcept
{
    const int n = 1 << order;
    const auto* source = reinterpret_cast<const float*> (input);
    auto* a = reinterpret_cast<float*> (output);

    if (n < 8)
    {
        smallTransform (source, a, n, inverse);
    }
    else if (n > maxStackComplexValues)
    {
        if (source != a)
            std::copy (source, source + 2 * n, a);

        inPlaceTransform (a, n, inPlaceTwiddles.data(), inverse);
    }
    else
    {
        alignas (16) float scratch[2 * maxStackComplexValues];

        // The first pass writes `output` for an odd number of passes, so it must not read it too.
        if ((numPasses (n) % 2) == 1)
        {
            if (source == a)
            {
                std::copy (source, source + 2 * n, scratch);
                source = scratch;
            }

            stockham (source, a, scratch, n, complexPlan.twiddles.data(), complexPlan.stageOffsets.data(), inverse);
        }
        else
        {
            stockham (source, scratch, a, n, complexPlan.twiddles.data(), complexPlan.stageOffsets.data(), inverse);
        }
    }

    if (inverse)
    {
        const auto scale = 1.0f / (float) n;

        for (int i = 0; i < 2 * n; ++i)
            a[i] *= scale;
    }
}

void OouraFFT::performRealOnlyForwardTransform (float* d, bool onlyCalculateNonNegativeFrequencies) const noexcept
{
    if (order == 0)
        return;

    const int n = 1 << order;
    const int m = n / 2;

    // The even and odd samples form one complex sequence z of m values; Z = DFT(z). The upper
    // half of the array is the second buffer of the passes.
    const float* z = d;

    if (m < 8)
    {
        smallTransform (d, d, m, false);
    }
    else
    {
        const bool odd = (numPasses (m) % 2) == 1;
        stockham (d, d + n, d, m, halfPlan.twiddles.data(), halfPlan.stageOffsets.data(), false);
        z = odd ? d + n : d;
    }

    const auto c = z[0], e = z[1];

    forEachScalarRealPair (m, realTwiddles.data(), [z, d, m] (int k, Value w) { forwardRealPair (z, d, k, m, w); });
    forwardRealPairs (z, d, m, realTwiddles.data());

    d[0] = c + e;
    d[1] = 0.0f;
    d[n] = c - e;
    d[n + 1] = 0.0f;

    if (! onlyCalculateNonNegativeFrequencies)
    {
        for (int k = m + 1; k < n; ++k)
        {
            d[2 * k] = d[2 * (n - k)];
            d[2 * k + 1] = -d[2 * (n - k) + 1];
        }
    }
}

void OouraFFT::performRealOnlyInverseTransform (float* d) const noexcept
{
    if (order == 0)
        return;

    const int n = 1 << order;
    const int m = n / 2;

    // 1/2 of the pair formulas times the 1/m of the inverse; both powers of two, so scaling
    // here rounds exactly as scaling the result would.
    const auto h = 0.5f / (float) m;
    const bool odd = m >= 8 && (numPasses (m) % 2) == 1;
    auto* z = odd ? d + n : d;

    const auto dc = d[0], nyquist = d[n];

    forEachScalarRealPair (m, realTwiddles.data(), [d, z, m, h] (int k, Value w) { inverseRealPair (d, z, k, m, w, h); });
    inverseRealPairs (d, z, m, realTwiddles.data(), h);

    z[0] = h * (dc + nyquist);
    z[1] = h * (dc - nyquist);

    if (m < 8)
        smallTransform (z, d, m, true);
    else
        stockham (z, odd ? d : d + n, odd ? d + n : d, m, halfPlan.twiddles.data(), halfPlan.stageOffsets.data(), true);
}
} // namespace juce::tavo
