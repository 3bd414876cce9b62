#pragma once

#include "core/ParameterManager.h"
#include "widgets/lookandfeel/RecolouredIcon.h"
#include "widgets/attachments/ChangeRelay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tolvan
{
/** A pill showing a choice parameter's current choice that expands, with an animation of its own
    bounds, into a list of every choice; a click on a choice sets it (no change gesture), a click
    on the header row or outside the rows closes the list.

    It opens downwards from where it was first laid out, or upwards when opensUpward is set: then
    the header row stays in place at the bottom and the choices are laid out above it. Colours
    from findColour on the combo. Message thread only; the parameter may change on any thread:
    off the message thread that only raises a ChangeRelay's flag (lock-free, as the audio thread
    needs), and the shared poll repaints. */
class DropdownCombo : public juce::Component,
                      public juce::AudioProcessorValueTreeState::Listener,
                      public juce::AsyncUpdater,
                      public juce::SettableTooltipClient
{
public:
    DropdownCombo (ParameterManager& manager, juce::String parameterID, bool opensUpward = false);
    ~DropdownCombo() override;

    bool isListOpen() const noexcept { return isOpen; }
    int getRowHeight() const noexcept { return rowHeight; }

    /** The header row, then one row per choice (the header last when opening upwards). */
    const juce::Array<juce::Rectangle<float>>& getRowBounds() const noexcept { return rowBounds; }

    /** The row of the header, and the row of a choice. */
    int headerRow() const noexcept;
    int rowOfChoice (int choiceIndex) const noexcept;

    /** The index of the choice at the parameter's value (truncated). */
    int currentChoice() const;

    static constexpr int animationMs = 120;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void enablementChanged() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

private:
    int choiceAtRow (int row) const noexcept;
    int rowAt (juce::Point<float> position) const;
    void layOutRows();

    ParameterManager& parameterManager;
    juce::String parameterID;
    juce::StringArray choices;
    int rowHeight = 0;
    bool opensUpward = false;
    int homeY = 0;
    juce::Array<juce::Rectangle<float>> rowBounds;
    bool layoutInitialised = false;
    bool isOpen = false;
    int pointerRow = -1;
    RecolouredIcon arrow;
    juce::ComponentAnimator animator;
    ChangeRelay changeRelay { [this] { repaint(); } };

    JUCE_DECLARE_NON_COPYABLE (DropdownCombo)
};
} // namespace tolvan
