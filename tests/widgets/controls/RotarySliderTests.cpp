/*
 * Checks how a rotary knob draws itself and how it turns mouse and key input into changes of the
 * push parameter. Most tests share a fixture that ties one knob to a real processor: they set the
 * parameter or send the knob events, then read back pixels, the parameter's value or the log of
 * host gestures. Pixel tests sample single points given by angle and radius and compare them with
 * blended colours. The value is set before a gesture log is created, so that the log starts with
 * the gesture under test. The last test moves the real pointer over a window and needs a display.
 */
#include "core/ParameterIds.h"
#include "core/TolvanAudioProcessor.h"
#include "support/BareXDisplay.h"
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/PluginLookAndFeel.h"
#include "widgets/controls/RotarySlider.h"
#include "widgets/controls/SliderAttachedLabel.h"
#include "widgets/lookandfeel/TolvanStatics.h"
#include "widgets/WidgetTestHelpers.h"

#include <catch2/catch.hpp>

using tolvan::RotarySlider;
using zendro::test::isNear;

namespace
{
// A knob of 158 x 158: D = 128, R = 64, centre (79, 79), ring 7.68 wide, pointer from radius 40.96
// towards the centre.
constexpr int knobSize = 158;
// Half of knobSize; the two must change together, as the sampled points are measured from here.
constexpr float centre = 79.0f;

// Gives each test its own processor and knob, so a value or toggle set in one test cannot leak
// into the next.
struct KnobFixture : zendro::test::JuceInitialised
{
    KnobFixture()
    {
        // As the editor does: ctrl must mean fine drag, not JUCE's velocity mode.
        knob.setVelocityModeParameters (1.0, 1, 0.0, false);
        knob.setBounds (0, 0, knobSize, knobSize);
    }

    // Dereferences the lookup without a check, so the push id must exist in the processor's
    // parameter manager.
    juce::RangedAudioParameter& hostParameter()
    {
        return *processor.getParameterManager().getParameter (ParameterIds::push);
    }

    // Takes percent, not the normalised 0 to 1 value. The message loop runs afterwards so that
    // updates posted by the change reach the knob before a test draws or drags it.
    void setPush (float percent)
    {
        processor.getParameterManager().setValue (ParameterIds::push, percent);
        zendro::test::pumpMessages (30);
    }

    // Must stay above the knob: the knob's initialiser uses this processor's parameter manager,
    // and members are destroyed in reverse order, so the knob goes first.
    TolvanAudioProcessor processor;
    RotarySlider knob { processor.getParameterManager(), ParameterIds::push, "PUSH" };
};

// Turns a knob angle into a pixel. Angles run clockwise from twelve o'clock, hence sine for x and
// a subtracted cosine for y, which grows downwards: angle 0 with radius 35 gives (79, 44), and pi
// / 2 moves right instead.
juce::Point<int> at (float angle, float radius)
{
    return { juce::roundToInt (centre + std::sin (angle) * radius), juce::roundToInt (centre - std::cos (angle) * radius) };
}

// The colour expected where a translucent colour lies on an opaque one. For 0xB2E4E4E7 on
// 0xFF27272A, alpha 0xB2 is about 0.7, so red becomes 39 + 0.7 * (228 - 39), about 171.
juce::Colour over (juce::uint32 ground, juce::uint32 top)
{
    return juce::Colour (ground).overlaidWith (juce::Colour (top));
}
} // namespace

