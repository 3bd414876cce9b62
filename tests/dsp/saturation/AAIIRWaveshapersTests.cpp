#include "dsp/saturation/AAIIRWaveshapers.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <functional>
#include <memory>
#include <vector>

using juce::tavo::AAIIRAtan;
using juce::tavo::AAIIRErf;
using juce::tavo::AAIIRHardClipper;
using juce::tavo::AAIIRTanh;
using juce::tavo::AAIIRWaveshapers;
using Complex = AAIIRWaveshapers::Complex;

namespace
{
struct Named
{
    const char* name;
    std::function<std::unique_ptr<AAIIRWaveshapers>()> make;
};

const std::vector<Named>& shapers()
{
    static const std::vector<Named> all {
        { "atan", [] { return std::make_unique<AAIIRAtan>(); } },
        { "erf", [] { return std::make_unique<AAIIRErf>(); } },
        { "tanh", [] { return std::make_unique<AAIIRTanh>(); } },
        { "hard clipper", [] { return std::make_unique<AAIIRHardClipper>(); } },
    };
    return all;
}

/** The segment integral of every pole by the midpoint rule on many points. */
std::vector<Complex> denseIntegrals (const AAIIRWaveshapers& shaper, double a, double b)
{
    constexpr int points = 20000;
    std::vector<Complex> sums ((size_t) AAIIRWaveshapers::numPoles);

    for (int i = 0; i < points; ++i)
    {
        const auto t = (i + 0.5) / points;
        const auto value = shaper.nonlinearFunction (a + b * t);

        for (int k = 0; k < AAIIRWaveshapers::numPoles; ++k)
            sums[(size_t) k] += std::exp (shaper.getPole (k).pole * (1.0 - t)) * value / (double) points;
    }

    return sums;
}

std::vector<Complex> kernel (const AAIIRWaveshapers& shaper, double a, double b)
{
    std::vector<Complex> result ((size_t) AAIIRWaveshapers::numPoles);
    shaper.segmentIntegrals (a, b, result.data());
    return result;
}

std::vector<float> shape (AAIIRWaveshapers& shaper, std::vector<float> signal)
{
    float* channels[] = { signal.data() };
    juce::dsp::AudioBlock<float> block (channels, 1, signal.size());
    shaper.process (block);
    return signal;
}

/** Power of the bins of a 4096-point spectrum of signal (a whole number of periods long). */
std::vector<double> powerSpectrum (const std::vector<float>& signal)
{
    juce::dsp::FFT fft (12);
    std::vector<float> work (8192, 0.0f);
    std::copy (signal.begin(), signal.end(), work.begin());
    fft.performFrequencyOnlyForwardTransform (work.data());

    std::vector<double> power (2049);

    for (size_t k = 0; k < power.size(); ++k)
        power[k] = (double) work[k] * (double) work[k];

    return power;
}
} // namespace

TEST_CASE ("The IIR kernel is a unit-gain low-pass: a constant settles to f(c)", "[dsp][saturation]")
{
    for (const auto& named : shapers())
    {
        INFO (named.name);
        auto shaper = named.make();
        shaper->prepare (48000.0, 256);

        Complex dcGain = 0.0;

        for (int k = 0; k < AAIIRWaveshapers::numPoles; ++k)
            dcGain += 2.0 * (-shaper->getPole (k).residue / shaper->getPole (k).pole).real();

        CHECK (dcGain.real() == Approx (1.0).epsilon (1.0e-12));

        // Silence stays silent from the first sample (the reset state is the steady state).
        CHECK (shape (*shaper, std::vector<float> (8, 0.0f)) == std::vector<float> (8, 0.0f));

        for (const auto c : { 0.6f, -1.7f, 3.0f })
        {
            const auto out = shape (*shaper, std::vector<float> (200, c));
            CHECK (out.back() == Approx (shaper->nonlinearFunction (c)).margin (1.0e-6));
        }
    }
}

TEST_CASE ("Segment integrals match a dense numerical integral, the hard clipper's exactly", "[dsp][saturation]")
{
    struct Segment { double a, b; };
    // Inside, above, below, crossing +1, crossing -1, crossing both, nearly constant.
    const Segment segments[] = { { 0.2, 0.5 }, { 1.2, 0.7 }, { -1.1, -2.0 }, { 0.5, 1.0 }, { 0.1, -1.6 },
                                 { -1.8, 3.5 }, { 2.5, -4.0 }, { 0.99, 0.0 }, { -0.4, 5.0e-7 } };

    for (const auto& named : shapers())
        for (const auto& s : segments)
        {
            INFO (named.name << ", segment " << s.a << " + " << s.b << " t");
            auto shaper = named.make();
            const auto expected = denseIntegrals (*shaper, s.a, s.b);
            const auto actual = kernel (*shaper, s.a, s.b);
            // The midpoint rule on 20000 points is good to about 1e-9, as is the hard clipper's
            // closed form; the quadrature of the smooth shapers to 1e-9 over steps up to 1 and
            // 1e-4 over steps of 4. A nearly constant segment counts as constant, which differs by
            // up to |b| / 2 times the slope.
            const auto exact = std::string (named.name) == "hard clipper";
            auto tolerance = exact || std::abs (s.b) <= 1.0 ? 1.0e-8 : 1.0e-4;

            if (std::abs (s.b) < shaper->getThreshold())
                tolerance = 1.0e-6;

            for (size_t k = 0; k < actual.size(); ++k)
                CHECK (std::abs (actual[k] - expected[k]) < tolerance);
        }
}

