#pragma once

#include "dsp/saturation/ADAAWaveshapers.h"

#include <vector>

namespace zendro::test
{
/** A signal through a shaper, on its table path or its analytic path. */
inline std::vector<float> shape (juce::tavo::ADAAWaveshapers& shaper, std::vector<float> signal, bool analytic = false)
{
    float* channels[] = { signal.data() };
    juce::dsp::AudioBlock<float> block (channels, 1, signal.size());

    if (analytic)
        shaper.processAnalytic (block);
    else
        shaper.process (block);

    return signal;
}
} // namespace zendro::test
