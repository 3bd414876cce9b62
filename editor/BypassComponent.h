#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The veil over the panel below the header while the plug-in is switched off: a translucent
    red area with rounded bottom corners. It keeps JUCE's default hit test, so while visible it
    takes every mouse event inside its bounds and the controls under it cannot be operated. */
class BypassComponent : public juce::Component
{
public:
    BypassComponent() = default;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr float headerHeight = 48.0f;
    static constexpr float cornerSize = 8.0f;

private:
    juce::Path veil;

    JUCE_DECLARE_NON_COPYABLE (BypassComponent)
};
