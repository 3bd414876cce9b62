#pragma once

#include "core/ParameterManager.h"
#include "widgets/attachments/ChangeRelay.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** A choice parameter as one pill divided into equal segments, one per choice, named in capitals;
    clicking a segment selects it as one complete host gesture.

    Threading: parameterChanged comes from whatever thread changed the value, the audio thread
    included under host automation; off the message thread it only raises a ChangeRelay's flag, and
    the repaint happens on the message thread. Everything else runs on the message thread.
*/
class SegmentedChoice : public juce::Component,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::SettableTooltipClient
{
public:
    SegmentedChoice (ParameterManager& manager, juce::String parameterID);
    ~SegmentedChoice() override;

    /** The segment under p for n segments, or -1 outside the component (or n <= 0). */
    int getSegmentIndexAt (juce::Point<float> p, int n) const;

    /** Segment i of n inside the outline; empty for an i out of range. */
    juce::Rectangle<float> getSegmentBounds (int i, int n) const;

    /** The parameter's value rounded and clamped to the segments; 0 without segments. */
    int getSelectedIndex() const;

    int getNumSegments() const;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    ParameterManager& parameterManager;
    juce::String parameterID;
    int hoverIndex = -1;
    juce::Font font;
    /** The choices' names as drawn, made once: one per segment. */
    juce::StringArray segmentTexts;
    ChangeRelay changeRelay { [this] { repaint(); } };

    JUCE_DECLARE_NON_COPYABLE (SegmentedChoice)
};
} // namespace tolvan
