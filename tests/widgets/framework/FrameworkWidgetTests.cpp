/*
 * Tests the framework widgets against one processor's parameter manager, reading back their state,
 * geometry, pixels and gesture logs. A test typically sets a parameter, runs the message loop so
 * that the widget catches up, renders it, then feeds in mouse events and compares the parameter
 * with what the host was told. Where a check stands relative to the message loop matters: before
 * it, a check shows what happens at once; after it, what arrives by message, poll or animation.
 * The drop-down and knob tests also set parameters from a second thread.
 */
#include "core/ParameterIds.h"
#include "core/TolvanAudioProcessor.h"
#include "widgets/framework/DropdownCombo.h"
#include "widgets/framework/IconToggleButtons.h"
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/PluginLookAndFeel.h"
#include "widgets/framework/TextSlider.h"
#include "widgets/lookandfeel/TolvanStatics.h"
#include "widgets/framework/TwoHandleRotarySlider.h"
#include "widgets/WidgetTestHelpers.h"

#include <catch2/catch.hpp>

#include <functional>
#include <memory>
#include <thread>

using zendro::test::isNear;
using zendro::test::mouseEventAt;
using zendro::test::pumpMessages;

namespace
{
// Catch2 builds a new fixture for each test case, so parameter values do not carry over from one
// to the next. The base is constructed before the processor and the look-and-feel and destroyed
// after them, and widgets local to a test body are gone before any of these.
struct Fixture : zendro::test::JuceInitialised
{
    tolvan::ParameterManager& manager() { return processor.getParameterManager(); }

    TolvanAudioProcessor processor;
    PluginLookAndFeel product;
};

/** Pixels of the image near a colour. */
int countNear (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area, int tolerance = 40)
{
    // The right and bottom edges are excluded: an area of { 0, 0, 36, 6 } covers columns 0 to 35
    // and rows 0 to 5.
    int n = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += isNear (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;

    return n;
}

/** The mean x of rows y0 to y1 of an image on a transparent ground, weighted by alpha. */
float meanX (const juce::Image& image, int y0, int y1)
{
    // Both y0 and y1 are included, so passing the same row twice measures that one row. The result
    // is in pixel indices: equal alpha in columns 20 and 21 gives 20.5, although the shape's
    // centre lies at x 21.
    double sum = 0.0, weight = 0.0;

    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto a = image.getPixelAt (x, y).getFloatAlpha();
            sum += a * x;
            weight += a;
        }

    // Fully transparent rows have no mean; -1 cannot be mistaken for a column.
    return weight > 0.0 ? (float) (sum / weight) : -1.0f;
}

} // namespace