TEST_CASE ("The hard clipper's kernel is continuous across its case boundaries", "[dsp][saturation]")
{
    AAIIRHardClipper clipper;

    // Sweeping the start of the segment through the clipping levels for several slopes, the
    // kernel moves by no more than the slope bound allows: no jump where the cases change.
    for (const auto b : { 0.3, -0.3, 1.5, -2.5, 2.0e-5, -2.0e-5 })
    {
        INFO ("b = " << b);
        constexpr double step = 1.0e-4;
        auto previous = kernel (clipper, -3.0, b);

        for (auto a = -3.0 + step; a < 3.0; a += step)
        {
            const auto current = kernel (clipper, a, b);

            for (size_t k = 0; k < current.size(); ++k)
                REQUIRE (std::abs (current[k] - previous[k]) < 2.0 * step);

            previous = current;
        }
    }

    // Through the threshold where a segment starts to count as constant.
    for (const auto a : { 0.3, 0.99999, -1.0, 1.7 })
    {
        INFO ("a = " << a);
        const auto t = clipper.getThreshold();
        const auto below = kernel (clipper, a, t * 0.999), above = kernel (clipper, a, t * 1.001);

        for (size_t k = 0; k < below.size(); ++k)
            CHECK (std::abs (above[k] - below[k]) < 2.0 * t);
    }
}

TEST_CASE ("The preferred tables replace f with no audible difference", "[dsp][saturation]")
{
    const std::pair<std::unique_ptr<AAIIRWaveshapers>, AAIIRWaveshapers::TableRequest> cases[] = {
        { std::make_unique<AAIIRAtan>(), AAIIRAtan::preferredTable },
        { std::make_unique<AAIIRErf>(), AAIIRErf::preferredTable },
        { std::make_unique<AAIIRTanh>(), AAIIRTanh::preferredTable },
    };

    std::vector<float> sine (1024);

    for (size_t n = 0; n < sine.size(); ++n)
        sine[n] = (float) (3.0 * std::sin (0.21 * (double) n));

    for (auto& [direct, request] : cases)
    {
        INFO ("table type " << request.type << " on " << request.lower << " .. " << request.upper);
        CHECK (request.type == 3);

        auto& tabled = *direct; // same shaper, two runs
        tabled.prepare (48000.0, 1024);
        const auto reference = shape (tabled, sine);

        tabled.initLookupTable (request);
        REQUIRE (tabled.isUsingLookupTable());
        tabled.reset();

        auto out = sine;
        float* channels[] = { out.data() };
        juce::dsp::AudioBlock<float> block (channels, 1, out.size());

        {
            zendro::test::ScopedAllocationCounter allocations;
            tabled.process (block);
            CHECK (allocations.getCount() == 0);
        }

        for (size_t n = 0; n < sine.size(); ++n)
            REQUIRE (out[n] == Approx (reference[n]).margin (1.0e-6));
    }

    AAIIRAtan invalid;
    invalid.initLookupTable (4, 100, -1.0f, 1.0f);
    CHECK_FALSE (invalid.isUsingLookupTable());
    invalid.initLookupTable (1, 1, -1.0f, 1.0f);
    CHECK_FALSE (invalid.isUsingLookupTable());
}

TEST_CASE ("The IIR kernel lowers the aliases of a hard-clipped sine", "[dsp][saturation]")
{
    // 301 periods in 4096 samples, driven four times into the clipper: odd harmonics above
    // Nyquist fold back onto bins that hold no harmonic.
    constexpr int length = 4096, bin = 301;
    std::vector<float> sine ((size_t) (2 * length));

    for (size_t n = 0; n < sine.size(); ++n)
        sine[n] = (float) (4.0 * std::sin (2.0 * 3.141592653589793 * bin * (double) n / length));

    const auto aliasRatio = [&] (const std::vector<float>& out, int maxBin)
    {
        const auto power = powerSpectrum (std::vector<float> (out.begin() + length, out.end()));
        double aliases = 0.0;

        for (size_t k = 1; k < (size_t) maxBin; ++k)
        {
            const auto isHarmonic = k % bin == 0 && (k / bin) % 2 == 1;

            if (! isHarmonic)
                aliases += power[k];
        }

        return aliases / power[bin];
    };

    std::vector<float> naive (sine);

    for (auto& x : naive)
        x = std::clamp (x, -1.0f, 1.0f);

    AAIIRHardClipper clipper;
    clipper.prepare (48000.0, 2 * length);
    const auto smoothed = shape (clipper, sine);

    // Just below Nyquist the kernel's corner lets the first aliases through (about 7 dB lower
    // than naive clipping); below half of Nyquist, the band an oversampled stage keeps, they are
    // more than 20 dB lower.
    const auto naiveDb = 10.0 * std::log10 (aliasRatio (naive, length / 4));
    const auto smoothedDb = 10.0 * std::log10 (aliasRatio (smoothed, length / 4));
    INFO ("aliases below half of Nyquist, relative to the fundamental: naive " << naiveDb << " dB, with the kernel " << smoothedDb << " dB");
    CHECK (smoothedDb < naiveDb - 15.0);
}
