#pragma once

#include "editor/visualisation/SpectrumBallistics.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace juce::tavo
{
/** Bars of n channel levels on a piecewise-linear decibel scale (quarter steps at -48, -18 and
    -6 dB, or -18, -8 and -3 dB for inverted vertical bars), stacked and growing sideways, or
    side by side and growing upwards (vertical), optionally anchored at the opposite end
    (invertedStyle), with a peak read-out above vertical bars (showValue).

    The owner feeds the displayed levels (message thread), the peak levels and the clip flag
    (any thread: atomics), and may smooth through the ballistics. Paints on the message thread. */
class LevelMeterComponent : public juce::Component
{
public:
    explicit LevelMeterComponent (int numChannels = 2);

    /** Every ballistics state and peak level to value (linear), the clip flag cleared. */
    void resetLevels (float value);
    void clearLevels() { resetLevels (0.0f); }

    void setDisplayedLevel (int channel, float linearGain);
    void setPeakLevel (int channel, float linearGain) noexcept;
    void setClipped (bool isClipped) noexcept { clipped = isClipped; }

    void setColours (juce::Colour bar, juce::Colour clip, juce::Colour background);
    void setVertical (bool shouldBeVertical) { vertical = shouldBeVertical; repaint(); }
    void setInvertedStyle (bool shouldBeInverted) { invertedStyle = shouldBeInverted; repaint(); }
    void setShowValue (bool shouldShow) { showValue = shouldShow; repaint(); }

    int getNumChannels() const noexcept { return numChannels; }
    float getPeakLevel (int channel) const noexcept { return peakLevels[(size_t) channel].load(); }
    bool isClipped() const noexcept { return clipped; }
    SpectrumBallistics& getBallistics() noexcept { return ballistics; }

    /** The scale position of a level in dB: 1 at the floor, 0 at 0 dB. */
    static float scalePosition (float levelDb, float floorDb, bool invertedVerticalScale) noexcept;

    void paint (juce::Graphics& g) override;

private:
    int numChannels;
    std::vector<float> displayedLevels;
    std::unique_ptr<std::atomic<float>[]> peakLevels;
    std::atomic<bool> clipped { false };
    SpectrumBallistics ballistics;
    juce::Colour barColour { juce::Colours::white }, clipColour { juce::Colours::red }, backgroundColour { juce::Colours::black };
    bool vertical = false, invertedStyle = false, showValue = false;
};
} // namespace juce::tavo
