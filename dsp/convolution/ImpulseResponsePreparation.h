#pragma once

#include "dsp/fft/FFT.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace juce::tavo
{
/** Keeps the first size samples of every channel; size 0 or less, or beyond the buffer, keeps
    all. A result with no channels or no samples becomes one channel holding one sample of 1. */
AudioBuffer<float> truncateImpulseResponse (const AudioBuffer<float>& buffer, int size);

/** Cuts the leading and trailing samples below threshold (the smallest counts over all
    channels), keeping at least one sample. A buffer with no sample at or above the threshold
    becomes one sample of silence per channel. */
AudioBuffer<float> trimImpulseResponse (const AudioBuffer<float>& buffer, float threshold = 1.0e-5f);

/** Resamples from irRate to targetRate into round(length x targetRate / irRate) samples (at
    least 1) with the resampler's interpolation mode (0 linear, 1 Lagrange, 2 windowed sinc);
    mode -1 or equal rates return a copy. The interpolators' delay is removed, so an impulse
    at sample 0 stays at sample 0. */
AudioBuffer<float> resampleImpulseResponse (const AudioBuffer<float>& buffer, double irRate, double targetRate,
                                            int interpolationMode);

/** Scales every channel by 0.125 / sqrt(E), E the largest channel energy; buffers with E below
    1e-8 are left unchanged. */
void normaliseImpulseResponseEnergy (AudioBuffer<float>& buffer);

/** Scales the buffer so that its largest BS.1770 short-term level, measured at sampleRate,
    reads targetLevel (LUFS), times 44100 / sampleRate. Falls back to the energy normalisation
    when the level reads below -200 LUFS. */
void normaliseImpulseResponseLevel (AudioBuffer<float>& buffer, double sampleRate, float targetLevel);

/** Scales the buffer so that white noise convolved with it is as loud (BS.1770 short-term
    level) as the noise itself. Uses fresh random noise on every call. */
void normaliseImpulseResponseNoiseLevel (AudioBuffer<float>& buffer, double sampleRate);

/** Impulse-response preparation before a convolution engine is built: resampling to the
    processing rate, optional minimum phase and one of four normalisations.

    Keeps an FFT and two complex scratch arrays for the minimum-phase conversion between calls,
    so converting responses of similar length allocates them once. Everything here allocates
    and may take long for long responses (the minimum-phase transforms use up to 2^25 points):
    run it on a loader or preparing thread, never the audio thread. Not thread-safe: one thread
    at a time per instance.
*/
class ImpulseResponsePreparation
{
public:
    enum Normalisation
    {
        rateRatioGain = 0,
        energy = 1,
        loudnessTarget = 2,
        noiseLevel = 3
    };

    struct Options
    {
        int normalisation = rateRatioGain;
        /** 1 = convert to minimum phase. */
        int minimumPhase = 0;
        /** Interpolation mode + 1: 0 no resampling, 1 linear, 2 Lagrange, 3 windowed sinc. */
        int resamplingQuality = 2;
        /** LUFS, for the loudness-target normalisation. */
        float targetLevel = -60.0f;
    };

    ImpulseResponsePreparation();
    ~ImpulseResponsePreparation();

    /** The rate impulse responses are prepared for: the processing rate, at least 11025 Hz. */
    static double getTargetRate (double processingRate) noexcept;

    /** Resamples the response to getTargetRate (processingRate), converts it to minimum phase
        when asked and normalises it. */
    AudioBuffer<float> prepare (const AudioBuffer<float>& impulseResponse, double irRate, double processingRate,
                                const Options& options);

    /** Replaces every channel by its minimum-phase version (homomorphic method with the real
        cepstrum, on an FFT of about 80 times the length), keeping its magnitude response. */
    void makeMinimumPhase (AudioBuffer<float>& buffer);

private:
    std::unique_ptr<FFT> fft;
    std::vector<dsp::Complex<float>> scratchA, scratchB;

    JUCE_DECLARE_NON_COPYABLE (ImpulseResponsePreparation)
};
} // namespace juce::tavo
