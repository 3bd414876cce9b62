#include "dsp/oversampling/OversamplingStages.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined (__SSE2__) || defined (_M_X64) || (defined (_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define JUCE_TAVO_PAIRED_ALLPASS 1
#else
 #define JUCE_TAVO_PAIRED_ALLPASS 0
#endif

namespace juce::tavo
{
namespace
{
#if JUCE_TAVO_PAIRED_ALLPASS
/** Both channels and both branches of the polyphase all-pass filter at once in packed floats:
    lanes 0 and 1 carry channels 0 and 1 of the direct branch (sections 0 to d - 1), lanes 2 and
    3 the same channels of the other branch (sections d to n - 1), section k of one branch beside
    section k of the other. The direct branch has one section more when n is odd; in that
    section the other branch's lanes pass through untouched. Each lane performs the same
    multiplications, additions and subtractions in the same order as the one-channel loops, so
    the results are identical; four recursions simply run side by side. */
template <size_t numSections>
struct PairedAllpass
{
    // The section counts as constants: the loops over the sections unroll and the states stay
    // in registers instead of going through memory on every sample.
    static constexpr size_t direct = numSections - numSections / 2, other = numSections / 2;

    PairedAllpass (const float* coefficients, float* state0, float* state1) noexcept
        : s0 (state0), s1 (state1)
    {
        for (size_t k = 0; k < direct; ++k)
        {
            const auto otherCoefficient = k < other ? coefficients[direct + k] : 0.0f;
            a[k] = _mm_setr_ps (coefficients[k], coefficients[k], otherCoefficient, otherCoefficient);
            states[k] = k < other ? _mm_setr_ps (s0[k], s1[k], s0[direct + k], s1[direct + k])
                                  : _mm_setr_ps (s0[k], s1[k], 0.0f, 0.0f);
        }
    }

    ~PairedAllpass()
    {
        for (size_t k = 0; k < direct; ++k)
        {
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, states[k]);
            s0[k] = lanes[0];
            s1[k] = lanes[1];

            if (k < other)
            {
                s0[direct + k] = lanes[2];
                s1[direct + k] = lanes[3];
            }
        }
    }

    /** x: (channel 0, channel 1) of the direct branch's input in lanes 0 and 1, of the other
        branch's in lanes 2 and 3; returns the branches' outputs in the same lanes. */
    __m128 run (__m128 x) noexcept
    {
       #pragma GCC unroll 16
        for (size_t k = 0; k < other; ++k)
        {
            const auto y = _mm_add_ps (_mm_mul_ps (a[k], x), states[k]);
            states[k] = _mm_sub_ps (x, _mm_mul_ps (a[k], y));
            x = y;
        }

        if constexpr (direct > other)
        {
            constexpr auto k = other;
            const auto y = _mm_add_ps (_mm_mul_ps (a[k], x), states[k]);
            const auto state = _mm_sub_ps (x, _mm_mul_ps (a[k], y));
            const auto low = _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0));
            states[k] = _mm_or_ps (_mm_and_ps (low, state), _mm_andnot_ps (low, states[k]));
            x = _mm_or_ps (_mm_and_ps (low, y), _mm_andnot_ps (low, x));
        }

        return x;
    }

    /** (a0, a1, b0, b1) from two pairs of channel samples. */
    static __m128 load (const float* a0, const float* a1, const float* b0, const float* b1) noexcept
    {
        return _mm_setr_ps (*a0, *a1, *b0, *b1);
    }

    float* s0;
    float* s1;
    __m128 a[direct], states[direct];
};

/** Calls run with the section count as a compile-time constant, for the counts the paired form
    is built for (1 to 16); returns false for any other count. */
