/*
 * Checks a row of segments that picks one choice of a parameter: hit testing, clicks as host
 * gestures, drawing, and updates from another thread. A fixture binds the control to the real
 * harmonics type and logs what the host receives, so a click can be followed from mouse event to
 * parameter value. Drawing tests render the control under a parent and sample one pixel per
 * segment, away from the names. Steps within a test build on each other, so the selection left by
 * one click is the starting point of the next.
 */
#include "widgets/BoundWidgetTestHelpers.h"
#include "widgets/lookandfeel/PluginLookAndFeel.h"
#include "widgets/controls/SegmentedChoice.h"
#include "widgets/lookandfeel/TolvanStatics.h"
#include "widgets/WidgetTestHelpers.h"

#include <catch2/catch.hpp>

#include <thread>

using namespace zendro::test;

namespace
{
/** GRIT | PURE | WARM, 150 x 24, bound to the real processor's harmonics type (default PURE). */
struct HarmonicsChoice : ProcessorFixture
{
    // 150 px over three choices makes each segment 50 px wide, which the click and sample
    // positions in the tests rely on.
    HarmonicsChoice() { choice.setSize (150, 24); }

    // A full press and release at mid-height; the release carries no button flag, as in a real
    // click.
    void clickAt (float x)
    {
        choice.mouseDown (mouseEventAt (choice, { x, 12.0f }, juce::ModifierKeys::leftButtonModifier));
        choice.mouseUp (mouseEventAt (choice, { x, 12.0f }));
    }

    // The parameter holds a float, so it is rounded to the nearest choice index.
    int selected() { return juce::roundToInt (manager().getValue (ParameterIds::harmonicsType)); }

    // The base class is constructed first, so the manager is ready for this initialiser.
    tolvan::SegmentedChoice choice { manager(), ParameterIds::harmonicsType };
    HostGestureLog host { hostParameter (ParameterIds::harmonicsType) };
};
} // namespace

// Segments include their left edge and exclude their right: 49 is in the first, 50 in the second,
// and 150 in none. The same holds vertically, where 24 is already outside. A count of 0 gives -1
// everywhere.
TEST_CASE ("Segment hit tests at the edges and outside", "[widgets][segmentedchoice]")
{
    HarmonicsChoice f;

    struct Case
    {
        juce::Point<float> p;
        int n;
        int expected;
    };

    const Case cases[] = {
        { { 0.0f, 0.0f }, 3, 0 },     { { 49.0f, 12.0f }, 3, 0 },   { { 50.0f, 12.0f }, 3, 1 },
        { { 99.9f, 12.0f }, 3, 1 },   { { 100.0f, 12.0f }, 3, 2 },  { { 149.9f, 23.9f }, 3, 2 },
        { { 150.0f, 12.0f }, 3, -1 }, { { -0.1f, 12.0f }, 3, -1 },  { { 75.0f, 24.0f }, 3, -1 },
        { { 75.0f, -1.0f }, 3, -1 },  { { 75.0f, 12.0f }, 0, -1 },  { { 75.0f, 12.0f }, 1, 0 },
    };

    for (const auto& c : cases)
    {
        INFO ("(" << c.p.x << ", " << c.p.y << ") of " << c.n);
        CHECK (f.choice.getSegmentIndexAt (c.p, c.n) == c.expected);
    }

    // Drawing bounds are inset by 0.75 on each side, unlike the hit areas: (150 - 1.5) / 3 = 49.5
    // wide, so the second segment starts at 50.25. An index outside 0 to 2 gives an empty
    // rectangle.
    CHECK (f.choice.getSegmentBounds (1, 3) == juce::Rectangle<float> (0.75f + 148.5f / 3.0f, 0.75f, 148.5f / 3.0f, 22.5f));
    CHECK (f.choice.getSegmentBounds (3, 3).isEmpty());
    CHECK (f.choice.getSegmentBounds (-1, 3).isEmpty());
}