TEST_CASE_METHOD (Fixture, "Icon toggles fill their on-background while on and draw their icon in the icon colour",
                  "[widgets][framework]")
{
    struct Case
    {
        const char* name;
        // The button classes differ, so each row brings a factory that returns its button through
        // the common base, and one loop can run the same checks on them all.
        std::function<std::unique_ptr<tolvan::IconToggleButton> (tolvan::ParameterManager&)> make;
        juce::uint32 onBackground, iconColour;
        bool hasBackground;
    };

    using namespace tolvan;
    // Every row binds to the same on/off parameter, which the loop sets afresh. The zoom row has
    // no on-background, so its 0 is a placeholder that is never looked up, because hasBackground
    // guards both uses.
    const Case cases[] = {
        { "stereo", [] (ParameterManager& m) { return std::make_unique<StereoToggleButton> (m, ParameterIds::linearPhase); },
          iconToggleOnBackgroundColourId, iconToggleIconColourId, true },
        { "eco", [] (ParameterManager& m) { return std::make_unique<EcoToggleButton> (m, ParameterIds::linearPhase); },
          iconToggleOnBackgroundColourId, iconToggleIconColourId, true },
        { "flip", [] (ParameterManager& m) { return std::make_unique<FlipToggleButton> (m, ParameterIds::linearPhase); },
          iconToggleOnBackgroundColourId, iconToggleIconColourId, true },
        { "sync", [] (ParameterManager& m) { return std::make_unique<SyncToggleButton> (m, ParameterIds::linearPhase); },
          syncButtonOnBackgroundColourId, syncButtonIconColourId, true },
        { "lock", [] (ParameterManager& m) { return std::make_unique<LockToggleButton> (m, ParameterIds::linearPhase); },
          lockButtonOnBackgroundColourId, lockButtonIconColourId, true },
        { "sidechain", [] (ParameterManager& m) { return std::make_unique<SidechainToggleButton> (m, ParameterIds::linearPhase); },
          sidechainButtonOnBackgroundColourId, sidechainButtonIconColourId, true },
        { "zoom", [] (ParameterManager& m) { return std::make_unique<ZoomToggleButton> (m, ParameterIds::linearPhase); },
          0, zoomButtonIconColourId, false },
    };

    juce::Array<juce::Image> renderings;

    for (const auto& c : cases)
    {
        INFO (c.name);
        // The button lasts for one pass, so no earlier button is still bound to the parameter when
        // the next row runs.
        auto button = c.make (manager());
        const juce::Rectangle<int> bounds (0, 0, 36, 36);
        const auto iconColour = product.findColour (c.iconColour);

        // The pump lets the button take up the value; the REQUIRE that follows keeps a late update
        // from being rendered as the wrong state.
        manager().setValue (ParameterIds::linearPhase, 0.0f);
        pumpMessages (20);
        REQUIRE_FALSE (button->getToggleState());
        const auto off = zendro::test::renderUnderParent (*button, product, bounds);

        manager().setValue (ParameterIds::linearPhase, 1.0f);
        pumpMessages (20);
        REQUIRE (button->getToggleState());
        const auto on = zendro::test::renderUnderParent (*button, product, bounds);
        renderings.add (off);
        renderings.add (on);

        // Square background over the whole bounds while on; nothing while off and not hovered.
        CHECK (off.getPixelAt (1, 1).getAlpha() == 0);

        if (c.hasBackground)
        {
            // Pixels near two opposite corners show that the fill reaches the whole 36 x 36 square
            // without rounding.
            CHECK (isNear (on.getPixelAt (1, 1), product.findColour (c.onBackground)));
            CHECK (isNear (on.getPixelAt (34, 34), product.findColour (c.onBackground)));
        }
        else
        {
            CHECK (on.getPixelAt (1, 1).getAlpha() == 0);
        }

        // The icon sits in the middle, in the icon colour, in both states.
        CHECK (countNear (on, iconColour, { 8, 8, 20, 20 }) > 10);
        // The area covers 8 to 27 both ways, around the centre of the 36 px button. Counting more
        // than 10 near pixels, instead of probing one, lets icons of different shapes share the
        // check.
        CHECK (countNear (off, iconColour, { 8, 8, 20, 20 }) > 10);
        // The top six rows must be free of the icon colour, so a background or stray drawing in
        // that colour cannot pass as the icon.
        CHECK (countNear (on, iconColour, { 0, 0, 36, 6 }) == 0);

        // Bound: the attached-ID property, and a click is one complete gesture that flips the value.
        CHECK (button->getProperties()[juce::Identifier (componentAttachedParamIdProperty)] == juce::var (ParameterIds::linearPhase));
        // The log is created after the test's own writes, so it holds nothing but the click.
        zendro::test::HostGestureLog log (*manager().getParameter (ParameterIds::linearPhase));
        // triggerClick posts a message instead of clicking at once, so the value must not be read
        // before the pump. The parameter was on, hence a value below 0.5 afterwards.
        button->triggerClick();
        pumpMessages (20);
        CHECK (manager().getValue (ParameterIds::linearPhase) < 0.5f);
        CHECK (log.summary() == "begin value end");
    }

    zendro::test::saveRendering (zendro::test::sideBySide (renderings), "framework-icon-toggles");

    // Flip moves its icon one pixel left while on and one right while off: its middle line (x 10
    // of the 20 x 20 icon, alone in the icon's top rows) lies at 19 or 21 in a 40 x 40 button.
    tolvan::FlipToggleButton flip (manager(), {});
    CHECK_FALSE (flip.getProperties().contains (juce::Identifier (tolvan::componentAttachedParamIdProperty)));
    // meanX weighs by alpha, so an opaque background would pull the mean of a 40 px row to 19.5
    // whatever the icon did. A transparent one leaves the icon alone to be measured.
    flip.setColour (tolvan::iconToggleOnBackgroundColourId, juce::Colours::transparentBlack);
    const auto offImage = zendro::test::renderUnderParent (flip, product, { 0, 0, 40, 40 });
    flip.setToggleState (true, juce::dontSendNotification);
    const auto onImage = zendro::test::renderUnderParent (flip, product, { 0, 0, 40, 40 });
    const auto offLine = meanX (offImage, 12, 12), onLine = meanX (onImage, 12, 12);
    // The icon starts at 10 in the 40 px button, so its line is at 20, or 21 after the shift to
    // the right. A line centred on 21 fills columns 20 and 21 equally and gives 20.5; while on it
    // gives 18.5, hence the difference of 2.
    CHECK (offLine == Approx (20.5f).margin (0.5f));
    CHECK (offLine - onLine == Approx (2.0f).margin (0.25f));

    flip.setEnabled (false);
    // Disabling fades the whole component through its alpha, so no rendering is needed to see it.
    CHECK (flip.getAlpha() == Approx (0.5f).margin (0.01f));
}