// Renders both palettes at three values. The palette comes from the parent's look-and-feel, so the
// same knob must change colour when just the parent's differs.
TEST_CASE_METHOD (KnobFixture, "The knob draws rim, body, arc and pointer in the colours of the look-and-feel above it", "[widgets][rotary]")
{
    constexpr auto pi = juce::MathConstants<float>::pi;

    struct Palette
    {
        // The value colour is translucent and serves both arc and pointer, so its visible colour
        // depends on the ground: rim under the arc, body under the pointer.
        const char* name;
        juce::uint32 rim, body, value;
    };

    PluginLookAndFeel product;
    tolvan::TolvanLookAndFeel base;
    const std::pair<juce::LookAndFeel*, Palette> parents[] = {
        { &product, { "red", 0xFFEF4444, 0xFFB91C1C, 0xB2FEF2F2 } },
        { &base, { "grey", 0xFF52525B, 0xFF27272A, 0xB2E4E4E7 } },
    };

    // Value, where the pointer points, and which sides of the ring the arc covers.
    struct Position
    {
        float percent, pointerAngle;
        bool leftCovered, rightCovered;
    };

    // The sweep starts at six o'clock and makes a full turn clockwise. 50 % gives pi + 0.5 * 2 pi
    // = 2 pi, which points to twelve with the left half covered; 100 % gives 3 pi, back at six
    // with both halves covered.
    const Position positions[] = { { 0.0f, pi, false, false }, { 50.0f, 0.0f, true, false }, { 100.0f, pi, true, true } };

    for (auto& [lnf, palette] : parents)
        for (const auto& position : positions)
        {
            INFO (palette.name << " palette, push " << position.percent);
            setPush (position.percent);
            const auto image = zendro::test::renderUnderParent (knob, *lnf, knob.getBounds());
            zendro::test::saveRendering (image, juce::String ("knob-") + palette.name + "-" + juce::String ((int) position.percent),
                                         lnf == &product ? juce::Colour (0xFFDC2626) : juce::Colour (0xFF3F3F46));

            auto pixel = [&image] (juce::Point<int> p) { return image.getPixelAt (p.x, p.y); };

            // Radius 35 lies on the pointer, which starts at 40.96 and runs inwards.
            CHECK (isNear (pixel (at (position.pointerAngle, 35.0f)), over (palette.body, palette.value)));
            // The opposite side of the centre, where no pointer lies, must show the plain body.
            CHECK (isNear (pixel (at (position.pointerAngle + pi, 20.0f)), juce::Colour (palette.body)));
            // Radius 60.5 is near the middle of the ring, which spans 56.32 to 64, so edge
            // smoothing does not affect the sample. Nine o'clock is covered from 50 % on, three
            // o'clock just at 100 %.
            CHECK (isNear (pixel (at (-pi / 2.0f, 60.5f)), position.leftCovered ? over (palette.rim, palette.value) : juce::Colour (palette.rim)));
            CHECK (isNear (pixel (at (pi / 2.0f, 60.5f)), position.rightCovered ? over (palette.rim, palette.value) : juce::Colour (palette.rim)));
        }

    // A full turn from six o'clock back to six. The sampled positions above rely on these angles.
    CHECK (knob.getRotaryParameters().startAngleRadians == Approx (pi));
    CHECK (knob.getRotaryParameters().endAngleRadians == Approx (3.0f * pi));
    CHECK (knob.getRotaryParameters().stopAtEnd);
}

// Covers the fallback when there is no parent to take colours from: the body must have the grey of
// the base palette.
TEST_CASE_METHOD (KnobFixture, "A knob without a parent draws in its own look-and-feel's colours", "[widgets][rotary]")
{
    setPush (0.0f);
    juce::Image image (juce::Image::ARGB, knobSize, knobSize, true);
    {
        // The inner scope ends the graphics context before the pixel is read, so pending drawing
        // has reached the image.
        juce::Graphics g (image);
        knob.paintEntireComponent (g, false);
    }
    // At 0 % the pointer hangs down, so a point 20 px above the centre is bare body.
    CHECK (isNear (image.getPixelAt (79, 79 - 20), juce::Colour (0xFF27272A)));
}

