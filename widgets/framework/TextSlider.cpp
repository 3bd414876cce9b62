/*
 * Shows a parameter as a line of text that can be dragged up and down to change it. JUCE's Slider
 * handles the dragging and holds the value, an attachment links it to the parameter, and painting
 * formats the current value each time. Without a parameter ID it works as a plain slider.
 */
#include "widgets/framework/TextSlider.h"

#include "widgets/framework/FrameworkIcons.h"
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/controls/ParameterValueText.h"
#include "widgets/controls/SliderBehaviour.h"
#include "widgets/attachments/SliderAttachment.h"
#include "widgets/lookandfeel/TolvanStatics.h"

namespace tolvan
{
TextSlider::TextSlider (ParameterManager& manager, juce::String id, juce::String prefix)
    : parameterManager (manager),
      parameterID (std::move (id)),
      name (std::move (prefix))
{
    arrowIcon.setDrawable (FrameworkIcons::dragArrows());
    setSliderStyle (juce::Slider::LinearBarVertical);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // A press keeps the current value and the drag changes it from there, instead of jumping to
    // the pressed point.
    setSliderSnapsToMousePosition (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);

    if (parameterID.isNotEmpty())
    {
        attachment = std::make_unique<SliderAttachment> (parameterManager, parameterID, *this);
        setAttachedParameterId (*this, parameterID);
    }
}

TextSlider::~TextSlider()
{
    // Ends the link to the parameter while the slider's other members still exist.
    attachment.reset();
}

juce::String TextSlider::getDisplayText() const
{
    // An unbound slider has no parameter data to format with, so it shows two decimals: 0.5 under
    // the name Mix reads "Mix: 0.50".
    const auto value = parameterID.isEmpty() ? juce::String (getValue(), 2)
                                             : parameterValueText (parameterManager.getParamData (parameterID), (float) getValue());
    return name + ": " + value;
}

void TextSlider::enablementChanged()
{
    juce::Slider::enablementChanged();
    SliderBehaviour::matchAlphaToEnabledState (*this);
}

// Moving under a disabled parent changes isEnabled() without an enablement callback, so the alpha
// is matched here as well.
void TextSlider::parentHierarchyChanged()
{
    juce::Slider::parentHierarchyChanged();
    SliderBehaviour::matchAlphaToEnabledState (*this);
}

void TextSlider::paint (juce::Graphics& g)
{
    // On a 120 x 20 slider the arrow is centred at (7, 10) and the text starts at x = 18 with 102
    // pixels left; jmax below keeps that width from going negative on a narrow one.
    const auto strip = juce::jmin (getWidth(), 14);
    const auto arrowArea = juce::Rectangle<float> (7.0f, 13.0f).withCentre ({ (float) strip / 2.0f, (float) getHeight() / 2.0f });
    arrowIcon.drawArtboardCentred (g, arrowArea, findColour (textSliderArrowColourId));

    const auto hovered = isEnabled() && isMouseOverOrDragging();
    g.setColour (findColour (hovered ? textSliderHoverTextColourId : textSliderTextColourId));
    g.setFont (makeFont (generalSansSemiboldTypeface(), 11.0f));
    g.drawText (getDisplayText(), juce::Rectangle<int> (strip + 4, 0, juce::jmax (getWidth() - strip - 4, 0), getHeight()),
                juce::Justification::centredLeft, true);
}

void TextSlider::mouseEnter (const juce::MouseEvent& e)
{
    // The text colour is chosen in paint from the hover state, so entering and leaving must each
    // ask for a repaint.
    juce::Slider::mouseEnter (e);
    repaint();
}

void TextSlider::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    repaint();
}
} // namespace tolvan