template <typename Run>
bool withSectionCount (size_t numSections, Run&& run)
{
    switch (numSections)
    {
        case 1:  run (std::integral_constant<size_t, 1>()); return true;
        case 2:  run (std::integral_constant<size_t, 2>()); return true;
        case 3:  run (std::integral_constant<size_t, 3>()); return true;
        case 4:  run (std::integral_constant<size_t, 4>()); return true;
        case 5:  run (std::integral_constant<size_t, 5>()); return true;
        case 6:  run (std::integral_constant<size_t, 6>()); return true;
        case 7:  run (std::integral_constant<size_t, 7>()); return true;
        case 8:  run (std::integral_constant<size_t, 8>()); return true;
        case 9:  run (std::integral_constant<size_t, 9>()); return true;
        case 10: run (std::integral_constant<size_t, 10>()); return true;
        case 11: run (std::integral_constant<size_t, 11>()); return true;
        case 12: run (std::integral_constant<size_t, 12>()); return true;
        case 13: run (std::integral_constant<size_t, 13>()); return true;
        case 14: run (std::integral_constant<size_t, 14>()); return true;
        case 15: run (std::integral_constant<size_t, 15>()); return true;
        case 16: run (std::integral_constant<size_t, 16>()); return true;
        default: return false;
    }
}
#endif
} // namespace

template <typename SampleType>
OversamplingStage<SampleType>::OversamplingStage (size_t newNumChannels, size_t newFactor)
    : factor (newFactor), numChannels (newNumChannels)
{
}

template <typename SampleType>
void OversamplingStage<SampleType>::initProcessing (size_t maximumNumberOfSamplesBeforeOversampling)
{
    buffer.setSize ((int) numChannels, (int) (maximumNumberOfSamplesBeforeOversampling * factor),
                    false, false, true);
}

template <typename SampleType>
void OversamplingStage<SampleType>::reset()
{
    buffer.clear();
}

template <typename SampleType>
juce::dsp::AudioBlock<SampleType> OversamplingStage<SampleType>::getProcessedSamples (size_t channels, size_t numSamples)
{
    return juce::dsp::AudioBlock<SampleType> (buffer).getSubsetChannelBlock (0, channels).getSubBlock (0, numSamples);
}

template <typename SampleType>
size_t OversamplingStage<SampleType>::channelsToProcess (size_t blockChannels) const noexcept
{
    return std::min ({ numChannels, blockChannels, (size_t) buffer.getNumChannels() });
}

//==============================================================================
template <typename SampleType>
OversamplingDummy<SampleType>::OversamplingDummy (size_t newNumChannels)
    : OversamplingStage<SampleType> (newNumChannels, 1)
{
}

template <typename SampleType>
void OversamplingDummy<SampleType>::processSamplesUp (const juce::dsp::AudioBlock<const SampleType>& inputBlock)
{
    const auto channels = this->channelsToProcess (inputBlock.getNumChannels());

    for (size_t channel = 0; channel < channels; ++channel)
        this->buffer.copyFrom ((int) channel, 0, inputBlock.getChannelPointer (channel), (int) inputBlock.getNumSamples());
}

template <typename SampleType>
void OversamplingDummy<SampleType>::processSamplesDown (juce::dsp::AudioBlock<SampleType>& outputBlock)
{
    const auto channels = this->channelsToProcess (outputBlock.getNumChannels());

    outputBlock.getSubsetChannelBlock (0, channels)
        .copyFrom (this->getProcessedSamples (channels, outputBlock.getNumSamples()));
}

//==============================================================================
template <typename SampleType>
Oversampling2TimesEquirippleFIR<SampleType>::Oversampling2TimesEquirippleFIR (size_t newNumChannels,
                                                                              SampleType transitionWidthUp, SampleType stopbandDbUp,
                                                                              SampleType transitionWidthDown, SampleType stopbandDbDown)
    : OversamplingStage<SampleType> (newNumChannels, 2)
{
    using Design = juce::dsp::FilterDesign<SampleType>;

    // The designs are built once here, off the audio thread.
    const auto up = Design::designFIRLowpassHalfBandEquirippleMethod (transitionWidthUp, stopbandDbUp);
    const auto down = Design::designFIRLowpassHalfBandEquirippleMethod (transitionWidthDown, stopbandDbDown);

    coefficientsUp.assign (up->coefficients.begin(), up->coefficients.end());
    coefficientsDown.assign (down->coefficients.begin(), down->coefficients.end());

    // The symmetric sums pair tap k with tap N - 1 - k, so the designs have an odd length.
    jassert (coefficientsUp.size() % 2 == 1 && coefficientsDown.size() % 2 == 1);

    const auto numTapsDown = coefficientsDown.size();
    stateDown2.setSize ((int) newNumChannels, (int) (numTapsDown / 2 / 2 + 1));
    positions.resize (newNumChannels, 0);
}

