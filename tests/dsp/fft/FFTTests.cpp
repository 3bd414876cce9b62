/*
 * Checks the numbers of the transforms by round trips, a direct double-precision DFT and an
 * earlier engine, then the spectrum layout, and finally the choice of engine, allocation and
 * threading. makeEngine builds an engine directly, which lets both kinds be tested, while the last
 * three cases go through FFT and so through its registry. Real-only transforms work in place on 2N
 * floats: N samples go in at the front and come back as interleaved real and imaginary parts.
 * Forward transforms are unscaled and inverse ones divide by N, so a pair gives back the input.
 */
#include "dsp/fft/FFT.h"
#include "dsp/fft/FFTFallback.h"
#include "dsp/fft/OouraFFT.h"

#include "dsp/fft/PreviousSplitRadixFFT.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using juce::tavo::FFT;
using Complex = juce::dsp::Complex<float>;

namespace
{
enum class EngineKind
{
    split,
    fallback
};

// create returns a raw pointer, and the unique_ptr takes ownership of it. Going round the registry
// makes the fallback reachable although another engine has priority.
std::unique_ptr<FFT::Instance> makeEngine (EngineKind kind, int order)
{
    if (kind == EngineKind::split)
        return std::unique_ptr<FFT::Instance> (juce::tavo::OouraFFT::create (order));

    return std::unique_ptr<FFT::Instance> (juce::tavo::FFTFallback::create (order));
}

const char* nameOf (EngineKind kind)
{
    return kind == EngineKind::split ? "split-radix" : "fallback";
}

// The seed makes a failing combination repeatable with the same data. The braces in the loop
// guarantee that the real part is drawn before the imaginary part, as a braced list is evaluated
// from left to right.
std::vector<Complex> randomComplex (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<Complex> v ((size_t) n);

    for (auto& c : v)
        c = { dist (rng), dist (rng) };

    return v;
}

std::vector<float> randomReal (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v ((size_t) n);

    for (auto& x : v)
        x = dist (rng);

    return v;
}

// Direct DFT in double precision with exactly computed twiddles (angle reduced modulo N).
std::vector<std::complex<double>> referenceDft (const std::vector<Complex>& x, bool inverse)
{
    // Every bin sums all N products, N * N in total: 16.8 million at order 12, the largest size
    // given to it.
    const auto n = (int) x.size();
    std::vector<std::complex<double>> result ((size_t) n);
    // The convention the engines must match: negative exponent and no scaling forward, positive
    // exponent and division by N in the inverse.
    const double sign = inverse ? 1.0 : -1.0;

    for (int k = 0; k < n; ++k)
    {
        std::complex<double> sum = 0.0;

        for (int j = 0; j < n; ++j)
        {
            // The twiddles repeat every N, so only the remainder counts: for N = 8, j = 5 and k =
            // 7 give 35 % 8 = 3, an angle of 3/8 turn. Multiplying as long long keeps j * k from
            // overflowing at large N, and the small angle keeps its precision.
            const auto phase = (int) (((long long) j * k) % n);
            const auto angle = sign * 2.0 * juce::MathConstants<double>::pi * phase / n;
            sum += std::complex<double> (x[(size_t) j].real(), x[(size_t) j].imag()) * std::polar (1.0, angle);
        }

        result[(size_t) k] = inverse ? sum / (double) n : sum;
    }

    return result;
}

template <typename Getter>
double relativeRmsError (const std::vector<std::complex<double>>& reference, int count, Getter&& get)
{
    double errorSum = 0.0, referenceSum = 0.0;

    for (int k = 0; k < count; ++k)
    {
        // std::norm is the squared magnitude, hence the root at the end. Errors are weighed
        // against the energy of all bins together, so a bin near zero cannot blow up the ratio.
        errorSum += std::norm (get (k) - reference[(size_t) k]);
        referenceSum += std::norm (reference[(size_t) k]);
    }

    return std::sqrt (errorSum / std::max (referenceSum, 1.0e-300));
}
} // namespace

