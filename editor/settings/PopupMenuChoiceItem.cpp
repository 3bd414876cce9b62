/*
 * Lets the user move through a list of choices from inside a popup menu, and paints the title and
 * current choice itself. Arrow clicks go through step and outside changes through
 * setSelectedIndex; both limit the index and hand it to select, which updates the state, the
 * arrows and the painting before calling onChange. Layout happens in resized, which leaves the two
 * text areas for paint to use.
 */
#include "editor/settings/PopupMenuChoiceItem.h"

namespace
{
constexpr int rowWidth = 288;
constexpr int rowHeight = 30;
} // namespace

// Passing false to the base turns off automatic triggering, so a click on the row does not pick
// the item and dismiss the menu.
PopupMenuChoiceItem::PopupMenuChoiceItem (const juce::String& title, const juce::StringArray& choicesToUse, int initialIndex,
                                          std::function<void (int)> onChangeToUse, bool wrap)
    : juce::PopupMenu::CustomComponent (false),
      onChange (std::move (onChangeToUse)),
      name (title),
      choices (choicesToUse),
      wrapAround (wrap)
{
    // Empty choices are handled apart because the upper limit would be -1. The index is set
    // directly, so construction does not call onChange.
    selectedIndex = choices.isEmpty() ? 0 : juce::jlimit (0, choices.size() - 1, initialIndex);

    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
    // Replaces the general tooltip each arrow set in its own constructor.
    previousButton.setTooltip ("Previous " + name);
    nextButton.setTooltip ("Next " + name);
    addAndMakeVisible (previousButton);
    addAndMakeVisible (nextButton);
    updateButtonStates();
}

void PopupMenuChoiceItem::getIdealSize (int& idealWidth, int& idealHeight)
{
    idealWidth = rowWidth;
    idealHeight = rowHeight;
}

void PopupMenuChoiceItem::updateButtonStates()
{
    const auto n = choices.size();
    previousButton.setEnabled (n >= 2 && (wrapAround || selectedIndex > 0));
    nextButton.setEnabled (n >= 2 && (wrapAround || selectedIndex < n - 1));
}

// Expects an index already limited to the choices. An unchanged index ends here, so onChange hears
// real changes only.
void PopupMenuChoiceItem::select (int index)
{
    if (index == selectedIndex)
        return;

    selectedIndex = index;
    updateButtonStates();
    repaint();

    // Called last, so a callback that reads getSelectedIndex gets the new index.
    if (onChange)
        onChange (selectedIndex);
}

void PopupMenuChoiceItem::step (int delta)
{
    const auto n = choices.size();

    if (n < 2)
        return;

    // Adding n keeps the left side of % from going negative: with 4 choices at index 0, a step of
    // -1 gives (-1 + 4 + 0) % 4 = 3. Without wrapping, a step past an end is limited back to the
    // same index, and select ignores it.
    const auto next = wrapAround ? (delta + n + selectedIndex) % n : selectedIndex + delta;
    select (juce::jlimit (0, n - 1, next));
}

void PopupMenuChoiceItem::setSelectedIndex (int index)
{
    if (choices.isEmpty())
        return;

    select (juce::jlimit (0, choices.size() - 1, index));
}

void PopupMenuChoiceItem::resized()
{
    // At 288 x 30, d is 268 and c is 154: the name gets 114 pixels from x = 10, the previous arrow
    // 24 from 124, the value 106 from 148 and the next arrow 24 from 254, leaving 10 at the right.
    // In a narrow row the name shrinks first; the limits keep sizes from going negative.
    const auto d = juce::jmax (getWidth() - 20, 0);
    const auto c = juce::jmin (d, 154);
    const auto h = juce::jmax (getHeight() - 6, 0);
    const auto b = juce::jmin (c, 24);

    nameArea = { 10, 3, d - c, h };
    previousButton.setBounds (d - c + 10, 3, b, h);
    valueArea = { d - c + 10 + b, 3, juce::jmin (c - b, 106), h };
    nextButton.setBounds (valueArea.getRight(), 3, juce::jmin (c - b - valueArea.getWidth(), 24), h);
}

void PopupMenuChoiceItem::paint (juce::Graphics& g)
{
    const auto highlighted = isItemHighlighted();

    if (highlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (2.0f, 2.0f, (float) juce::jmax (getWidth() - 4, 0), (float) juce::jmax (getHeight() - 4, 0), 4.0f);
    }

    g.setColour (findColour (highlighted ? juce::PopupMenu::highlightedTextColourId : juce::PopupMenu::textColourId));
    g.setFont (juce::Font (13.0f));
    g.drawText (name, nameArea, juce::Justification::centredLeft, true);

    if (choices.isEmpty())
        return;

    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (choices[selectedIndex], valueArea, juce::Justification::centred, true);
}

//==============================================================================
PopupMenuChoiceItem::ChevronButton::ChevronButton (bool pointsToNext)
    : juce::Button (pointsToNext ? "Next choice" : "Previous choice"),
      direction (pointsToNext)
{
    setTooltip (pointsToNext ? "Next option" : "Previous option");
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void PopupMenuChoiceItem::ChevronButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto d = (float) juce::jmax (getWidth() - 2, 0);
    const auto f = (float) juce::jmax (getHeight() - 4, 0);
    const auto enabled = isEnabled();

    if (enabled && highlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId).withMultipliedAlpha (down ? 0.7f : 0.4f));
        g.fillRoundedRectangle (1.0f, 2.0f, d, f, 3.0f);
    }

    auto arrowColour = findColour (highlighted ? juce::PopupMenu::highlightedTextColourId : juce::PopupMenu::textColourId);

    if (! enabled)
        arrowColour = arrowColour.withMultipliedAlpha (0.3f);

    // The inset is added back, so cx and cy are the button's centre: 12 for a width of 24.
    const auto cx = d / 2.0f + 1.0f;
    const auto cy = f / 2.0f + 2.0f;
    const auto sign = direction ? 1.0f : -1.0f;

    juce::Path arrow;
    // The sign mirrors the chevron. The tip lies twice as far from cx as the two ends, which
    // balances the shape about the centre.
    arrow.startNewSubPath (cx - sign * 1.55f, cy - 4.5f);
    arrow.lineTo (cx + sign * 3.1f, cy);
    arrow.lineTo (cx - sign * 1.55f, cy + 4.5f);

    g.setColour (arrowColour);
    g.strokePath (arrow, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
