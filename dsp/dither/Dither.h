#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

namespace juce::tavo
{
/** Quantises floating-point audio to the grid of a bit depth, adding triangular (TPDF) dither
    noise first: plain, high-passed, or shaped after the ear's threshold of hearing.

    With the silence switch on, a channel that stays below half a quantisation step for half a
    second is quantised without noise (digital silence stays silent) until a sample reaches half
    a step again.

    Modes: 0 leaves the block untouched, 1 TPDF, 2 high-passed TPDF (the difference of successive
    uniform draws, so the noise has no DC), 3 noise-shaped TPDF through a 9-tap error filter.
    Outputs lie in [-1, 1 - step]. Only the first two channels of a block are processed.

    Call order: configure (mode, silence switch, bit depth), prepare (allocates), process per
    block, reset on the owner's reset. The 32-bit xorshift generator starts from a fixed seed on
    every instance, is shared by the channels and is never reseeded.

    Threading: one thread at a time, no locks; process, reset and setBitDepth never allocate.
*/
class Dither
{
public:
    enum Mode : int
    {
        none = 0,
        triangular = 1,
        highPassedTriangular = 2,
        noiseShapedTriangular = 3
    };

    static constexpr int numFilterTaps = 9;
    static constexpr int numNoiseShapingFilters = 4;
    using FilterCoefficients = std::array<float, (size_t) numFilterTaps>;

    Dither();

    /** Sets the quantisation grid to 2^-(bits - 1); bits are clamped to [1, 32]. */
    void setBitDepth (int bits) noexcept;
    int getBitDepth() const noexcept                  { return bitDepth; }
    float getStepSize() const noexcept                { return step; }

    /** One of Mode; other values leave blocks untouched. */
    void setMode (int newMode) noexcept               { mode = newMode; }
    int getMode() const noexcept                      { return mode; }

    /** When on, channels silent for half a second stop receiving noise. */
    void setSilenceSwitch (bool shouldStopNoiseOnSilence) noexcept     { silenceSwitch = shouldStopNoiseOnSilence; }
    bool getSilenceSwitch() const noexcept            { return silenceSwitch; }

    /** Noise-shaping strength of mode 3: 0 to 3 for 0.35, 0.6, 0.85 and 1.0 (clamped). */
    void setFilterIndex (int newIndex) noexcept       { filterIndex = juce::jlimit (0, numNoiseShapingFilters - 1, newIndex); }
    int getFilterIndex() const noexcept               { return filterIndex; }

    /** Creates the two channel states and designs the noise-shaping filters for the rate. */
    void prepare (double sampleRate);

    /** Zeroes every channel state; the generator runs on. */
    void reset() noexcept;

    /** Dithers and quantises the first two channels of the block in place. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** Error-feedback coefficients h[0..8] for a strength, from a 9th-order linear prediction of
        the threshold-of-hearing weighting at the sample rate. */
    static FilterCoefficients designNoiseShapingFilter (double sampleRate, double strength);

    const FilterCoefficients& getNoiseShapingFilter (int index) const noexcept    { return filters[(size_t) index]; }
    int getSilenceLimitInSamples() const noexcept     { return silenceLimit; }

private:
    struct ChannelState
    {
        float previous = 0.0f;
        std::array<float, (size_t) numFilterTaps> errors {};
        int silentCount = 0;
        bool muted = false;
    };

    float nextUniform() noexcept;
    float quantise (float value) const noexcept;
    bool shouldAddNoise (ChannelState& state, float sample) noexcept;

    std::vector<ChannelState> channels;
    std::array<FilterCoefficients, (size_t) numNoiseShapingFilters> filters {};
    int mode = none;
    int filterIndex = 1;
    float step = 1.0f / 32768.0f;
    float upperLimit = 1.0f - 1.0f / 32768.0f;
    std::uint32_t generatorState = 0x12345678u;
    int bitDepth = 16;
    bool silenceSwitch = false;
    float halfStep = 0.5f / 32768.0f;
    int silenceLimit = 22050;
};
} // namespace juce::tavo
