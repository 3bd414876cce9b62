#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** The soft shadow under a knob's disk, rendered once per size into an image. The knob keeps it
    as an invisible child and paints it itself, beneath the disk. */
class DropshadowComponent : public juce::Component
{
public:
    DropshadowComponent();

    void resized() override;
    void paint (juce::Graphics& g) override;

    juce::Rectangle<float> getCircleBounds() const noexcept { return circleBounds; }

private:
    juce::Rectangle<float> circleBounds;
    juce::Path shadowPath;
    juce::Image shadowImage;
    int shadowRadius = 60;
    juce::Point<int> shadowOffset { 0, 4 };

    JUCE_DECLARE_NON_COPYABLE (DropshadowComponent)
};
} // namespace tolvan