template <typename SampleType>
SampleType Oversampling2TimesEquirippleFIR<SampleType>::getLatencyInSamples() const
{
    const auto orders = (coefficientsUp.size() - 1) + (coefficientsDown.size() - 1);
    return (SampleType) orders * (SampleType) 0.5;
}

template <typename SampleType>
void Oversampling2TimesEquirippleFIR<SampleType>::initProcessing (size_t maximumNumberOfSamplesBeforeOversampling)
{
    OversamplingStage<SampleType>::initProcessing (maximumNumberOfSamplesBeforeOversampling);
    blockCapacity = std::max ((size_t) 1, maximumNumberOfSamplesBeforeOversampling);

    for (auto* history : { &historyUp, &historyDown })
        history->assign (this->numChannels, {});

    for (size_t channel = 0; channel < this->numChannels; ++channel)
    {
        historyUp[channel].assign (windowLength (coefficientsUp.size()) - 1 + blockCapacity, (SampleType) 0);
        historyDown[channel].assign (windowLength (coefficientsDown.size()) - 1 + blockCapacity, (SampleType) 0);
    }
}

template <typename SampleType>
void Oversampling2TimesEquirippleFIR<SampleType>::reset()
{
    OversamplingStage<SampleType>::reset();

    for (auto* histories : { &historyUp, &historyDown })
        for (auto& history : *histories)
            std::fill (history.begin(), history.end(), (SampleType) 0);

    stateDown2.clear();
    std::fill (positions.begin(), positions.end(), (size_t) 0);
}

/*  The half-band filters have an odd number N of taps, and only their even taps 0, 2, ..., N - 1
    meet non-zero samples of the zero-stuffed (or, going down, the even-phase) signal, so the
    filter's state is the last D = (N + 1) / 2 inputs. Each channel keeps them in a history: the
    D - 1 inputs before the block, then the block's own, so that output i reads the window
    history[i .. i + D - 1] without moving any state per sample. The symmetric sum
    sum over t of (h[i + t] + h[i + D - 1 - t]) fir[2t] runs t upwards as the step-by-step form
    did; four consecutive outputs share one vector, each lane with its own sum in that order, so
    the results are the same bit for bit.
*/
template <typename SampleType>
void Oversampling2TimesEquirippleFIR<SampleType>::symmetricSums (const SampleType* history, const SampleType* fir,
                                                                 size_t numTaps, size_t numSamples, SampleType* sums) noexcept
{
    const auto d = windowLength (numTaps);
    const auto terms = (numTaps / 2 + 1) / 2;
    size_t i = 0;

   #if JUCE_TAVO_PAIRED_ALLPASS
    if constexpr (std::is_same_v<SampleType, float>)
    {
        for (; i + 4 <= numSamples; i += 4)
        {
            auto sum = _mm_setzero_ps();

            for (size_t t = 0; t < terms; ++t)
                sum = _mm_add_ps (sum, _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (history + i + t), _mm_loadu_ps (history + i + d - 1 - t)),
                                                   _mm_set1_ps (fir[2 * t])));

            _mm_storeu_ps (sums + i, sum);
        }
    }
   #endif

    for (; i < numSamples; ++i)
    {
        auto sum = (SampleType) 0;

        for (size_t t = 0; t < terms; ++t)
            sum += (history[i + t] + history[i + d - 1 - t]) * fir[2 * t];

        sums[i] = sum;
    }
}