TEST_CASE ("Forward then inverse transforms return the input", "[dsp][fft]")
{
    const auto kind = GENERATE (EngineKind::split, EngineKind::fallback);
    // range leaves out its end, so the orders run from 0 to 20, up to 1048576 points.
    const auto order = GENERATE (range (0, 21));
    const int n = 1 << order;

    INFO (nameOf (kind) << " engine, order " << order);
    auto engine = makeEngine (kind, order);

    SECTION ("complex, out of place and in place")
    {
        const auto input = randomComplex (n, 1000u + (unsigned) order);
        std::vector<Complex> spectrum ((size_t) n), output ((size_t) n);

        engine->perform (input.data(), spectrum.data(), false);
        engine->perform (spectrum.data(), output.data(), true);

        // Source and destination are the same memory here, so an engine that overwrites values it
        // still needs would show up in this half.
        auto inPlace = input;
        engine->perform (inPlace.data(), inPlace.data(), false);
        engine->perform (inPlace.data(), inPlace.data(), true);

        double maxError = 0.0, maxInPlaceError = 0.0;

        for (int i = 0; i < n; ++i)
        {
            maxError = std::max (maxError, (double) std::abs (output[(size_t) i] - input[(size_t) i]));
            maxInPlaceError = std::max (maxInPlaceError, (double) std::abs (inPlace[(size_t) i] - input[(size_t) i]));
        }

        CHECK (maxError < 1.0e-5);
        CHECK (maxInPlaceError < 1.0e-5);
    }

    SECTION ("real only")
    {
        const auto input = randomReal (n, 2000u + (unsigned) order);
        std::vector<float> data (2 * (size_t) n, 0.0f);
        std::copy (input.begin(), input.end(), data.begin());

        // With true, only bins 0 to N/2 are promised, and the inverse must manage with those.
        engine->performRealOnlyForwardTransform (data.data(), true);
        engine->performRealOnlyInverseTransform (data.data());

        double maxError = 0.0;

        for (int i = 0; i < n; ++i)
            maxError = std::max (maxError, (double) std::abs (data[(size_t) i] - input[(size_t) i]));

        CHECK (maxError < 1.0e-5);
    }
}

TEST_CASE ("Forward and inverse transforms match a double-precision DFT", "[dsp][fft]")
{
    const auto kind = GENERATE (EngineKind::split, EngineKind::fallback);
    const auto order = GENERATE (range (0, 13));
    const int n = 1 << order;

    INFO (nameOf (kind) << " engine, order " << order);
    auto engine = makeEngine (kind, order);

    // Relative RMS error over the whole spectrum; single precision rounding gives about 1e-7.
    constexpr double tolerance = 1.0e-6;

    SECTION ("complex forward and inverse")
    {
        const auto input = randomComplex (n, 3000u + (unsigned) order);

        for (const bool inverse : { false, true })
        {
            const auto reference = referenceDft (input, inverse);
            std::vector<Complex> output ((size_t) n);
            engine->perform (input.data(), output.data(), inverse);

            const auto error = relativeRmsError (reference, n, [&] (int k)
            {
                return std::complex<double> (output[(size_t) k].real(), output[(size_t) k].imag());
            });

            INFO ("inverse " << inverse);
            CHECK (error < tolerance);
        }
    }

    SECTION ("real forward, every bin")
    {
        const auto input = randomReal (n, 4000u + (unsigned) order);
        std::vector<Complex> asComplex ((size_t) n);

        for (int i = 0; i < n; ++i)
            asComplex[(size_t) i] = { input[(size_t) i], 0.0f };

        const auto reference = referenceDft (asComplex, false);

        std::vector<float> data (2 * (size_t) n, 0.0f);
        std::copy (input.begin(), input.end(), data.begin());
        engine->performRealOnlyForwardTransform (data.data(), false);

        const auto error = relativeRmsError (reference, n, [&] (int k)
        {
            return std::complex<double> (data[2 * (size_t) k], data[2 * (size_t) k + 1]);
        });

        CHECK (error < tolerance);
    }

    SECTION ("real inverse of a conjugate-symmetric spectrum")
    {
        // The spectrum of a random real signal, from the reference DFT.
        const auto signal = randomReal (n, 5000u + (unsigned) order);
        std::vector<Complex> asComplex ((size_t) n);

        for (int i = 0; i < n; ++i)
            asComplex[(size_t) i] = { signal[(size_t) i], 0.0f };

        const auto spectrum = referenceDft (asComplex, false);
        std::vector<float> data (2 * (size_t) n, 0.0f);

        // Only bins 0 to N/2 are filled; the rest of the buffer stays zero, so the inverse has to
        // derive the upper half from symmetry. For N = 8 this writes floats 0 to 9 of 16.
        for (int k = 0; k <= n / 2 && k < n; ++k)
        {
            data[2 * (size_t) k] = (float) spectrum[(size_t) k].real();
            data[2 * (size_t) k + 1] = (float) spectrum[(size_t) k].imag();
        }

        if (n == 1)
            data[1] = 0.0f;

        engine->performRealOnlyInverseTransform (data.data());

        double errorSum = 0.0, referenceSum = 0.0;

        for (int i = 0; i < n; ++i)
        {
            errorSum += juce::square ((double) data[(size_t) i] - signal[(size_t) i]);
            referenceSum += juce::square ((double) signal[(size_t) i]);
        }

        CHECK (std::sqrt (errorSum / referenceSum) < tolerance);
    }
}

