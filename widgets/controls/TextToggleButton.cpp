/*
 * Draws a pill whose look follows the toggle, hover and pressed states, and ties the toggle state
 * to a parameter when an ID is given. The constructor builds the attachment, which is handed this
 * button; painting then reads the button's own state and the palette colours, never the parameter.
 */
#include "widgets/controls/TextToggleButton.h"

#include "widgets/attachments/ButtonAttachment.h"
#include "widgets/lookandfeel/ColourLookup.h"
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/TolvanStatics.h"

namespace tolvan
{
namespace
{
// A pressed body: each channel a little towards white, truncated; alpha kept.
juce::Colour pressed (juce::Colour c)
{
    // Shrinks the distance to 255 by a factor of 1.05: 0 becomes 12, 100 becomes 107, and 255
    // stays 255.
    auto lift = [] (juce::uint8 v) { return (juce::uint8) (255.0f - (float) (255 - v) / 1.05f); };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
}
} // namespace

TextToggleButton::TextToggleButton (ParameterManager& manager, juce::String id, juce::String buttonText)
    : parameterManager (manager), parameterID (std::move (id)), text (std::move (buttonText)),
      font (makeFont (generalSansSemiboldTypeface(), 11.0f))
{
    if (parameterID.isNotEmpty())
    {
        attachment = std::make_unique<ButtonAttachment> (parameterManager, parameterID, *this);
        setAttachedParameterId (*this, parameterID);
    }

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

TextToggleButton::~TextToggleButton()
{
    // The attachment was given this button, so it goes while the button is still whole.
    attachment.reset();
}

void TextToggleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The bounds less 5 on every side, widened around their centre to at least a circle.
    const auto w = (float) std::max (getWidth() - 10, 0);
    const auto h = (float) std::max (getHeight() - 10, 0);
    const auto side = std::max (w, h);
    // A button 20 wide and 30 high gives w 10, h 20 and side 20, so x is 0 and the pill is a full
    // circle.
    const juce::Rectangle<float> pill (5.0f + w / 2.0f - side / 2.0f, 5.0f, side, h);
    const auto alpha = isEnabled() ? 1.0f : 0.5f;

    if (highlighted || down)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1A).withMultipliedAlpha (alpha));
        // A 4 pixel stroke centred 2 pixels outside the pill covers the band from its edge to 4
        // pixels out.
        g.drawRoundedRectangle (pill.expanded (2.0f), 12.0f, 4.0f);
    }

    auto body = findColourAbove (*this, textButtonBackgroundColourId);

    if (down)
        body = pressed (body);

    g.setColour (body.withMultipliedAlpha (alpha));

    if (getToggleState() && ! down)
        g.drawRoundedRectangle (pill, h / 2.0f, 1.0f);
    else
        g.fillRoundedRectangle (pill, h / 2.0f);

    g.setColour (findColourAbove (*this, textButtonTextColourId).withMultipliedAlpha (alpha));
    g.setFont (font);
    g.drawText (text, pill, juce::Justification::centred, true);
}
} // namespace tolvan
