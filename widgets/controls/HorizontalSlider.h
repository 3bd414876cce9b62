#pragma once

#include "core/ParameterManager.h"
#include "widgets/controls/ControlAttachedLabelEmitter.h"
#include "widgets/lookandfeel/TolvanLookAndFeel.h"

#include <memory>

namespace tolvan
{
class SliderAttachment;

/** The framework's horizontal slider: a linear juce::Slider bound to one parameter, drawn as a
    rounded track with a value stroke (no thumb), feeding its value text to attached labels.

    On top of JUCE's dragging the owner can switch on, once and for good: jump to the clicked
    position, absolute horizontal dragging, and vertical dragging (its own sensitivity, a tenth of
    it with ctrl) for drags that start more vertically than horizontally; the axis is fixed once
    the pointer has moved 3 pixels. Alt-clicks and right-button drags keep JUCE's handling, where
    ctrl switches to fine resolution by restarting the drag (one gesture per restart); the owner's
    drag sensitivity comes back at mouse-up. Every press to release is one change gesture.

    Message thread only. */
class HorizontalSlider : public juce::Slider,
                         public ControlAttachedLabelEmitter
{
public:
    /** Draws the track and the value stroke; colours are asked of the slider's parent (its own
        without a parent), so the look-and-feel above decides. */
    class HorizontalSliderLnf : public TolvanLookAndFeel
    {
    public:
        void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                               juce::Slider& slider) override;
        int getSliderThumbRadius (juce::Slider& slider) override;
        juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;
    };

    HorizontalSlider (ParameterManager& manager, juce::String parameterID, juce::String name);
    ~HorizontalSlider() override;

    /** The value stroke starts at the middle of the track; once only. */
    void setFillFromCentre();
    bool isFillingFromCentre() const noexcept { return fillFromCentre; }

    void enableJumpToClick() noexcept { jumpToClick = true; }
    void enableAbsoluteHorizontalDrag() noexcept { absoluteHorizontalDrag = true; }
    void enableVerticalDrag() noexcept { verticalDrag = true; }

    /** Multiplier of vertical drag distance; ignored unless positive. */
    void setVerticalDragSensitivity (float sensitivity) noexcept;

    /** The value under x (component coordinates), clamped to the track. */
    double getValueForPosition (float x);

    void valueChanged() override;
    void resized() override;
    /** Disabled (itself or an ancestor) it draws at half alpha; kept here, not in paint. */
    void enablementChanged() override;
    void parentHierarchyChanged() override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    static constexpr int fineDragFactor = 10;

private:
    void setValueFromDrag (double value);

    ParameterManager& parameterManager;
    juce::String parameterID;
    std::unique_ptr<SliderAttachment> attachment;
    HorizontalSliderLnf lookAndFeel;
    bool fillFromCentre = false;
    bool jumpToClick = false;
    bool absoluteHorizontalDrag = false;
    bool verticalDrag = false;
    float verticalDragSensitivity = 2.5f;
    bool customDragActive = false;
    int dragAxis = 0; // 0 undecided, 1 horizontal, 2 vertical
    juce::Point<float> mouseDownPosition, lastDragPosition;
    double dragProportion = 0.0;
    bool fineDrag = false;
    /** The owner's drag sensitivity, taken at mouse-down and given back at mouse-up. */
    int ownerDragSensitivity = 250;

    JUCE_DECLARE_NON_COPYABLE (HorizontalSlider)
};
} // namespace tolvan
