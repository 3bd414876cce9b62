/*
 * Rounds float audio to a fixed-point grid, adding noise of up to one step first so that the
 * rounding error does not follow the signal. After setBitDepth and prepare, process takes each
 * sample through shouldAddNoise, the noise of the mode and quantise. Noise history, error history
 * and silence count are kept per channel, while the generator state is shared between channels.
 * Before prepare there are no channel states, so process changes nothing.
 */
#include "dsp/dither/Dither.h"

#include <cmath>

namespace juce::tavo
{
namespace
{
constexpr double noiseShapingStrengths[] = { 0.35, 0.6, 0.85, 1.0 };
} // namespace

Dither::Dither() = default;

void Dither::setBitDepth (int bits) noexcept
{
    // At 16 bits the step is 2^-15 and the highest output lies one step below 1. At 1 bit the step
    // is 1, which leaves the outputs -1 and 0.
    bitDepth = juce::jlimit (1, 32, bits);
    step = std::pow (2.0f, (float) -(bitDepth - 1));
    upperLimit = 1.0f - step;
    halfStep = step / 2.0f;
}

void Dither::prepare (double sampleRate)
{
    silenceLimit = sampleRate > 0.0 ? (int) std::lround (sampleRate / 2.0) : 0;
    channels.assign (2, ChannelState {});

    for (size_t i = 0; i < filters.size(); ++i)
        filters[i] = designNoiseShapingFilter (sampleRate, noiseShapingStrengths[i]);
}

void Dither::reset() noexcept
{
    for (auto& state : channels)
        state = ChannelState {};
}

// One xorshift step; a non-zero state never turns into zero, which would stop the sequence. Draws
// run from -0.5 to 0.5, so the sum of two spans -1 to 1 with a triangular distribution.
float Dither::nextUniform() noexcept
{
    auto s = generatorState;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    generatorState = s;
    return (float) s * (1.0f / 4294967296.0f) - 0.5f;
}

float Dither::quantise (float value) const noexcept
{
    // Rounds to the nearest grid point, halves upwards. With a step of 0.25, 0.3 becomes floor
    // (1.7) x 0.25 = 0.25, and 1.0 is cut to 0.75.
    const auto q = std::floor (value / step + 0.5f) * step;
    return q < -1.0f ? -1.0f : std::min (q, upperLimit);
}

bool Dither::shouldAddNoise (ChannelState& state, float sample) noexcept
{
    if (! silenceSwitch)
        return true;

    if (std::abs (sample) >= halfStep)
    {
        state.silentCount = 0;
        state.muted = false;
        return true;
    }

    // The count stops at the limit, so long silence cannot overflow it. At 48000 Hz the first
    // 24000 quiet samples still get noise and the next one mutes the channel.
    if (state.silentCount < silenceLimit)
    {
        ++state.silentCount;
        return ! state.muted;
    }

    if (! state.muted)
    {
        // Runs once per silent stretch and drops the old noise and errors, so they do not leak
        // into the first sample after it.
        state.muted = true;
        state.previous = 0.0f;
        state.errors.fill (0.0f);
    }

    return false;
}

void Dither::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (mode != triangular && mode != highPassedTriangular && mode != noiseShapedTriangular)
        return;

    const auto numChannels = std::min (channels.size(), block.getNumChannels());
    const auto numSamples = block.getNumSamples();
    const auto& h = filters[(size_t) filterIndex];
    // Noise reaches one step and rounding adds half a step, so an error stays within 1.5 steps
    // unless quantise clips. The limit keeps clipping errors from building up in the feedback.
    const auto errorLimit = 2.0f * step;

    for (size_t c = 0; c < numChannels; ++c)
    {
        auto& state = channels[c];
        auto* data = block.getChannelPointer (c);

        for (size_t i = 0; i < numSamples; ++i)
        {
            const auto x = data[i];
            const auto withNoise = shouldAddNoise (state, x);

            if (mode == triangular)
            {
                auto v = x;

                if (withNoise)
                {
                    const auto u1 = nextUniform();
                    const auto u2 = nextUniform();
                    v = x + (u1 + u2) * step;
                }

                data[i] = quantise (v);
            }
            else if (mode == highPassedTriangular)
            {
                auto v = x;

                if (withNoise)
                {
                    const auto u = nextUniform();
                    // Draws of 0.3, -0.1 and 0.2 after a reset give noise of 0.3, -0.4 and 0.3
                    // steps, which sums to just the last draw.
                    v = x + (u - state.previous) * step;
                    state.previous = u;
                }

                data[i] = quantise (v);
            }
            else if (withNoise)
            {
                auto g = x;

                // errors[0] is the newest error. Feeding the errors back shapes the output error
                // by 1 - sum h[k] z^-(k+1).
                for (size_t k = 0; k < (size_t) numFilterTaps; ++k)
                    g += h[k] * state.errors[k];

                const auto u1 = nextUniform();
                const auto u2 = nextUniform();
                const auto out = quantise (g + (u1 + u2) * step);

                for (size_t k = (size_t) numFilterTaps - 1; k > 0; --k)
                    state.errors[k] = state.errors[k - 1];

                // A non-finite input would otherwise circulate in the error feedback for good.
                const auto error = g - out;
                state.errors[0] = std::isfinite (error) ? juce::jlimit (-errorLimit, errorLimit, error) : 0.0f;
                data[i] = out;
            }
            else
            {
                data[i] = quantise (x);
            }
        }
    }
}

