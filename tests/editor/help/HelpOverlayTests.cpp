/*
 * Drives the help overlay and the auto-scrolling label step by step, without a real mouse or
 * waiting for their timers. A mouse event handed to the overlay picks the pending target, a direct
 * timerCallback publishes its text and bubble, and pumping the message loop lets the change
 * listener count the announcement. The overlay cases share a fixture that is built afresh for each
 * of them, with two targets registered under ids 0 and 1. The label has its own timer stopped
 * first, so that its state depends on the times passed to advance.
 */
#include "editor/help/InteractiveHelpComponent.h"
#include "editor/help/LabelWithAutoScrolling.h"
#include "support/JuceTestHelpers.h"
#include "widgets/WidgetTestHelpers.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <memory>

using juce::tavo::InteractiveHelpComponent;
using juce::tavo::LabelWithAutoScrolling;
using zendro::test::mouseEventAt;
using zendro::test::pumpMessages;

namespace
{
// JUCE delivers sendChangeMessage from the message loop and merges messages still pending, so the
// tests pump before they read the count.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    int changes = 0;
};

/** An editor-like parent with two targets under the overlay. */
struct HelpFixture : zendro::test::JuceInitialised
{
    HelpFixture()
    {
        parent.setSize (300, 200);
        parent.addAndMakeVisible (first);
        parent.addAndMakeVisible (*second);
        // Added last, so the overlay lies above both targets.
        parent.addAndMakeVisible (overlay);
        first.setBounds (10, 10, 100, 40);
        second->setBounds (10, 100, 100, 40);
        overlay.setBounds (parent.getLocalBounds());
        overlay.addHelpTarget (first, 0, "Focus", "Moves between deep and open.");
        overlay.addHelpTarget (*second, 1, "Push", "Intensity and impact.");
        overlay.addChangeListener (&counter);
    }

    // The counter is declared after the overlay and so is destroyed before it. Unregistering here,
    // while both exist, keeps the overlay from holding a dead listener.
    ~HelpFixture() { overlay.removeChangeListener (&counter); }

    // The point is relative to c and lies inside the 100 x 40 targets. This only starts the
    // pending step; the help timer's callback completes it.
    void moveOver (juce::Component& c) { overlay.mouseMove (mouseEventAt (c, { 20.0f, 20.0f })); }

    juce::Component parent, first;
    // Held by pointer so that a test can delete this target before the overlay. Otherwise members
    // go in reverse order, and the overlay is destroyed before its targets.
    std::unique_ptr<juce::Component> second = std::make_unique<juce::Component>();
    InteractiveHelpComponent overlay;
    ChangeCounter counter;
};
} // namespace

TEST_CASE_METHOD (HelpFixture, "Resting on a target publishes its help after 250 ms, with bubbles after 10 ms", "[editor][help]")
{
    moveOver (first);
    // The id changes with the move itself; the text and the announcement follow at the timer.
    CHECK (overlay.getCurrentHelpId() == 0);
    CHECK (overlay.getTimerInterval (InteractiveHelpComponent::helpTimer) == 250);

    overlay.timerCallback (InteractiveHelpComponent::helpTimer);
    CHECK (overlay.getCurrentHelpText() == "Focus\nMoves between deep and open.");
    // The help timer is one-shot: it stops once the help is published.
    CHECK_FALSE (overlay.isTimerRunning (InteractiveHelpComponent::helpTimer));
    pumpMessages (20);
    CHECK (counter.changes == 1);
    CHECK (overlay.getLastNotifiedId() == 0);

    // The same target again changes nothing.
    moveOver (first);
    CHECK_FALSE (overlay.isTimerRunning (InteractiveHelpComponent::helpTimer));

    // With bubbles on, the next target switches after 10 ms and its text shows in a bubble.
    overlay.setShowBubble (true);
    moveOver (*second);
    CHECK (overlay.getTimerInterval (InteractiveHelpComponent::helpTimer) == 10);
    overlay.timerCallback (InteractiveHelpComponent::helpTimer);
    CHECK (overlay.isBubbleVisible());
    CHECK (overlay.getCurrentHelpText() == "Push\nIntensity and impact.");
    pumpMessages (20);
    CHECK (counter.changes == 2);

    // Off every target: cleared after 10 ms and announced as no help.
    overlay.mouseMove (mouseEventAt (parent, { 250.0f, 180.0f }));
    // The move alone already clears the id, the text and the last notified id. The timer step that
    // follows is for the bubble.
    CHECK (overlay.getCurrentHelpId() == -1);
    CHECK (overlay.getCurrentHelpText().isEmpty());
    CHECK (overlay.getLastNotifiedId() == -1);
    overlay.timerCallback (InteractiveHelpComponent::helpTimer);
    CHECK_FALSE (overlay.isBubbleVisible());
    pumpMessages (20);
    // One change each for Focus, Push and the clearing; the repeated move over the first target
    // added none.
    CHECK (counter.changes == 3);
}

