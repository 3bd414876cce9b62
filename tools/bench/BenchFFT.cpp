#include "bench/Benchmark.h"

#include "dsp/fft/FFT.h"
#include "dsp/fft/FFTFallback.h"
#include "dsp/fft/OouraFFT.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <random>

namespace
{
using Complex = juce::dsp::Complex<float>;

constexpr int benchOrders[] = { 6, 8, 10, 11, 12, 14, 16 };

// Cost of one call of `transform`, in ns: one "block" of one sample is one transform.
template <typename Transform>
double nanosecondsPerTransform (Transform&& transform)
{
    return zendro::bench::nanosecondsPerSample (1, 1, transform, 0.1);
}

template <typename Engine>
void addEngineResults (std::vector<zendro::bench::Result>& results, const std::string& engineName, const Engine& engine, int order)
{
    const int n = 1 << order;
    std::mt19937 rng (1234u);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    std::vector<Complex> complexIn ((size_t) n), complexOut ((size_t) n);

    for (auto& c : complexIn)
        c = { dist (rng), dist (rng) };

    // The source lies 64 bytes past a multiple of 4 KiB from the transform's array: at the same
    // 4 KiB offset every load of the copy below would wait on the store before it (4K aliasing),
    // which costs more than some of the transforms themselves.
    std::vector<float> storage (4 * (size_t) n + 16, 0.0f);
    auto* realData = storage.data();
    auto* source = storage.data() + 2 * n + 16;

    for (int i = 0; i < n; ++i)
        source[i] = dist (rng);

    const auto complexNs = nanosecondsPerTransform ([&] { engine.perform (complexIn.data(), complexOut.data(), false); });

    // The real data are refreshed every call so the input stays bounded; the copy is timed too
    // and is the same for every engine.
    const auto realForwardNs = nanosecondsPerTransform ([&]
    {
        std::copy (source, source + n, realData);
        engine.performRealOnlyForwardTransform (realData, true);
    });

    const auto realRoundTripNs = nanosecondsPerTransform ([&]
    {
        std::copy (source, source + n, realData);
        engine.performRealOnlyForwardTransform (realData, true);
        engine.performRealOnlyInverseTransform (realData);
    });

    const auto prefix = engineName + " order " + std::to_string (order);
    results.push_back ({ "FFT", prefix + " complex forward", complexNs, "ns/transform" });
    results.push_back ({ "FFT", prefix + " real forward", realForwardNs, "ns/transform" });
    results.push_back ({ "FFT", prefix + " real fwd+inv", realRoundTripNs, "ns/pair" });
}
} // namespace

ZENDRO_BENCHMARK ("FFT", []
{
    std::vector<zendro::bench::Result> results;

    for (const auto order : benchOrders)
    {
        const juce::tavo::FFT front (order);
        const juce::tavo::OouraFFT split (order);
        const juce::tavo::FFTFallback fallback (order);
        const juce::dsp::FFT juceFFT (order);

        addEngineResults (results, "tavo::FFT", front, order);
        addEngineResults (results, "split-radix", split, order);
        addEngineResults (results, "fallback", fallback, order);
        addEngineResults (results, "juce::dsp::FFT", juceFFT, order);
    }

    return results;
});
