/*
 * Rebuilds the veil path only when the size changes, so paint just fills it; a component no taller
 * than the header gets a veil of zero height.
 */
#include "editor/BypassComponent.h"

#include "widgets/lookandfeel/EditorColours.h"

void BypassComponent::paint (juce::Graphics& g)
{
    g.setColour (EditorColours::bypassVeil);
    g.fillPath (veil);
}

void BypassComponent::resized()
{
    const auto w = (float) getWidth();
    const auto h = juce::jmax ((float) getHeight() - headerHeight, 0.0f);
    veil.clear();
    veil.addRoundedRectangle (0.0f, headerHeight, w, h, cornerSize, cornerSize, false, false, true, true);
}
