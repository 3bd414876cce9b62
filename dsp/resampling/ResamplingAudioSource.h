#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace juce::tavo
{
/** An audio source that pulls from another source and plays it back at a different rate.

    Works as juce::ResamplingAudioSource (same ring buffer, same second-order anti-aliasing
    low-pass, same linear interpolation, sample for sample) and adds a choice of interpolation:
    0 linear (JUCE's), 1 Lagrange, any other value windowed sinc, each channel with its own
    interpolator.

    Call order: construct, setResamplingRatio / setInterpolationMode, prepareToPlay, then
    getNextAudioBlock repeatedly; releaseResources at the end. The ratio may be set from any
    thread (spin lock) and the mode is atomic; blocks, flushes and prepares are serialised by a
    critical section. prepareToPlay allocates, and a block that needs more input than the ring
    holds grows it.

    The Lagrange and windowed-sinc interpolators delay their output by 2 and 100 input samples.
    With setLatencyCompensated (true) the interpolators are primed with that many input samples
    after every flush, so output sample 0 lines up with input sample 0 in every mode.
*/
class ResamplingAudioSource : public AudioSource
{
public:
    ResamplingAudioSource (AudioSource* inputSource, bool deleteInputWhenDeleted, int numChannels = 2);
    ~ResamplingAudioSource() override;

    /** Input samples per output sample; negative values are stored as 0. */
    void setResamplingRatio (double samplesInPerOutputSample);
    double getResamplingRatio() const noexcept { return ratio; }

    /** 0 linear, 1 Lagrange, anything else windowed sinc; read at the start of every block. */
    void setInterpolationMode (int newMode) noexcept { interpolationMode.store (newMode); }
    int getInterpolationMode() const noexcept { return interpolationMode.load(); }

    /** When on, the Lagrange and windowed-sinc modes drop their interpolator's delay (see the
        class comment); takes effect at the next flush or prepare. Off after construction. */
    void setLatencyCompensated (bool shouldCompensate) noexcept { latencyCompensated = shouldCompensate; }

    /** Delay of the interpolation of a mode, in input samples (0 for linear). */
    static int getInterpolatorLatency (int mode) noexcept;

    /** Clears the ring buffer, the filters and the interpolators. */
    void flushBuffers();

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const AudioSourceChannelInfo&) override;

private:
    struct FilterState
    {
        double x1, x2, y1, y2;
    };

    void createLowPass (double proportionalRate);
    void setFilterCoefficients (double c1, double c2, double c3, double c4, double c5, double c6);
    void resetFilters();
    void applyFilter (float* samples, int num, FilterState& fs);

    template <typename Interpolator>
    int interpolate (OwnedArray<Interpolator>& interpolators, const AudioSourceChannelInfo& info,
                     int channelsToProcess, double localRatio, int bufferSize);

    template <typename Interpolator>
    int prime (OwnedArray<Interpolator>& interpolators, int channelsToProcess, int numToPrime, int bufferSize);

    OptionalScopedPointer<AudioSource> input;
    double ratio = 1.0, lastRatio = 1.0;
    AudioBuffer<float> buffer;
    int bufferPos = 0, sampsInBuffer = 0;
    double subSampleOffset = 0.0;
    double coefficients[6] {};
    SpinLock ratioLock;
    CriticalSection callbackLock;
    const int numChannels;

    HeapBlock<float*> destBuffers;
    HeapBlock<const float*> srcBuffers;
    HeapBlock<FilterState> filterStates;

    std::atomic<int> interpolationMode { 0 };
    OwnedArray<Interpolators::Lagrange> lagrangeInterpolators;
    OwnedArray<Interpolators::WindowedSinc> sincInterpolators;

    bool latencyCompensated = false, interpolatorsPrimed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResamplingAudioSource)
};
} // namespace juce::tavo