TEST_CASE_METHOD (Fixture, "The thumb toggle's thumb sits at the left end while off and the right end while on",
                  "[widgets][framework]")
{
    tolvan::ThumbToggleButton thumb (manager(), ParameterIds::linearPhase);
    const juce::Rectangle<int> bounds (0, 0, 60, 30);
    // Track (5, 5, 50, 20); thumb 14 across at y 8; off at x 9.5, on at x 36.5.
    const auto track = product.findColour (tolvan::thumbToggleTrackColourId);

    // No value is set before this rendering: it relies on the parameter being off by default in a
    // new fixture.
    const auto off = zendro::test::renderUnderParent (thumb, product, bounds);
    manager().setValue (ParameterIds::linearPhase, 1.0f);
    pumpMessages (20);
    const auto on = zendro::test::renderUnderParent (thumb, product, bounds);
    zendro::test::saveRendering (zendro::test::sideBySide ({ off, on }), "framework-thumb-toggle");

    // The thumb spans 9.5 to 23.5 while off and 36.5 to 50.5 while on, so its centres fall in
    // columns 16 and 43. Both columns are read in both states, once for the thumb and once for the
    // track where the thumb is absent.
    CHECK (isNear (off.getPixelAt (16, 15), product.findColour (tolvan::thumbToggleThumbOffColourId)));
    CHECK (off.getPixelAt (43, 15).getAlpha() == 0);  // an outlined track is empty inside
    // Its 1 px outline straddles y 5.
    CHECK (off.getPixelAt (30, 5).getAlpha() > 0x40);
    // A line that straddles a pixel boundary covers about half of this row, so the alpha is raised
    // to full before the colour is compared.
    CHECK (isNear (off.getPixelAt (30, 5).withAlpha ((juce::uint8) 0xFF), track, 30));

    CHECK (isNear (on.getPixelAt (43, 15), product.findColour (tolvan::thumbToggleThumbOnColourId)));
    CHECK (isNear (on.getPixelAt (16, 15), track)); // a filled track
}