TEST_CASE ("Clicking another segment is one complete gesture, the selected one, outside or disabled sends nothing",
           "[widgets][segmentedchoice]")
{
    HarmonicsChoice f;
    CHECK (f.choice.getProperties()[juce::Identifier (tolvan::componentAttachedParamIdProperty)] == juce::var ("harmonics_type"));
    CHECK (f.choice.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    // The clicks below assume PURE is selected, so the test stops here if the default differs.
    REQUIRE (f.selected() == 1);

    f.clickAt (75.0f); // PURE, already selected
    f.clickAt (150.0f); // the right edge: no segment
    CHECK (f.host.events.isEmpty());

    f.clickAt (149.9f);
    CHECK (f.selected() == 2);
    CHECK (f.host.summary() == "begin value end");
    // The host sees normalised values: index 2 of 0 to 2 is 1.0.
    CHECK (f.host.values.getLast() == Approx (1.0f));

    // Cleared so that the next summary covers one click and not both.
    f.host.clear();
    f.clickAt (0.0f);
    CHECK (f.selected() == 0);
    CHECK (f.host.summary() == "begin value end");

    f.host.clear();
    // GRIT is selected now, so this click on PURE would change the value if the control were
    // enabled.
    f.choice.setEnabled (false);
    f.clickAt (75.0f);
    CHECK (f.host.events.isEmpty());
    CHECK (f.selected() == 0);
}

TEST_CASE ("An unbound segmented choice draws nothing and ignores clicks", "[widgets][segmentedchoice]")
{
    ProcessorFixture fixture;
    tolvan::SegmentedChoice choice (fixture.manager(), {});
    PluginLookAndFeel lnf;
    CHECK_FALSE (choice.getProperties().contains (juce::Identifier (tolvan::componentAttachedParamIdProperty)));
    CHECK (choice.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    auto image = renderUnderParent (choice, lnf, { 0, 0, 150, 24 });

    // Samples a grid rather than each pixel; REQUIRE stops at the first visible one instead of
    // reporting hundreds.
    for (int x = 0; x < 150; x += 5)
        for (int y = 0; y < 24; y += 3)
            REQUIRE (image.getPixelAt (x, y).getAlpha() == 0);

    // No check follows: the press just has to return without a bound parameter to change.
    choice.mouseDown (mouseEventAt (choice, { 20, 12 }, juce::ModifierKeys::leftButtonModifier));
}

// One control goes through selection, hover and disabling in turn. Unselected segments have no
// fill, so alpha 0 at their sample point means neither fill nor tint.
TEST_CASE ("The selected segment is filled, the hovered one tinted, all at half alpha when disabled", "[widgets][segmentedchoice]")
{
    HarmonicsChoice f;
    PluginLookAndFeel lnf;
    const juce::Colour selectedFill (0xFF7F1D1D);

    // A point inside each segment's fill, left of the centred name.
    auto sample = [] (const juce::Image& im, int segment) { return im.getPixelAt (segment * 50 + 4, 12); };

    auto image = renderUnderParent (f.choice, lnf, { 0, 0, 150, 24 });
    saveRendering (image, "segmented-choice-pure");
    CHECK (isNear (sample (image, 1), selectedFill));
    CHECK (sample (image, 0).getAlpha() == 0);
    CHECK (sample (image, 2).getAlpha() == 0);
    // The outline at the top middle.
    CHECK (image.getPixelAt (75, 0).getAlpha() > 0x60);

    // A value from automation of the underlying float between choices: the nearest one.
    f.hostParameter (ParameterIds::harmonicsType).setValueNotifyingHost (0.8f); // 1.6
    // 0.8 of the span 0 to 2 is 1.6, which rounds to 2, so WARM is filled and PURE is empty again.
    image = renderUnderParent (f.choice, lnf, { 0, 0, 150, 24 });
    saveRendering (image, "segmented-choice-warm");
    CHECK (isNear (sample (image, 2), selectedFill));
    CHECK (sample (image, 1).getAlpha() == 0);

    f.choice.mouseMove (mouseEventAt (f.choice, { 10, 12 }));
    image = renderUnderParent (f.choice, lnf, { 0, 0, 150, 24 });
    saveRendering (image, "segmented-choice-hover-grit");
    // The tint is almost transparent, and colours at such low alpha lose precision in blending,
    // hence the tolerance.
    CHECK (isNear (sample (image, 0), juce::Colour (0x14FEF2F2), 2));
    f.choice.mouseMove (mouseEventAt (f.choice, { 140, 12 })); // over the selected one: no tint
    image = renderUnderParent (f.choice, lnf, { 0, 0, 150, 24 });
    CHECK (sample (image, 0).getAlpha() == 0);
    // Puts the tint back first, so that the exit has a hover state to clear.
    f.choice.mouseMove (mouseEventAt (f.choice, { 10, 12 }));
    f.choice.mouseExit (mouseEventAt (f.choice, { 10, 30 }));
    image = renderUnderParent (f.choice, lnf, { 0, 0, 150, 24 });
    CHECK (sample (image, 0).getAlpha() == 0);

    f.choice.setEnabled (false);
    image = renderUnderParent (f.choice, lnf, { 0, 0, 150, 24 });
    saveRendering (image, "segmented-choice-disabled");
    // WARM is still selected; its opaque fill at half alpha gives about 0x80.
    CHECK (sample (image, 2).getAlpha() == Approx (0x80).margin (2));
}

// The control stays under one parent for both snapshots, so the second shows whether it followed
// the host's change.
TEST_CASE ("Host changes from another thread repaint the choice on the message thread", "[widgets][segmentedchoice][threads]")
{
    HarmonicsChoice f;
    PluginLookAndFeel lnf;
    juce::Component parent;
    parent.setLookAndFeel (&lnf);
    parent.setSize (150, 24);
    parent.addAndMakeVisible (f.choice);
    f.choice.setBounds (0, 0, 150, 24);
    auto image = parent.createComponentSnapshot (parent.getLocalBounds(), false);
    // x = 58 lies in the second segment and x = 8 in the first, so the fill has to move from one
    // to the other.
    REQUIRE (isNear (image.getPixelAt (58, 12), juce::Colour (0xFF7F1D1D)));

    std::thread hostThread ([&f] { f.automate (ParameterIds::harmonicsType, 0.0f); });
    // Joining first makes sure the change has been sent before the message loop runs and handles
    // the update on this thread.
    hostThread.join();
    pumpMessages (60);
    image = parent.createComponentSnapshot (parent.getLocalBounds(), false);
    CHECK (isNear (image.getPixelAt (8, 12), juce::Colour (0xFF7F1D1D)));
    CHECK (image.getPixelAt (58, 12).getAlpha() == 0);
    // Detached while the look-and-feel still exists.
    parent.setLookAndFeel (nullptr);
}