template <typename SampleType>
void Oversampling2TimesEquirippleFIR<SampleType>::processSamplesUp (const juce::dsp::AudioBlock<const SampleType>& inputBlock)
{
    const auto* fir = coefficientsUp.data();
    const auto N = coefficientsUp.size();
    const auto half = N / 2;
    const auto d = windowLength (N);
    const auto channels = this->channelsToProcess (inputBlock.getNumChannels());

    // The odd phase has one tap, the centre one, at an even position of the window when
    // (N - 1) / 2 + 1 is even; at an odd position it only ever meets inserted zeros.
    const auto centreMeetsSamples = ((half + 1) % 2) == 0;

    for (size_t channel = 0; channel < channels; ++channel)
    {
        auto* out = this->buffer.getWritePointer ((int) channel);
        auto* history = historyUp[channel].data();
        const auto* in = inputBlock.getChannelPointer (channel);

        for (size_t start = 0; start < inputBlock.getNumSamples(); start += blockCapacity)
        {
            const auto numSamples = std::min (blockCapacity, inputBlock.getNumSamples() - start);

            // The factor 2 restores the level lost by inserting zeros between the samples.
            for (size_t i = 0; i < numSamples; ++i)
                history[d - 1 + i] = 2 * in[start + i];

            // The even outputs go to the odd slots first, so the odd outputs can follow in place.
            auto* block = out + 2 * start;
            symmetricSums (history, fir, N, numSamples, block + numSamples);

            for (size_t i = 0; i < numSamples; ++i)
            {
                const auto even = block[numSamples + i];
                block[2 * i] = even;
                block[2 * i + 1] = (centreMeetsSamples ? history[i + (half + 1) / 2] : (SampleType) 0) * fir[half];
            }

            std::copy (history + numSamples, history + numSamples + d - 1, history);
        }
    }
}
template <typename SampleType>
void Oversampling2TimesEquirippleFIR<SampleType>::processSamplesDown (juce::dsp::AudioBlock<SampleType>& outputBlock)
{
    const auto* fir = coefficientsDown.data();
    const auto N = coefficientsDown.size();
    const auto half = N / 2;
    const auto quarter = half / 2;
    const auto d = windowLength (N);
    const auto channels = this->channelsToProcess (outputBlock.getNumChannels());

    for (size_t channel = 0; channel < channels; ++channel)
    {
        const auto* work = this->buffer.getReadPointer ((int) channel);
        auto* history = historyDown[channel].data();
        auto* second = stateDown2.getWritePointer ((int) channel);
        auto* out = outputBlock.getChannelPointer (channel);
        auto pos = positions[channel];

        for (size_t start = 0; start < outputBlock.getNumSamples(); start += blockCapacity)
        {
            const auto numSamples = std::min (blockCapacity, outputBlock.getNumSamples() - start);
            const auto* block = work + 2 * start;

            for (size_t i = 0; i < numSamples; ++i)
                history[d - 1 + i] = block[i << 1];

            symmetricSums (history, fir, N, numSamples, out + start);

            // The odd phase has a single non-zero tap, the centre one: a plain delay.
            for (size_t i = 0; i < numSamples; ++i)
            {
                out[start + i] += second[pos] * fir[half];
                second[pos] = block[(i << 1) + 1];
                pos = (pos == 0 ? quarter : pos - 1);
            }

            std::copy (history + numSamples, history + numSamples + d - 1, history);
        }

        positions[channel] = pos;
    }
}

//==============================================================================
template <typename SampleType>
Oversampling2TimesPolyphaseIIR<SampleType>::Oversampling2TimesPolyphaseIIR (size_t newNumChannels,
                                                                            SampleType transitionWidthUp, SampleType stopbandDbUp,
                                                                            SampleType transitionWidthDown, SampleType stopbandDbDown)
    : OversamplingStage<SampleType> (newNumChannels, 2)
{
    using Design = juce::dsp::FilterDesign<SampleType>;

    const auto up = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidthUp, stopbandDbUp);
    const auto down = Design::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidthDown, stopbandDbDown);

    latency = (SampleType) getLowFrequencyDelay (up);
    latency += (SampleType) getLowFrequencyDelay (down);

    coefficientsUp = getBranchCoefficients (up);
    coefficientsDown = getBranchCoefficients (down);

    statesUp.setSize ((int) newNumChannels, (int) coefficientsUp.size());
    statesDown.setSize ((int) newNumChannels, (int) coefficientsDown.size());
    delayDown.resize (newNumChannels, (SampleType) 0);
}

template <typename SampleType>
std::vector<SampleType> Oversampling2TimesPolyphaseIIR<SampleType>::getBranchCoefficients (const Structure& structure)
{
    std::vector<SampleType> result;

    for (int i = 0; i < structure.directPath.size(); ++i)
        result.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);

    // The delayed path's first section is the one-sample delay itself, realised by the
    // polyphase structure rather than by a filter.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        result.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    return result;
}

