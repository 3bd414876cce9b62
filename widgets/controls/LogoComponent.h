#pragma once

#include "widgets/lookandfeel/RecolouredIcon.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** One vector drawing (the product logo) scaled into the bounds, centred, in the palette's logo
    colour, with a tooltip that shows even while the other tooltips are switched off.
    Message thread only. */
class LogoComponent : public juce::Component,
                      public juce::SettableTooltipClient
{
public:
    LogoComponent() = default;

    /** Takes the drawing; a null one keeps the drawing there is. */
    void setDrawable (std::unique_ptr<juce::Drawable> drawable);

    void paint (juce::Graphics& g) override;

private:
    RecolouredIcon drawing;

    JUCE_DECLARE_NON_COPYABLE (LogoComponent)
};
} // namespace tolvan
