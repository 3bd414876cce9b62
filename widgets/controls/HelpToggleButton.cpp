/*
 * Paints a flat toggle button whose background follows its state and whose icon stays centred, and
 * ties the toggle state to a parameter when an ID is given. The colours are looked up at each
 * paint.
 */
#include "widgets/controls/HelpToggleButton.h"

#include "widgets/attachments/ButtonAttachment.h"
#include "widgets/lookandfeel/PaletteColourIds.h"

#include <BinaryData.h>

namespace tolvan
{
HelpToggleButton::HelpToggleButton (ParameterManager& manager, juce::String id)
    : parameterManager (manager), parameterID (std::move (id)),
      icon (BinaryData::help_icon_svg, (size_t) BinaryData::help_icon_svgSize)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // The help value is the editor's own switch, not a control a host highlights: no
    // attached-parameter property.
    if (parameterID.isNotEmpty())
        attachment = std::make_unique<ButtonAttachment> (parameterManager, parameterID, *this);
}

HelpToggleButton::~HelpToggleButton()
{
    // The attachment was given this button, so it goes while the button is still whole. The
    // destructor is defined here because destroying the unique_ptr needs ButtonAttachment as a
    // complete type.
    attachment.reset();
}

void HelpToggleButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto alpha = isEnabled() ? 1.0f : 0.5f;
    auto background = juce::Colours::transparentBlack;

    // The toggled colour wins over the hover colour.
    if (getToggleState())
        background = findColour (helpButtonOnBackgroundColourId);
    else if (isMouseOver())
        background = findColour (helpButtonHoverBackgroundColourId);

    g.setColour (background.withMultipliedAlpha (alpha));
    g.fillRect (getLocalBounds());

    // A 30 by 30 button puts the 10 by 16 icon at (10, 7).
    const juce::Rectangle<float> iconArea ((float) (getWidth() - 10) / 2.0f, (float) (getHeight() - 16) / 2.0f, 10.0f, 16.0f);
    icon.drawWithin (g, iconArea, juce::RectanglePlacement::centred,
                     findColour (helpButtonIconColourId).withMultipliedAlpha (alpha));
}
} // namespace tolvan
