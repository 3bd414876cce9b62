/*
 * Drives a ParameterLabel with synthetic mouse and key events and checks the parameter's value,
 * the gestures logged for the host and the text on the label against each other. The fixture
 * starts at -30 dB, the middle of the ceiling's range, with an empty log. A drag moves the value,
 * a plain double-click resets it after a wait, and a third click or a modifier key opens the
 * editor instead. Resets, typed text and host changes take effect through the message loop, so the
 * tests pump messages before they look.
 */
#include "widgets/BoundWidgetTestHelpers.h"
#include "widgets/controls/ParameterLabel.h"
#include "widgets/lookandfeel/PluginLookAndFeel.h"
#include "widgets/lookandfeel/TolvanStatics.h"
#include "widgets/WidgetTestHelpers.h"

#include <catch2/catch.hpp>

#include <thread>

using namespace zendro::test;

namespace
{
/** A ceiling label (-60 .. 0 dB in steps of 0.1) under the product look-and-feel, with the host's
    view of the parameter recorded. */
struct CeilingLabel : ProcessorFixture
{
    CeilingLabel()
    {
        // The look-and-feel is set on the parent and not on the label, so the label has to find it
        // through its parent.
        parent.setLookAndFeel (&lnf);
        parent.setSize (100, 40);
        parent.addAndMakeVisible (label);
        label.setBounds (10, 10, 70, 22);
        // -30 dB is normalised 0.5, with equal room both ways. The pump brings the label's text up
        // to date, and the log is cleared last so that each test starts with it empty.
        manager().setValue (ParameterIds::ceiling, -30.0f);
        pumpMessages();
        host.clear();
    }

    // The body runs before the members are destroyed, so the parent lets go of lnf while it still
    // exists.
    ~CeilingLabel() { parent.setLookAndFeel (nullptr); }

    float ceiling() { return manager().getValue (ParameterIds::ceiling); }

    void press (juce::ModifierKeys mods, int clicks)
    {
        // clicks is the count JUCE reports in the event: 1 for a first press, 2 for the second
        // press of a double-click. It is passed in, so it doesn't depend on the time between two
        // calls.
        label.mouseDown (mouseEventAt (label, { 30.0f, 11.0f }, mods.withFlags (juce::ModifierKeys::leftButtonModifier), clicks));
    }

    void release (juce::ModifierKeys mods, int clicks)
    {
        const auto e = mouseEventAt (label, { 30.0f, 11.0f }, mods.withFlags (juce::ModifierKeys::leftButtonModifier), clicks);
        label.mouseUp (e);

        // JUCE calls mouseDoubleClick after mouseUp from the second click of a series on, and the
        // helper keeps that order with the same event.
        if (clicks >= 2)
            label.mouseDoubleClick (e);
    }

    /** Opens the editor, types text and presses Return. */
    void type (const juce::String& text)
    {
        label.showEditor();
        REQUIRE (label.getCurrentTextEditor() != nullptr);
        // The false argument sends no change message, so it is Return that hands the text over.
        label.getCurrentTextEditor()->setText (text, false);
        label.getCurrentTextEditor()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpMessages(); // the editor reports Return through a posted message
    }

    // The order of these members matters. They are destroyed in reverse, so the host log goes
    // first, then the label, then its parent, and lnf last.
    PluginLookAndFeel lnf;
    juce::Component parent;
    tolvan::ParameterLabel label { manager(), ParameterIds::ceiling };
    HostGestureLog host { hostParameter (ParameterIds::ceiling) };
};
} // namespace

TEST_CASE ("A label without a parameter is a plain display its owner writes", "[widgets][parameterlabel]")
{
    ProcessorFixture fixture;
    tolvan::ParameterLabel label (fixture.manager(), {});
    label.setBounds (0, 0, 70, 22);
    label.setText ("-12.3 dB", juce::dontSendNotification);

    CHECK_FALSE (label.getProperties().contains (juce::Identifier (tolvan::componentAttachedParamIdProperty)));
    CHECK (label.getMouseCursor() == juce::MouseCursor::NormalCursor);
    CHECK_FALSE (label.isEditableOnDoubleClick());

    // A bound label would react to this drag and to the third click. Here neither may change the
    // text or open an editor.
    dragBy (label, { 30, 11 }, { 30, -60 });
    label.mouseDoubleClick (mouseEventAt (label, { 30, 11 }, juce::ModifierKeys::leftButtonModifier, 3));
    CHECK (label.getCurrentTextEditor() == nullptr);
    CHECK (label.getText() == "-12.3 dB");
}

