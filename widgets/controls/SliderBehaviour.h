#pragma once

#include "core/ParameterManager.h"
#include "widgets/controls/ControlAttachedLabelEmitter.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** What the framework's knob, horizontal slider and text slider do alike, called from their
    overrides. */
namespace SliderBehaviour
{
/** Full alpha while the slider and its ancestors are enabled, half otherwise; set only when it
    changes. Called when the enablement of the slider or an ancestor changes, never from paint. */
void matchAlphaToEnabledState (juce::Slider& slider);

/** Sends the parameter's text for the slider's value to the attached labels; nothing unbound. */
void sendValueText (juce::Slider& slider, ControlAttachedLabelEmitter& emitter, ParameterManager& manager,
                    const juce::String& parameterID);

/** JUCE's hover handling; then, while enabled, the labels show the value. */
void mouseEnter (juce::Slider& slider, ControlAttachedLabelEmitter& emitter, const juce::MouseEvent& e);

/** JUCE's handling (which removes a pop-up value display); then the labels go back to the name,
    from a disabled slider too unless onlyWhileEnabled. */
void mouseExit (juce::Slider& slider, ControlAttachedLabelEmitter& emitter, const juce::MouseEvent& e,
                bool onlyWhileEnabled);

/** Closes JUCE's drag (and its gesture) and starts a new one from where the slider is at
    dragSensitivity pixels for the range, so a new resolution never makes the value jump. */
void restartDrag (juce::Slider& slider, const juce::MouseEvent& e, int dragSensitivity);
} // namespace SliderBehaviour
} // namespace tolvan
