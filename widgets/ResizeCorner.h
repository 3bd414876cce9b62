#pragma once

#include "widgets/RecolouredIcon.h"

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

private:
    RecolouredIcon icon;

    JUCE_DECLARE_NON_COPYABLE (ResizeCorner)
};
} // namespace tolvan
