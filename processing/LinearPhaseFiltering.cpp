#include "processing/LinearPhaseFiltering.h"

void LinearPhaseFiltering::setLowPass (bool, float, float, bool) noexcept {}
void LinearPhaseFiltering::setHighPass (bool, float, float, bool) noexcept {}
void LinearPhaseFiltering::setTiltA (bool, float) noexcept {}
void LinearPhaseFiltering::setTiltB (bool, float) noexcept {}
void LinearPhaseFiltering::setFocus (bool, float) noexcept {}

void LinearPhaseFiltering::prepare (double, juce::uint32) noexcept {}

void LinearPhaseFiltering::process (const juce::dsp::AudioBlock<float>&) noexcept {}
