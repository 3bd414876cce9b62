/*
 * Shows the current choice in a closed pill and, when clicked, grows its own bounds until a row
 * for each choice fits. A click changes isOpen and calls handleAsyncUpdate, which starts the
 * animation; its steps come back through resized, which recomputes rowBounds, and both paint and
 * hit testing read those rows. The first resized must happen while the combo is closed, since it
 * fixes the row height and home position that later bounds are built from. Parameter changes go
 * through changeRelay and end in a repaint, which reads the value afresh.
 */
#include "widgets/framework/DropdownCombo.h"

#include "widgets/framework/FrameworkIcons.h"
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/TolvanStatics.h"

namespace tolvan
{
namespace
{
// Left inset of the texts in the closed pill and in the rows.
constexpr float textInset = 8.0f;
constexpr float arrowStrip = 28.0f;
} // namespace

DropdownCombo::DropdownCombo (ParameterManager& manager, juce::String id, bool upward)
    : parameterManager (manager),
      parameterID (std::move (id)),
      opensUpward (upward)
{
    arrow.setDrawable (FrameworkIcons::downArrow());
    if (parameterID.isNotEmpty())
    {
        // Copied once: the row numbers and the open height depend on this list keeping its size.
        choices = parameterManager.getParamData (parameterID).choices;
        setAttachedParameterId (*this, parameterID);

        if (parameterManager.getParameter (parameterID) != nullptr)
            parameterManager.getValueTreeState().addParameterListener (parameterID, this);
    }

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

DropdownCombo::~DropdownCombo()
{
    if (parameterID.isNotEmpty() && parameterManager.getParameter (parameterID) != nullptr)
        parameterManager.getValueTreeState().removeParameterListener (parameterID, this);

    // The listener is removed first, so that a parameter change cannot raise the relay again once
    // it is cancelled.
    changeRelay.cancelPending();
    cancelPendingUpdate();
    animator.cancelAllAnimations (false);
}

int DropdownCombo::headerRow() const noexcept
{
    return opensUpward ? choices.size() : 0;
}

int DropdownCombo::rowOfChoice (int choiceIndex) const noexcept
{
    // With 3 choices, opening downwards puts the header at row 0 and the choices at 1 to 3;
    // opening upwards puts the choices at 0 to 2 and the header at 3.
    return opensUpward ? choiceIndex : choiceIndex + 1;
}

int DropdownCombo::choiceAtRow (int row) const noexcept
{
    // The inverse of rowOfChoice; rule out the header row first, since it maps to -1 or to
    // choices.size().
    return opensUpward ? row : row - 1;
}

int DropdownCombo::currentChoice() const
{
    // Unbound, -1 matches no choice, and paint gets an empty text for it.
    if (parameterID.isEmpty())
        return -1;

    return (int) parameterManager.getValue (parameterID);
}

void DropdownCombo::resized()
{
    if (! layoutInitialised)
    {
        // Taken once from the closed size: a height of 30 gives 20 pixel rows. Later calls, the
        // animation's included, must not change it.
        rowHeight = juce::jmax (getHeight() - 10, 0);
        homeY = getY();
        layoutInitialised = true;
    }

    layOutRows();
}

void DropdownCombo::layOutRows()
{
    // Rows are cut to the height there is: while closed (or half-way through the animation)
    // only the header row has room. Opening upwards keeps the header at the bottom, where the
    // closed pill was.
    rowBounds.clearQuick();
    const auto rows = choices.size() + 1;
    const auto width = (float) juce::jmax (getWidth() - 10, 0);
    const auto bottom = (float) getHeight() - 5.0f;

    for (int i = 0; i < rows; ++i)
    {
        const auto y = opensUpward ? bottom - (float) ((rows - i) * rowHeight) : 5.0f + (float) (i * rowHeight);
        const auto top = juce::jmax (y, 5.0f);
        const auto end = juce::jmin (y + (float) rowHeight, bottom);
        // Opening upwards, closed at height 30 with 3 choices: bottom is 25, so the header spans 5
        // to 25, while the row above it would start at -15 and is cut to zero height.
        rowBounds.add ({ 5.0f, top, width, juce::jmax (end - top, 0.0f) });
    }
}

int DropdownCombo::rowAt (juce::Point<float> position) const
{
    for (int i = 0; i < rowBounds.size(); ++i)
        if (! rowBounds[i].isEmpty() && rowBounds[i].contains (position))
            return i;

    return -1;
}

void DropdownCombo::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    const auto row = rowAt (e.position);

    if (row == headerRow())
    {
        isOpen = ! isOpen;
    }
    else if (row >= 0)
    {
        isOpen = false;
        parameterManager.setValue (parameterID, (float) choiceAtRow (row));
    }
    else
    {
        isOpen = false;
    }

    // Called directly, so the animation starts with this click and not with a later message.
    handleAsyncUpdate();
}

void DropdownCombo::mouseMove (const juce::MouseEvent& e)
{
    const auto row = rowAt (e.position);

    if (row != pointerRow)
    {
        pointerRow = row;
        repaint();
    }
}

void DropdownCombo::mouseEnter (const juce::MouseEvent& e)
{
    mouseMove (e);
    repaint();
}

void DropdownCombo::mouseExit (const juce::MouseEvent&)
{
    pointerRow = -1;
    repaint();
}

void DropdownCombo::enablementChanged()
{
    setAlpha (isEnabled() ? 1.0f : 0.5f);
}

void DropdownCombo::parameterChanged (const juce::String&, float)
{
    changeRelay.notify();
}

void DropdownCombo::handleAsyncUpdate()
{
    if (layoutInitialised)
    {
        const auto n = choices.size();
        const auto height = isOpen ? rowHeight * (n + 1) + 10 : rowHeight + 10;
        // With 20 pixel rows, 3 choices and homeY 100, the open combo is 90 high at y 40, so its
        // bottom stays at 130 as when closed.
        const auto y = opensUpward && isOpen ? homeY - n * rowHeight : homeY;
        // Without a proxy the combo itself is resized at each step, so resized keeps the rows in
        // line with the visible height.
        animator.animateComponent (this, getBounds().withY (y).withHeight (height), 1.0f, animationMs, false, 1.0, 1.0);
    }

    repaint();
}

void DropdownCombo::paint (juce::Graphics& g)
{
    const auto font = makeFont (generalSansSemiboldTypeface(), 11.0f);
    const auto current = currentChoice();
    const auto currentText = choices[current].toUpperCase();
    g.setFont (font);

    // isOpen drops at once on closing, so the pill is drawn while the bounds still shrink.
    if (! isOpen || rowBounds.isEmpty())
    {
        const auto pill = getLocalBounds().toFloat().reduced (5.0f);

        if (isEnabled() && isMouseOver (true))
        {
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1A));
            g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (3.0f), 14.0f, 4.0f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1A));
            g.fillRoundedRectangle (pill, 12.0f);
        }

        g.setColour (findColour (dropdownOutlineColourId));
        g.drawRoundedRectangle (pill, 12.0f, 1.0f);

        const auto textArea = pill.withTrimmedLeft (textInset).withTrimmedRight (arrowStrip);
        g.setColour (findColour (dropdownTextColourId));
        g.drawText (currentText, textArea, juce::Justification::centredLeft, true);

        const auto strip = pill.withLeft (pill.getRight() - juce::jmin (pill.getWidth(), arrowStrip));
        arrow.drawArtboardCentred (g, juce::Rectangle<float> (10.0f, 6.0f).withCentre (strip.getCentre()),
                                   findColour (dropdownClosedArrowColourId));
        return;
    }

    const auto first = rowBounds.getFirst();
    const auto n = choices.size();
    g.setColour (findColour (dropdownBackgroundColourId));
    // Sized for the full list; the component's bounds clip it while the animation runs.
    g.fillRoundedRectangle (first.getX(), first.getY(), first.getWidth(), (float) ((n + 1) * rowHeight + 2), 8.0f);

    const auto header = rowBounds[headerRow()];
    g.setColour (findColour (dropdownTextColourId));
    g.drawText (currentText, header.withTrimmedLeft (textInset).withTrimmedRight (arrowStrip), juce::Justification::centredLeft, true);

    const auto strip = header.withLeft (header.getRight() - juce::jmin (header.getWidth(), arrowStrip));
    arrow.drawArtboardCentred (g, juce::Rectangle<float> (10.0f, 6.0f).withCentre (strip.getCentre()),
                               findColour (dropdownOpenArrowColourId));

    for (int choice = 0; choice < n; ++choice)
    {
        const auto row = rowBounds[rowOfChoice (choice)];

        // Rows the animation has not uncovered yet have zero height.
        if (row.isEmpty())
            continue;

        if (choice == current || rowOfChoice (choice) == pointerRow)
        {
            g.setColour (findColour (dropdownItemHighlightColourId));
            g.fillRoundedRectangle (row.getX() + 4.0f, row.getY() + 2.0f, row.getWidth() - 8.0f, row.getHeight() - 4.0f, 4.0f);
        }

        g.setColour (findColour (dropdownTextColourId));
        g.drawText (choices[choice].toUpperCase(), row.withTrimmedLeft (textInset), juce::Justification::centredLeft, true);
    }
}
} // namespace tolvan