TEST_CASE_METHOD (HelpFixture, "The help bubble and the scrolling label draw over the editor", "[editor][help]")
{
    struct Ground : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xFFDC2626)); }
    } ground;

    ground.setSize (400, 200);
    // ground dies before the fixture's parent. A JUCE component detaches its children on
    // destruction without deleting them, so parent stays valid.
    ground.addAndMakeVisible (parent);
    parent.setSize (400, 200);
    // A parent does not resize its children by itself, so the overlay has to follow the new width
    // by hand.
    overlay.setBounds (parent.getLocalBounds());
    overlay.setShowBubble (true);
    moveOver (first);
    overlay.timerCallback (InteractiveHelpComponent::helpTimer);
    REQUIRE (overlay.isBubbleVisible());

    LabelWithAutoScrolling label;
    label.stopTimer();
    label.getLabel().setColour (juce::Label::textColourId, juce::Colour (0xFFFEF2F2));
    label.setText ("Moves between deep and open, and a little further");
    ground.addAndMakeVisible (label);
    label.setBounds (200, 160, 140, 20);
    // advance takes absolute milliseconds, so times ahead of the clock move the label on without
    // waiting.
    label.advance (juce::Time::getMillisecondCounterHiRes() + 2000.0);
    label.advance (juce::Time::getMillisecondCounterHiRes() + 2500.0);

    const auto image = ground.createComponentSnapshot (ground.getLocalBounds());
    zendro::test::saveRendering (image, "help-bubble-and-label");

    // The bubble sits beside its target, over the ground.
    const auto bubbleArea = overlay.getChildComponent (0)->getBounds();
    CHECK_FALSE (bubbleArea.isEmpty());
    INFO (bubbleArea.toString());
    CHECK (overlay.getLocalBounds().contains (bubbleArea));
    // The target ends at x = 110, so the bubble may overlap it by at most 10 px.
    CHECK (bubbleArea.getX() >= first.getRight() - 10);
}

TEST_CASE_METHOD (HelpFixture, "A target with no help text shows no bubble and is announced as no help", "[editor][help]")
{
    juce::Component silent;
    parent.addAndMakeVisible (silent);
    silent.setBounds (150, 10, 100, 40);
    overlay.addHelpTarget (silent, 2, "Quiet", "");
    // With bubbles on, a missing bubble can only come from the empty text. The title "Quiet" is
    // not shown on its own either.
    overlay.setShowBubble (true);

    moveOver (silent);
    overlay.timerCallback (InteractiveHelpComponent::helpTimer);
    CHECK_FALSE (overlay.isBubbleVisible());
    CHECK (overlay.getCurrentHelpText().isEmpty());
    CHECK (overlay.getLastNotifiedId() == -1);
}

TEST_CASE_METHOD (HelpFixture, "Targets deleted before the overlay are skipped, never touched", "[editor][help][faults]")
{
    moveOver (*second);
    REQUIRE (overlay.getCurrentHelpId() == 1);

    // The target goes while its help is pending: the timer finds no live target and publishes none.
    second.reset();
    overlay.setShowBubble (true);
    overlay.timerCallback (InteractiveHelpComponent::helpTimer);
    CHECK (overlay.getCurrentHelpId() == -1);
    CHECK_FALSE (overlay.isBubbleVisible());
    CHECK (overlay.getCurrentHelpText().isEmpty());

    // Moves and exits go past the dead entry to the live ones.
    moveOver (first);
    CHECK (overlay.getCurrentHelpId() == 0);
    // Leaving clears the id at once, without a timer step.
    overlay.mouseExit (mouseEventAt (parent, { 250.0f, 180.0f }));
    CHECK (overlay.getCurrentHelpId() == -1);

    // The fixture destroys the overlay after this: it must not reach the deleted target.
}