TEST_CASE_METHOD (Fixture, "The text slider shows name and value text beside its arrow and drags as one gesture",
                  "[widgets][framework]")
{
    manager().setValue (ParameterIds::push, 30.0f);
    tolvan::TextSlider slider (manager(), ParameterIds::push, "PUSH");
    pumpMessages (20);
    CHECK (slider.getDisplayText() == "PUSH: 30%");

    tolvan::TextSlider choice (manager(), ParameterIds::quality, "Quality");
    pumpMessages (20);
    // This parameter keeps its default here, so the test also fixes that default as the choice
    // named Good.
    CHECK (choice.getDisplayText() == "Quality: Good");

    tolvan::TolvanLookAndFeel base;
    const auto image = zendro::test::renderUnderParent (slider, base, { 0, 0, 120, 24 });
    zendro::test::saveRendering (image, "framework-text-slider", juce::Colour (0xFF27272A));
    const auto text = base.findColour (tolvan::textSliderTextColourId);
    // Arrow and text are counted in separate areas, columns 3 to 10 and from 18 on, so neither can
    // stand in for the other. The text gets a wider tolerance because thin glyphs are mostly
    // antialiased edge.
    CHECK (countNear (image, base.findColour (tolvan::textSliderArrowColourId), { 3, 5, 8, 14 }) > 10);
    CHECK (countNear (image, text, { 18, 0, 100, 24 }, 60) > 20);

    zendro::test::HostGestureLog log (*manager().getParameter (ParameterIds::push));
    slider.setBounds (0, 0, 120, 24);
    // The drag goes 10 px up, from y 12 to y 2, and up must raise the value. Press, move and
    // release have to reach the host as one gesture.
    zendro::test::dragBy (slider, { 60.0f, 12.0f }, { 60.0f, 2.0f });
    CHECK (manager().getValue (ParameterIds::push) > 30.0f);
    CHECK (log.summary() == "begin value end");

    slider.setEnabled (false);
    // The temporary graphics context lives until the end of this statement. It draws over an image
    // that has already been saved and checked, so no earlier result changes.
    slider.paintEntireComponent (*std::make_unique<juce::Graphics> (image), false);
    CHECK (slider.getAlpha() == Approx (0.5f).margin (0.01f));
}

TEST_CASE_METHOD (Fixture, "The drop-down opens into a list of choices, sets the clicked one without a gesture and closes",
                  "[widgets][framework][threads]")
{
    for (const auto upward : { false, true })
    {
        INFO ((upward ? "opening upwards" : "opening downwards"));
        juce::Component parent;
        parent.setLookAndFeel (&product);
        parent.setSize (200, 300);
        tolvan::DropdownCombo combo (manager(), ParameterIds::quality, upward);
        parent.addAndMakeVisible (combo);
        combo.setBounds (10, 150, 120, 30);

        // The closed height of 30 is one row of 20 with 5 px above and below, and the header row
        // is the one that remains visible.
        CHECK (combo.getRowHeight() == 20);
        CHECK (combo.currentChoice() == 1);
        CHECK (combo.getRowBounds()[combo.headerRow()] == juce::Rectangle<float> (5.0f, 5.0f, 110.0f, 20.0f));
        const auto closed = parent.createComponentSnapshot (combo.getBounds());

        // A click on the header row opens: five rows of 20 plus the margins.
        combo.mouseDown (mouseEventAt (combo, { 40.0f, 15.0f }));
        CHECK (combo.isListOpen());
        // isListOpen changes at once but the bounds are animated, so the geometry is read after
        // the animation's length plus some slack.
        pumpMessages (combo.animationMs + 150);
        // The header and four choices need 5 * 20 + 10 = 110. Opening upwards moves the top by the
        // four added rows, from 150 to 70, and leaves the bottom edge at 180.
        CHECK (combo.getBounds() == juce::Rectangle<int> (10, upward ? 150 - 4 * 20 : 150, 120, 110));

        // The header stays where the closed pill was.
        const auto header = combo.getRowBounds()[combo.headerRow()].translated ((float) combo.getX(), (float) combo.getY());
        // Opened upwards the header is the last row, at 5 + 4 * 20 = 85 inside the component, and
        // 70 + 85 = 155. Opened downwards it is 150 + 5, the same place.
        CHECK (header == juce::Rectangle<float> (15.0f, 155.0f, 110.0f, 20.0f));

        const auto open = parent.createComponentSnapshot (combo.getBounds());
        zendro::test::saveRendering (zendro::test::sideBySide ({ closed, open }), upward ? "framework-dropdown-up" : "framework-dropdown-down");

        // The current choice's row is highlighted.
        const auto current = combo.getRowBounds()[combo.rowOfChoice (1)];
        CHECK (isNear (open.getPixelAt ((int) current.getX() + 6, (int) current.getY() + 4),
                       product.findColour (tolvan::dropdownItemHighlightColourId)));
        const auto other = combo.getRowBounds()[combo.rowOfChoice (2)];
        CHECK (isNear (open.getPixelAt ((int) other.getX() + 6, (int) other.getY() + 4),
                       product.findColour (tolvan::dropdownBackgroundColourId)));

        zendro::test::HostGestureLog log (*manager().getParameter (ParameterIds::quality));
        // Row positions depend on the direction and on the list being open, so they are asked for
        // at this moment and not reused from the closed state.
        const auto pristine = combo.getRowBounds()[combo.rowOfChoice (3)];
        combo.mouseDown (mouseEventAt (combo, pristine.getCentre()));
        CHECK (manager().getValue (ParameterIds::quality) == 3.0f);
        CHECK (log.countOf ("begin") == 0);
        CHECK_FALSE (combo.isListOpen());
        pumpMessages (combo.animationMs + 150);
        CHECK (combo.getBounds() == juce::Rectangle<int> (10, 150, 120, 30));

        // A click outside every row closes the list too.
        combo.mouseDown (mouseEventAt (combo, { 40.0f, 15.0f }));
        CHECK (combo.isListOpen());
        // (1, 1) lies in the 5 px margin, outside the rows. No pump is needed between the two
        // presses, because the open state changes in the press itself.
        combo.mouseDown (mouseEventAt (combo, { 1.0f, 1.0f }));
        CHECK_FALSE (combo.isListOpen());

        // A change on another thread repaints at the next tick of the shared poll (no message
        // posted from that thread).
        std::thread ([this] { manager().setValue (ParameterIds::quality, 0.0f); }).join();
        // join() guarantees that the value is already written, so a false here means that the
        // write queued no update, not that it has yet to happen.
        CHECK_FALSE (combo.isUpdatePending());
        pumpMessages (combo.animationMs + 150);
        CHECK (combo.currentChoice() == 0);
        // Puts back the choice that the next pass expects from currentChoice() when it starts.
        manager().setValue (ParameterIds::quality, 1.0f);
        // The look-and-feel is let go while the parent still exists. The combo was declared after
        // the parent and so is destroyed before it.
        parent.setLookAndFeel (nullptr);
    }
}

