/*
 * Draws one bar per channel from linear gains that the owner pushes in. paint converts a stored
 * gain to decibels, maps it through scalePosition to a fraction of the bar area and fills a
 * rectangle from that. The level, peak and clip setters just store, so the owner has to ask for
 * the repaint that shows them. The ballistics are not read while painting: a smoothed value
 * reaches the screen when the owner passes it back through setDisplayedLevel.
 */
#include "editor/visualisation/LevelMeterComponent.h"

#include <cmath>

namespace juce::tavo
{
namespace
{
// A gain of 0.5 gives about -6.02 dB. Zero and negative gains have no finite logarithm and become
// -200, which lies below both floors used in paint and below the read-out's -100 limit.
float toDb (float linear)
{
    return linear > 0.0f ? 20.0f * std::log10 (linear) : -200.0f;
}
} // namespace

LevelMeterComponent::LevelMeterComponent (int channels)
    : numChannels (juce::jmax (1, channels)),
      displayedLevels ((size_t) numChannels, 0.0f),
      peakLevels (new std::atomic<float>[(size_t) numChannels])
{
    ballistics.prepare (30.0, numChannels);
    // Has to follow prepare, which sizes the ballistics. It also gives the peak atomics their
    // first value, which new[] does not promise before C++20.
    resetLevels (0.0f);
}

void LevelMeterComponent::resetLevels (float value)
{
    ballistics.fill (value);

    for (int c = 0; c < numChannels; ++c)
        peakLevels[(size_t) c] = value;

    clipped = false;
}

void LevelMeterComponent::setDisplayedLevel (int channel, float linearGain)
{
    if (channel >= 0 && channel < numChannels)
        displayedLevels[(size_t) channel] = linearGain;
}

void LevelMeterComponent::setPeakLevel (int channel, float linearGain) noexcept
{
    if (channel >= 0 && channel < numChannels)
        peakLevels[(size_t) channel] = linearGain;
}

void LevelMeterComponent::setColours (juce::Colour bar, juce::Colour clip, juce::Colour background)
{
    barColour = bar;
    clipColour = clip;
    backgroundColour = background;
    repaint();
}

float LevelMeterComponent::scalePosition (float v, float floorDb, bool invertedVerticalScale) noexcept
{
    // floorDb must lie below a, or the first branch divides by zero or a negative span. With the
    // marks at -48, -18 and -6, a level of -12 dB gives 0.5 - 6 * 0.25 / 12 = 0.375.
    const auto vc = juce::jlimit (floorDb, 0.0f, v);
    // Quarter steps of the scale at these levels.
    const auto a = invertedVerticalScale ? -18.0f : -48.0f;
    const auto b = invertedVerticalScale ? -8.0f : -18.0f;
    const auto c = invertedVerticalScale ? -3.0f : -6.0f;

    if (vc <= a)
        return 1.0f - (vc - floorDb) * 0.25f / (a - floorDb);

    if (vc <= b)
        return 0.75f - (vc - a) * 0.25f / (b - a);

    if (vc <= c)
        return 0.5f - (vc - b) * 0.25f / (c - b);

    if (vc < 0.0f)
        return 0.25f - (vc - c) * 0.25f / (0.0f - c);

    return 0.0f;
}

void LevelMeterComponent::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth(), height = (float) getHeight();
    const auto floorDb = invertedStyle && vertical ? -20.0f : -80.0f;
    g.fillAll (backgroundColour);

    // Layout: the bar area, and the read-out band above vertical bars.
    const auto band = vertical && showValue ? juce::jmin (height, 20.0f) : 0.0f;
    const auto top = vertical ? (showValue ? band : 4.0f) : 4.0f;
    const auto barsHeight = juce::jmax (height - top - 4.0f, 0.0f);
    const auto barsWidth = juce::jmax (width - 8.0f, 0.0f);
    const auto extent = vertical ? barsWidth : barsHeight;
    // The 4 pixel gaps come off first: four channels in an extent of 100 get (100 - 12) / 4 = 22
    // each.
    const auto thickness = numChannels > 1 ? (extent - 4.0f * (float) (numChannels - 1)) / (float) numChannels : extent;

    g.setColour (clipped && ! invertedStyle ? clipColour : barColour);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto v = toDb (displayedLevels[(size_t) c]);

        if (juce::jlimit (floorDb, 0.0f, v) <= floorDb)
            continue;

        const auto f = scalePosition (v, floorDb, invertedStyle && vertical);
        const auto offset = (float) c * (thickness + 4.0f);
        // Each bar takes at most what is left of the extent.
        const auto size = juce::jmax (juce::jmin (thickness, extent - offset), 0.0f);

        if (! vertical)
        {
            const auto length = barsWidth * (1.0f - f);
            const auto x = invertedStyle ? 4.0f + barsWidth * f : 4.0f;
            g.fillRect (x, top + offset, length, size);
        }
        else if (! invertedStyle)
        {
            const auto length = barsHeight * (1.0f - f);
            // Measured back from the bottom edge, so the foot of the bar stays put as its length
            // changes.
            g.fillRect (4.0f + offset, top + barsHeight - length, size, length);
        }
        else
        {
            g.fillRect (4.0f + offset, top, size, barsHeight * f);
        }
    }

    if (showValue && vertical && ! invertedStyle)
    {
        auto highest = -200.0f;

        for (int c = 0; c < numChannels; ++c)
            highest = juce::jmax (highest, toDb (peakLevels[(size_t) c].load()));

        // A peak of zero reads as -200, so silence leaves the band empty.
        if (highest > -100.0f)
        {
            g.setColour (juce::Colours::white);
            g.setFont (juce::Font (8.0f));
            g.drawText (juce::String (highest, 2) + " dB", juce::Rectangle<float> (0.0f, 0.0f, width, band),
                        juce::Justification::centred, false);
        }
    }
}
} // namespace juce::tavo
