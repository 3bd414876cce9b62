/*
 * Steps for slider overrides that pair JUCE's own mouse handling with an emitter switching the
 * attached labels between name and value. No state is kept here: callers pass in the objects to
 * work on.
 */
#include "widgets/controls/SliderBehaviour.h"

#include "widgets/controls/ParameterValueText.h"

namespace tolvan::SliderBehaviour
{
void matchAlphaToEnabledState (juce::Slider& slider)
{
    const auto alpha = slider.isEnabled() ? 1.0f : 0.5f;

    if (! juce::approximatelyEqual (slider.getAlpha(), alpha))
        slider.setAlpha (alpha);
}

void sendValueText (juce::Slider& slider, ControlAttachedLabelEmitter& emitter, ParameterManager& manager,
                    const juce::String& parameterID)
{
    if (parameterID.isNotEmpty())
        emitter.setValueText (parameterValueText (manager.getParamData (parameterID), (float) slider.getValue()));
}

void mouseEnter (juce::Slider& slider, ControlAttachedLabelEmitter& emitter, const juce::MouseEvent& e)
{
    // The qualified name bypasses virtual dispatch; a plain call would re-enter the override that
    // called here, without end.
    slider.juce::Slider::mouseEnter (e);

    if (slider.isEnabled())
        emitter.showValueText();

    slider.repaint();
}

void mouseExit (juce::Slider& slider, ControlAttachedLabelEmitter& emitter, const juce::MouseEvent& e,
                bool onlyWhileEnabled)
{
    slider.juce::Slider::mouseExit (e);

    if (slider.isEnabled() || ! onlyWhileEnabled)
        emitter.stopShowingValueText();

    slider.repaint();
}

void restartDrag (juce::Slider& slider, const juce::MouseEvent& e, int dragSensitivity)
{
    // The old drag must end before the sensitivity changes; mouseDown then takes the slider's
    // present value as the new drag's start.
    slider.juce::Slider::mouseUp (e);
    slider.setMouseDragSensitivity (dragSensitivity);
    slider.juce::Slider::mouseDown (e);
}
} // namespace tolvan::SliderBehaviour
