/*
 * Draws a thumbless slider and adds optional ways of dragging to JUCE's own. mouseDown decides
 * which handling a press gets: with customDragActive set, mouseDrag works out the value itself and
 * bypasses juce::Slider::mouseDrag; otherwise JUCE does the dragging and ctrl changes its
 * resolution. Both kinds pass through JUCE's mouseDown and mouseUp, which open and close the
 * gesture. Value changes come back through valueChanged, which passes on the text for the attached
 * labels.
 */
#include "widgets/controls/HorizontalSlider.h"

#include "widgets/lookandfeel/ColourLookup.h"
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/attachments/SliderAttachment.h"
#include "widgets/controls/SliderBehaviour.h"
#include "widgets/lookandfeel/TolvanStatics.h"

namespace tolvan
{
namespace
{
// Insets the layout on each side and is also the track's stroke width. The round caps reach 4
// pixels past the track's ends and 8 past the halo's, so both stay within the component.
constexpr int thumbRadius = 8;
constexpr float deadZonePixels = 3.0f;
constexpr float fineVerticalFactor = 0.1f;

void strokeLine (juce::Graphics& g, float x1, float y, float x2, float width)
{
    juce::Path line;
    line.startNewSubPath (x1, y);
    line.lineTo (x2, y);
    g.strokePath (line, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

//==============================================================================
void HorizontalSlider::HorizontalSliderLnf::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                              float sliderPos, float, float, juce::Slider::SliderStyle,
                                                              juce::Slider& slider)
{
    const auto t = (float) getSliderThumbRadius (slider);
    const auto centreY = (float) y + (float) height / 2.0f;

    if (slider.isMouseOver())
    {
        const auto haloWidth = std::max ((float) slider.getWidth() - 2.0f * t, 0.0f);
        const auto haloY = t + std::max ((float) slider.getHeight() - 2.0f * t, 0.0f) / 2.0f;
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1A));
        strokeLine (g, t, haloY, t + haloWidth, 2.0f * t);
    }

    const auto left = (float) x;
    const auto right = (float) (x + width);
    g.setColour (findColourAbove (slider, linearSliderTrackColourId));
    strokeLine (g, left, centreY, right, t);

    // A plain juce::Slider drawn with this look-and-feel fills from the left. For a centred fill
    // with left 8 and width 184 the stroke starts at 100, so a position of 54 draws from 100 back
    // to 54.
    auto* horizontal = dynamic_cast<HorizontalSlider*> (&slider);
    const auto fromCentre = horizontal != nullptr && horizontal->isFillingFromCentre();
    const auto start = fromCentre ? left + (float) width / 2.0f : left;
    auto end = juce::jlimit (left, right, sliderPos);

    // A centred value still shows a round dot.
    if (fromCentre && std::abs (end - start) <= 0.01f)
        end = start + 0.01f;

