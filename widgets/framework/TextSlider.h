#pragma once

#include "core/ParameterManager.h"
#include "widgets/lookandfeel/RecolouredIcon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tolvan
{
class SliderAttachment;

/** A slider that is only text: a small drag arrow at the left, then "name: value" with the
    parameter's value text. JUCE's own dragging (vertical), no text box. Colours from
    findColour on the slider; half alpha while disabled. Message thread only. */
class TextSlider : public juce::Slider
{
public:
    TextSlider (ParameterManager& manager, juce::String parameterID, juce::String name);
    ~TextSlider() override;

    /** "name: value text". */
    juce::String getDisplayText() const;

    void paint (juce::Graphics& g) override;
    /** Disabled (itself or an ancestor) it draws at half alpha; kept here, not in paint. */
    void enablementChanged() override;
    void parentHierarchyChanged() override;
    void resized() override {}
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

private:

    ParameterManager& parameterManager;
    juce::String parameterID;
    std::unique_ptr<SliderAttachment> attachment;
    juce::String name;
    RecolouredIcon arrowIcon;

    JUCE_DECLARE_NON_COPYABLE (TextSlider)
};
} // namespace tolvan