// Compares exact ARGB values with no tolerance, since the rounding itself is under test. For 0xF2
// (242): 255 - 13 / 1.3 = 245, or 0xF5. For 0: 255 - 196.15 = 58.85, cut to 58, or 0x3A. Alpha
// passes through unchanged, and white stays white.
TEST_CASE ("Under the pointer the value colour moves towards white by 1 / 1.3, each component truncated", "[widgets][rotary]")
{
    // 255 - (255 - c) / 1.3 in single precision, the whole truncated: 0xFE gives 254.23 and stays
    // 0xFE; truncating only the lift (255 - 0) would give 0xFF.
    const std::pair<juce::uint32, juce::uint32> cases[] = {
        { 0xB2FEF2F2, 0xB2FEF5F5 }, // the product's value colour
        { 0xB2E4E4E7, 0xB2EAEAEC }, // the grey palette's
        { 0xFF000000, 0xFF3A3A3A },
        { 0x40FFFFFF, 0x40FFFFFF },
    };

    for (const auto& [value, hovered] : cases)
    {
        INFO (juce::String::toHexString ((juce::int64) value));
        CHECK (RotarySlider::RotarySliderLnf::hoverColour (juce::Colour (value)).getARGB() == hovered);
    }
}

// Calls the drawing code directly at tiny sizes. The 158 px knob has a disk of 128 px, 30 less
// than its side, so a side of 30 leaves a diameter of 0 and smaller sides a negative one.
TEST_CASE ("Knobs of 30 x 30 or less draw nothing but the hover ring", "[widgets][rotary]")
{
    // This test does not use the fixture, so JUCE has to be set up before the slider is created.
    zendro::test::initialiseJuce();
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    RotarySlider::RotarySliderLnf lnf;

    for (int side : { 30, 24, 10 })
    {
        juce::Image image (juce::Image::ARGB, side, side, true);
        {
            juce::Graphics g (image);
            // Half way along the sweep, an arc and a pointer would both leave visible pixels if
            // they were drawn. The slider is not hovered, so no ring is expected either.
            lnf.drawRotarySlider (g, 0, 0, side, side, 0.5f, juce::MathConstants<float>::pi,
                                  3.0f * juce::MathConstants<float>::pi, slider);
        }

        // Counts pixels with any alpha at all; the image starts fully transparent, so even one
        // faint edge pixel fails the check.
        int inked = 0;
        for (int x = 0; x < side; ++x)
            for (int y = 0; y < side; ++y)
                inked += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        INFO ("side " << side);
        CHECK (inked == 0);
    }
}

// Runs through the drawing variants on one knob, so each step starts from the state the previous
// one left.
TEST_CASE_METHOD (KnobFixture, "The second knob style has a wider ring, the P key swaps in the illustrated drawing", "[widgets][rotary]")
{
    // At 50 % the arc fills the left half and leaves three o'clock free, where the rim is sampled.
    setPush (50.0f);
    PluginLookAndFeel product;

    // Style 1: the ring ends 7.68 px inside the rim; style 2: 14.08 px. At 10.5 px inside the rim
    // (radius 53.5, at three o'clock, where the arc does not reach) style 2 still shows the rim.
    auto rimAt = [&] (const juce::Image& image) { return image.getPixelAt (79 + 53, 79); };
    auto image = zendro::test::renderUnderParent (knob, product, knob.getBounds());
    CHECK_FALSE (isNear (rimAt (image), juce::Colour (0xFFEF4444)));

    // The style is read from a component property, so it can be changed after construction; a
    // repaint is requested before the next rendering.
    knob.getProperties().set (juce::Identifier (tolvan::rotarySliderStyleProperty), 2);
    knob.repaint();
    image = zendro::test::renderUnderParent (knob, product, knob.getBounds());
    zendro::test::saveRendering (image, "knob-style-2");
    CHECK (isNear (rimAt (image), juce::Colour (0xFFEF4444)));
    // Back to the default style, so that the checks on the P key do not depend on style 2.
    knob.getProperties().remove (juce::Identifier (tolvan::rotarySliderStyleProperty));

    const juce::KeyPress p ('p');
    // A false result means the key was not consumed. The toggle is opt-in: P does nothing until it
    // is enabled.
    CHECK_FALSE (knob.keyPressed (p)); // no toggle yet
    knob.enableKeyboardToggle();
    // With ctrl held the key is refused, while shift with a capital P counts as the plain key.
    CHECK_FALSE (knob.keyPressed (juce::KeyPress ('p', juce::ModifierKeys::ctrlModifier, 'p')));
    CHECK (knob.keyPressed (juce::KeyPress ('P', juce::ModifierKeys::shiftModifier, 'P')));
    CHECK (knob.isShowingAlternateStyle());

    knob.repaint();
    image = zendro::test::renderUnderParent (knob, product, knob.getBounds());
    zendro::test::saveRendering (image, "knob-illustrated");
    // A tolerance of 6 leaves room for blending in the illustrated drawing.
    CHECK (isNear (image.getPixelAt (79, 79 + 6), juce::Colour (0xFFFFCF5B), 6)); // the innermost disc, below the wedge's apex
    CHECK (isNear (image.getPixelAt (79 + 62, 79 + 2), juce::Colour (0xFF97481D), 6)); // the outer disk's edge

    // A second press switches back, so the key is a toggle and not a one-way switch.
    CHECK (knob.keyPressed (p));
    CHECK_FALSE (knob.isShowingAlternateStyle());
}

