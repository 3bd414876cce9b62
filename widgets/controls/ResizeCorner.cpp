/*
 * Paints the grip from two pieces of state that setCover stores: a covered rectangle, clipped out
 * before drawing, and a veil colour, which tints the icon and also turns off mouse clicks while it
 * has any alpha.
 */
#include "widgets/controls/ResizeCorner.h"

#include "widgets/lookandfeel/PaletteColourIds.h"

#include <BinaryData.h>

namespace tolvan
{
ResizeCorner::ResizeCorner (juce::Component* componentToResize, juce::ComponentBoundsConstrainer* constrainer)
    : juce::ResizableCornerComponent (componentToResize, constrainer),
      icon (BinaryData::resize_icon_svg, (size_t) BinaryData::resize_icon_svgSize)
{
}

void ResizeCorner::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (! covered.isEmpty())
        g.excludeClipRegion (covered);

    // The icon box spans 0.375 to 0.875 of each side: a 16 by 16 corner draws it at (6, 6), 8 by
    // 8.
    icon.drawWithin (g, { 0.375f * w, 0.375f * h, 0.5f * w, 0.5f * h }, juce::RectanglePlacement::fillDestination,
                     findColour (resizeCornerColourId, false).overlaidWith (veilColour));
}

void ResizeCorner::setCover (juce::Rectangle<int> coveredArea, juce::Colour veil)
{
    if (coveredArea == covered && veil == veilColour)
        return;

    covered = coveredArea;
    veilColour = veil;
    setInterceptsMouseClicks (veilColour.isTransparent(), false);
    repaint();
}
} // namespace tolvan
