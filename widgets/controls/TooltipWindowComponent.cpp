/*
 * Decides which tip may show and draws it as a title line over a wrapped body. getTipFor gives the
 * base window a component's text, or an empty string for no tip; the look-and-feel then supplies
 * the bounds through getTooltipBounds and the drawing through drawTooltip. Both split the tip at
 * its first colon and lay the body out with layoutTooltipText. The window owns that look-and-feel,
 * which points back to it to find colours.
 */
#include "widgets/controls/TooltipWindowComponent.h"

#include "widgets/lookandfeel/ColourLookup.h"
#include "widgets/controls/HelpToggleButton.h"
#include "widgets/controls/LogoComponent.h"
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/TolvanStatics.h"

namespace tolvan
{
namespace
{
constexpr int tipWidth = 206;
// The tip width less textInset on both sides: 206 - 2 * 16 = 174.
constexpr float bodyWidth = 174.0f;
constexpr float textInset = 16.0f;
constexpr int titleHeight = 12;

juce::String titleOf (const juce::String& tip)
{
    // Without a colon the whole tip is the title, and bodyOf gives an empty body.
    return tip.upToFirstOccurrenceOf (":", false, false);
}

juce::String bodyOf (const juce::String& tip)
{
    return tip.contains (":") ? tip.fromFirstOccurrenceOf (":", false, false) : juce::String();
}

juce::String tipOf (juce::Component& component)
{
    if (auto* client = dynamic_cast<juce::TooltipClient*> (&component))
        return client->getTooltip();

    return {};
}
} // namespace

//==============================================================================
juce::Rectangle<int> TooltipWindowComponent::TooltipWindowLnf::getTooltipBounds (const juce::String& tipText,
                                                                                 juce::Point<int> screenPos,
                                                                                 juce::Rectangle<int> parentArea)
{
    // Measured with the body as it stands (its leading space included); drawn trimmed.
    const auto body = bodyOf (tipText);
    auto width = tipWidth;
    auto height = (int) (layoutTooltipText (body, juce::Colours::white).getHeight() + 51.0f);

    // A title alone gets a box around the title, the same margin on every side.
    if (body.trim().isEmpty())
    {
        // Measured in capitals because drawTooltip draws it so; a title 60.3 pixels wide gives a
        // box 93 wide and 44 high.
        const auto titleWidth = titleFont.getStringWidthFloat (titleOf (tipText).toUpperCase());
        width = juce::jmin (tipWidth, (int) std::ceil (titleWidth + 2.0f * textInset));
        height = (int) (2.0f * textInset) + titleHeight;
    }

    // In an area from 0 to 800, a 206 wide tip at x 700 would reach 906, so it starts at 594
    // instead.
    const auto x = parentArea.contains (screenPos.translated (width, 0)) ? screenPos.x : parentArea.getRight() - width;
    const auto y = parentArea.contains (screenPos.translated (0, height)) ? screenPos.y : parentArea.getBottom() - height;
    return { x, y, width, height };
}

TooltipWindowComponent::TooltipWindowLnf::TooltipWindowLnf()
    : titleFont (makeFont (generalSansSemiboldTypeface(), 11.0f))
{
}

void TooltipWindowComponent::TooltipWindowLnf::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    auto colour = [this] (int id)
    {
        return owner != nullptr ? findColourAbove (*owner, id) : findColour (id);
    };

    g.setColour (colour (tooltipBackgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 8.0f);

    const auto textColour = colour (tooltipTextColourId);
    const auto innerWidth = std::max ((float) width - 2.0f * textInset, 0.0f);

    // Laid out again only for another tip or colour; the members start as an empty tip in no
    // colour would leave them.
    if (drawnText != text || drawnColour != textColour)
    {
        drawnText = text;
        drawnColour = textColour;
        drawnTitle = titleOf (text).toUpperCase();
        // The colour is baked into the layout, which is why a new colour alone also forces a new
        // one.
        drawnBody = layoutTooltipText (bodyOf (text).trim(), textColour);
    }

    g.setColour (textColour);
    g.setFont (titleFont);
    g.drawFittedText (drawnTitle, { (int) textInset, (int) textInset, (int) innerWidth, titleHeight },
                      juce::Justification::centredLeft, 1);

    // The body starts at 36; 52 is that plus the 16 pixel margin below.
    drawnBody.draw (g, { textInset, 36.0f, innerWidth, std::max ((float) height - 52.0f, 0.0f) });
}

juce::TextLayout TooltipWindowComponent::TooltipWindowLnf::layoutTooltipText (const juce::String& body, juce::Colour colour)
{
    juce::AttributedString text;
    text.setJustification (juce::Justification::centredLeft);
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (body, makeFont (generalSansRegularTypeface(), 11.0f, 0.0f), colour);

    juce::TextLayout layout;
    // The huge height leaves the width as the limit, so a long body wraps and is not cut here.
    layout.createLayout (text, bodyWidth, 10000000.0f);
    return layout;
}

//==============================================================================
TooltipWindowComponent::TooltipWindowComponent() : juce::TooltipWindow (nullptr, 700)
{
    lookAndFeel.owner = this;
    setAlwaysOnTop (false);
    setInterceptsMouseClicks (false, false);
    setLookAndFeel (&lookAndFeel);
}

TooltipWindowComponent::~TooltipWindowComponent()
{
    // The look-and-feel is a member and dies before the base class, which must not keep pointing
    // at it.
    setLookAndFeel (nullptr);
}

void TooltipWindowComponent::suppressCurrentTip()
{
    suppressTip = true;
    hideTip();
}

juce::String TooltipWindowComponent::getTipFor (juce::Component& component)
{
    if (! component.isEnabled())
        return {};

    // The help button and the logo explain how to get help: their tips always show.
    if (dynamic_cast<HelpToggleButton*> (&component) != nullptr || dynamic_cast<LogoComponent*> (&component) != nullptr)
        return tipOf (component);

    // A press over A blanks A's tip; reaching an eligible component B stores B and clears the
    // flag, so A can show its tip again later. A component deleted meanwhile reads as null here
    // and matches nothing.
    const auto suppressed = suppressTip && lastTipComponent.get() == &component;

    if (! tooltipsEnabled || dynamic_cast<juce::TooltipClient*> (&component) == nullptr || suppressed
        || component.isCurrentlyBlockedByAnotherModalComponent())
        return {};

    lastTipComponent = &component;
    suppressTip = false;
    return tipOf (component);
}
} // namespace tolvan