template <typename SampleType>
double Oversampling2TimesPolyphaseIIR<SampleType>::getLowFrequencyDelay (const Structure& structure)
{
    using Poly = juce::dsp::Polynomial<SampleType>;
    constexpr auto one = (SampleType) 1;

    const auto branch = [] (const auto& path, Poly& numerator, Poly& denominator)
    {
        for (auto* section : path)
        {
            const auto* c = section->getRawCoefficients();

            if (section->getFilterOrder() == 1)
            {
                numerator = numerator.getProductWith (Poly ({ c[0], c[1] }));
                denominator = denominator.getProductWith (Poly ({ one, c[2] }));
            }
            else
            {
                numerator = numerator.getProductWith (Poly ({ c[0], c[1], c[2] }));
                denominator = denominator.getProductWith (Poly ({ one, c[3], c[4] }));
            }
        }
    };

    Poly numerator1 ({ one }), denominator1 ({ one }), numerator2 ({ one }), denominator2 ({ one });
    branch (structure.directPath, numerator1, denominator1);
    branch (structure.delayedPath, numerator2, denominator2);

    // Not const: JUCE 7.0.5's Polynomial has no const element access.
    auto numerator = numerator1.getProductWith (denominator2).getSumWith (numerator2.getProductWith (denominator1));
    auto denominator = denominator1.getProductWith (denominator2);

    juce::dsp::IIR::Coefficients<SampleType> equivalent;
    equivalent.coefficients.clear();
    const auto inversion = one / denominator[0];

    for (int i = 0; i <= numerator.getOrder(); ++i)
        equivalent.coefficients.add (numerator[i] * inversion);

    for (int i = 1; i <= denominator.getOrder(); ++i)
        equivalent.coefficients.add (denominator[i] * inversion);

    constexpr double frequency = 0.0001;
    return -equivalent.getPhaseForFrequency (frequency, 1.0) / (frequency * juce::MathConstants<double>::twoPi);
}

template <typename SampleType>
void Oversampling2TimesPolyphaseIIR<SampleType>::snapToZero (juce::AudioBuffer<SampleType>& states)
{
    // Keeps the recursive states out of the denormal range once the input falls silent.
    for (int channel = 0; channel < states.getNumChannels(); ++channel)
    {
        auto* s = states.getWritePointer (channel);

        for (int n = 0; n < states.getNumSamples(); ++n)
            if (! (s[n] < (SampleType) -1.0e-8 || s[n] > (SampleType) 1.0e-8))
                s[n] = 0;
    }
}

template <typename SampleType>
void Oversampling2TimesPolyphaseIIR<SampleType>::reset()
{
    OversamplingStage<SampleType>::reset();
    statesUp.clear();
    statesDown.clear();
    std::fill (delayDown.begin(), delayDown.end(), (SampleType) 0);
}

template <typename SampleType>
void Oversampling2TimesPolyphaseIIR<SampleType>::processSamplesUp (const juce::dsp::AudioBlock<const SampleType>& inputBlock)
{
    const auto* coefficients = coefficientsUp.data();
    const auto numStages = coefficientsUp.size();
    const auto directStages = numStages - numStages / 2;
    const auto numSamples = inputBlock.getNumSamples();
    const auto channels = this->channelsToProcess (inputBlock.getNumChannels());

   #if JUCE_TAVO_PAIRED_ALLPASS
    if constexpr (std::is_same_v<SampleType, float>)
    {
        if (channels == 2 && withSectionCount (numStages, [&] (auto sections)
            {
                using Filter = PairedAllpass<decltype (sections)::value>;
                float* out[] = { this->buffer.getWritePointer (0), this->buffer.getWritePointer (1) };
                const float* in[] = { inputBlock.getChannelPointer (0), inputBlock.getChannelPointer (1) };
                Filter filter (coefficients, statesUp.getWritePointer (0), statesUp.getWritePointer (1));
                alignas (16) float y[4];

                for (size_t i = 0; i < numSamples; ++i)
                {
                    _mm_store_ps (y, filter.run (Filter::load (in[0] + i, in[1] + i, in[0] + i, in[1] + i)));
                    out[0][i << 1] = y[0];
                    out[1][i << 1] = y[1];
                    out[0][(i << 1) + 1] = y[2];
                    out[1][(i << 1) + 1] = y[3];
                }
            }))
        {
            snapToZero (statesUp);
            return;
        }
    }
   #endif

    for (size_t channel = 0; channel < channels; ++channel)
    {
        auto* out = this->buffer.getWritePointer ((int) channel);
        auto* s = statesUp.getWritePointer ((int) channel);
        const auto* in = inputBlock.getChannelPointer (channel);

        for (size_t i = 0; i < numSamples; ++i)
        {
            auto x = in[i];

            for (size_t n = 0; n < directStages; ++n)
            {
                const auto a = coefficients[n];
                const auto y = a * x + s[n];
                s[n] = x - a * y;
                x = y;
            }

            out[i << 1] = x;
            x = in[i];

            for (size_t n = directStages; n < numStages; ++n)
            {
                const auto a = coefficients[n];
                const auto y = a * x + s[n];
                s[n] = x - a * y;
                x = y;
            }

            out[(i << 1) + 1] = x;
        }
    }

    snapToZero (statesUp);
}

