#pragma once

#include "widgets/lookandfeel/RecolouredIcon.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** JUCE's resizable corner drawn with the grip icon in the corner's own palette colour (its own
    look-and-feel's, not its parent's). Dragging is JUCE's. Message thread only. */
class ResizeCorner : public juce::ResizableCornerComponent
{
public:
    ResizeCorner (juce::Component* componentToResize, juce::ComponentBoundsConstrainer* constrainer);

    void paint (juce::Graphics& g) override;

    /** What lies over the corner in the window below it, which the corner itself sits above:
        coveredArea (in the corner's coordinates; a tip) is left unpainted, so what covers it shows,
        and a veil colour other than transparent (a screen that dims the window) is laid over the
        grip, which then leaves presses to the screen beneath. */
    void setCover (juce::Rectangle<int> coveredArea, juce::Colour veil);

private:
    RecolouredIcon icon;
    juce::Rectangle<int> covered;
    juce::Colour veilColour;

    JUCE_DECLARE_NON_COPYABLE (ResizeCorner)
};
} // namespace tolvan
