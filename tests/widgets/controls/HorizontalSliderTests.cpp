/*
 * Feeds synthetic mouse events to a HorizontalSlider bound to the focus parameter and checks the
 * resulting value and the gestures the host sees. The fixture builds the slider with a chosen mix
 * of drag features, sets a start value, clears the host log and then plays a press, moves and a
 * release. The table in the first test derives its expected percentages from pixel distances.
 * Later tests cover the drag sensitivity, the attached label, disabled and unbound sliders, and
 * the pixels of the painted track.
 */
#include "widgets/BoundWidgetTestHelpers.h"
#include "widgets/controls/HorizontalSlider.h"
#include "widgets/lookandfeel/PluginLookAndFeel.h"
#include "widgets/controls/SliderAttachedLabel.h"
#include "widgets/lookandfeel/TolvanStatics.h"
#include "widgets/WidgetTestHelpers.h"

#include <catch2/catch.hpp>

using namespace zendro::test;
using tolvan::HorizontalSlider;

namespace
{
// 216 x 32: the track runs from x = 8 to 208 (200 pixels), along y = 16.
constexpr int sliderWidth = 216, sliderHeight = 32;
constexpr float trackY = 16.0f;

// Bit flags, so a case can combine the three drag features freely; each needs its own power of
// two.
enum Options
{
    jump = 1,
    absolute = 2,
    vertical = 4,
    focusOptions = jump | absolute | vertical
};

// The processor in the base class is built before the slider and the host log and destroyed after
// them, so both can refer to it for their whole life.
struct FocusSlider : ProcessorFixture
{
    explicit FocusSlider (int options = focusOptions)
    {
        // As the editor does: ctrl must mean fine drag, not JUCE's velocity mode.
        slider.setVelocityModeParameters (1.0, 1, 0.0, false);
        // The size has to be set before the first event, because the positions used in the cases
        // only make sense on this 200-pixel track.
        slider.setBounds (0, 0, sliderWidth, sliderHeight);

        if (options & jump)
            slider.enableJumpToClick();
        if (options & absolute)
            slider.enableAbsoluteHorizontalDrag();
        if (options & vertical)
            slider.enableVerticalDrag();
    }

    float focus() { return manager().getValue (ParameterIds::focus); }

    void setFocus (float percent)
    {
        // The pump gives the slider time to take over the new value. The log is cleared last, so
        // it holds only what the following drag sends.
        manager().setValue (ParameterIds::focus, percent);
        pumpMessages (30);
        host.clear();
    }