TEST_CASE ("A bound label carries its parameter and the up-down cursor, and shows the value text", "[widgets][parameterlabel]")
{
    CeilingLabel f;
    CHECK (f.label.getProperties()[juce::Identifier (tolvan::componentAttachedParamIdProperty)] == juce::var ("ceiling"));
    CHECK (f.label.getMouseCursor() == juce::MouseCursor::UpDownResizeCursor);
    CHECK (f.label.getText() == "-30.0 dB");
    CHECK (emOf (f.label.getFont()) == Approx (11.0f));
}

TEST_CASE ("Dragging the label moves the normalised value, 200 pixels for the range, as one gesture", "[widgets][parameterlabel]")
{
    // Start at -30 dB, normalised 0.5, of -60 .. 0 dB. dy < 0 is upwards.
    struct Case
    {
        const char* name;
        float dy;
        bool ctrl;
        float expectedDb;
    };

    // 200 px cover the 60 dB range, so 40 px are 0.2 of it, or 12 dB: -30 becomes -18. Ctrl
    // divides by ten, so 200 px give 6 dB. The pixels of the dead zone count once it is passed: 3
    // / 200 * 60 is the full 0.9 dB, which gives -29.1.
    const Case cases[] = {
        { "40 px up: +0.2", -40.0f, false, -18.0f },
        { "40 px down: -0.2", 40.0f, false, -42.0f },
        { "ctrl, 200 px up: +0.1", -200.0f, true, -24.0f },
        { "past the top: clamped", -400.0f, false, 0.0f },
        { "past the bottom: clamped", 400.0f, false, -60.0f },
        { "3 px: the dead zone is passed", -3.0f, false, -29.1f },
    };

    for (const auto& c : cases)
    {
        INFO (c.name);
        CeilingLabel f;
        int dragSteps = 0;
        f.label.onDrag = [&dragSteps] { ++dragSteps; };
        const auto mods = c.ctrl ? juce::ModifierKeys::ctrlModifier : 0;

        dragBy (f.label, { 30, 11 }, { 30, 11 + c.dy }, mods, 10);
        CHECK (f.ceiling() == Approx (c.expectedDb).margin (1.0e-4));
        CHECK (f.host.summary() == "begin value end");
        // The host receives normalised values: -18 dB arrives as (-18 + 60) / 60 = 0.7.
        CHECK (f.host.values.getLast() == Approx (f.hostParameter (ParameterIds::ceiling).convertTo0to1 (c.expectedDb)).margin (1.0e-5));
        CHECK (f.label.getText() == juce::String (c.expectedDb, 1) + " dB");
        CHECK (dragSteps > 0);
    }
}

TEST_CASE ("A drag inside the dead zone, or with another button, sends nothing", "[widgets][parameterlabel]")
{
    CeilingLabel f;
    int dragSteps = 0;
    f.label.onDrag = [&dragSteps] { ++dragSteps; };

    // Two pixels stay inside the dead zone. Unlike on the horizontal slider, the press alone opens
    // no gesture, so the log must be empty and not read "begin end".
    dragBy (f.label, { 30, 11 }, { 30, 9 });
    CHECK (f.host.events.isEmpty());
    CHECK (f.ceiling() == Approx (-30.0f));
    CHECK (dragSteps == 0);

    // A right-button drag.
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    // With the right button even 61 pixels, far beyond the dead zone, must do nothing.
    f.label.mouseDown (mouseEventAt (f.label, { 30, 11 }, right));
    f.label.mouseDrag (mouseEventAt (f.label, { 30, -50 }, right, 1, { 30, 11 }, true));
    f.label.mouseUp (mouseEventAt (f.label, { 30, -50 }, right, 1, { 30, 11 }, true));
    CHECK (f.host.events.isEmpty());

    // Disabled: no drag.
    f.label.setEnabled (false);
    dragBy (f.label, { 30, 11 }, { 30, -50 });
    CHECK (f.host.events.isEmpty());
    CHECK (f.ceiling() == Approx (-30.0f));
}

