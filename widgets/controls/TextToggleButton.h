#pragma once

#include "core/ParameterManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tolvan
{
class ButtonAttachment;

/** A pill-shaped toggle button with a text ("BYPASS", "AUTO MATCH"): filled when off, outlined
    when on, filled in a lighter tone while pressed, with a soft ring under the pointer. Bound to a
    boolean parameter, each click is one complete change gesture; with an empty ID the owner sets
    the toggle state and the click callback. Colours come from the palette above the button (its
    own without a parent). Message thread only. */
class TextToggleButton : public juce::ToggleButton
{
public:
    TextToggleButton (ParameterManager& manager, juce::String parameterID, juce::String text);
    ~TextToggleButton() override;

    /** The text drawn in the pill (JUCE's own button text stays empty). */
    const juce::String& getText() const noexcept { return text; }

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    ParameterManager& parameterManager;
    juce::String parameterID;
    juce::String text;
    juce::Font font;
    std::unique_ptr<ButtonAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE (TextToggleButton)
};
} // namespace tolvan
