#pragma once

#include "core/ParameterManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tolvan
{
/** Binds a juce::Slider to a host parameter through JUCE's own juce::ParameterAttachment, in real
    units, with the host parameter's value texts; values snap through the parameter manager
    (ParameterManager::constrainLinkedValue). A drag is one gesture; any other value set on the
    slider is one complete gesture of its own. Host changes reach the slider on the message thread
    (JUCE's attachment posts them there) and are never written back.

    Message thread only. The slider is not owned and must outlive the attachment; the parameter
    must be a host parameter registered with the manager.
*/
class LinkedSliderAttachment : public juce::Slider::Listener
{
public:
    LinkedSliderAttachment (ParameterManager& manager, const juce::String& parameterID, juce::Slider& slider);
    ~LinkedSliderAttachment() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

private:
    void setSliderValue (float newValue);

    juce::Slider& slider;
    std::unique_ptr<juce::ParameterAttachment> parameterAttachment;
    bool dragging = false;
    /** True while a host change moves the slider: the value it lands on (snapped, in double
        precision) may differ from the host's, and must not go back as a gesture of ours. */
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE (LinkedSliderAttachment)
};
} // namespace tolvan
