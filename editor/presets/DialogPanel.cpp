/*
 * Maps the fixed design panel onto a component of any size, as a transform for painting and as
 * whole-pixel bounds for child components. Both start from getScale and must use the same
 * centring, or the buttons drift off the painted panel.
 */
#include "editor/presets/DialogPanel.h"

namespace tolvan::DialogPanel
{
float getScale (int width, int height, float maxWidth)
{
    // The tightest limit wins: 1024 x 616 with maxWidth 400 gives min(2, 2, 0.78125) = 0.78125.
    // The floor of 0 catches a negative maxWidth.
    return juce::jmax (juce::jmin ((float) height / designHeight, (float) width / designWidth, maxWidth / designWidth), 0.0f);
}

juce::AffineTransform getDesignTransform (int width, int height, float maxWidth)
{
    const auto s = getScale (width, height, maxWidth);
    return juce::AffineTransform::scale (s).translated (((float) width - designWidth * s) * 0.5f,
                                                        ((float) height - designHeight * s) * 0.5f);
}

juce::Rectangle<int> designToScreen (juce::Rectangle<float> design, int width, int height, float maxWidth)
{
    const auto s = getScale (width, height, maxWidth);
    const auto left = ((float) width - designWidth * s) * 0.5f;
    const auto top = ((float) height - designHeight * s) * 0.5f;
    // In that 1024 x 616 case left is 312 and top 187.6875, so cancelButtonDesign becomes x 342, y
    // 361, 166 wide and 42 high.
    return { juce::roundToInt (s * design.getX() + left), juce::roundToInt (s * design.getY() + top),
             juce::roundToInt (s * design.getWidth()), juce::roundToInt (s * design.getHeight()) };
}

void paintPanelAndTitle (juce::Graphics& g, const juce::Component& component, const juce::String& title)
{
    // One unit is left free on each side of the 512 x 308 design, so the outline isn't clipped at
    // the edge.
    const juce::Rectangle<float> panel (1.0f, 1.0f, 510.0f, 306.0f);
    g.setColour (component.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (panel, 24.0f);
    g.setColour (component.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (panel, 24.0f, 1.0f);

    g.setColour (component.findColour (juce::PopupMenu::highlightedBackgroundColourId));
    g.fillEllipse (222.0f, 35.0f, 68.0f, 68.0f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Bold", 20.0f).withExtraKerningFactor (0.13f));
    g.drawFittedText (title, { 30, 125, 452, 34 }, juce::Justification::centred, 2);
}
} // namespace tolvan::DialogPanel
