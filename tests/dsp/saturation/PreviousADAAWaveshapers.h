#pragma once

#include "dsp/saturation/ADAAWaveshapers.h"

namespace zendro::test
{
/** The ADAA shapers' processing as it was before the midpoint fallbacks were evaluated in
    blocks, kept as the previous evaluation the shapers are compared with: every sample whose
    neighbours are closer than the threshold evaluates its fallback on its own.

    Follows a shaper's functions, table and threshold, and keeps its own history for two
    channels (reset as the shaper's reset leaves it). The table's second is taken one value at a
    time, which its block form equals bit for bit.
*/
class PreviousADAAProcessing
{
public:
    PreviousADAAProcessing (const juce::tavo::ADAAWaveshapers& shaperToFollow,
                            juce::tavo::AntiderivativeLookupTable::BlockPath path);

    void reset();

    /** The shaper's process (its table when it has one), or its processAnalytic. */
    void process (juce::dsp::AudioBlock<float>& block, bool analytic) noexcept;

private:
    template <typename F, typename F1, typename F2, typename F2Block>
    void processWith (juce::dsp::AudioBlock<float>& block, double eps, F&& f, F1&& first, F2&& second,
                      F2Block&& secondOfBlock) noexcept;

    static constexpr int maximumChannels = juce::tavo::ADAAWaveshapers::maximumChannels;
    static constexpr double analyticThreshold = 1.0e-5;

    const juce::tavo::ADAAWaveshapers& shaper;
    juce::tavo::AntiderivativeLookupTable::BlockPath blockPath;
    double previousInput[maximumChannels] {}, inputBeforeThat[maximumChannels] {}, previousDifference[maximumChannels] {};
};
} // namespace zendro::test
