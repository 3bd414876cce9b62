/*
 * Shows a choice parameter as a row of equal segments in a pill outline and sets the parameter
 * when one is clicked. The selection is not stored: painting and clicking both read it back from
 * the parameter manager through getSelectedIndex. What is kept is the list of texts, filled once
 * in the constructor, and the hovered segment. Changes from elsewhere arrive in parameterChanged,
 * which only passes them to the relay.
 */
#include "widgets/controls/SegmentedChoice.h"

#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/TolvanStatics.h"

namespace tolvan
{
SegmentedChoice::SegmentedChoice (ParameterManager& manager, juce::String id)
    : parameterManager (manager), parameterID (std::move (id)),
      font (makeFont (generalSansSemiboldTypeface(), 11.0f))
{
    if (parameterID.isNotEmpty())
    {
        // The number of texts is also the number of segments, so an empty ID gives none and paint
        // draws nothing.
        for (const auto& choice : parameterManager.getParamData (parameterID).choices)
            segmentTexts.add (choice.toUpperCase());

        parameterManager.getValueTreeState().addParameterListener (parameterID, this);
        setAttachedParameterId (*this, parameterID);
    }

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

SegmentedChoice::~SegmentedChoice()
{
    if (parameterID.isNotEmpty())
        parameterManager.getValueTreeState().removeParameterListener (parameterID, this);

    // The listener has to go first; otherwise a change arriving in between could raise the relay
    // again after it was cancelled.
    changeRelay.cancelPending();
}

//==============================================================================
int SegmentedChoice::getNumSegments() const
{
    return segmentTexts.size();
}

int SegmentedChoice::getSelectedIndex() const
{
    const auto n = getNumSegments();

    // With no segments the limit below would run from 0 to -1, so this case returns early.
    if (n <= 0)
        return 0;

    // The value is the index as a float: with three segments, 1.6 selects 2, and 2.7 rounds to 3
    // and is held at 2.
    return juce::jlimit (0, n - 1, juce::roundToInt (parameterManager.getValue (parameterID)));
}

int SegmentedChoice::getSegmentIndexAt (juce::Point<float> p, int n) const
{
    const auto width = (float) getWidth();

    // The right and bottom edges count as outside. A width of 0 also returns here, before the
    // division.
    if (n <= 0 || p.x < 0.0f || p.y < 0.0f || p.x >= width || p.y >= (float) getHeight())
        return -1;

    // At width 120 with three segments, x = 50 gives 1.25 and so segment 1. The limit catches a
    // product that rounds up to n near the right edge.
    return juce::jlimit (0, n - 1, (int) (p.x / width * (float) n));
}

juce::Rectangle<float> SegmentedChoice::getSegmentBounds (int i, int n) const
{
    if (i < 0 || i >= n)
        return {};

    // Segments share the area inside the outline's 0.75 inset: a width of 121.5 with three
    // segments gives 40 each, the second starting at 40.75. The range test above also rules out n
    // = 0.
    const auto w = std::max ((float) getWidth() - 1.5f, 0.0f) / (float) n;
    return { 0.75f + (float) i * w, 0.75f, w, std::max ((float) getHeight() - 1.5f, 0.0f) };
}

void SegmentedChoice::parameterChanged (const juce::String&, float)
{
    // This can run on the audio thread under host automation, so it must not touch the component
    // or repaint here.
    changeRelay.notify();
}

//==============================================================================
void SegmentedChoice::mouseMove (const juce::MouseEvent& e)
{
    if (parameterID.isEmpty())
        return;

    const auto i = getSegmentIndexAt (e.position, getNumSegments());

    if (i != hoverIndex)
    {
        hoverIndex = i;
        repaint();
    }
}

void SegmentedChoice::mouseExit (const juce::MouseEvent&)
{
    hoverIndex = -1;
    repaint();
}

void SegmentedChoice::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || parameterID.isEmpty())
        return;

    const auto i = getSegmentIndexAt (e.position, getNumSegments());

    // A press on the selected segment or outside makes no gesture, so the host is not told of an
    // edit that changes nothing.
    if (i < 0 || i == getSelectedIndex())
        return;

    // The value is set inside a begin and end pair, so the host sees one complete edit per click.
    parameterManager.beginChangeGesture (parameterID);
    parameterManager.setValue (parameterID, (float) i);
    parameterManager.endChangeGesture (parameterID);
    repaint();
}

//==============================================================================
void SegmentedChoice::paint (juce::Graphics& g)
{
    const auto n = getNumSegments();

    if (n == 0)
        return;

    const auto alpha = isEnabled() ? 1.0f : 0.5f;
    auto colour = [this, alpha] (int id) { return findColour (id).withMultipliedAlpha (alpha); };

    const auto selected = getSegmentBounds (getSelectedIndex(), n);
    // At a height of 24 the segment is 22.5 high and the fill 17, with a corner radius of 8.5 that
    // makes it a pill.
    const juce::Rectangle<float> fill (selected.getX() + 0.5f, selected.getY() + 2.75f,
                                       std::max (selected.getWidth() - 1.0f, 0.0f),
                                       std::max (selected.getHeight() - 5.5f, 0.0f));
    g.setColour (colour (segmentedChoiceSelectedFillColourId));
    g.fillRoundedRectangle (fill, fill.getHeight() / 2.0f);

    if (hoverIndex >= 0 && hoverIndex < n && hoverIndex != getSelectedIndex())
    {
        const auto hovered = getSegmentBounds (hoverIndex, n);
        const juce::Rectangle<float> area (hovered.getX() + 1.0f, hovered.getY() + 3.0f,
                                           std::max (hovered.getWidth() - 2.0f, 0.0f),
                                           std::max (hovered.getHeight() - 6.0f, 0.0f));
        g.setColour (colour (segmentedChoiceHoverColourId));
        g.fillRoundedRectangle (area, area.getHeight() / 2.0f);
    }

    const auto outlineHeight = std::max ((float) getHeight() - 1.5f, 0.0f);
    g.setColour (colour (segmentedChoiceOutlineColourId));
    // The 1.1 stroke reaches 0.55 outside its rectangle, so the 0.75 inset keeps it from being
    // clipped at the component's edge.
    g.drawRoundedRectangle ({ 0.75f, 0.75f, std::max ((float) getWidth() - 1.5f, 0.0f), outlineHeight },
                            outlineHeight / 2.0f, 1.1f);

    g.setColour (colour (segmentedChoiceTextColourId));
    g.setFont (font);

    for (int i = 0; i < n; ++i)
    {
        const auto area = getSegmentBounds (i, n);
        // Drawn last, so the text lies over the fills; this call takes whole pixels, hence the
        // rounding.
        g.drawFittedText (segmentTexts[i],
                          { juce::roundToInt (area.getX()), juce::roundToInt (area.getY()),
                            juce::roundToInt (area.getWidth()), juce::roundToInt (area.getHeight()) },
                          juce::Justification::centred, 1);
    }
}
} // namespace tolvan