// Distance maps linearly to the range: 125 / 250 is 50 %, and with ctrl 125 / 2500 is 5 %. Moving
// right and moving up both raise the value.
TEST_CASE_METHOD (KnobFixture, "A drag covers the range in 250 px, with ctrl in 2500 px", "[widgets][rotary]")
{
    const juce::Point<float> from (centre, centre);

    struct Case
    {
        const char* name;
        juce::Point<float> move;
        juce::ModifierKeys mods;
        float expectedPercent;
    };

    const Case cases[] = {
        { "125 px right", { 125.0f, 0.0f }, {}, 50.0f },
        { "125 px up", { 0.0f, -125.0f }, {}, 50.0f },
        { "250 px right reaches the end", { 250.0f, 0.0f }, {}, 100.0f },
        { "125 px right with ctrl", { 125.0f, 0.0f }, juce::ModifierKeys::ctrlModifier, 5.0f },
        { "1250 px right with ctrl", { 1250.0f, 0.0f }, juce::ModifierKeys::ctrlModifier, 50.0f },
    };

    for (const auto& c : cases)
    {
        INFO (c.name);
        // Each case starts from 0, before the log exists, so the reset is not recorded as part of
        // the gesture.
        setPush (0.0f);
        zendro::test::HostGestureLog log (hostParameter());
        zendro::test::dragBy (knob, from, from + c.move, c.mods, 25);
        CHECK (processor.getParameterManager().getValue (ParameterIds::push) == Approx (c.expectedPercent).margin (0.15));
        // The whole drag must reach the host as one gesture, however many moves it is made of.
        CHECK (log.summary() == "begin value end");
        // Fine mode must end with the drag, or the next one would start at the slow rate.
        CHECK_FALSE (knob.isFineDragging());
    }
}