    /** A press at from, a drag through each offset in turn, the release at the last one. */
    void drag (juce::Point<float> from, std::vector<juce::Point<float>> offsets, juce::ModifierKeys mods,
               juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
    {
        // Button and keys are combined for the press and the moves, while the release carries just
        // the keys.
        const auto down = mods.withFlags (buttons.getRawFlags());
        slider.mouseDown (mouseEventAt (slider, from, down));
        // Without offsets this stays at the press point, so the release lands there and the whole
        // call is a plain click.
        auto at = from;

        for (auto offset : offsets)
        {
            // Offsets count from the press point, not from the previous move.
            at = from + offset;
            slider.mouseDrag (mouseEventAt (slider, at, down, 1, from, true));
        }

        slider.mouseUp (mouseEventAt (slider, at, mods, 1, from, true));
    }

    /** offsets in n equal steps up to total. */
    static std::vector<juce::Point<float>> steps (juce::Point<float> total, int n = 10)
    {
        std::vector<juce::Point<float>> result;
        // A total of 50 gives 5, 10 and so on up to 50. The casts matter: the integer division i /
        // n would be 0 until the last step.
        for (int i = 1; i <= n; ++i)
            result.push_back (total * ((float) i / (float) n));
        return result;
    }

    HorizontalSlider slider { manager(), ParameterIds::focus, "FOCUS" };
    HostGestureLog host { hostParameter (ParameterIds::focus) };
};
} // namespace

TEST_CASE ("Horizontal slider drags: dead zone, axis, vertical scaling, ctrl, jump-to-click, JUCE's own path", "[widgets][horizontalslider]")
{
    const juce::Point<float> middle (108.0f, trackY);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    struct Case
    {
        const char* name;
        int options;
        float startPercent;
        juce::Point<float> press;
        // The first move beyond the dead zone settles the axis for the whole drag. On an exact
        // diagonal horizontal wins, so the later 40 px upwards are ignored and x = 111 gives (111
        // - 8) / 200, or 51.5 percent.
        std::vector<juce::Point<float>> moves;
        juce::ModifierKeys mods, buttons;
        // The last case in the table loses its first move: ctrl restarts JUCE's drag 12.5 px in,
        // so 112.5 of the 125 px count, and 112.5 / 2500 adds 4.5 points to the 20. The abandoned
        // first gesture is the extra "begin end" in the log.
        float expectedPercent;
        // A drag of ten moves still reads as one "value", so this checks how the changes are
        // bracketed, not how many there are.
        const char* gestures;
    };

    // Absolute positions map x to (x - 8) / 200: the middle, 108, gives 50 percent and 158 gives
    // 75. Relative drags take 250 px for the range, so 50 px add 20 points. Vertical drags count
    // 2.5 times, so 40 px add 40 * 2.5 / 250, or 40 points, and ctrl divides that by ten.
    // Positions beyond the track clamp to 0 or 100.
    const Case cases[] = {
        { "press and 2 px: nothing moves", vertical | absolute, 30.0f, middle, { { 2.0f, -2.0f } }, {}, left, 30.0f, "begin end" },
        { "press and release: only jump-to-click moves", focusOptions, 30.0f, middle, {}, {}, left, 50.0f, "begin value end" },
        { "jump at the far right end: the maximum", jump, 30.0f, { 215.0f, trackY }, {}, {}, left, 100.0f, "begin value end" },
        { "jump left of the track: the minimum", jump, 30.0f, { 2.0f, trackY }, {}, {}, left, 0.0f, "begin value end" },
        { "absolute horizontal drag to x = 158", focusOptions, 30.0f, middle, FocusSlider::steps ({ 50.0f, 0.0f }), {}, left, 75.0f, "begin value end" },
        { "relative horizontal drag: 50 px of 250", vertical, 30.0f, middle, FocusSlider::steps ({ 50.0f, 0.0f }), {}, left, 50.0f, "begin value end" },
        { "vertical drag 40 px up at 2.5: +0.4", vertical, 30.0f, middle, FocusSlider::steps ({ 0.0f, -40.0f }), {}, left, 70.0f, "begin value end" },
        { "FOCUS: jump to the middle, then 40 px up", focusOptions, 30.0f, middle, FocusSlider::steps ({ 0.0f, -40.0f }), {}, left, 90.0f, "begin value end" },
        { "vertical drag 100 px up: +1.0, clamped", focusOptions, 30.0f, middle, FocusSlider::steps ({ 0.0f, -100.0f }), {}, left, 100.0f, "begin value end" },
        { "vertical drag 100 px up with ctrl: +0.1", vertical, 30.0f, middle, FocusSlider::steps ({ 0.0f, -100.0f }), ctrl, left, 40.0f, "begin value end" },
        { "vertical drag down 40 px: -0.4", vertical, 50.0f, middle, FocusSlider::steps ({ 0.0f, 40.0f }), {}, left, 10.0f, "begin value end" },
        { "first 3 px exactly diagonal: horizontal for good", absolute | vertical, 50.0f, middle,
          { { 3.0f, -3.0f }, { 3.0f, -40.0f } }, {}, left, 51.5f, "begin value end" },
        { "without vertical drag, a vertical start is horizontal", absolute, 50.0f, middle,
          { { 1.0f, -10.0f }, { 20.0f, -30.0f } }, {}, left, 60.0f, "begin value end" },
        { "Alt-click: JUCE returns to the default", focusOptions, 20.0f, { 30.0f, trackY }, { { 40.0f, 0.0f } }, alt, left, 50.0f, "begin value end" },
        { "right-button drag: JUCE's relative drag, 125 px of 250", focusOptions, 20.0f, middle, FocusSlider::steps ({ 125.0f, 0.0f }), {}, right, 70.0f, "begin value end" },
        { "right-button drag with ctrl: restarted at 2500 px", focusOptions, 20.0f, middle, FocusSlider::steps ({ 125.0f, 0.0f }), ctrl, right, 24.5f,
          "begin end begin value end" },
    };

    for (const auto& c : cases)
    {
        INFO (c.name);
        FocusSlider f (c.options);
        f.setFocus (c.startPercent);
        f.drag (c.press, c.moves, c.mods, c.buttons);
        CHECK (f.focus() == Approx (c.expectedPercent).margin (0.051));
        CHECK (f.host.summary() == c.gestures);
        // A ctrl drag on JUCE's path runs at another sensitivity, so the default of 250 has to be
        // back after the release.
        CHECK (f.slider.getMouseDragSensitivity() == 250);
    }
}

TEST_CASE ("A ctrl drag on JUCE's path leaves the owner's drag sensitivity in place", "[widgets][horizontalslider]")
{
    FocusSlider f;
    // Differs from the default on purpose: putting back a constant 250 would pass the cases above
    // but fail here.
    f.slider.setMouseDragSensitivity (500);
    f.setFocus (20.0f);

    f.drag ({ 108.0f, trackY }, FocusSlider::steps ({ 100.0f, 0.0f }), juce::ModifierKeys::ctrlModifier,
            juce::ModifierKeys::rightButtonModifier);
    CHECK (f.slider.getMouseDragSensitivity() == 500);
    CHECK (f.focus() == Approx (21.8f).margin (0.051)); // 90 px at 5000 px for the range

    // The next plain right-button drag runs at the owner's 500 px.
    f.setFocus (20.0f);
    // 100 px of 500 add 20 points to the 20 it starts from.
    f.drag ({ 108.0f, trackY }, FocusSlider::steps ({ 100.0f, 0.0f }), {}, juce::ModifierKeys::rightButtonModifier);
    CHECK (f.focus() == Approx (40.0f).margin (0.051));
    CHECK (f.slider.getMouseDragSensitivity() == 500);
}

TEST_CASE ("The horizontal slider carries its parameter, shows its value to the label, ignores a disabled drag", "[widgets][horizontalslider]")
{
    FocusSlider f;
    tolvan::SliderAttachedLabel label (f.slider);
    CHECK (f.slider.getProperties()[juce::Identifier (tolvan::componentAttachedParamIdProperty)] == juce::var ("focus"));
    CHECK (f.slider.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    CHECK (label.getText() == "FOCUS");

    f.setFocus (62.0f);
    f.slider.mouseEnter (mouseEventAt (f.slider, { 100, 16 }));
    // The expected text comes from the parameter's own conversion, so this test doesn't depend on
    // the number format.
    CHECK (label.getText() == f.manager().getParamData (ParameterIds::focus).floatToText (62.0f, 100));
    f.slider.mouseExit (mouseEventAt (f.slider, { 100, 60 }));

    f.slider.setEnabled (false);
    // An enabled slider would jump to 50 percent and climb to 90 with this drag. While disabled,
    // not even an empty "begin end" may reach the host.
    f.drag ({ 108.0f, trackY }, FocusSlider::steps ({ 0.0f, -40.0f }), {});
    CHECK (f.focus() == Approx (62.0f));
    CHECK (f.host.events.isEmpty());

    // With an empty parameter id the slider must not carry the property at all, rather than carry
    // an empty one.
    HorizontalSlider unbound (f.manager(), {}, "FREE");
    CHECK_FALSE (unbound.getProperties().contains (juce::Identifier (tolvan::componentAttachedParamIdProperty)));
}

TEST_CASE ("The track and value stroke: from the left, or from the centre with a dot at the centre", "[widgets][horizontalslider]")
{
    const juce::Colour track (0xFF991B1B);
    // The value stroke is translucent and lies over the track, so the colour to expect is the
    // blend of the two.
    const auto fill = track.overlaidWith (juce::Colour (0xB2FEF2F2));
    PluginLookAndFeel product;

    auto render = [&product] (HorizontalSlider& s, const char* name)
    {
        auto image = renderUnderParent (s, product, { 0, 0, sliderWidth, sliderHeight });
        saveRendering (image, name);
        return image;
    };

    FocusSlider f;
    // At 75 percent the value sits at x = 8 + 0.75 * 200 = 158, so 150 is inside the stroke and
    // 170 is past it. Filled from the centre, the stroke spans 108 to 158, which leaves x = 20 as
    // bare track.
    f.setFocus (75.0f);
    auto image = render (f.slider, "horizontal-slider-left-75");
    CHECK (isNear (image.getPixelAt (20, 16), fill, 3));
    CHECK (isNear (image.getPixelAt (150, 16), fill, 3));
    CHECK (isNear (image.getPixelAt (170, 16), track, 3));
    CHECK (image.getPixelAt (108, 5).getAlpha() == 0); // no thumb, no halo away from the pointer

    f.slider.setFillFromCentre();
    image = render (f.slider, "horizontal-slider-centre-75");
    CHECK (isNear (image.getPixelAt (20, 16), track, 3));
    CHECK (isNear (image.getPixelAt (130, 16), fill, 3));

    f.setFocus (50.0f);
    image = render (f.slider, "horizontal-slider-centre-50");
    CHECK (isNear (image.getPixelAt (108, 16), fill, 3)); // the dot
    CHECK (isNear (image.getPixelAt (116, 16), track, 3));

    f.slider.setEnabled (false);
    render (f.slider, "horizontal-slider-disabled"); // the first paint sets the half alpha
    image = render (f.slider, "horizontal-slider-disabled");
    CHECK (image.getPixelAt (20, 16).getAlpha() == Approx (0x80).margin (2));
    f.slider.setEnabled (true);

    // On its own, without a parent, it draws in its own grey palette.
    juce::Image own (juce::Image::ARGB, sliderWidth, sliderHeight, true);
    {
        juce::Graphics g (own);
        // The true argument makes JUCE ignore the component's own alpha, so a half alpha left from
        // the disabled paint can't dim this picture.
        f.slider.paintEntireComponent (g, true);
    }
    CHECK (isNear (own.getPixelAt (20, 16), juce::Colour (0xFF18181B), 3));
}
