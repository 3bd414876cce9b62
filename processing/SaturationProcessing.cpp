#include "processing/SaturationProcessing.h"

void SaturationProcessing::prepare (double, int, int) noexcept {}

void SaturationProcessing::process (const juce::dsp::AudioBlock<float>&) noexcept {}