TEST_CASE_METHOD (HelpFixture, "A hidden overlay clears its help at the visibility check", "[editor][help]")
{
    moveOver (first);
    overlay.timerCallback (InteractiveHelpComponent::helpTimer);
    REQUIRE (overlay.getLastNotifiedId() == 0);

    overlay.setVisible (false);
    // The overlay has a second timer for this check, told apart by the id given to the same
    // callback.
    overlay.timerCallback (InteractiveHelpComponent::visibilityTimer);
    CHECK (overlay.getCurrentHelpText().isEmpty());
    CHECK (overlay.getLastNotifiedId() == -1);
}

TEST_CASE ("The auto-scrolling label pauses, scrolls to its end and back; text that fits never moves", "[editor][help]")
{
    zendro::test::initialiseJuce();
    LabelWithAutoScrolling label;
    label.stopTimer();
    label.setSize (100, 20);
    label.setSpeedFactor (0.01); // 100 px per second
    label.setPauseFactor (1.0);
    label.setText ("a text far too long to fit into one hundred pixels of label");
    // The offset at which the text's right end meets the label's: a text 350 px wide would give
    // -250. The limit of -50 below leaves room for the 20 px step to end before it.
    const auto end = 100.0 - label.getTextWidth();
    REQUIRE (end < -50.0);

    // Times relative to the last change, which setText noted.
    auto now = juce::Time::getMillisecondCounterHiRes();
    label.advance (now + 500.0);
    CHECK (label.getState() == LabelWithAutoScrolling::pauseAtStart);
    now += 1000.0;
    label.advance (now);
    CHECK (label.getState() == LabelWithAutoScrolling::scrollingLeft);

    now += 200.0;
    label.advance (now);
    // 200 ms at 100 px per second is 20 px to the left.
    CHECK (label.getOffset() == Approx (-20.0));
    CHECK (label.getLabel().getX() == -20);

    // 100 s would carry the text 10000 px, so this step shows that the offset stops at the end and
    // the pause begins in the same call.
    now += 100000.0;
    label.advance (now);
    CHECK (label.getOffset() == Approx (end));
    CHECK (label.getState() == LabelWithAutoScrolling::pauseAtEnd);

    // The way back takes two steps: the first ends the pause, the second scrolls and stops exactly
    // at 0.
    now += 1000.0;
    label.advance (now);
    now += 100000.0;
    label.advance (now);
    CHECK (label.getOffset() == 0.0);
    CHECK (label.getState() == LabelWithAutoScrolling::pauseAtStart);

    LabelWithAutoScrolling fits;
    fits.stopTimer();
    fits.setSize (300, 20);
    fits.setText ("short");
    auto t = juce::Time::getMillisecondCounterHiRes();

    // Twenty steps of one second give a label that wrongly scrolled ample time to show it.
    for (int i = 0; i < 20; ++i)
        fits.advance (t += 1000.0);

    CHECK (fits.getOffset() == 0.0);
    CHECK (fits.getLabel().getText() == "short");
}

TEST_CASE ("The auto-scrolling label keeps a positive speed factor", "[editor][help][faults]")
{
    zendro::test::initialiseJuce();
    LabelWithAutoScrolling label;
    label.stopTimer();
    label.setSize (100, 20);
    // Without a pause, the few short steps below are enough to start the scrolling.
    label.setPauseFactor (0.0);
    label.setText ("a text far too long to fit into one hundred pixels of label");

    const auto before = label.getSpeedFactor();
    label.setSpeedFactor (0.0);
    label.setSpeedFactor (-1.0);
    // Zero and negative factors are ignored, not clamped: the earlier value stays exactly as it
    // was.
    CHECK (label.getSpeedFactor() == before);

    auto now = juce::Time::getMillisecondCounterHiRes();

    for (int i = 0; i < 10; ++i)
    {
        label.advance (now += 50.0);
        // Checked at every step, so the test stops at the first offset that is infinite or not a
        // number.
        REQUIRE (std::isfinite (label.getOffset()));
    }

    CHECK (label.getOffset() < 0.0);
    CHECK (label.getLabel().getX() > -1000);
}
