/*
 * Shows an on/off setting as a menu row made of one button that fills it. The button's ticked flag
 * is the only copy of the state; clicks and setState both change it through toggle, which repaints
 * and then reports the new value.
 */
#include "editor/settings/PopupMenuToggleItem.h"

namespace
{
constexpr int rowWidth = 288;
constexpr int rowHeight = 30;
} // namespace

PopupMenuToggleItem::PopupMenuToggleItem (const juce::String& title, bool initialState, std::function<void (bool)> onChangeToUse)
    : juce::PopupMenu::CustomComponent (false),
      onChange (std::move (onChangeToUse)),
      rowButton (title)
{
    // Written straight to the flag rather than through setState, so the starting state does not
    // call onChange.
    if (rowButton.ticked != initialState)
    {
        rowButton.ticked = initialState;
        rowButton.repaint();
    }

    rowButton.onClick = [this] { toggle(); };
    addAndMakeVisible (rowButton);
}

void PopupMenuToggleItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = rowWidth;
    idealHeight = rowHeight;
}

void PopupMenuToggleItem::resized()
{
    rowButton.setBounds (getLocalBounds());
}

void PopupMenuToggleItem::toggle()
{
    // The flag flips before the callback runs, so getState already returns the new value there.
    rowButton.ticked = ! rowButton.ticked;
    rowButton.repaint();

    if (onChange)
        onChange (rowButton.ticked);
}

void PopupMenuToggleItem::setState (bool newState)
{
    // Past this check the states differ, so a single toggle lands on newState.
    if (rowButton.ticked == newState)
        return;

    toggle();
}

// Strokes with the colour already set on g, so the caller chooses it first.
void PopupMenuToggleItem::drawTick (juce::Graphics& g, float x, float y)
{
    juce::Path tick;
    tick.startNewSubPath (x - 5.0f, y);
    tick.lineTo (x - 1.5f, y + 3.3f);
    tick.lineTo (x + 5.5f, y - 4.0f);
    g.strokePath (tick, juce::PathStrokeType (1.9f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
PopupMenuToggleItem::RowButton::RowButton (const juce::String& title)
    : juce::Button (title)
{
    setButtonText (title);
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void PopupMenuToggleItem::RowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto width = getWidth();
    const auto height = juce::jmax (getHeight(), 0);

    if (highlighted)
    {
        auto fill = findColour (juce::PopupMenu::highlightedBackgroundColourId);

        if (down)
            fill = fill.withMultipliedAlpha (0.85f);

        g.setColour (fill);
        g.fillRoundedRectangle (2.0f, 2.0f, (float) juce::jmax (width - 4, 0), (float) juce::jmax (getHeight() - 4, 0), 4.0f);
    }

    const auto textColour = findColour (highlighted ? juce::PopupMenu::highlightedTextColourId : juce::PopupMenu::textColourId);
    // Stays in force for the tick below as well as the title.
    g.setColour (textColour);
    g.setFont (juce::Font (13.0f));

    // The title gives up to 21 pixels at the right to the tick. At 288 x 30, d is 268, the title
    // spans 10 to 257 and the tick is centred at (267.5, 15).
    const auto d = juce::jmax (width - 20, 0);
    const auto box = juce::jmin (d, 21);
    g.drawText (getButtonText(), 10, 0, d - box, height, juce::Justification::centredLeft, true);

    if (ticked)
        drawTick (g, 10.0f + (float) (d - box) + (float) box / 2.0f, (float) height / 2.0f);
}
