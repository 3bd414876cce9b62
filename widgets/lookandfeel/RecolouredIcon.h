#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tolvan
{
/** A white icon drawn in a palette colour: the drawing is kept as made, and a copy with opaque
    white replaced by the colour is made again only when the colour changes, not on every paint.
    Message thread only. */
class RecolouredIcon
{
public:
    RecolouredIcon() = default;

    /** The icon from SVG (or other image) data; empty when the data cannot be read. */
    RecolouredIcon (const void* data, size_t size);

    /** Replaces the drawing; a null one leaves the icon empty. */
    void setDrawable (std::unique_ptr<juce::Drawable> drawable);

    bool isEmpty() const noexcept { return original == nullptr; }

    /** Draws the icon in colour within area as placement says, at full opacity. */
    void drawWithin (juce::Graphics& g, juce::Rectangle<float> area, juce::RectanglePlacement placement,
                     juce::Colour colour);

    /** Draws the icon in colour centred in area, placed by its artboard (an SVG's view box)
        rather than by its ink, so that icons of one set whose strokes reach out differently
        still line up. */
    void drawArtboardCentred (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour);

private:
    juce::Drawable* recolouredFor (juce::Colour colour);

    std::unique_ptr<juce::Drawable> original, recoloured;
    juce::Colour recolouredColour;

    JUCE_DECLARE_NON_COPYABLE (RecolouredIcon)
};
} // namespace tolvan
