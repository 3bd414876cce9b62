#include "dsp/fft/FFT.h"

#include "dsp/fft/FFTFallback.h"
#include "dsp/fft/OouraFFT.h"

#include <algorithm>

namespace juce::tavo
{
namespace
{
Array<FFT::Engine*>& getEngineList()
{
    static Array<FFT::Engine*> engines;
    return engines;
}

// The built-in engines live in this file on purpose: a static initialiser in an object file of
// its own would be dropped by the linker from a static library whenever nothing else in that
// file is referenced, leaving the registry without them.
void registerBuiltInEngines()
{
    static const bool registered = []
    {
        static FFT::EngineImpl<FFTFallback> fallbackEngine;
        static FFT::EngineImpl<OouraFFT> oouraEngine;
        return true;
    }();

    ignoreUnused (registered);
}

// Registers at load time as well, so the registry is complete before any thread can read it.
const bool builtInEnginesRegisteredAtLoad = (registerBuiltInEngines(), true);
} // namespace

FFT::Engine::Engine (int priorityToUse)
    : enginePriority (priorityToUse)
{
    auto& list = getEngineList();
    list.add (this);
    std::stable_sort (list.begin(), list.end(), [] (const Engine* a, const Engine* b) { return b->enginePriority < a->enginePriority; });
}

const Array<FFT::Engine*>& FFT::getRegisteredEngines()
{
    registerBuiltInEngines();
    return getEngineList();
}

FFT::FFT (int order)
    : size (1 << jlimit (0, 30, order))
{
    // Orders outside what an int-sized transform can hold would make the engines shift by
    // negative or oversized amounts.
    order = jlimit (0, 30, order);

    for (auto* e : getRegisteredEngines())
    {
        if (auto* instance = e->create (order))
        {
            engine.reset (instance);
            break;
        }
    }
}

FFT::~FFT() = default;
FFT::FFT (FFT&&) noexcept = default;
FFT& FFT::operator= (FFT&&) noexcept = default;

void FFT::perform (const dsp::Complex<float>* input, dsp::Complex<float>* output, bool inverse) const noexcept
{
    if (engine != nullptr)
        engine->perform (input, output, inverse);
}

void FFT::performRealOnlyForwardTransform (float* inputOutputData, bool onlyCalculateNonNegativeFrequencies) const noexcept
{
    if (engine != nullptr)
        engine->performRealOnlyForwardTransform (inputOutputData, onlyCalculateNonNegativeFrequencies);
}

void FFT::performRealOnlyInverseTransform (float* inputOutputData) const noexcept
{
    if (engine != nullptr)
        engine->performRealOnlyInverseTransform (inputOutputData);
}
} // namespace juce::tavo
