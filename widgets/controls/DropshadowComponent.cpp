/*
 * Renders a blurred circle into an image on each resize and just copies that image when painting.
 */
#include "widgets/controls/DropshadowComponent.h"

namespace tolvan
{
DropshadowComponent::DropshadowComponent()
{
    setBufferedToImage (true);
    setInterceptsMouseClicks (false, false);
}

void DropshadowComponent::resized()
{
    if (getWidth() <= 0 || getHeight() <= 0)
    {
        shadowImage = {};
        return;
    }

    shadowImage = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);

    // A margin of 10 on each side holds part of the blur. At 100 by 80 the area is 80 by 60, so
    // the circle is 60 across and centred at (50, 40); below 20 the size stays at 0 instead of
    // going negative.
    const juce::Rectangle<float> area (10.0f, 10.0f, (float) juce::jmax (0, getWidth() - 20),
                                       (float) juce::jmax (0, getHeight() - 20));
    const auto side = juce::jmin (area.getWidth(), area.getHeight());
    circleBounds = juce::Rectangle<float> (side, side).withCentre (area.getCentre());

    shadowPath.clear();
    shadowPath.addEllipse (circleBounds);

    juce::Graphics g (shadowImage);
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x1A), shadowRadius, shadowOffset)
        .drawForPath (g, shadowPath);
}

void DropshadowComponent::paint (juce::Graphics& g)
{
    if (shadowImage.isValid())
        g.drawImage (shadowImage, getLocalBounds().toFloat());
}
} // namespace tolvan
