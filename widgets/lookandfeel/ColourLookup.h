#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** A colour for a widget whose nested look-and-feel must not answer for itself: asked on the
    widget's parent, so the look-and-feel installed higher up decides. A widget without a parent
    (not yet added, or on the desktop) falls back to its own lookup. */
inline juce::Colour findColourAbove (const juce::Component& widget, int colourId)
{
    if (auto* parent = widget.getParentComponent())
        return parent->findColour (colourId);

    return widget.findColour (colourId);
}
} // namespace tolvan
