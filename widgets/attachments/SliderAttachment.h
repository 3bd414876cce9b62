#pragma once

#include "core/ParameterManagerAttachment.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** Binds one parameter to a juce::Slider in real units: the slider gets the parameter's range
    (its own mapping included), its value texts, and a double-click or Alt-click that returns to
    the default.

    A drag is one change gesture with every value inside it; a double-click or Alt-click to the
    default is one gesture too (JUCE reports a drag around the reset). A value set on the slider by
    other means, such as a knob's arrow keys, reaches the manager without a gesture. Changes from
    the manager reach the slider on the message thread only (through ParameterManagerAttachment)
    and are never written back.

    Message thread only. The slider is not owned and must outlive the attachment; the parameter
    must be registered with the manager.
*/
class SliderAttachment : public juce::Slider::Listener
{
public:
    SliderAttachment (ParameterManager& manager, const juce::String& parameterID, juce::Slider& slider);
    ~SliderAttachment() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

private:
    void setSliderValue (float newValue);

    ParameterManager& manager;
    juce::Slider& slider;
    ParameterManagerAttachment attachment;
    /** True while the attachment itself moves the slider. */
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE (SliderAttachment)
};
} // namespace tolvan
