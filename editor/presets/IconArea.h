#pragma once

#include "widgets/lookandfeel/RecolouredIcon.h"

namespace tolvan
{
/** area reduced by amount on every side, its size floored at zero (icon cells of the preset
    screens). */
inline juce::Rectangle<float> reducedNotBelowZero (juce::Rectangle<float> area, float amount)
{
    return { area.getX() + amount, area.getY() + amount,
             juce::jmax (area.getWidth() - 2.0f * amount, 0.0f), juce::jmax (area.getHeight() - 2.0f * amount, 0.0f) };
}

/** Draws a white icon in colour filling area, as the preset screens draw all their icons. */
inline void drawIcon (RecolouredIcon& icon, juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    icon.drawWithin (g, area, juce::RectanglePlacement::fillDestination, colour);
}
} // namespace tolvan