// Sends events to the knob by hand, which allows the modifiers to change between two moves of one
// drag.
TEST_CASE_METHOD (KnobFixture, "Knob gestures: ctrl mid-drag restarts the gesture without a jump, arrow keys step without one", "[widgets][rotary]")
{
    const juce::Point<float> from (centre, centre);
    auto& manager = processor.getParameterManager();

    SECTION ("pressing ctrl mid-drag")
    {
        setPush (0.0f);
        zendro::test::HostGestureLog log (hostParameter());
        const auto button = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        const auto withCtrl = button.withFlags (juce::ModifierKeys::ctrlModifier);
        knob.mouseDown (zendro::test::mouseEventAt (knob, from, button));
        knob.mouseDrag (zendro::test::mouseEventAt (knob, from + juce::Point<float> (50.0f, 0.0f), button, 1, from, true));
        const auto beforeCtrl = manager.getValue (ParameterIds::push);
        // Same position as the move before, with just ctrl added, so any change of value here is a
        // jump caused by the switch.
        knob.mouseDrag (zendro::test::mouseEventAt (knob, from + juce::Point<float> (50.0f, 0.0f), withCtrl, 1, from, true));
        CHECK (knob.isFineDragging());
        CHECK (manager.getValue (ParameterIds::push) == Approx (beforeCtrl)); // no jump
        knob.mouseDrag (zendro::test::mouseEventAt (knob, from + juce::Point<float> (100.0f, 0.0f), withCtrl, 1, from, true));
        knob.mouseUp (zendro::test::mouseEventAt (knob, from + juce::Point<float> (100.0f, 0.0f), {}, 1, from, true));

        CHECK (beforeCtrl == Approx (20.0f).margin (0.15));
        // Fine drag counts from where ctrl was pressed: 20 + 50 / 2500 * 100 = 22. Counting the
        // full 100 px from the mouse-down at the fine rate would give 4.
        CHECK (manager.getValue (ParameterIds::push) == Approx (22.0f).margin (0.15)); // 50 px at 2500 px per range
        // The switch closes the first gesture and opens a second, and the mouse-up closes that
        // one.
        CHECK (log.summary() == "begin value end begin value end");
    }

    SECTION ("arrow keys")
    {
        setPush (10.0f);
        zendro::test::HostGestureLog log (hostParameter());
        CHECK (knob.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
        CHECK (knob.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
        CHECK (knob.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
        // Right and up each add one step of 0.1 and down takes one off: 10 + 0.1 + 0.1 - 0.1 =
        // 10.1.
        CHECK (manager.getValue (ParameterIds::push) == Approx (10.1f));
        CHECK (log.countOf ("begin") == 0);
        CHECK (log.countOf ("end") == 0);
        CHECK (log.countOf ("value") == 3);
        // With shift the arrow is not consumed and stays free for other handlers.
        CHECK_FALSE (knob.keyPressed (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0)));

        // An interval of 0 leaves no step size to move by, so the key must be passed on.
        knob.setRange (0.0, 100.0, 0.0);
        CHECK_FALSE (knob.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    }

    // Starts at 40, away from the default of 0, so the reset is a real change. The mouse-up must
    // not add a second gesture.
    SECTION ("Alt-click returns to the default in one gesture")
    {
        setPush (40.0f);
        zendro::test::HostGestureLog log (hostParameter());
        const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
        knob.mouseDown (zendro::test::mouseEventAt (knob, from, alt));
        knob.mouseUp (zendro::test::mouseEventAt (knob, from, juce::ModifierKeys::altModifier));
        CHECK (manager.getValue (ParameterIds::push) == Approx (0.0f));
        CHECK (log.summary() == "begin value end");
    }
}

// Also covers the attached label, which shows the knob's name at rest and its value while the
// pointer is over it.
TEST_CASE_METHOD (KnobFixture, "A disabled knob draws at half alpha, ignores drags and keeps its label on the name", "[widgets][rotary]")
{
    setPush (30.0f);
    tolvan::SliderAttachedLabel label (knob);
    CHECK (label.getText() == "PUSH");

    knob.setEnabled (false);
    PluginLookAndFeel product;
    zendro::test::renderUnderParent (knob, product, knob.getBounds());
    // Component alpha is stored in 8 bits, so 0.5 comes back as about 0.498 or 0.502; the margin
    // allows for that.
    CHECK (knob.getAlpha() == Approx (0.5f).margin (0.005));

    knob.mouseEnter (zendro::test::mouseEventAt (knob, { centre, centre }));
    CHECK (label.getText() == "PUSH");
    // On an enabled knob 100 px would add 40 %, so an unchanged 30 shows that the drag was
    // ignored.
    zendro::test::dragBy (knob, { centre, centre }, { centre + 100.0f, centre });
    CHECK (processor.getParameterManager().getValue (ParameterIds::push) == Approx (30.0f));

    // The same enter event now switches the label, which shows that the disabled state was what
    // held it back.
    knob.setEnabled (true);
    knob.mouseEnter (zendro::test::mouseEventAt (knob, { centre, centre }));
    CHECK (label.getText() == "30%");
    CHECK (knob.getProperties()[juce::Identifier (tolvan::componentAttachedParamIdProperty)] == juce::var ("push"));

    // With an empty id there is no parameter to name, so the property must be absent rather than
    // empty.
    RotarySlider unbound (processor.getParameterManager(), {}, "FREE");
    CHECK_FALSE (unbound.getProperties().contains (juce::Identifier (tolvan::componentAttachedParamIdProperty)));
}

// Hover is tested with the real pointer and an on-screen window. The test takes one snapshot with
// the pointer away and one with it on the knob, then compares the same pixels.
TEST_CASE ("Under the pointer the knob shows its hover ring and a brighter arc", "[widgets][rotary][display]")
{
    // Comes before JUCE is initialised, so that the display is in place when JUCE first needs it.
    if (! zendro::test::prepareBareXDisplay())
    {
        zendro::test::skipUnderCTest ("no display: the hover test needs one (it runs under Xvfb in CI)");
        WARN ("no display: the hover test needs one (it runs under Xvfb in CI)");
        return;
    }

    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;
    processor.getParameterManager().setValue (ParameterIds::push, 50.0f);
    PluginLookAndFeel product;

    struct Window : juce::Component
    {
        // An opaque ground: the hover ring is faint black and shows just as a darkening of what
        // lies below.
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFFDC2626)); }
    } window;

    window.setLookAndFeel (&product);
    RotarySlider knob (processor.getParameterManager(), ParameterIds::push, "PUSH");
    tolvan::SliderAttachedLabel label (knob);
    window.addAndMakeVisible (knob);
    knob.setBounds (20, 20, knobSize, knobSize);
    window.setBounds (100, 100, 200, 200);
    // A temporary window is placed by the program itself, so the fixed screen position used below
    // holds.
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    zendro::test::pumpMessages (200);

    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    // Takes screen coordinates and runs the message loop after the move, so the enter or exit
    // event and its repaint are handled before the next snapshot.
    auto moveTo = [&] (juce::Point<float> p)
    {
        zendro::test::moveRealPointer ((int) p.x, (int) p.y);
        zendro::test::pumpMessages (250);
    };

    // The window starts at (100, 100) on the screen, so (10, 10) lies outside it.
    moveTo ({ 10.0f, 10.0f });
    const auto away = window.createComponentSnapshot (window.getLocalBounds());
    moveTo (window.localPointToGlobal (juce::Point<float> (20.0f + centre, 20.0f + centre)));
    // Hides the blending helper of the same name within this test.
    const auto over = window.createComponentSnapshot (window.getLocalBounds());
    zendro::test::saveRendering (over, "knob-hovered");
    // Read while the pointer is still on the knob, as the label goes by the hover state.
    const auto labelWhileOver = label.getText();
    moveTo ({ 10.0f, 10.0f });

    // Taken down before the checks; the look-and-feel is released while it still exists.
    window.removeFromDesktop();
    window.setLookAndFeel (nullptr);

    CHECK (labelWhileOver == "50%");

    // The ring: 7 px wide, just outside the disk (radius 64 to 71), black at alpha 0x12.
    const auto ringAway = away.getPixelAt (20 + 79 + 67, 20 + 79);
    const auto ringOver = over.getPixelAt (20 + 79 + 67, 20 + 79);
    // On the red ground the brightest component is 220; black at 0x12 / 255 lowers it to about
    // 204.
    CHECK (ringOver.getBrightness() < ringAway.getBrightness());

    // The arc at nine o'clock, towards white by 1 / 1.3 (exact values above): green 242 -> 245
    // under alpha 0.7.
    const auto arcAway = away.getPixelAt (20 + 79 - 60, 20 + 79);
    const auto arcOver = over.getPixelAt (20 + 79 - 60, 20 + 79);
    // A rise of 3 under alpha 0.7 is 2.1, so at least 2 must remain after rounding.
    CHECK (arcOver.getGreen() >= arcAway.getGreen() + 2);
}
