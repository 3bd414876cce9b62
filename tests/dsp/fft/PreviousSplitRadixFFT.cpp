#include "dsp/fft/PreviousSplitRadixFFT.h"

#include <cmath>
#include <utility>

namespace zendro::test
{
using juce::jmin;

namespace
{
constexpr float twoPi = 6.2831853071795864769f;

// The twiddle recurrence runs this many steps before it is re-seeded from sinf/cosf; the
// drift of a float recurrence grows with the number of steps.
constexpr int twiddleReseedInterval = 32;

// Data are interleaved (re, im) floats; index i below counts complex values.
struct Rotation
{
    float re, im;
};

inline Rotation rotationAt (float angle) noexcept
{
    return { std::cos (angle), std::sin (angle) };
}

// Steps a rotation by e^(i theta) written as 1 + (alpha, beta), alpha = -2 sin^2(theta / 2),
// beta = sin(theta): adding the small increment keeps far more precision than multiplying by
// a unit step whose real part rounds near 1.
struct RotationStep
{
    float alpha, beta;

    static RotationStep forAngle (float theta) noexcept
    {
        const auto h = std::sin (0.5f * theta);
        return { -2.0f * h * h, std::sin (theta) };
    }

    void advance (Rotation& w) const noexcept
    {
        const auto re = w.re + (w.re * alpha - w.im * beta);
        const auto im = w.im + (w.re * beta + w.im * alpha);
        w = { re, im };
    }
};

template <int sign>
inline void twoPoint (float* a) noexcept
{
    const auto r = a[0] - a[2], i = a[1] - a[3];
    a[0] += a[2];
    a[1] += a[3];
    a[2] = r;
    a[3] = i;
}

// Four-point transform, output in bit-reversed order (X0, X2, X1, X3).
template <int sign>
inline void fourPoint (float* a) noexcept
{
    const auto s0r = a[0] + a[4], s0i = a[1] + a[5];
    const auto d0r = a[0] - a[4], d0i = a[1] - a[5];
    const auto s1r = a[2] + a[6], s1i = a[3] + a[7];
    const auto d1r = a[2] - a[6], d1i = a[3] - a[7];

    // sign x i x (d1r + i d1i)
    const auto ur = (float) -sign * d1i, ui = (float) sign * d1r;

    a[0] = s0r + s1r;  a[1] = s0i + s1i;
    a[2] = s0r - s1r;  a[3] = s0i - s1i;
    a[4] = d0r + ur;   a[5] = d0i + ui;
    a[6] = d0r - ur;   a[7] = d0i - ui;
}

// One split-radix butterfly: the even half keeps a + c, b + d; the odd quarters get
// ((a - c) +- sign i (b - d)) rotated by w^k and w^3k. Reads s0..s3 before writing d0..d3, so
// they may be the same.
template <int sign>
inline void splitButterfly (const float* s0, const float* s1, const float* s2, const float* s3,
                            float* d0, float* d1, float* d2, float* d3, Rotation w1, Rotation w3) noexcept
{
    const auto t1r = s0[0] - s2[0], t1i = s0[1] - s2[1];
    const auto t2r = s1[0] - s3[0], t2i = s1[1] - s3[1];
    const auto e0r = s0[0] + s2[0], e0i = s0[1] + s2[1];
    const auto e1r = s1[0] + s3[0], e1i = s1[1] + s3[1];

    const auto ur = (float) -sign * t2i, ui = (float) sign * t2r;
    const auto z1r = t1r + ur, z1i = t1i + ui;
    const auto z3r = t1r - ur, z3i = t1i - ui;

    d0[0] = e0r;  d0[1] = e0i;
    d1[0] = e1r;  d1[1] = e1i;
    d2[0] = z1r * w1.re - z1i * w1.im;
    d2[1] = z1r * w1.im + z1i * w1.re;
    d3[0] = z3r * w3.re - z3i * w3.im;
    d3[1] = z3r * w3.im + z3i * w3.re;
}

template <int sign>
inline void splitButterfly (float* a0, float* a1, float* a2, float* a3, Rotation w1, Rotation w3) noexcept
{
    splitButterfly<sign> (a0, a1, a2, a3, a0, a1, a2, a3, w1, w3);
}

// Exact rotations of the small fixed kernels, so they need no sinf/cosf.
constexpr float cosPi4 = 0.70710677f;
constexpr float cosPi8 = 0.9238795f, sinPi8 = 0.38268343f;
constexpr float cosPi16 = 0.98078525f, sinPi16 = 0.19509032f;
constexpr float cos3Pi16 = 0.8314696f, sin3Pi16 = 0.55557024f;

template <int sign>
void splitRadix (float* a, int m) noexcept;

template <int sign>
void eightPoint (float* a) noexcept
{
    const auto s = (float) sign;
    splitButterfly<sign> (a, a + 4, a + 8, a + 12, { 1.0f, 0.0f }, { 1.0f, 0.0f });
    splitButterfly<sign> (a + 2, a + 6, a + 10, a + 14, { cosPi4, s * cosPi4 }, { -cosPi4, s * cosPi4 });
    fourPoint<sign> (a);
    twoPoint<sign> (a + 8);
    twoPoint<sign> (a + 12);
}

template <int sign>
void sixteenPoint (float* a) noexcept
{
    const auto s = (float) sign;
    const Rotation w1[] = { { 1.0f, 0.0f }, { cosPi8, s * sinPi8 }, { cosPi4, s * cosPi4 }, { sinPi8, s * cosPi8 } };
    const Rotation w3[] = { { 1.0f, 0.0f }, { sinPi8, s * cosPi8 }, { -cosPi4, s * cosPi4 }, { -cosPi8, -s * sinPi8 } };

    for (int k = 0; k < 4; ++k)
        splitButterfly<sign> (a + 2 * k, a + 8 + 2 * k, a + 16 + 2 * k, a + 24 + 2 * k, w1[k], w3[k]);

    eightPoint<sign> (a);
    fourPoint<sign> (a + 16);
    fourPoint<sign> (a + 24);
}

// The first split-radix stage of m complex values (m >= 32): from src into dst, which may be
// the same array. Reading the input here saves a separate copy for out-of-place transforms.
template <int sign>
void splitRadixStage (const float* src, float* dst, int m) noexcept
{
    const int q = m / 4;
    const auto s = (float) sign;
    const auto theta = twoPi / (float) m;

    RotationStep step1, step3;

    if (m == 32)
    {
        step1 = { cosPi16 - 1.0f, s * sinPi16 };
        step3 = { cos3Pi16 - 1.0f, s * sin3Pi16 };
    }
    else
    {
        step1 = RotationStep::forAngle (theta);
        step3 = RotationStep::forAngle (3.0f * theta);
        step1.beta *= s;
        step3.beta *= s;
    }

    for (int blockStart = 0; blockStart < q; blockStart += twiddleReseedInterval)
    {
        Rotation w1 { 1.0f, 0.0f }, w3 { 1.0f, 0.0f };

        if (blockStart > 0)
        {
            w1 = rotationAt ((float) blockStart * theta);
            w3 = rotationAt ((float) (3 * blockStart) * theta);
            w1.im *= s;
            w3.im *= s;
        }

        const int blockEnd = jmin (q, blockStart + twiddleReseedInterval);

        for (int k = blockStart; k < blockEnd; ++k)
        {
            const int i = 2 * k;
            splitButterfly<sign> (src + i, src + 2 * q + i, src + 4 * q + i, src + 6 * q + i,
                                  dst + i, dst + 2 * q + i, dst + 4 * q + i, dst + 6 * q + i, w1, w3);
            step1.advance (w1);
            step3.advance (w3);
        }
    }
}

// Split-radix decimation in frequency of m complex values, in place, output bit-reversed.
template <int sign>
void splitRadix (float* a, int m) noexcept
{
    switch (m)
    {
        case 1:  return;
        case 2:  twoPoint<sign> (a); return;
        case 4:  fourPoint<sign> (a); return;
        case 8:  eightPoint<sign> (a); return;
        case 16: sixteenPoint<sign> (a); return;
        default: break;
    }

    splitRadixStage<sign> (a, a, m);

    const int q = m / 4;
    splitRadix<sign> (a, m / 2);
    splitRadix<sign> (a + 4 * q, q);
    splitRadix<sign> (a + 6 * q, q);
}

void bitReverse (float* a, int m) noexcept
{
    int j = 0;

    for (int i = 0; i < m - 1; ++i)
    {
        if (i < j)
        {
            std::swap (a[2 * i], a[2 * j]);
            std::swap (a[2 * i + 1], a[2 * j + 1]);
        }

        int k = m >> 1;

        while (k <= j)
        {
            j -= k;
            k >>= 1;
        }

        j += k;
    }
}

// sum x[j] e^(sign 2 pi i j k / m), unscaled, natural order in and out; src may be a.
template <int sign>
void complexTransform (const float* src, float* a, int m) noexcept
{
    if (m >= 32)
    {
        splitRadixStage<sign> (src, a, m);

        const int q = m / 4;
        splitRadix<sign> (a, m / 2);
        splitRadix<sign> (a + 4 * q, q);
        splitRadix<sign> (a + 6 * q, q);
    }
    else
    {
        if (src != a)
            for (int i = 0; i < 2 * m; ++i)
                a[i] = src[i];

        splitRadix<sign> (a, m);
    }

    bitReverse (a, m);
}

template <int sign>
void complexTransform (float* a, int m) noexcept
{
    complexTransform<sign> (a, a, m);
}

// Walks the pairs (k, M - k), k = 1 .. M/2, of a half-size spectrum with W^k, W = e^(-2 pi i / N).
template <typename PairFunction>
void forEachRealPair (float* d, int halfSize, PairFunction&& pairFunction) noexcept
{
    const auto theta = -twoPi / (float) (2 * halfSize);
    auto step = RotationStep::forAngle (theta);
    Rotation w { 1.0f, 0.0f };

    for (int k = 1; k <= halfSize / 2; ++k)
    {
        if (k % (2 * twiddleReseedInterval) == 0)
            w = rotationAt ((float) k * theta);
        else
            step.advance (w);

        pairFunction (d + 2 * k, d + 2 * (halfSize - k), w, k == halfSize - k);
    }
}
} // namespace

PreviousSplitRadixFFT* PreviousSplitRadixFFT::create (int order)
{
    return new PreviousSplitRadixFFT (order);
}

void PreviousSplitRadixFFT::perform (const juce::dsp::Complex<float>* input, juce::dsp::Complex<float>* output, bool inverse) const noexcept
{
    const int n = 1 << order;
    const auto* source = reinterpret_cast<const float*> (input);
    auto* a = reinterpret_cast<float*> (output);

    if (inverse)
    {
        complexTransform<1> (source, a, n);

        const auto scale = 1.0f / (float) n;

        for (int i = 0; i < 2 * n; ++i)
            a[i] *= scale;
    }
    else
    {
        complexTransform<-1> (source, a, n);
    }
}

void PreviousSplitRadixFFT::performRealOnlyForwardTransform (float* d, bool onlyCalculateNonNegativeFrequencies) const noexcept
{
    if (order == 0)
        return;

    const int n = 1 << order;
    const int m = n / 2;

    // The even and odd samples form one complex sequence z of m values; Z = DFT(z).
    complexTransform<-1> (d, m);

    forEachRealPair (d, m, [] (float* zk, float* zmk, Rotation w, bool selfPair)
    {
        // E = (Z[k] + conj Z[m-k]) / 2, O = (Z[k] - conj Z[m-k]) / 2i
        const auto er = 0.5f * (zk[0] + zmk[0]), ei = 0.5f * (zk[1] - zmk[1]);
        const auto or_ = 0.5f * (zk[1] + zmk[1]), oi = -0.5f * (zk[0] - zmk[0]);
        const auto wor = w.re * or_ - w.im * oi, woi = w.re * oi + w.im * or_;

        zk[0] = er + wor;
        zk[1] = ei + woi;

        if (! selfPair)
        {
            zmk[0] = er - wor;
            zmk[1] = woi - ei;
        }
    });

    const auto c = d[0], e = d[1];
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

void PreviousSplitRadixFFT::performRealOnlyInverseTransform (float* d) const noexcept
{
    if (order == 0)
        return;

    const int n = 1 << order;
    const int m = n / 2;

    const auto dc = d[0], nyquist = d[n];
    d[0] = 0.5f * (dc + nyquist);
    d[1] = 0.5f * (dc - nyquist);

    forEachRealPair (d, m, [] (float* xk, float* xmk, Rotation w, bool selfPair)
    {
        // E = (X[k] + conj X[m-k]) / 2, O = (X[k] - conj X[m-k]) conj(W^k) / 2; Z = E + i O
        const auto er = 0.5f * (xk[0] + xmk[0]), ei = 0.5f * (xk[1] - xmk[1]);
        const auto fr = 0.5f * (xk[0] - xmk[0]), fi = 0.5f * (xk[1] + xmk[1]);
        const auto or_ = fr * w.re + fi * w.im, oi = fi * w.re - fr * w.im;

        xk[0] = er - oi;
        xk[1] = ei + or_;

        if (! selfPair)
        {
            xmk[0] = er + oi;
            xmk[1] = or_ - ei;
        }
    });

    complexTransform<1> (d, m);

    const auto scale = 1.0f / (float) m;

    for (int i = 0; i < n; ++i)
        d[i] *= scale;
}
} // namespace zendro::test
