#pragma once

#include "widgets/controls/ControlAttachedLabelEmitter.h"

namespace tolvan
{
/** The small label under a knob or slider: shows what its emitter sends (the control's name, or
    its value while hovered), in the house font, centred, wrapping onto at most two lines.
    The emitter must outlive the label. */
class SliderAttachedLabel : public juce::Component,
                            private ControlAttachedLabelEmitter::Listener
{
public:
    explicit SliderAttachedLabel (ControlAttachedLabelEmitter& emitter);
    ~SliderAttachedLabel() override;

    const juce::String& getText() const noexcept { return text; }

    void paint (juce::Graphics& g) override;

private:
    void controlLabelTextChanged (const juce::String& newText) override;

    ControlAttachedLabelEmitter& emitter;
    juce::String text;
    float textHeight = 11.0f;
    juce::Font font;

    JUCE_DECLARE_NON_COPYABLE (SliderAttachedLabel)
};
} // namespace tolvan
