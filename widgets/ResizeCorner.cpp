/*
 * Paints a window's resize handle from an embedded SVG, looking up its tint at each paint.
 */
#include "widgets/ResizeCorner.h"

#include "widgets/PaletteColourIds.h"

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
    // In a 16 by 16 corner the icon covers 6 to 14 on both axes; it is stretched when the sides
    // differ.
    icon.drawWithin (g, { 0.375f * w, 0.375f * h, 0.5f * w, 0.5f * h }, juce::RectanglePlacement::fillDestination,
                     findColour (resizeCornerColourId, false));
}
} // namespace tolvan
