#pragma once

#include "dsp/convolution/ConvolutionEngineFactory.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace juce::tavo
{
/** Partitioned FFT convolution with impulse responses loaded in the background.

    A short head runs at the block size with no added latency; a long response's tail runs in
    blocks of the required latency (rounded up to a power of two, at least 64), in one go, spread
    over the audio callbacks, or on a background thread, so the whole adds no latency. A new
    response replaces the old one through an engine crossfade: the old engine keeps full weight for
    a hold time, then fades out on a curved ramp. Any number of channels; channel i of the
    response (modulo its channel count) convolves channel i.

    Call order: construct (starts the "Convolution background loader" and the idle "Convolution"
    thread), optionally loadImpulseResponse, prepare, then reset / process / loadImpulseResponse /
    setCrossfadeParameters from the audio thread. Before the first load the response is a single
    1.0 at 44100 Hz.

    Threading: prepare runs on the preparing thread; it runs the waiting loads at once, allocates
    and builds the first engine. process, reset and loadImpulseResponse run on the audio thread and
    never wait: engines are built on the loader thread and picked up through a try-locked slot (a
    failed try-lock leaves the current engine in place until the next block), and replaced engines
    are posted back to the loader to be freed (freed at once only when its queue is full).
    loadImpulseResponse copies the response into its load request, which allocates; process and
    reset allocate nothing. isLoaderBusy and isCrossfading may be read on any thread.
*/
class Convolution
{
public:
    /** Latency, head size and engine mode as MultichannelEngine; the linear-phase filters use
        (2048, 0, 1). */
    explicit Convolution (int requiredLatency = 0, int requiredHeadSize = 0, int engineMode = 1);
    ~Convolution();

    Convolution (const Convolution&) = delete;
    Convolution& operator= (const Convolution&) = delete;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    /** Convolves input into output (they may be the same block). With bypassed the output fades
        to the dry input over 0.05 s. Does nothing before prepare. */
    void process (const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output,
                  bool bypassed = false) noexcept;

    /** In place. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** Posts a load of a copy of the response (no trimming, full length, rate-ratio gain, no
        minimum phase, Lagrange resampling). Never waits. */
    void loadImpulseResponse (const juce::AudioBuffer<float>& impulseResponse, double sampleRate);

    /** Posts a load with every preparation option. */
    void loadImpulseResponse (ImpulseResponseLoadRequest request);

    /** Crossfade time for the next engine change and the hold before it (rounded to samples). */
    void setCrossfadeParameters (double crossfadeSeconds, double latencySeconds) noexcept;

    /** Normalisation target of later loads, in LUFS. */
    void setTargetLevel (float newTargetLevel) noexcept { targetLevel = newTargetLevel; }

    /** True while the loader has work it has not finished. */
    bool isLoaderBusy() const noexcept;

    /** True while an engine crossfade (with its hold) is running. */
    bool isCrossfading() const noexcept;

    /** Millisecond counter at the last load request or engine installation. */
    double getLastLoadTimeMs() const noexcept;

    /** Length of the response the current engine convolves with (0 before prepare). */
    int getCurrentIRSize() const noexcept;

private:
    /** The dry/wet fade used when process is asked to bypass. */
    class Mixer
    {
    public:
        void prepare (const juce::dsp::ProcessSpec& spec);
        void reset() noexcept;

        template <typename ProcessWet>
        void processSamples (const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output,
                             bool isBypassed, ProcessWet&& processWet) noexcept;

    private:
        std::vector<juce::SmoothedValue<float>> volumeDry, volumeWet;
        juce::HeapBlock<char> dryBlockStorage;
        juce::dsp::AudioBlock<float> dryBlock;
        double sampleRate = 44100.0;
        bool currentIsBypassed = false;
    };

    class Impl;

    float targetLevel = -60.0f;
    std::unique_ptr<Impl> impl;
    Mixer mixer;
    bool isActive = false;
    size_t maximumBlockSize = 0;
};
} // namespace juce::tavo