TEST_CASE ("The split-radix engine matches its previous evaluation", "[dsp][fft]")
{
    // The vectorised engine with tabled twiddles against the table-free engine it replaced:
    // only rounding may differ. Relative to the largest value it stays under 1e-6 up to order
    // 16, most of it the drift of the previous engine's twiddle recurrence.
    const auto order = GENERATE (range (1, 17));
    const int n = 1 << order;
    INFO ("order " << order);

    const auto engine = makeEngine (EngineKind::split, order);
    const zendro::test::PreviousSplitRadixFFT previous (order);

    // Scales by the largest reference value instead of comparing value by value, since rounding
    // errors follow the size of the whole spectrum and a tiny bin would look badly wrong.
    const auto largestDifference = [] (const float* a, const float* b, int count)
    {
        double difference = 0.0, largest = 0.0;

        for (int i = 0; i < count; ++i)
        {
            difference = std::max (difference, (double) std::abs (a[i] - b[i]));
            largest = std::max (largest, (double) std::abs (b[i]));
        }

        return difference / std::max (largest, 1.0e-30);
    };

    const auto input = randomReal (n, 11000u + (unsigned) order);
    std::vector<float> data (2 * (size_t) n, 0.0f), expected (2 * (size_t) n, 0.0f);
    std::copy (input.begin(), input.end(), data.begin());
    std::copy (input.begin(), input.end(), expected.begin());

    engine->performRealOnlyForwardTransform (data.data(), false);
    previous.performRealOnlyForwardTransform (expected.data(), false);
    CHECK (largestDifference (data.data(), expected.data(), 2 * n) < 2.0e-6);

    // The same spectrum back, so that only the inverse differs.
    auto back = expected;
    engine->performRealOnlyInverseTransform (back.data());
    previous.performRealOnlyInverseTransform (expected.data());
    CHECK (largestDifference (back.data(), expected.data(), n) < 2.0e-6);

    const auto complexInput = randomComplex (n, 12000u + (unsigned) order);

    for (const bool inverse : { false, true })
    {
        std::vector<Complex> result ((size_t) n), expectedComplex ((size_t) n);
        engine->perform (complexInput.data(), result.data(), inverse);
        previous.perform (complexInput.data(), expectedComplex.data(), inverse);
        // The standard lets an array of std::complex be read as alternating real and imaginary
        // floats, so N values are compared as 2N.
        CHECK (largestDifference (reinterpret_cast<const float*> (result.data()),
                                  reinterpret_cast<const float*> (expectedComplex.data()), 2 * n) < 2.0e-6);
    }
}