TEST_CASE ("A double-click resets to the default only after the double-click time-out", "[widgets][parameterlabel]")
{
    // Catch2 runs the test from the top for each section, so every section gets its own label at
    // -30 dB with an empty log.
    CeilingLabel f;
    // Read from JUCE, so the waits below follow whatever time-out is in force.
    const auto timeout = juce::MouseEvent::getDoubleClickTimeout();

    SECTION ("a plain double-click resets once, as one gesture")
    {
        f.press ({}, 1);
        f.release ({}, 1);
        f.press ({}, 2);
        f.release ({}, 2);
        // At half the time-out the value must still be unchanged. After the next wait one and a
        // half time-outs have passed, and the reset must have run.
        pumpMessages (timeout / 2);
        CHECK (f.ceiling() == Approx (-30.0f));
        pumpMessages (timeout);
        CHECK (f.ceiling() == Approx (-0.1f).margin (1.0e-4));
        CHECK (f.host.summary() == "begin value end");
        CHECK (f.label.getText() == "-0.1 dB");
        CHECK (f.label.getCurrentTextEditor() == nullptr);
    }

    SECTION ("the third click of a triple-click, however late within the time-out, opens the editor on the unchanged value")
    {
        f.press ({}, 1);
        f.release ({}, 1);
        f.press ({}, 2);
        f.release ({}, 2);
        pumpMessages (timeout / 2); // far past the 50 ms a reset used to wait
        // The third press has to cancel the pending reset. The full time-out that follows, with
        // the button still down, would let a reset run that had survived it.
        f.press ({}, 3);
        pumpMessages (timeout);
        f.release ({}, 3);
        CHECK (f.label.getCurrentTextEditor() != nullptr);
        CHECK (f.ceiling() == Approx (-30.0f));
        CHECK (f.host.events.isEmpty());
        // The true argument discards the editor's text, so closing it writes nothing to the
        // parameter.
        f.label.hideEditor (true);
    }

    SECTION ("ctrl or shift with a double-click opens the editor at once")
    {
        for (auto mod : { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::shiftModifier })
        {
            f.press (mod, 1);
            f.release (mod, 1);
            f.press (mod, 2);
            f.release (mod, 2);
            CHECK (f.label.getCurrentTextEditor() != nullptr);
            f.label.hideEditor (true);
        }

        // Waits past the time-out to show that the two double-clicks left no reset pending.
        pumpMessages (timeout + 100);
        CHECK (f.ceiling() == Approx (-30.0f));
        CHECK (f.host.events.isEmpty());
    }

    SECTION ("a reset at the default sends no gesture")
    {
        // The value is already the default, so the reset has nothing to change. The log is cleared
        // after this write, so that it covers the reset alone.
        f.manager().setValue (ParameterIds::ceiling, -0.1f);
        f.host.clear();
        f.press ({}, 1);
        f.release ({}, 1);
        f.press ({}, 2);
        f.release ({}, 2);
        pumpMessages (timeout + 100);
        CHECK (f.host.events.isEmpty());
    }
}

TEST_CASE ("Typed text is read with the parameter's own conversion and snapped, other text restores the value", "[widgets][parameterlabel]")
{
    struct Case
    {
        const char* typed;
        float expectedDb;
        // An empty string means that the host must see no gesture at all.
        const char* expectedEvents;
    };

    // Numbers go to the nearest 0.1 step, so -6.04 gives -6.0 and -6.06 gives -6.1, and are held
    // within the range: -100 becomes -60 and 12 becomes 0. Outer spaces and the unit are accepted.
    // Words, empty text and -inf leave the value at -30 and send nothing.
    const Case cases[] = {
        { "-6", -6.0f, "begin value end" },
        { " -6.04 dB ", -6.0f, "begin value end" },
        { "-6.06", -6.1f, "begin value end" },
        { "-100", -60.0f, "begin value end" },
        { "12", 0.0f, "begin value end" },
        { "loud", -30.0f, "" },
        { "", -30.0f, "" },
        { "-inf", -30.0f, "" },
    };

    for (const auto& c : cases)
    {
        INFO ("typed \"" << c.typed << "\"");
        CeilingLabel f;
        f.type (c.typed);
        CHECK (f.label.getCurrentTextEditor() == nullptr);
        CHECK (f.ceiling() == Approx (c.expectedDb).margin (1.0e-4));
        CHECK (f.host.summary() == c.expectedEvents);
        // After rejected text the label has to show the formatted value again, not what was typed.
        CHECK (f.label.getText() == juce::String (c.expectedDb, 1) + " dB");
    }
}

