#pragma once

#include <cstddef>

namespace juce::tavo
{
/** One settled section of a series of trapezoidal state-variable filters run in one pass (see
    processSVFCascade). Per channel (lane 0 and 1):

    hp = ((x - damping s1) - s2) norm, bp = g hp + s1, lp = g bp + s2, s1 = bp + g hp,
    s2 = lp + g bp, then the section's output from lp, bp and hp as its Output says.

    These are the operations, in this order, of MultiModeSVF's and StateVariableFilter's own
    loops, so a section computes what its filter would compute alone, bit for bit.
*/
struct SVFCascadeSection
{
    enum class Output
    {
        mix,            ///< (low lp + band bp) + high hp
        lowPass,
        bandPass,
        scaledBandPass, ///< bp band
        highPass,
        allPass,        ///< (lp - band bp) + hp
        notch,          ///< lp + hp
        gain            ///< no filter: x low, and no states
    };

    Output output = Output::mix;
    float g[2] {}, damping[2] {}, norm[2] {};
    float low[2] {}, band[2] {}, high[2] {};

    /** The owner's states of channel 0 and, for two channels, channel 1 right after it; read
        before the pass and written back after it. */
    float* firstStates = nullptr;
    float* secondStates = nullptr;
};

/** Runs the sections in series over one channel (right null) or two, in place, in one pass over
    the samples, with section k one sample behind section k - 1 and two sections to a vector.
    The sections' recursions then overlap, where filter after filter each would wait on its own
    chain of dependent operations, and the samples are loaded and stored once instead of once per
    filter. Every section sees the samples the section before it put out, so its states and
    output equal those of running the filters one after the other. Real-time safe. */
void processSVFCascade (const SVFCascadeSection* sections, size_t numSections,
                        float* left, float* right, size_t numSamples) noexcept;
} // namespace juce::tavo
