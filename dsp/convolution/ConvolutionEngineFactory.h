#pragma once

#include "dsp/convolution/ConvolverBackgroundThread.h"
#include "dsp/convolution/ImpulseResponsePreparation.h"
#include "dsp/convolution/MultichannelEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <mutex>

namespace juce::tavo
{
/** What a load posts to the loader: the impulse response and how to prepare it. */
struct ImpulseResponseLoadRequest
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;
    int trim = 0;               // 1 = cut leading and trailing samples below 1e-5
    int size = 0;               // keep the first size samples; 0 or less, or too many = all
    int normalisation = 0;      // 0 rate-ratio gain, 1 energy, 2 BS.1770 target, 3 white-noise level
    int minimumPhase = 0;       // 1 = convert to minimum phase
    int resamplingQuality = 2;  // interpolation mode + 1: 0 none, 1 linear, 2 Lagrange, 3 windowed sinc
    float targetLevel = -60.0f; // LUFS, for normalisation 2
};

/** Builds convolution engines from the wanted impulse response and the current spec, and keeps the
    newest one in a try-locked slot for the audio thread.

    setProcessSpec and setImpulseResponse run under the factory's mutex (on the loader thread or the
    preparing thread), allocate, and replace an engine that was never taken. getEngine is for the
    audio thread: it tries the slot's spin lock once and never waits. Owns the idle "Convolution"
    thread that engines could share for background work.
*/
class ConvolutionEngineFactory
{
public:
    /** Latency and head size: 0 when 0 or less, else max (64, next power of two). */
    ConvolutionEngineFactory (int requiredLatency, int requiredHeadSize, int engineMode);
    ~ConvolutionEngineFactory();

    /** Stores the processing settings and builds an engine for them into the slot. */
    void setProcessSpec (const juce::dsp::ProcessSpec& spec);

    /** Stores the request's options and prepared response and builds an engine into the slot. */
    void setImpulseResponse (ImpulseResponseLoadRequest request);

    /** Decodes the file with JUCE's basic audio formats (one or two channels; at most size samples
        when size is positive and the file is that long) and sets it as setImpulseResponse does,
        with the other options given. An unreadable file gives an empty response at rate 0, which
        becomes a unit impulse. */
    void loadImpulseResponseFromFile (const juce::File& file, int trim, int size, int normalisation,
                                      int minimumPhase, int resamplingQuality, float targetLevel);

    /** As loadImpulseResponseFromFile, from an encoded audio file in memory. */
    void loadImpulseResponseFromMemory (const void* data, size_t numBytes, int trim, int size, int normalisation,
                                        int minimumPhase, int resamplingQuality, float targetLevel);

    /** The newest built engine, or nullptr when there is none or the slot is being written. */
    std::unique_ptr<MultichannelEngine> getEngine() noexcept;

    int getLatency() const noexcept     { return latency; }
    int getHeadSize() const noexcept    { return headSize; }
    int getEngineMode() const noexcept  { return engineMode; }

private:
    std::unique_ptr<MultichannelEngine> prepareImpulseResponse();
    void loadImpulseResponseFromStream (std::unique_ptr<juce::InputStream> stream, int trim, int size, int normalisation,
                                        int minimumPhase, int resamplingQuality, float targetLevel);
    void storeEngine (std::unique_ptr<MultichannelEngine> engine);

    juce::dsp::ProcessSpec processSpec { 44100.0, 128, 2 };
    juce::AudioBuffer<float> impulseResponse;
    double impulseResponseRate = 44100.0;
    ImpulseResponsePreparation::Options options;
    ImpulseResponsePreparation preparation;

    const int latency, headSize, engineMode;

    std::mutex mutex;

    juce::SpinLock slotLock;
    std::unique_ptr<MultichannelEngine> slot;

    ConvolverBackgroundThread backgroundThread;

    JUCE_DECLARE_NON_COPYABLE (ConvolutionEngineFactory)
};
} // namespace juce::tavo
