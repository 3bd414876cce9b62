/*
 * Keeps an untouched drawing beside a single coloured copy, which both draw methods obtain through
 * recolouredFor, so alternating between two colours rebuilds the copy each time.
 */
#include "widgets/lookandfeel/RecolouredIcon.h"

namespace tolvan
{
RecolouredIcon::RecolouredIcon (const void* data, size_t size)
    : original (juce::Drawable::createFromImageData (data, size))
{
}

void RecolouredIcon::setDrawable (std::unique_ptr<juce::Drawable> drawable)
{
    original = std::move (drawable);
    // The cache is checked by colour alone, so without this the old drawing would still appear in
    // an unchanged colour.
    recoloured.reset();
}

juce::Drawable* RecolouredIcon::recolouredFor (juce::Colour colour)
{
    if (original == nullptr)
        return nullptr;

    if (recoloured == nullptr || colour != recolouredColour)
    {
        // Always copied from the original, since a coloured copy has no white left to replace.
        recoloured = original->createCopy();
        recoloured->replaceColour (juce::Colours::white, colour);
        recolouredColour = colour;
    }

    return recoloured.get();
}

void RecolouredIcon::drawWithin (juce::Graphics& g, juce::Rectangle<float> area, juce::RectanglePlacement placement,
                                 juce::Colour colour)
{
    if (auto* drawable = recolouredFor (colour))
        drawable->drawWithin (g, area, placement, 1.0f);
}

void RecolouredIcon::drawArtboardCentred (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    auto* drawable = recolouredFor (colour);

    if (drawable == nullptr)
        return;

    auto source = drawable->getDrawableBounds();

    if (auto* composite = dynamic_cast<juce::DrawableComposite*> (drawable))
        source = composite->getContentArea();

    // An empty source has no size to scale from, so nothing is drawn.
    if (! source.isEmpty())
        drawable->draw (g, 1.0f, juce::RectanglePlacement (juce::RectanglePlacement::centred).getTransformToFit (source, area));
}
} // namespace tolvan
