#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** The 512 x 308 design panel of the save screen and the delete dialog: scaled by
    max(min(H / 308, W / 512, maxWidth / 512), 0) and centred in the component. */
namespace DialogPanel
{
constexpr float designWidth = 512.0f;
constexpr float designHeight = 308.0f;

/** Design rectangles of the two buttons. */
const juce::Rectangle<float> cancelButtonDesign { 38.0f, 222.0f, 212.0f, 54.0f };
const juce::Rectangle<float> confirmButtonDesign { 266.0f, 222.0f, 210.0f, 54.0f };

float getScale (int width, int height, float maxWidth);

/** Scale, then the centring offset. */
juce::AffineTransform getDesignTransform (int width, int height, float maxWidth);

/** A design rectangle on the screen, each value rounded. */
juce::Rectangle<int> designToScreen (juce::Rectangle<float> design, int width, int height, float maxWidth);

/** With the design transform in force: the panel, the emblem circle and the title, in the colours
    component finds (JUCE's alert-window and popup-menu ids). */
void paintPanelAndTitle (juce::Graphics& g, const juce::Component& component, const juce::String& title);

/** The emblem colour shared by both screens. */
const juce::Colour emblemColour { 0xFFFF7777 };
} // namespace DialogPanel
} // namespace tolvan
