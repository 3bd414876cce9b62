#pragma once

#include "dsp/filters/SVFCascade.h"
#include "dsp/gain/SmoothedGain.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace juce::tavo
{
/**
    Trapezoidal state-variable filter whose output mixes its low-, band- and high-pass signals,
    giving nine responses (pass filters, bell, shelves, notch, all-pass and tilt), with optional
    saturation of its integrators.

    Call order: write the settings (the setters only store them), size the states with
    setNumChannels() (or do all of it with prepare()), then update() to compute the coefficients
    and reset() to clear the states. From then on, update() after changing settings starts a glide
    of every changed coefficient over 0.05 s (unless reset() follows, which snaps the glides), and
    process() filters blocks in place.

    Cut-offs are clamped just below the Nyquist frequency (see warpedCutoff), Q to at least
    minimumQ and the square-rooted gain to at least minimumGainRoot, so every setting gives a
    finite, stable filter.

    Threading: audio thread only. setNumChannels() and prepare() allocate; update(), reset() and
    process() do not.
*/
class MultiModeSVF
{
public:
    enum class Type
    {
        lowPass = 0,
        bandPass = 1,  /**< unity gain at the peak */
        highPass = 2,
        bell = 3,
        lowShelf = 4,
        highShelf = 5,
        notch = 6,
        allPass = 7,
        tilt = 8       /**< below the frequency x 1/gain, above it x gain */
    };

    /** What the integrators do with their new states. */
    enum class Saturation
    {
        none = 0,
        tanh = 1,
        arctangent = 2 /**< (2 / pi) atan ((pi / 2) s) */
    };

    /** Coefficients of one setting: y = lowMix lp + bandMix bp + highMix hp. */
    struct Coefficients
    {
        float g = 0.0f, k = 1.0f, h = 1.0f;
        float lowMix = 1.0f, bandMix = 0.0f, highMix = 0.0f;
    };

    /** Glide time of the coefficients after an update. */
    static constexpr double glideSeconds = 0.05;

    /** Smallest Q used; below it the damping 1/Q would grow without bound. */
    static constexpr float minimumQ = 1.0e-3f;

    /** Smallest square root of the gain used (gains below -200 dB count as -200 dB): the bell,
        the low shelf and the tilt divide by it. */
    static constexpr float minimumGainRoot = 1.0e-5f;

    MultiModeSVF();

    //==============================================================================
    void setSampleRate (double newSampleRate) noexcept       { sampleRate = newSampleRate; }
    void setType (Type newType) noexcept                     { type = newType; }
    void setFrequency (float newFrequencyHz) noexcept        { frequencyHz = newFrequencyHz; }
    void setQ (float newQ) noexcept                          { q = newQ; }
    /** Linear gain of the bell, shelves and tilt. */
    void setGain (float newGain) noexcept                    { gain = newGain; }
    void setSaturation (Saturation newSaturation) noexcept   { saturation = newSaturation; }

    double getSampleRate() const noexcept       { return sampleRate; }
    Type getType() const noexcept               { return type; }
    float getFrequency() const noexcept         { return frequencyHz; }
    float getQ() const noexcept                 { return q; }
    float getGain() const noexcept              { return gain; }
    Saturation getSaturation() const noexcept   { return saturation; }
    int getNumChannels() const noexcept         { return (int) s1.size(); }

    /** True while any coefficient of the channel is still gliding. */
    bool isGliding (int channel = 0) const noexcept;

    //==============================================================================
    /** Sizes the states for the channel count (allocates when it changes) and snaps the
        coefficient glides, which are per channel too. */
    void setNumChannels (int numChannels);

    /** Stores the rate, sizes the states for the channel count, then update() and reset (0). */
    void prepare (double newSampleRate, int maximumBlockSize, int numChannels);

    /** Designs the current settings; the results become the targets of the coefficient glides. */
    void update() noexcept;

    /** Fills both states of every channel with the value and snaps the glides to their targets. */
    void reset (float initialValue = 0.0f) noexcept;

    //==============================================================================
    /** Filters every channel of the block in place (channels beyond the sized count are left
        unchanged). */
    void process (const dsp::AudioBlock<float>& block) noexcept;

    /** Describes the filter as a section of a series run in one pass (processSVFCascade) over
        blocks of numChannels channels (1 or 2). Returns false, leaving the section as it was,
        where the filter must run by itself: while a coefficient glides, with saturation, or
        with fewer states than channels. */
    bool getCascadeSection (SVFCascadeSection& section, int numChannels) noexcept;

    /** The coefficients of one setting. */
    static Coefficients design (Type responseType, float designFrequencyHz, float designQ, float designGain, double designRate) noexcept;

private:
    template <Saturation mode>
    void processChannel (float* samples, size_t numSamples, int channel) noexcept;
    void processSettledPair (float* samples0, float* samples1, size_t numSamples) noexcept;

    float gPlusK = 1.0f, h = 1.0f;
    std::vector<float> s1, s2;
    SmoothedGain lowMix, bandMix, highMix, gRamp, kRamp;

    double sampleRate = 44100.0;
    Type type = Type::lowPass;
    float frequencyHz = 1000.0f;
    float q = 0.70710677f;
    float gain = 1.0f;
    Saturation saturation = Saturation::none;
};
} // namespace juce::tavo
