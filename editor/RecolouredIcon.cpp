/*
 * Tints white SVG icons: draw() paints a cached copy of the untouched original and remakes that
 * copy when another colour is asked for.
 */
#include "editor/RecolouredIcon.h"

namespace tolvan
{
RecolouredIcon::RecolouredIcon (const void* svgData, int svgSize)
    : original (juce::Drawable::createFromImageData (svgData, (size_t) svgSize))
{
}

void RecolouredIcon::draw (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour) const
{
    if (original == nullptr || area.isEmpty())
        return;

    if (recoloured == nullptr || recolouredIn != colour)
    {
        // Starts from the original again because replaceColour looks for white, which an already
        // tinted copy no longer has.
        recoloured = original->createCopy();
        recoloured->replaceColour (juce::Colours::white, colour);
        recolouredIn = colour;
    }

    recoloured->drawWithin (g, area, juce::RectanglePlacement::fillDestination, 1.0f);
}

juce::Rectangle<float> reducedNotBelowZero (juce::Rectangle<float> area, float amount)
{
    return { area.getX() + amount, area.getY() + amount,
             juce::jmax (area.getWidth() - 2.0f * amount, 0.0f), juce::jmax (area.getHeight() - 2.0f * amount, 0.0f) };
}
} // namespace tolvan
