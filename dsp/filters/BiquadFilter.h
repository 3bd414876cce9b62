#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace juce::tavo
{
/** A first- or second-order IIR filter in transposed direct form II, run in place on blocks.

    The designs are those of juce::dsp::IIR::Coefficients<float> (computed in float), normalised
    by a0, plus a plain "shelf" variant. Setting the type, frequency, Q or gain only marks the
    filter for redesign; the coefficients are recomputed at the start of the next process call.

    Call order: set the design, prepare (allocates the per-channel state), then process; reset
    clears the state. Single-threaded: use it from one thread at a time.
*/
class BiquadFilter
{
public:
    enum Type
    {
        firstOrderLowPass = 0,
        firstOrderHighPass = 1,
        firstOrderAllPass = 2,
        lowPass = 3,
        bandPass = 4,
        highPass = 5,
        allPass = 6,
        notch = 7,
        peak = 8,
        lowShelf = 9,
        highShelf = 10,
        /** The high-shelf formula with A = gain and without the factor A on the numerator. */
        shelf = 11
    };

    BiquadFilter() = default;
    BiquadFilter (int type, float frequencyHz, float q, float gain);

    void setType (int newType) noexcept;
    void setFrequency (float newFrequencyHz) noexcept;
    void setQ (float newQ) noexcept;
    /** Linear gain, used by the peak and shelf designs. */
    void setGain (float newGain) noexcept;

    int getType() const noexcept { return type; }
    float getFrequency() const noexcept { return frequencyHz; }
    float getQ() const noexcept { return q; }
    float getGain() const noexcept { return gain; }
    /** 1 for the first-order types, 2 otherwise. */
    int getOrder() const noexcept { return order; }

    /** Stores the rate, designs the coefficients and sizes the state for the channel count. */
    void prepare (double newSampleRate, int numChannels);

    /** Fills every state value with the given value. */
    void reset (float value = 0.0f) noexcept;

    /** Filters the block in place (only its first prepared channels); nothing before prepare. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** Runs two prepared filters in series from input to output in one pass; the results equal
        those of copying the input and processing it with the first, then the second filter.
        Channel pairs run interleaved so that their recursions overlap. */
    static void processInSeries (BiquadFilter& first, BiquadFilter& second,
                                 const juce::dsp::AudioBlock<const float>& input,
                                 const juce::dsp::AudioBlock<float>& output) noexcept;

    /** Recomputes the coefficients for the current design and rate. */
    void design() noexcept;

    /** Normalised coefficients: b0, b1, b2 and a1, a2 (b2 = a2 = 0 for first order). */
    float getB (int index) const noexcept { return b[(size_t) index]; }
    float getA (int index) const noexcept { return a[(size_t) index]; }

private:
    double sampleRate = 44100.0;
    bool prepared = false, needsRedesign = true;
    int type = lowPass;
    float frequencyHz = 1000.0f, q = 0.70710677f, gain = 1.0f;
    int order = 2;

    // b[0..2] feed-forward, a[1..2] feedback (a[0] unused, always 1 after normalisation).
    std::array<float, 3> b { 1.0f, 0.0f, 0.0f }, a { 1.0f, 0.0f, 0.0f };
    std::vector<std::array<float, 2>> states;
};
} // namespace juce::tavo