TEST_CASE ("Real-only transforms use the JUCE spectrum layout", "[dsp][fft]")
{
    const auto kind = GENERATE (EngineKind::split, EngineKind::fallback);
    const auto order = GENERATE (1, 2, 3, 5, 10);
    const int n = 1 << order;

    INFO (nameOf (kind) << " engine, order " << order);
    auto engine = makeEngine (kind, order);
    std::vector<float> data (2 * (size_t) n, 0.0f);

    SECTION ("a unit impulse gives 1 + 0i in every bin, with mirrored conjugates above N/2")
    {
        const auto input = randomReal (n, 6000u);
        data[0] = 1.0f;
        engine->performRealOnlyForwardTransform (data.data(), false);

        for (int k = 0; k < n; ++k)
        {
            CHECK (data[2 * (size_t) k] == Approx (1.0f).margin (1.0e-6));
            CHECK (data[2 * (size_t) k + 1] == Approx (0.0f).margin (1.0e-6));
        }

        // A random signal shows the mirroring: bin k = conj(bin N - k).
        std::fill (data.begin(), data.end(), 0.0f);
        std::copy (input.begin(), input.end(), data.begin());
        engine->performRealOnlyForwardTransform (data.data(), false);

        // For N = 8 this compares bins 5, 6 and 7 with 3, 2 and 1. Bin 0 and bin N/2 are their own
        // mirror images and are left out.
        for (int k = n / 2 + 1; k < n; ++k)
        {
            CHECK (data[2 * (size_t) k] == Approx (data[2 * (size_t) (n - k)]).margin (1.0e-5));
            CHECK (data[2 * (size_t) k + 1] == Approx (-data[2 * (size_t) (n - k) + 1]).margin (1.0e-5));
        }
    }

    SECTION ("a constant gives N at DC and nothing elsewhere")
    {
        std::fill (data.begin(), data.begin() + n, 1.0f);
        engine->performRealOnlyForwardTransform (data.data(), true);

        CHECK (data[0] == Approx ((float) n));

        // Bins 0 to N/2 take N + 2 floats, for N = 8 floats 0 to 9. What lies beyond is not
        // checked, as true leaves it unspecified. The margin grows with N like the sums
        // themselves.
        for (int i = 1; i < n + 2; ++i)
            CHECK (data[(size_t) i] == Approx (0.0f).margin (1.0e-5 * n));
    }

    SECTION ("an alternating sequence gives N at Nyquist and 0 in its imaginary part")
    {
        for (int i = 0; i < n; ++i)
            data[(size_t) i] = (i % 2 == 0) ? 1.0f : -1.0f;

        engine->performRealOnlyForwardTransform (data.data(), true);

        // Bin N/2 has its real part at float N and its imaginary part at N + 1. The latter must be
        // exactly zero, not just small.
        CHECK (data[(size_t) n] == Approx ((float) n));
        CHECK (data[(size_t) n + 1] == 0.0f);

        for (int i = 0; i < n; ++i)
            CHECK (data[(size_t) i] == Approx (0.0f).margin (1.0e-5 * n));
    }

    SECTION ("the inverse ignores the imaginary parts of DC and Nyquist")
    {
        const auto input = randomReal (n, 7000u);
        std::copy (input.begin(), input.end(), data.begin());
        engine->performRealOnlyForwardTransform (data.data(), true);

        // Both values overwritten here are zero in the spectrum of a real signal. An inverse that
        // let them into its sums would move the samples far beyond the margin.
        auto withJunk = data;
        withJunk[1] = 123.0f;
        withJunk[(size_t) n + 1] = -45.0f;

        engine->performRealOnlyInverseTransform (data.data());
        engine->performRealOnlyInverseTransform (withJunk.data());

        for (int i = 0; i < n; ++i)
            CHECK (withJunk[(size_t) i] == Approx (data[(size_t) i]).margin (1.0e-6));
    }
}

TEST_CASE ("Order 0 transforms copy or keep their single value", "[dsp][fft]")
{
    const auto kind = GENERATE (EngineKind::split, EngineKind::fallback);
    INFO (nameOf (kind));
    auto engine = makeEngine (kind, 0);

    const Complex input { 0.25f, -0.5f };
    Complex output;
    engine->perform (&input, &output, false);
    CHECK (output == input);
    engine->perform (&input, &output, true);
    CHECK (output == input);

    // With one sample the spectrum is the sample itself. The second float must also survive, so
    // the engine may not clear it as an imaginary part.
    float data[2] = { 0.75f, 0.125f };
    engine->performRealOnlyForwardTransform (data, false);
    CHECK (data[0] == 0.75f);
    CHECK (data[1] == 0.125f);
    engine->performRealOnlyInverseTransform (data);
    CHECK (data[0] == 0.75f);
    CHECK (data[1] == 0.125f);
}

