#pragma once

#include "core/ParameterManager.h"
#include "widgets/controls/ControlAttachedLabelEmitter.h"
#include "widgets/controls/DropshadowComponent.h"
#include "widgets/lookandfeel/TolvanLookAndFeel.h"

#include <memory>

namespace tolvan
{
class SliderAttachment;

/** The framework's knob: a rotary juce::Slider bound to one parameter, drawn by its own
    look-and-feel as a disk with a value arc and a pointer over a soft shadow, feeding its value
    text to attached labels.

    A drag covers the full range in 250 pixels, or 2500 with ctrl (fine drag); pressing or releasing
    ctrl mid-drag closes the open gesture and opens a new one from where the knob is. Arrow keys
    step by the interval without a gesture. With the keyboard toggle enabled, P swaps the drawing
    for an illustrated style. An empty parameter ID gives an unbound knob the owner drives.
    Message thread only. */
class RotarySlider : public juce::Slider,
                     public ControlAttachedLabelEmitter
{
public:
    /** Draws the knob; colours are asked of the knob's parent, so the look-and-feel above decides. */
    class RotarySliderLnf : public TolvanLookAndFeel
    {
    public:
        void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
        juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;

        /** The value arc's colour under the pointer: each of red, green and blue towards white by
            1 / 1.3, truncated; alpha kept. */
        static juce::Colour hoverColour (juce::Colour valueColour);

        /** Where the knob's disk lies in an area of the slider, for a "RotarySliderStyle". */
        struct Geometry
        {
            juce::Point<float> centre;
            float diameter = 0.0f, ringWidth = 0.0f;
            int style = 1;
        };

        static Geometry geometryFor (int x, int y, int width, int height, int style);

        /** The ring shown around a hovered knob. */
        static void drawHoverRing (juce::Graphics& g, const Geometry& geometry);

        /** Rim, body, inner shade and the value arc from arcFrom to arcTo (radians, clockwise from
            twelve o'clock), in the colours above colourSource; no pointer. Shared with the
            two-handle knob. */
        static void drawFace (juce::Graphics& g, const Geometry& geometry, const juce::Component& colourSource,
                              bool hovered, float arcFrom, float arcTo);

        /** The P-key alternative, an illustrated knob in the square bounds with pointer angle. */
        static void drawIllustratedKnob (juce::Graphics& g, juce::Rectangle<float> bounds, float angle);
    };

    RotarySlider (ParameterManager& manager, juce::String parameterID, juce::String name);
    ~RotarySlider() override;

    /** Lets the knob take keyboard focus so P switches the drawing style; once only. */
    void enableKeyboardToggle();

    bool isShowingAlternateStyle() const noexcept { return alternateStyle; }
    bool isFineDragging() const noexcept { return fineDrag; }

    void valueChanged() override;
    void resized() override;
    void paint (juce::Graphics& g) override;
    /** Disabled (itself or an ancestor) it draws at half alpha; kept here, not in paint. */
    void enablementChanged() override;
    void parentHierarchyChanged() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    static constexpr int normalDragPixels = 250;
    static constexpr int fineDragPixels = 2500;

private:
    ParameterManager& parameterManager;
    juce::String parameterID;
    std::unique_ptr<SliderAttachment> attachment;
    RotarySliderLnf lookAndFeel;
    DropshadowComponent dropShadow;
    bool keyboardToggleEnabled = false;
    bool alternateStyle = false;
    bool fineDrag = false;

    JUCE_DECLARE_NON_COPYABLE (RotarySlider)
};
} // namespace tolvan