// Fits a linear predictor to the inverted threshold curve. The resulting error filter has high
// gain where the threshold is high, so the noise moves to where the ear is least sensitive.
Dither::FilterCoefficients Dither::designNoiseShapingFilter (double sampleRate, double strength)
{
    constexpr int numBins = 2049;
    constexpr int lastBin = numBins - 1;
    constexpr int order = numFilterTaps;

    // Without a usable rate there is nothing to shape against; a zero filter is plain TPDF.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return {};

    const auto nyquist = sampleRate / 2.0;

    // Threshold of hearing in dB (Terhardt's approximation) over the bins up to Nyquist.
    std::vector<double> threshold ((size_t) numBins);

    for (int l = 0; l < numBins; ++l)
    {
        // The 20 Hz floor keeps the negative power finite at bin 0.
        const auto f = std::max (20.0, l * nyquist / lastBin) / 1000.0;
        threshold[(size_t) l] = 3.64 * std::pow (f, -0.8) - 6.5 * std::exp (-0.6 * (f - 3.3) * (f - 3.3))
                              + 0.001 * std::pow (f, 4.0);
    }

    // Below 800 Hz the curve is held flat: low frequencies get no more noise than 800 Hz.
    const auto k800 = juce::jlimit (1, lastBin, (int) std::lround (800.0 / nyquist * lastBin));

    for (int l = 0; l < k800; ++l)
        threshold[(size_t) l] = std::min (threshold[(size_t) k800], threshold[(size_t) l]);

    const auto minimum = *std::min_element (threshold.begin(), threshold.end());
    auto sum = 0.0;

    for (auto& t : threshold)
    {
        t = std::min (32.0, t - minimum);
        sum += strength * t;
    }

    const auto mean = sum / numBins;
    std::vector<double> power ((size_t) numBins);

    for (int l = 0; l < numBins; ++l)
        power[(size_t) l] = std::pow (10.0, -(strength * threshold[(size_t) l] - mean) / 10.0);

    // Autocorrelation of the even 4096-point spectrum.
    std::array<double, (size_t) order + 1> r {};

    for (int k = 0; k <= order; ++k)
    {
        // Bins 0 and 2048 occur once in the full spectrum; those between also stand for their
        // mirror images, hence the factor 2.
        auto acc = power[0] + std::cos (juce::MathConstants<double>::pi * k) * power[(size_t) lastBin];

        for (int l = 1; l < lastBin; ++l)
            acc += 2.0 * power[(size_t) l] * std::cos (2.0 * juce::MathConstants<double>::pi * l * k / 4096.0);

        r[(size_t) k] = acc / 4096.0;
    }

    r[0] *= 1.000000001;

    // Levinson-Durbin recursion for the prediction coefficients a[1..order].
    std::array<double, (size_t) order + 1> a {}, previous {};
    a[0] = 1.0;
    auto error = r[0];

    for (int m = 1; m <= order; ++m)
    {
        auto acc = r[(size_t) m];

        for (int j = 1; j < m; ++j)
            acc += a[(size_t) j] * r[(size_t) (m - j)];

        const auto k = -acc / error;
        // The update reads a from both ends, so it needs the values from before this order.
        previous = a;

        for (int j = 1; j < m; ++j)
            a[(size_t) j] = previous[(size_t) j] + k * previous[(size_t) (m - j)];

        a[(size_t) m] = k;
        error *= 1.0 - k * k;

        // A further order would divide by this error; the taps not reached stay 0.
        if (error <= 0.0)
            break;
    }

    FilterCoefficients h {};

    // The recursion's filter is 1 + sum a[i] z^-i, while process adds h times the past errors,
    // hence the sign change.
    for (int i = 0; i < order; ++i)
        h[(size_t) i] = (float) -a[(size_t) i + 1];

    return h;
}
} // namespace juce::tavo
