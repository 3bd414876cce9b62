#pragma once

#include "widgets/lookandfeel/TolvanLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** The editor's tooltip window: JUCE's tooltip window drawing a title line (the tip's text before
    its first ":", in capitals) over a wrapped body (the rest), 206 pixels wide (a title alone gets
    a box around the title). Tips show only
    while switched on, except those of the help button and the logo, which always show; a press
    hides the tip of the component under the pointer until the pointer reaches another component.

    Colours come from the window's parent, so the editor's look-and-feel decides; a window without
    a parent (on the desktop) uses its own. Message thread only. */
class TooltipWindowComponent : public juce::TooltipWindow
{
public:
    class TooltipWindowLnf : public TolvanLookAndFeel
    {
    public:
        TooltipWindowLnf();

        /** 206 wide, as tall as the body needs plus 51 (a title alone: the title and 16 on each
            side, at most 206 wide, 44 high); the top-left corner at the pointer unless
            the tip would leave parentArea, in which case it ends at that edge. */
        juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                               juce::Rectangle<int> parentArea) override;
        void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

        /** The body wrapped into 174 pixels, in the regular house face at 11 points. */
        static juce::TextLayout layoutTooltipText (const juce::String& body, juce::Colour colour);

        TooltipWindowComponent* owner = nullptr;

    private:
        // What the last tip drew, kept while the same tip stays up.
        juce::Font titleFont;
        juce::String drawnText, drawnTitle;
        juce::Colour drawnColour;
        juce::TextLayout drawnBody;
    };

    TooltipWindowComponent();
    ~TooltipWindowComponent() override;

    void setTooltipsEnabled (bool shouldBeEnabled) noexcept { tooltipsEnabled = shouldBeEnabled; }
    bool areTooltipsEnabled() const noexcept { return tooltipsEnabled; }

    /** Hides the tip on show and keeps the component under the pointer from showing it again
        until the pointer reaches another component. The editor calls it on every press. */
    void suppressCurrentTip();

    juce::String getTipFor (juce::Component& component) override;

private:
    TooltipWindowLnf lookAndFeel;
    bool tooltipsEnabled = false;
    bool suppressTip = false;
    juce::WeakReference<juce::Component> lastTipComponent;

    JUCE_DECLARE_NON_COPYABLE (TooltipWindowComponent)
};
} // namespace tolvan