TEST_CASE ("A choice label reads typed choice names", "[widgets][parameterlabel]")
{
    ProcessorFixture fixture;
    tolvan::ParameterLabel label (fixture.manager(), ParameterIds::harmonicsType);
    HostGestureLog host (fixture.hostParameter (ParameterIds::harmonicsType));
    CHECK (label.getText() == "PURE");

    label.showEditor();
    label.getCurrentTextEditor()->setText ("WARM", false);
    label.getCurrentTextEditor()->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    pumpMessages();
    // The value of a choice parameter is the index of the choice, and WARM has index 2.
    CHECK (fixture.manager().getValue (ParameterIds::harmonicsType) == Approx (2.0f));
    CHECK (host.summary() == "begin value end");
    CHECK (label.getText() == "WARM");
}

TEST_CASE ("Host changes from any thread reach the text on the message thread, never over text being typed", "[widgets][parameterlabel][threads]")
{
    CeilingLabel f;

    std::thread hostThread ([&f] { f.automate (ParameterIds::ceiling, -12.0f); });
    // Joining first makes sure that the parameter has already changed when the old text is
    // checked, so the check shows that the label waits for the message loop.
    hostThread.join();
    CHECK (f.label.getText() == "-30.0 dB"); // not touched off the message thread
    pumpMessages (60);
    CHECK (f.label.getText() == "-12.0 dB");

    f.label.showEditor();
    // This pointer is valid only while the editor is open, so it isn't used again after Escape
    // closes it.
    auto* editor = f.label.getCurrentTextEditor();
    REQUIRE (editor != nullptr);
    editor->setText ("-3", false);
    // One change comes from the message thread and the next from another thread, because both
    // paths have to leave the typed text alone.
    f.automate (ParameterIds::ceiling, -9.0f);
    std::thread otherHostThread ([&f] { f.automate (ParameterIds::ceiling, -8.0f); });
    otherHostThread.join();
    pumpMessages (60);
    CHECK (editor->getText() == "-3");

    // Escape drops the typed -3. The label then catches up with the host's last value, -8 dB,
    // which it held back during the editing.
    editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pumpMessages (60);
    CHECK (f.label.getText() == "-8.0 dB");
    CHECK (f.ceiling() == Approx (-8.0f));
}

TEST_CASE ("The label draws a pill with its text, half alpha when disabled", "[widgets][parameterlabel]")
{
    CeilingLabel f;
    f.manager().setValue (ParameterIds::ceiling, -0.1f);
    pumpMessages();

    auto image = renderUnderParent (f.label, f.lnf, { 0, 0, 70, 22 });
    saveRendering (image, "parameter-label");
    // Outline at the top middle, transparent fill at the left inside the pill.
    CHECK (isNear (image.getPixelAt (35, 0), juce::Colour (0xE5FEF2F2).withMultipliedAlpha (0.75f), 40));
    CHECK (image.getPixelAt (8, 11).getAlpha() == 0);

    // Scans only x 10 to 59 and y 4 to 17, clear of the pill's outline, and returns the highest
    // alpha found, or 0 if nothing is drawn there.
    auto inkAlpha = [] (const juce::Image& im)
    {
        int best = 0;
        for (int x = 10; x < 60; ++x)
            for (int y = 4; y < 18; ++y)
                best = std::max (best, (int) im.getPixelAt (x, y).getAlpha());
        return best;
    };
    CHECK (inkAlpha (image) >= 0xD0);

    f.label.setEnabled (false);
    image = renderUnderParent (f.label, f.lnf, { 0, 0, 70, 22 });
    saveRendering (image, "parameter-label-disabled");
    CHECK (inkAlpha (image) <= 0x75);
    f.label.setEnabled (true);

    // The editor takes its colours from the palette above the label.
    f.parent.addAndMakeVisible (f.label);
    f.label.showEditor();
    image = renderUnderParent (f.label, f.lnf, { 0, 0, 70, 22 });
    saveRendering (image, "parameter-label-editing");
    f.label.hideEditor (true);
}
