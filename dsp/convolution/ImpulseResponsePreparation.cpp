/*
 * Turns a loaded impulse response into the samples an engine convolves with. Truncating and
 * trimming happen once, when a response is loaded; prepare then runs for each engine built and
 * resamples to the target rate, converts to minimum phase if asked and applies one normalisation.
 * The normalisations that use the meter fall back to the energy one when it reads next to nothing.
 * Between calls the object keeps only its FFT and scratch arrays, which prepare reuses, so two
 * calls on one object must not overlap.
 */
#include "dsp/convolution/ImpulseResponsePreparation.h"

#include "dsp/metering/LufsMeter.h"
#include "dsp/resampling/ResamplingAudioSource.h"

#include <cmath>
#include <limits>

namespace juce::tavo
{
namespace
{
using Complex = dsp::Complex<float>;

constexpr int meterBlockSize = 512;

bool ratesAreEqual (double a, double b) noexcept
{
    const auto difference = std::abs (a - b);
    // The tolerance is relative: at 48000 Hz it is about 1e-11 Hz.
    return difference <= std::numeric_limits<double>::min()
        || difference <= jmax (std::abs (a), std::abs (b)) * std::numeric_limits<double>::epsilon();
}

// An unreadable file arrives with a rate of 0; taking such a response as recorded at the
// target rate avoids an infinite resampled length and a zero gain.
double usableRate (double irRate, double targetRate) noexcept
{
    // NaN, infinite, zero and negative rates all take the target rate, so the response is neither
    // resampled nor scaled by a rate ratio.
    return (std::isfinite (irRate) && irRate > 0.0) ? irRate : targetRate;
}

// Largest short-term level of channels [firstChannel, firstChannel + numChannels) measured
// from a reset meter in blocks of meterBlockSize samples.
float measureMaxShortTermLevel (LufsMeter& meter, const AudioBuffer<float>& buffer, int firstChannel, int numChannels)
{
    // One meter may measure several signals in turn, so nothing of the previous one may remain.
    meter.reset();
    const auto length = buffer.getNumSamples();

    for (int start = 0; start < length; start += meterBlockSize)
    {
        const auto num = jmin (meterBlockSize, length - start);
        meter.process (dsp::AudioBlock<const float> (buffer.getArrayOfReadPointers() + firstChannel, (size_t) numChannels,
                                                     (size_t) start, (size_t) num));
    }

    return meter.getMaxShortTermLoudness();
}
} // namespace

AudioBuffer<float> truncateImpulseResponse (const AudioBuffer<float>& buffer, int size)
{
    const auto length = buffer.getNumSamples();
    const auto n = (size > 0 && size <= length) ? size : length;

    if (buffer.getNumChannels() == 0 || n == 0)
    {
        AudioBuffer<float> unit (1, 1);
        unit.setSample (0, 0, 1.0f);
        return unit;
    }

    AudioBuffer<float> result (buffer.getNumChannels(), n);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        result.copyFrom (channel, 0, buffer, channel, 0, n);

    return result;
}

AudioBuffer<float> trimImpulseResponse (const AudioBuffer<float>& buffer, float threshold)
{
    const auto numChannels = buffer.getNumChannels();
    const auto length = buffer.getNumSamples();
    auto leading = length, trailing = length;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* x = buffer.getReadPointer (channel);
        int first = 0, last = 0;

        while (first < length && std::abs (x[first]) < threshold)
            ++first;

        while (last < length && std::abs (x[length - 1 - last]) < threshold)
            ++last;

        // The smallest count over the channels wins, so all channels are cut alike and stay
        // aligned: with 10 and 4 quiet leading samples, both lose 4.
        leading = jmin (leading, first);
        trailing = jmin (trailing, last);
    }

    // Reached when no channel has a sample at or above the threshold. The result is one zero
    // sample, not the unit impulse that truncation makes of an empty buffer.
    if (leading >= length)
    {
        AudioBuffer<float> silent (jmax (1, numChannels), 1);
        silent.clear();
        return silent;
    }

    const auto n = jmax (1, length - leading - trailing);
    AudioBuffer<float> result (numChannels, n);

    for (int channel = 0; channel < numChannels; ++channel)
        result.copyFrom (channel, 0, buffer, channel, leading, n);

    return result;
}