    g.setColour (findColourAbove (slider, linearSliderFillColourId));
    strokeLine (g, start, centreY, end, t);
}

int HorizontalSlider::HorizontalSliderLnf::getSliderThumbRadius (juce::Slider&)
{
    return thumbRadius;
}

juce::Slider::SliderLayout HorizontalSlider::HorizontalSliderLnf::getSliderLayout (juce::Slider& slider)
{
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = slider.getLocalBounds().reduced (thumbRadius);
    return layout;
}

//==============================================================================
HorizontalSlider::HorizontalSlider (ParameterManager& manager, juce::String id, juce::String name)
    : ControlAttachedLabelEmitter (std::move (name), 500.0f),
      parameterManager (manager),
      parameterID (std::move (id))
{
    if (parameterID.isNotEmpty())
    {
        // The attachment's constructor calls valueChanged(), which runs this class's override and
        // reads parameterManager and parameterID, so both must be initialised by then.
        attachment = std::make_unique<SliderAttachment> (parameterManager, parameterID, *this);
        setAttachedParameterId (*this, parameterID);
    }

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setSliderStyle (juce::Slider::LinearHorizontal);
    // JUCE's own press handling must never move the value to the click; jump-to-click is ours.
    setSliderSnapsToMousePosition (false);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setLookAndFeel (&lookAndFeel);
}

HorizontalSlider::~HorizontalSlider()
{
    // The look-and-feel is a member and dies before the juce::Slider base, so the slider must let
    // go of it first.
    setLookAndFeel (nullptr);
    attachment.reset();
}

void HorizontalSlider::setFillFromCentre()
{
    if (fillFromCentre)
        return;

    fillFromCentre = true;
    repaint();
}

void HorizontalSlider::setVerticalDragSensitivity (float sensitivity) noexcept
{
    if (sensitivity > 0.0f)
        verticalDragSensitivity = sensitivity;
}

double HorizontalSlider::getValueForPosition (float x)
{
    const auto start = getPositionOfValue (getMinimum());
    const auto end = getPositionOfValue (getMaximum());

    // A track without length gives no proportion to compute, so the value stays as it is.
    if (end - start <= 0.0f)
        return getValue();

    // With the track from 8 to 192, x = 100 gives 0.5 and x = 300 is limited to 1.0, the maximum.
    return proportionOfLengthToValue (juce::jlimit (0.0, 1.0, (double) ((x - start) / (end - start))));
}

void HorizontalSlider::valueChanged()
{
    SliderBehaviour::sendValueText (*this, *this, parameterManager, parameterID);
}

void HorizontalSlider::resized()
{
    juce::Slider::resized();
}

void HorizontalSlider::enablementChanged()
{
    juce::Slider::enablementChanged();
    SliderBehaviour::matchAlphaToEnabledState (*this);
}

// isEnabled() also depends on the ancestors, so a new parent can change the alpha.
void HorizontalSlider::parentHierarchyChanged()
{
    juce::Slider::parentHierarchyChanged();
    SliderBehaviour::matchAlphaToEnabledState (*this);
}

void HorizontalSlider::mouseEnter (const juce::MouseEvent& e)
{
    SliderBehaviour::mouseEnter (*this, *this, e);
}

void HorizontalSlider::mouseExit (const juce::MouseEvent& e)
{
    SliderBehaviour::mouseExit (*this, *this, e, true);
}

//==============================================================================
void HorizontalSlider::setValueFromDrag (double value)
{
    setValue (snapValue (value, juce::Slider::absoluteDrag), juce::sendNotificationSync);
}

void HorizontalSlider::mouseDown (const juce::MouseEvent& e)
{
    dragAxis = 0;
    // Taken before a fine drag can change it; mouseUp puts it back.
    ownerDragSensitivity = getMouseDragSensitivity();
    customDragActive = isEnabled() && e.mods.isLeftButtonDown() && ! e.mods.isRightButtonDown() && ! e.mods.isAltDown()
                       && (jumpToClick || absoluteHorizontalDrag || verticalDrag);

    // Always: JUCE opens the change gesture here (and handles Alt-click to the default).
    juce::Slider::mouseDown (e);

    if (! customDragActive)
        return;

    mouseDownPosition = lastDragPosition = e.position;

    if (jumpToClick)
        setValueFromDrag (getValueForPosition (e.position.x));

    // Read after a jump, so that a relative drag goes on from the clicked value.
    dragProportion = valueToProportionOfLength (getValue());
}

void HorizontalSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (customDragActive && isEnabled())
    {
        if (dragAxis == 0)
        {
            const auto dx = std::abs (e.position.x - mouseDownPosition.x);
            const auto dy = std::abs (e.position.y - mouseDownPosition.y);

            if (std::max (dx, dy) < deadZonePixels)
                return;

            // A tie counts as horizontal. lastDragPosition is still the press position here, so
            // the first relative step includes the distance covered in the dead zone.
            dragAxis = verticalDrag && dy > dx ? 2 : 1;
        }

        if (dragAxis == 1 && absoluteHorizontalDrag)
        {
            setValueFromDrag (getValueForPosition (e.position.x));
            dragProportion = valueToProportionOfLength (getValue());
        }
        else
        {
            // At a sensitivity of 250 and the default factor of 2.5, moving up 10 pixels adds 25 /
            // 250 = 0.1 of the travel, or 0.01 with ctrl. Upwards is positive because y grows
            // downwards.
            const auto extent = (double) std::max (getMouseDragSensitivity(), 1);
            const auto delta = dragAxis == 1 ? (double) (e.position.x - lastDragPosition.x)
                                             : (double) (verticalDragSensitivity * (e.mods.isCtrlDown() ? fineVerticalFactor : 1.0f)
                                                         * (lastDragPosition.y - e.position.y));
            // Adds up the unsnapped proportion: on a stepped range, small moves would be lost if
            // each started from the snapped value. The limit makes a drag past the end respond at
            // once when it turns back.
            dragProportion = juce::jlimit (0.0, 1.0, dragProportion + delta / extent);
            setValueFromDrag (proportionOfLengthToValue (dragProportion));
        }

        lastDragPosition = e.position;
        return;
    }

    // Acts when ctrl has changed since the last move, so one switch means one restart. Going fine
    // turns 250 pixels for the full travel into 2500.
    if (e.mods.isCtrlDown() != fineDrag)
    {
        fineDrag = e.mods.isCtrlDown();
        SliderBehaviour::restartDrag (*this, e, fineDrag ? ownerDragSensitivity * fineDragFactor : ownerDragSensitivity);
    }

    if (isEnabled())
        juce::Slider::mouseDrag (e);
}

void HorizontalSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    customDragActive = false;
    dragAxis = 0;

    // A fine drag changed the sensitivity for its own length only.
    fineDrag = false;

    if (getMouseDragSensitivity() != ownerDragSensitivity)
        setMouseDragSensitivity (ownerDragSensitivity);
}
} // namespace tolvan