TEST_CASE ("Every FFT runs on the split-radix engine", "[dsp][fft]")
{
    const auto& engines = FFT::getRegisteredEngines();
    REQUIRE (engines.size() >= 2);
    CHECK (engines.getFirst()->enginePriority == juce::tavo::OouraFFT::priority);

    // The list is expected in order of falling priority, with equal priorities allowed. The entry
    // at the front is the one that should serve every FFT.
    for (int i = 1; i < engines.size(); ++i)
        CHECK (engines[i - 1]->enginePriority >= engines[i]->enginePriority);

    const bool fallbackRegistered = std::any_of (engines.begin(), engines.end(), [] (const FFT::Engine* e)
    {
        return e->enginePriority == juce::tavo::FFTFallback::priority;
    });
    CHECK (fallbackRegistered);

    // Asked for the non-negative frequencies only, the split-radix engine works in the upper
    // half instead of filling it with conjugates; the fallback engine always fills it.
    const auto order = GENERATE (0, 1, 4, 11);
    const int n = 1 << order;
    FFT fft (order);
    REQUIRE (fft.getSize() == n);

    // The filler 77 gives the floats behind the input a known start, which makes the exact
    // comparison with direct at the end possible.
    std::vector<float> data (2 * (size_t) n, 77.0f);
    const auto input = randomReal (n, 8000u);
    std::copy (input.begin(), input.end(), data.begin());
    fft.performRealOnlyForwardTransform (data.data(), true);

    if (n >= 16)
    {
        // Above N/2 there are N/2 - 1 bins, 7 for N = 16. If all of them were exact conjugates,
        // the engine would have filled the upper half. Smaller sizes have too few bins to tell.
        int conjugates = 0;

        for (int k = n / 2 + 1; k < n; ++k)
            if (data[2 * (size_t) k] == data[2 * (size_t) (n - k)] && data[2 * (size_t) k + 1] == -data[2 * (size_t) (n - k) + 1])
                ++conjugates;

        CHECK (conjugates < n / 2 - 1);
    }

    // The same spectrum as the engine itself gives.
    std::vector<float> direct (2 * (size_t) n, 77.0f);
    std::copy (input.begin(), input.end(), direct.begin());
    makeEngine (EngineKind::split, order)->performRealOnlyForwardTransform (direct.data(), true);
    // Filler and input are the same in both buffers, so equality covers even the work values left
    // in the upper half and shows that FFT chose this engine.
    CHECK (direct == data);
}

TEST_CASE ("FFT transforms allocate nothing", "[dsp][fft]")
{
    const auto order = GENERATE (5, 12, 16);
    const int n = 1 << order;
    FFT fft (order);

    auto complexData = randomComplex (n, 9000u);
    std::vector<Complex> output ((size_t) n);
    std::vector<float> realData (2 * (size_t) n, 0.0f);

    // Data and engine are set up before the counter starts, so just the transforms are counted.
    // The second call works in place, where an engine might need a temporary buffer.
    zendro::test::ScopedAllocationCounter counter;
    fft.perform (complexData.data(), output.data(), false);
    fft.perform (output.data(), output.data(), true);
    fft.performRealOnlyForwardTransform (realData.data(), false);
    fft.performRealOnlyInverseTransform (realData.data());
    REQUIRE (counter.getCount() == 0);
}

TEST_CASE ("One FFT transforms on several threads at once", "[dsp][fft]")
{
    constexpr int order = 11, n = 1 << order, numThreads = 4, rounds = 200;
    const FFT fft (order);

    std::vector<std::vector<float>> inputs, expected;

    // The expected spectra are computed one after another before any thread starts. The same input
    // must give the same bits, so the threads can compare for exact equality.
    for (int t = 0; t < numThreads; ++t)
    {
        std::vector<float> data (2 * (size_t) n, 0.0f);
        const auto input = randomReal (n, 10000u + (unsigned) t);
        std::copy (input.begin(), input.end(), data.begin());
        inputs.push_back (data);
        fft.performRealOnlyForwardTransform (data.data(), false);
        expected.push_back (data);
    }

    // Each thread writes only its own element, so no lock is needed. The threads count instead of
    // using CHECK, because Catch2's assertions are not thread-safe.
    std::vector<int> mismatches ((size_t) numThreads, 0);
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back ([&, t]
        {
            for (int r = 0; r < rounds; ++r)
            {
                auto data = inputs[(size_t) t];
                fft.performRealOnlyForwardTransform (data.data(), false);

                if (data != expected[(size_t) t])
                    ++mismatches[(size_t) t];
            }
        });
    }

    for (auto& thread : threads)
        thread.join();

    for (int t = 0; t < numThreads; ++t)
        CHECK (mismatches[(size_t) t] == 0);
}