AudioBuffer<float> resampleImpulseResponse (const AudioBuffer<float>& buffer, double irRate, double targetRate,
                                            int interpolationMode)
{
    if (interpolationMode == -1 || ratesAreEqual (irRate, targetRate) || buffer.getNumChannels() == 0)
        return buffer;

    const auto factor = irRate / targetRate;
    // From 48000 to 96000 Hz the factor is 0.5, so 1000 samples become 2000; the result has at
    // least one.
    const auto finalSize = roundToInt (jmax (1.0, buffer.getNumSamples() / factor));

    // The memory source refers to this copy instead of making its own, so the copy must outlive
    // it.
    AudioBuffer<float> original (buffer);
    MemoryAudioSource source (original, false, false);
    ResamplingAudioSource resampler (&source, false, buffer.getNumChannels());
    resampler.setResamplingRatio (jmax (0.0, factor));
    resampler.setInterpolationMode (interpolationMode);

    // Without this the Lagrange and sinc modes delay the response by their latency and the
    // last samples of the response fall beyond finalSize (a one-sample response came out silent).
    resampler.setLatencyCompensated (true);
    resampler.prepareToPlay (finalSize, irRate);

    AudioBuffer<float> result (buffer.getNumChannels(), finalSize);
    result.clear();
    resampler.getNextAudioBlock (AudioSourceChannelInfo (&result, 0, finalSize));
    return result;
}

void normaliseImpulseResponseEnergy (AudioBuffer<float>& buffer)
{
    double largest = 0.0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* x = buffer.getReadPointer (channel);
        double sum = 0.0;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += (double) x[i] * x[i];

        largest = jmax (largest, sum);
    }

    // The channel with the most energy sets one gain for all, which keeps their balance. An energy
    // of 4 gives 0.125 / 2 = 0.0625; below 1e-8 the buffer is left alone, as the division would
    // give a huge gain.
    if (largest >= 1.0e-8)
        buffer.applyGain ((float) (0.125 / std::sqrt (largest)));
}

void normaliseImpulseResponseLevel (AudioBuffer<float>& buffer, double sampleRate, float targetLevel)
{
    LufsMeter meter;
    meter.prepare (sampleRate, meterBlockSize, buffer.getNumChannels());
    const auto level = measureMaxShortTermLevel (meter, buffer, 0, buffer.getNumChannels());

    if (level < -200.0f)
    {
        normaliseImpulseResponseEnergy (buffer);
        return;
    }

    const auto difference = targetLevel - level;
    // A level of -20 with a target of -14 is a difference of 6 dB, a gain of about 2. A difference
    // of -100 dB or lower mutes the response.
    const auto gain = difference > -100.0f ? std::pow (10.0f, difference * 0.05f) : 0.0f;
    // At 88200 Hz this halves the gain, since a resampled response then sums twice as many samples
    // as at 44100 Hz.
    buffer.applyGain (gain * (float) (44100.0 / sampleRate));
}

void normaliseImpulseResponseNoiseLevel (AudioBuffer<float>& buffer, double sampleRate)
{
    const auto length = buffer.getNumSamples();

    if (length == 0 || buffer.getNumChannels() == 0)
        return;

    // At most four seconds of the response are used, and n caps the test signal: at 44100 Hz a
    // response of 10000 samples gets 20000 samples of noise, one of five seconds gets 32768.
    const auto count = jmin (length, roundToInt (4.0 * sampleRate));
    const auto n = jmin (2 * count, 32768);

    AudioBuffer<float> scratch (2, n);
    auto* noise = scratch.getWritePointer (0);
    auto* convolved = scratch.getWritePointer (1);

    Random random;

    for (int i = 0; i < n; ++i)
        noise[i] = jmin (random.nextFloat(), 0.9999999f) * 2.0f - 1.0f;

    // Only the first channel is measured, but the gain goes to all channels.
    const auto* h = buffer.getReadPointer (0);

    for (int i = 0; i < n; ++i)
    {
        double sum = 0.0;

        // Direct convolution, with silence assumed before the noise starts; the upper limit keeps
        // both indices in range.
        for (int j = 0; j <= jmin (i, count - 1); ++j)
            sum += (double) h[j] * noise[i - j];

        convolved[i] = (float) sum;
    }

    LufsMeter meter;
    meter.prepare (sampleRate, meterBlockSize, 1);
    const auto noiseLevel = measureMaxShortTermLevel (meter, scratch, 0, 1);
    const auto convolvedLevel = measureMaxShortTermLevel (meter, scratch, 1, 1);

    // The gain makes noise played through the response as loud as the noise itself. A
    // response that leaves nothing measurable (silent, or only DC and sub-bass that the
    // K-weighting removes) would get an unbounded gain; it takes the energy normalisation.
    if (noiseLevel < -200.0f || convolvedLevel < -200.0f)
    {
        normaliseImpulseResponseEnergy (buffer);
        return;
    }

    // Noise at -5 and its convolution at 1 give -6 dB, a gain of about 0.5.
    buffer.applyGain (std::pow (10.0f, (noiseLevel - convolvedLevel) * 0.05f));
}

ImpulseResponsePreparation::ImpulseResponsePreparation() = default;
ImpulseResponsePreparation::~ImpulseResponsePreparation() = default;

double ImpulseResponsePreparation::getTargetRate (double processingRate) noexcept
{
    // A processing rate of 8000 gives 11025; prepare uses the result for resampling, metering and
    // gain alike.
    return jmax (processingRate, 11025.0);
}