TEST_CASE_METHOD (Fixture, "The two-handle knob puts each handle at its value's angle and drags it round the ring",
                  "[widgets][framework][threads]")
{
    auto& m = manager();
    m.setNormalisedValue (ParameterIds::inputGain, 0.25f);
    m.setNormalisedValue (ParameterIds::outputGain, 0.5f);

    juce::Component parent;
    parent.setLookAndFeel (&product);
    parent.setSize (160, 160);
    // Held by pointer so that the test can destroy the knob partway through, while the parent and
    // the parameters live on.
    auto knob = std::make_unique<tolvan::TwoHandleRotarySlider> ("RANGE", m, ParameterIds::inputGain, ParameterIds::outputGain, "A", "B");
    parent.addAndMakeVisible (*knob);
    knob->setBounds (0, 0, 160, 160);
    pumpMessages (20);

    // Ring radius 65, ring width 7.8, orbit 61.1: v = 0.25 at nine o'clock, v = 0.5 at twelve.
    constexpr auto pi = juce::MathConstants<float>::pi;
    // The orbit is the middle of the ring: 65 - 7.8 / 2 = 61.1. Angles run clockwise from twelve
    // o'clock as pi + v * 2 pi, so v = 0.25 gives 1.5 pi.
    CHECK (knob->getHandleOrbit() == Approx (61.1f));
    CHECK (knob->getFirstAngle() == Approx (1.5f * pi));
    // The handle's centre is at x 80 - 61.1 = 18.9, and half its width of 24 to the left gives
    // 6.9, rounded to 7.
    CHECK (knob->getHandle (0).getBounds() == juce::Rectangle<int> (7, 68, 24, 24));
    CHECK (knob->getHandle (1).getBounds() == juce::Rectangle<int> (68, 7, 24, 24));

    const auto image = parent.createComponentSnapshot ({ 0, 0, 160, 160 });
    zendro::test::saveRendering (image, "framework-two-handle-knob");
    CHECK (isNear (image.getPixelAt (13, 80), product.findColour (tolvan::rotarySliderBodyColourId), 10)); // left of its letter
    CHECK (isNear (image.getPixelAt (8, 80), product.findColour (tolvan::twoHandleSliderHandleColourId), 30));
    // The value arc runs clockwise from the first handle (nine) to the second (twelve): over ten
    // o'clock, not over three.
    const auto rim = product.findColour (tolvan::rotarySliderRimColourId);
    // The expected colour is the value colour laid over the rim, so the check still holds if the
    // value colour is translucent.
    const auto arc = rim.overlaidWith (product.findColour (tolvan::rotarySliderValueColourId));
    const auto arcAt = [&] (float angle) { return image.getPixelAt (juce::roundToInt (80 + std::sin (angle) * 61.1f),
                                                                     juce::roundToInt (80 - std::cos (angle) * 61.1f)); };
    CHECK (isNear (arcAt (1.75f * pi), arc, 10));
    CHECK (isNear (arcAt (0.5f * pi), rim, 10));

    // Resting on a handle shows its value text.
    knob->mouseMove (mouseEventAt (*knob, { 19.0f, 80.0f }));
    CHECK (knob->getDisplayedText() == m.getParamData (ParameterIds::inputGain).floatToText (m.getValue (ParameterIds::inputGain), 100));
    knob->mouseExit (mouseEventAt (*knob, { 150.0f, 150.0f }));
    CHECK (knob->getDisplayedText() == "RANGE");

    // Dragging the first handle to three o'clock: v = 0.75, one gesture.
    zendro::test::HostGestureLog log (*m.getParameter (ParameterIds::inputGain));
    // Three o'clock is 2.5 pi, and (2.5 pi - pi) / 2 pi = 0.75. The first value may pass the
    // second handle's 0.5; nothing here keeps the two in order.
    zendro::test::dragBy (*knob, { 20.0f, 80.0f }, { 142.0f, 80.0f });
    CHECK (m.getNormalisedValue (ParameterIds::inputGain) == Approx (0.75f).margin (0.01f));
    CHECK (log.summary() == "begin value end");
    CHECK_FALSE (knob->isDragging());
    CHECK (knob->getHandle (0).getBounds().getCentre().x > 130);

    // A press away from both handles does nothing.
    log.clear();
    // The press is at the centre, 61 px from either handle. The drag ends where the first handle
    // used to be, which must not matter, since a gesture is decided by its press.
    zendro::test::dragBy (*knob, { 80.0f, 80.0f }, { 20.0f, 80.0f });
    CHECK (log.events.isEmpty());

    // A double-click returns the nearer handle's parameter to its default without a gesture.
    log.clear();
    // The handle moved in the drag above, so its position is read again.
    const auto handle = knob->getHandle (0).getBounds().getCentre().toFloat();
    knob->mouseDoubleClick (mouseEventAt (*knob, handle, {}, 2));
    CHECK (m.getValue (ParameterIds::inputGain) == Approx (m.getParamData (ParameterIds::inputGain).defaultValue));
    CHECK (log.countOf ("begin") == 0);

    // Changes from another thread move the handles on the message thread, at the next tick of the
    // shared poll (no message posted from that thread); after the knob is gone its listeners are
    // too.
    std::thread ([&m] { m.setNormalisedValue (ParameterIds::outputGain, 0.0f); }).join();
    CHECK_FALSE (knob->isUpdatePending());
    // The knob still shows its old angle of 2 pi for 0.5, so the new value has not reached it from
    // the other thread. The pump below lets the poll bring it to pi.
    CHECK (knob->getSecondAngle() != Approx (pi));
    pumpMessages (30);
    CHECK (knob->getSecondAngle() == Approx (pi));
    knob.reset();
    // A change after the knob's destruction, followed by a pump long enough for a poll, would
    // reach any listener it had left behind.
    m.setNormalisedValue (ParameterIds::outputGain, 0.3f);
    pumpMessages (30);
    parent.setLookAndFeel (nullptr);
}
