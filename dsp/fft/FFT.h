#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace juce::tavo
{
/** Fast Fourier transform with the interface and conventions of juce::dsp::FFT, run by the
    library's own engines.

    Forward transforms are unscaled, X[k] = sum x[n] e^(-2 pi i k n / N); inverse transforms use
    e^(+2 pi i k n / N) and scale by 1/N, so forward then inverse returns the input. N = 2^order.

    Engines register themselves in a process-wide list kept in descending priority; the
    constructor keeps the first engine that accepts the order. The built-in engines are the
    vectorised split-radix OouraFFT (chosen for every order) and FFTFallback, both registered
    from this class's own source file so that linking FFT always links them.

    Construction allocates the engine instance and its tables; the transforms of the default
    engine allocate nothing and may run on several threads at once.
*/
class FFT
{
public:
    /** One transform of a fixed size, made by an Engine. */
    struct Instance
    {
        virtual ~Instance() = default;
        virtual void perform (const dsp::Complex<float>* input, dsp::Complex<float>* output, bool inverse) const noexcept = 0;
        virtual void performRealOnlyForwardTransform (float* inputOutputData, bool onlyCalculateNonNegativeFrequencies) const noexcept = 0;
        virtual void performRealOnlyInverseTransform (float* inputOutputData) const noexcept = 0;
    };

    /** Registration object of an engine; constructing one appends it to the registry. */
    struct Engine
    {
        explicit Engine (int priorityToUse);
        virtual ~Engine() = default;

        /** Returns a new instance for this order, or nullptr when the engine cannot do it. */
        virtual Instance* create (int order) const = 0;

        const int enginePriority;
    };

    template <typename InstanceType>
    struct EngineImpl : public Engine
    {
        EngineImpl() : Engine (InstanceType::priority) {}
        Instance* create (int order) const override { return InstanceType::create (order); }
    };

    /** Creates a transform of 2^order points on the highest-priority engine that accepts it. */
    explicit FFT (int order);
    ~FFT();

    FFT (FFT&&) noexcept;
    FFT& operator= (FFT&&) noexcept;

    /** Complex transform of getSize() values; input and output may be the same array. */
    void perform (const dsp::Complex<float>* input, dsp::Complex<float>* output, bool inverse) const noexcept;

    /** In-place real forward transform of an array of 2 x getSize() floats holding getSize()
        real samples. Bins 0 to N/2 come back as (re, im) pairs in floats 0 to N + 1; the bins
        above N/2 follow as conjugates unless onlyCalculateNonNegativeFrequencies is set, in
        which case floats N + 2 onwards are undefined afterwards (the default engine works there). */
    void performRealOnlyForwardTransform (float* inputOutputData, bool onlyCalculateNonNegativeFrequencies = false) const noexcept;

    /** In-place real inverse transform: reads bins 0 to N/2 (the imaginary parts of DC and
        Nyquist are ignored) and writes the N real samples to floats 0 to N - 1. Floats N
        onwards are undefined afterwards. */
    void performRealOnlyInverseTransform (float* inputOutputData) const noexcept;

    int getSize() const noexcept { return size; }

    /** The engines in the order the constructor tries them (highest priority first). */
    static const Array<Engine*>& getRegisteredEngines();

private:
    std::unique_ptr<Instance> engine;
    int size = 1;

    JUCE_DECLARE_NON_COPYABLE (FFT)
};
} // namespace juce::tavo
