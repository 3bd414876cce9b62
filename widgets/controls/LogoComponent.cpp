/*
 * Draws one recoloured vector image across the component's bounds; setDrawable takes ownership and
 * repaints, and paint looks the colour up each time.
 */
#include "widgets/controls/LogoComponent.h"

#include "widgets/lookandfeel/PaletteColourIds.h"

namespace tolvan
{
void LogoComponent::setDrawable (std::unique_ptr<juce::Drawable> drawable)
{
    if (drawable != nullptr)
    {
        drawing.setDrawable (std::move (drawable));
        repaint();
    }
}

void LogoComponent::paint (juce::Graphics& g)
{
    drawing.drawWithin (g, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, findColour (logoColourId));
}
} // namespace tolvan