AudioBuffer<float> ImpulseResponsePreparation::prepare (const AudioBuffer<float>& impulseResponse, double irRate,
                                                        double processingRate, const Options& options)
{
    const auto targetRate = getTargetRate (processingRate);
    const auto rate = usableRate (irRate, targetRate);

    // An empty response becomes the unit impulse, as truncation makes it, so that the meter
    // and the engine always get at least one channel and one sample.
    const auto isEmpty = impulseResponse.getNumChannels() == 0 || impulseResponse.getNumSamples() == 0;
    auto result = resampleImpulseResponse (isEmpty ? truncateImpulseResponse (impulseResponse, 0) : impulseResponse,
                                           rate, targetRate, options.resamplingQuality - 1);

    if (options.minimumPhase == 1)
        makeMinimumPhase (result);

    // Normalisation comes last, so it measures the samples the engine will get. In the rate-ratio
    // mode a response taken from 48000 to 96000 Hz has twice the samples and gets a gain of 0.5.
    switch (options.normalisation)
    {
        case energy:         normaliseImpulseResponseEnergy (result); break;
        case loudnessTarget: normaliseImpulseResponseLevel (result, targetRate, options.targetLevel); break;
        case noiseLevel:     normaliseImpulseResponseNoiseLevel (result, targetRate); break;

        // Unknown modes get the plain rate-ratio gain, which keeps the level of the response.
        case rateRatioGain:
        default:             result.applyGain ((float) (rate / targetRate)); break;
    }

    return result;
}

void ImpulseResponsePreparation::makeMinimumPhase (AudioBuffer<float>& buffer)
{
    const auto length = buffer.getNumSamples();

    if (length == 0)
        return;

    // Heavy zero padding limits the wrap-around of the cepstrum: 1000 samples ask for 80000 and
    // get 131072 points. The product is formed in 64 bits because a long response times 80 can
    // overflow an int.
    const auto oversampledLength = (int) jmin ((long long) length * 80, 23040000LL);
    const auto n = jmax (32, nextPowerOfTwo (oversampledLength));
    const auto half = n / 2;

    if (fft == nullptr || fft->getSize() != n)
    {
        int order = 0;

        while ((1 << order) < n)
            ++order;

        fft = std::make_unique<FFT> (order);
    }

    // The arrays only grow and may be longer than n, so the loops below run to n, not to their
    // size.
    if ((int) scratchA.size() < n)
    {
        scratchA.resize ((size_t) n);
        scratchB.resize ((size_t) n);
    }

    auto* a = scratchA.data();
    auto* b = scratchB.data();

    // Each channel is converted by itself, so delays between channels are not kept.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* x = buffer.getWritePointer (channel);

        for (int i = 0; i < n; ++i)
            a[i] = { i < length ? x[i] : 0.0f, 0.0f };

        fft->perform (a, b, false);

        // Log magnitude spectrum, floored so silent bins stay finite.
        for (int k = 0; k <= half; ++k)
            b[k] = { std::log (jmax (std::hypot (b[k].real(), b[k].imag()), 1.0e-12f)), 0.0f };

        // A real signal has a symmetric magnitude spectrum, so the upper half mirrors the lower
        // one, and the cepstrum comes out real.
        for (int k = half + 1; k < n; ++k)
            b[k] = { b[n - k].real(), 0.0f };

        // This needs an inverse transform scaled by 1/n, because the values later pass through
        // exp, where a wrong scale would become a wrong power.
        fft->perform (b, a, true);

        // Folding the real cepstrum onto positive quefrencies makes the response causal with
        // the same magnitude: the minimum-phase one.
        for (int i = 0; i <= half; ++i)
            a[i].imag (0.0f);

        // Entries 0 and half are their own mirror images and keep their weight. With n = 8,
        // entries 1 to 3 are doubled and 5 to 7 are cleared.
        for (int i = 1; i < half; ++i)
            a[i].real (a[i].real() * 2.0f);

        for (int i = half + 1; i < n; ++i)
            a[i] = { 0.0f, 0.0f };

        fft->perform (a, b, false);

        for (int k = 0; k <= half; ++k)
        {
            // Undoes the logarithm: the real part holds the log magnitude, the imaginary part the
            // new phase.
            const auto magnitude = std::exp (b[k].real());
            const auto phase = b[k].imag();
            b[k] = { magnitude * std::cos (phase), magnitude * std::sin (phase) };
        }

        // Conjugate symmetry makes the inverse transform real.
        for (int k = half + 1; k < n; ++k)
            b[k] = std::conj (b[n - k]);

        fft->perform (b, a, true);

        // The length stays the same; whatever the new response holds beyond it is dropped.
        for (int i = 0; i < length; ++i)
            x[i] = a[i].real();
    }
}
} // namespace juce::tavo
