/*
 * Draws an image with its white parts in a chosen colour, keeping one tinted copy beside the
 * untouched original so that repeated draws in the same colour reuse it.
 */
#include "widgets/RecolouredIcon.h"

namespace tolvan
{
RecolouredIcon::RecolouredIcon (const void* data, size_t size)
    : original (juce::Drawable::createFromImageData (data, size))
{
}

void RecolouredIcon::setDrawable (std::unique_ptr<juce::Drawable> drawable)
{
    original = std::move (drawable);
    recoloured.reset();
}

void RecolouredIcon::drawWithin (juce::Graphics& g, juce::Rectangle<float> area, juce::RectanglePlacement placement,
                                 juce::Colour colour)
{
    if (original == nullptr)
        return;

    if (recoloured == nullptr || colour != recolouredFor)
    {
        // Starts from the original each time: a copy already tinted red has no white left to
        // replace.
        recoloured = original->createCopy();
        recoloured->replaceColour (juce::Colours::white, colour);
        recolouredFor = colour;
    }

    recoloured->drawWithin (g, area, placement, 1.0f);
}
} // namespace tolvan
