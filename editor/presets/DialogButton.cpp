/*
 * Paints a pill whose inset, outline and text all scale with the button's height, so it keeps its
 * proportions at whatever size the dialog lays it out. Hover and press change only the fill or
 * outline colour.
 */
#include "editor/presets/DialogButton.h"

namespace tolvan
{
namespace
{
// The dialog buttons keep their own colours whatever palette is installed.
const juce::Colour primaryFill { 0xFFFF4B50 };
const juce::Colour primaryHoverFill { 0xFFFF5B5F };
const juce::Colour primaryDownFill { 0xFFD43E42 };
const juce::Colour outline { 0xFFA44848 };
const juce::Colour hoverOutline { 0xFFB36666 };
} // namespace

DialogButton::DialogButton (const juce::String& text, bool primary)
    : juce::Button (text), isPrimary (primary)
{
}

bool DialogButton::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::spaceKey)
    {
        triggerClick();
        return true;
    }

    return false;
}

juce::MouseCursor DialogButton::getMouseCursor()
{
    return juce::MouseCursor::PointingHandCursor;
}

void DialogButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The design height is 54, so a button 27 high gets f = 0.5: a 0.5 inset, a 0.6 outline and
    // 8.5 text. The inset leaves room for the half of the outline that falls outside area.
    const auto f = h / 54.0f;
    const juce::Rectangle<float> area (f, f, juce::jmax (w - 2.0f * f, 0.0f), juce::jmax (h - 2.0f * f, 0.0f));
    const auto corner = area.getHeight() * 0.5f;

    if (isPrimary)
    {
        // Down is tested first, so a pressed button takes the darker fill even while it is
        // highlighted.
        g.setColour (shouldDrawButtonAsDown ? primaryDownFill : shouldDrawButtonAsHighlighted ? primaryHoverFill : primaryFill);
        g.fillRoundedRectangle (area, corner);
    }
    else
    {
        g.setColour (shouldDrawButtonAsHighlighted ? hoverOutline : outline);
        g.drawRoundedRectangle (area, corner, 1.2f * f);
    }

    g.setColour (isPrimary ? juce::Colours::black : juce::Colours::white);
    // The lower limit keeps the font height above zero when the button has no height yet.
    g.setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), "Bold", juce::jlimit (0.1f, 10000.0f, 17.0f * f))
                   .withExtraKerningFactor (0.1f));
    g.drawFittedText (getName(), getLocalBounds(), juce::Justification::centred, 1);
}
} // namespace tolvan
