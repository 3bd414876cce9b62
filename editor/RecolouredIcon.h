#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** An icon stored in white and drawn in a palette colour. The recoloured copy is kept and made
    again only when the colour changes, so painting allocates nothing in the steady state. */
class RecolouredIcon
{
public:
    /** From SVG bytes; an icon that does not parse draws nothing. */
    RecolouredIcon (const void* svgData, int svgSize);

    /** Draws the icon filling area (never with a negative size) in colour. */
    void draw (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour) const;

private:
    std::unique_ptr<juce::Drawable> original;
    mutable std::unique_ptr<juce::Drawable> recoloured;
    mutable juce::Colour recolouredIn;

    JUCE_DECLARE_NON_COPYABLE (RecolouredIcon)
};

/** area reduced by amount on every side, its size floored at zero. */
juce::Rectangle<float> reducedNotBelowZero (juce::Rectangle<float> area, float amount);
} // namespace tolvan