template <typename SampleType>
void Oversampling2TimesPolyphaseIIR<SampleType>::processSamplesDown (juce::dsp::AudioBlock<SampleType>& outputBlock)
{
    const auto* coefficients = coefficientsDown.data();
    const auto numStages = coefficientsDown.size();
    const auto directStages = numStages - numStages / 2;
    const auto numSamples = outputBlock.getNumSamples();
    const auto channels = this->channelsToProcess (outputBlock.getNumChannels());

   #if JUCE_TAVO_PAIRED_ALLPASS
    if constexpr (std::is_same_v<SampleType, float>)
    {
        if (channels == 2 && withSectionCount (numStages, [&] (auto sections)
            {
                using Filter = PairedAllpass<decltype (sections)::value>;
                const float* work[] = { this->buffer.getReadPointer (0), this->buffer.getReadPointer (1) };
                float* out[] = { outputBlock.getChannelPointer (0), outputBlock.getChannelPointer (1) };

                // The other branch's output waits one sample in lanes 2 and 3.
                auto delayed = Filter::load (&delayDown[0], &delayDown[1], &delayDown[0], &delayDown[1]);
                const auto half = _mm_set1_ps (0.5f);
                alignas (16) float y[4];

                {
                    Filter filter (coefficients, statesDown.getWritePointer (0), statesDown.getWritePointer (1));

                    for (size_t i = 0; i < numSamples; ++i)
                    {
                        const auto branches = filter.run (Filter::load (work[0] + (i << 1), work[1] + (i << 1),
                                                                        work[0] + (i << 1) + 1, work[1] + (i << 1) + 1));
                        _mm_store_ps (y, _mm_mul_ps (_mm_add_ps (_mm_movehl_ps (delayed, delayed), branches), half));
                        out[0][i] = y[0];
                        out[1][i] = y[1];
                        delayed = branches;
                    }
                }

                _mm_store_ps (y, delayed);
                delayDown[0] = y[2];
                delayDown[1] = y[3];
            }))
        {
            snapToZero (statesDown);
            return;
        }
    }
   #endif

    for (size_t channel = 0; channel < channels; ++channel)
    {
        const auto* work = this->buffer.getReadPointer ((int) channel);
        auto* s = statesDown.getWritePointer ((int) channel);
        auto* out = outputBlock.getChannelPointer (channel);
        auto delayed = delayDown[channel];

        for (size_t i = 0; i < numSamples; ++i)
        {
            auto x = work[i << 1];

            for (size_t n = 0; n < directStages; ++n)
            {
                const auto a = coefficients[n];
                const auto y = a * x + s[n];
                s[n] = x - a * y;
                x = y;
            }

            const auto direct = x;
            x = work[(i << 1) + 1];

            for (size_t n = directStages; n < numStages; ++n)
            {
                const auto a = coefficients[n];
                const auto y = a * x + s[n];
                s[n] = x - a * y;
                x = y;
            }

            out[i] = (delayed + direct) * (SampleType) 0.5;
            delayed = x;
        }

        delayDown[channel] = delayed;
    }

    snapToZero (statesDown);
}

template class OversamplingStage<float>;
template class OversamplingDummy<float>;
template class Oversampling2TimesEquirippleFIR<float>;
template class Oversampling2TimesPolyphaseIIR<float>;
} // namespace juce::tavo
