/*
 * Checks that slider and button attachments carry values between JUCE widgets and a
 * ParameterManager in both directions. On the way out, a simulated mouse act, a click or setValue
 * changes the widget, and a HostGestureLog on the parameter turns what the host sees into letters
 * such as BVE. On the way in, a parameter changes on another thread, and the message loop has to
 * be pumped before the widget is read. The last test runs processBlock on an audio thread while a
 * knob is dragged and a host thread automates, and counts the allocations, locks and waits inside
 * it.
 */
#include "core/CoreTestHelpers.h"
#include "core/ParameterIds.h"
#include "core/TolvanAudioProcessor.h"
#include "support/AllocationCounter.h"
#include "support/BlockingCallCounter.h"
#include "support/JuceTestHelpers.h"
#include "widgets/MouseDriver.h"
#include "widgets/WidgetTestHelpers.h"
#include "widgets/attachments/ButtonAttachment.h"
#include "widgets/attachments/SliderAttachment.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using tolvan::ParameterManager;
using ParamData = ParameterManager::ParamData;

namespace
{
using zendro::test::HostGestureLog;
using zendro::test::MouseDriver;

/** The product's processor with a knob-style slider bound to "focus" and a toggle bound to
    "power", as the editor binds them. */
struct BoundWidgets : zendro::test::JuceInitialised
{
    BoundWidgets()
    {
        // The mouse positions in the cases below, such as (50, 50), are relative to this size. No
        // parent or window is needed.
        slider.setBounds (0, 0, 100, 100);
        toggle.setBounds (0, 0, 40, 20);
    }

    ParameterManager& manager() { return processor.getParameterManager(); }

    // Member order matters: the processor and both widgets are built before the attachments that
    // bind them, and destruction runs in reverse, so the attachments go while their widgets and
    // parameters still exist.
    TolvanAudioProcessor processor;
    juce::Slider slider { juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox };
    juce::ToggleButton toggle;
    tolvan::SliderAttachment sliderAttachment { processor.getParameterManager(), ParameterIds::focus, slider };
    tolvan::ButtonAttachment buttonAttachment { processor.getParameterManager(), ParameterIds::power, toggle };
};
} // namespace

TEST_CASE ("Each way of changing a bound widget reaches the host as the gestures it should",
           "[widgets][attachment]")
{
    struct Case
    {
        // Names the section and also picks the expected value count at the end of the loop, so
        // renaming the drag case means changing that comparison too.
        const char* name;
        const char* parameterID;
        /** Starting value in real units. */
        float start;
        std::function<void (BoundWidgets&)> act;
        /** What the host sees. */
        const char* sequence;
        // Value in real units after the act, compared with a margin of 0.01.
        float end;
    };

    // JUCE 7.0.5 opens a drag gesture on every slider press, so a double-click to the default
    // arrives as two empty gestures (one per press) and then the reset inside a third.
    const Case cases[] = {
        { "drag up by 50 px of 250", ParameterIds::focus, 50.0f,
          [] (BoundWidgets& w) {
              MouseDriver mouse (w.slider);
              mouse.down ({ 50, 50 });

              // JUCE's default drag distance for the full range is 250 px, so 50 px up adds 0.2 of
              // focus's 0 to 100, and 50 becomes 70. Moving one pixel at a time yields a run of
              // values inside one gesture.
              for (int y = 49; y >= 0; --y)
                  mouse.drag ({ 50, (float) y });

              mouse.up ({ 50, 0 });
          },
          "BVE", 70.0f },
        { "Alt-click to the default", ParameterIds::focus, 80.0f,
          [] (BoundWidgets& w) {
              MouseDriver mouse (w.slider);
              // The reset to the default happens at the press, where JUCE's slider looks at the
              // modifier, so the release is sent without Alt.
              mouse.down ({ 50, 50 }, juce::ModifierKeys::altModifier);
              mouse.up ({ 50, 50 });
          },
          "BVE", 50.0f },
        { "double-click to the default", ParameterIds::focus, 20.0f,
          [] (BoundWidgets& w) {
              MouseDriver mouse (w.slider);
              mouse.down ({ 50, 50 });
              mouse.up ({ 50, 50 });
              mouse.down ({ 50, 50 }, {}, 2);
              mouse.up ({ 50, 50 }, 2);
          },
          "BEBEBVE", 50.0f },
        { "a value set on the slider without a drag, as a knob's arrow key does", ParameterIds::focus, 50.0f,
          [] (BoundWidgets& w) { w.slider.setValue (w.slider.getValue() + 1.0, juce::sendNotificationSync); },
          "V", 51.0f },
        { "a toggle click", ParameterIds::power, 1.0f,
          [] (BoundWidgets& w) {
              // triggerClick posts a message instead of clicking at once, so the loop has to run
              // before the toggle changes.
              w.toggle.triggerClick();
              zendro::test::pumpMessages (20);
          },
          "BVE", 0.0f },
    };

    for (const auto& c : cases)
    {
        DYNAMIC_SECTION (c.name)
        {
            // Catch2 reruns the test case for the sections, and each one builds its own processor
            // and widgets, so no value carries over from one case to the next.
            BoundWidgets w;
            // The starting value is set and its messages are handled before the log is attached,
            // otherwise it would be logged as an extra V in front of the act.
            w.manager().setValue (c.parameterID, c.start);
            zendro::test::pumpMessages (20);

            HostGestureLog log (*w.manager().getParameter (c.parameterID));
            c.act (w);
            zendro::test::pumpMessages (20);

            CHECK (log.sequence() == c.sequence);
            CHECK (w.manager().getValue (c.parameterID) == Approx (c.end).margin (0.01));

            // The widgets show the value, and the manager's answer was not written back.
            CHECK (w.slider.getValue() == Approx (w.manager().getValue (ParameterIds::focus)));
            // Power is read as on above 0.5, the threshold at which the toggle is expected to
            // switch.
            CHECK (w.toggle.getToggleState() == (w.manager().getValue (ParameterIds::power) > 0.5f));

            // sequence() folds a run of values into one V, so the count is checked separately. The
            // drag must send many values on its way; the other acts must send exactly one, which
            // also rules out a second write of the same value.
            if (std::string (c.name) == "drag up by 50 px of 250")
                CHECK (log.countOf ("value") > 10);
            else
                CHECK (log.countOf ("value") == 1);
        }
    }
}

TEST_CASE ("Host automation moves a bound slider and button without writing back",
           "[widgets][attachment][threads]")
{
    BoundWidgets w;
    HostGestureLog focusLog (*w.manager().getParameter (ParameterIds::focus));

    // The values are set as normalised ones, away from the message thread: 0.25 of focus's 0 to
    // 100 is 25. The slider and toggle are read after the pump below has let the change through.
    zendro::test::runOnOtherThread ([&] {
        w.manager().getParameter (ParameterIds::focus)->setValueNotifyingHost (0.25f);
        w.manager().getParameter (ParameterIds::power)->setValueNotifyingHost (0.0f);
    });
    zendro::test::pumpMessages (100);

    CHECK (w.slider.getValue() == Approx (25.0));
    CHECK_FALSE (w.toggle.getToggleState());
    CHECK (focusLog.sequence() == "V");
    // A write-back without a gesture would still read as "V" once folded, so the count is what
    // shows that the slider sent nothing of its own.
    CHECK (focusLog.countOf ("value") == 1);

    // 0.5 or less shows the button off, above 0.5 on.
    w.manager().setValue (ParameterIds::power, 1.0f);
    // The pump is needed here as well, although this change comes from the test's own thread.
    zendro::test::pumpMessages (20);
    CHECK (w.toggle.getToggleState());
}

TEST_CASE ("A slider bound to a choice parameter reads and shows the choice names", "[widgets][attachment]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;
    juce::Slider slider;
    tolvan::SliderAttachment attachment (processor.getParameterManager(), ParameterIds::quality, slider);

    // Text is matched against the choice names first shown here: "Good" is index 1. A plain number
    // is taken as the index itself.
    CHECK (slider.getValueFromText ("Good") == 1.0);
    CHECK (slider.getValueFromText ("3") == 3.0);
    // A value between two choices takes the lower one: 1.7 shows "Good", where rounding to 2 would
    // show "Excellent".
    CHECK (slider.getTextFromValue (1.7) == "Good");
    CHECK (slider.getTextFromValue (2.0) == "Excellent");
    CHECK (slider.getMinimum() == 0.0);
    CHECK (slider.getMaximum() == 3.0);
    // Nothing has set the parameter, so the slider shows the value it had when the attachment was
    // made, index 1.
    CHECK (slider.getValue() == 1.0);
}

TEST_CASE ("A slider travels a custom-mapped range as the parameter maps it", "[widgets][attachment]")
{
    zendro::test::initialiseJuce();

    ParamData frequency;
    frequency.parameterID = "frequency";
    frequency.name = "Frequency";
    frequency.range = ParamData::generateFrequencyRange (20.0f, 20000.0f, 0.0f, 1.0f);
    frequency.defaultValue = 1000.0f;

    zendro::test::BareProcessor processor;
    // Declared after the processor it is initialised with, so it is destroyed first; the slider
    // and its attachment follow and go before both.
    ParameterManager manager;
    manager.initialise ({ frequency }, processor, "Test_state");

    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    slider.setBounds (0, 0, 200, 20);
    tolvan::SliderAttachment attachment (manager, "frequency", slider);

    // Halfway along the travel is the geometric mean of the ends: the square root of 20 x 20000 is
    // about 632.46. A linear travel would give 10010, which the bound of 5000 also rules out.
    const auto midpoint = slider.proportionOfLengthToValue (0.5);
    CHECK (midpoint == Approx (632.46).margin (0.1));
    CHECK (midpoint < 5000.0);
    CHECK (slider.valueToProportionOfLength (1000.0) == Approx (manager.getNormalisedValue ("frequency")).margin (1e-6));

    // The opposite direction: the midpoint written through the slider must land on the parameter's
    // normalised 0.5, so both use the same mapping.
    slider.setValue (midpoint, juce::sendNotificationSync);
    CHECK (manager.getNormalisedValue ("frequency") == Approx (0.5).margin (1e-5));
}

namespace
{
/** A widget whose value display is slow, as text layout or a large repaint can be: if its
    setter ran inside the manager's listener call, the audio thread would wait for it. */
struct SlowSlider : juce::Slider
{
    SlowSlider() : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox) {}

    // Busy-waits for 1 ms on whichever thread delivers the change, so a delivery made inside a
    // lock would hold that lock for at least as long.
    void valueChanged() override
    {
        ++updates;
        const auto until = juce::Time::getMillisecondCounterHiRes() + 1.0;

        while (juce::Time::getMillisecondCounterHiRes() < until) {}
    }

    // A plain int, so the count relies on the updates arriving on one thread.
    int updates = 0;
};
} // namespace

TEST_CASE ("The audio thread neither locks, waits nor allocates while a bound widget is dragged",
           "[widgets][attachment][realtime]")
{
    // Without counting the zero checks at the end would prove nothing, so the test ends early and
    // checks nothing.
    if (! zendro::test::blockingCallsAreCounted())
        return;

    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;
    auto& manager = processor.getParameterManager();
    processor.prepareToPlay (48000.0, 256);

    // The dragged knob, a second slow widget on the same parameter, a slider on a parameter that
    // a host thread automates meanwhile, and a toggle.
    juce::Slider knob (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    SlowSlider follower;
    juce::Slider automated;
    juce::ToggleButton toggle;
    knob.setBounds (0, 0, 100, 100);
    tolvan::SliderAttachment knobAttachment (manager, ParameterIds::focus, knob);
    tolvan::SliderAttachment followerAttachment (manager, ParameterIds::focus, follower);
    tolvan::SliderAttachment automatedAttachment (manager, ParameterIds::push, automated);
    tolvan::ButtonAttachment toggleAttachment (manager, ParameterIds::stereoLink, toggle);

    // The two flags are atomic because threads share them while running. The plain totals below
    // are written by the audio thread and read after join(), which makes its writes visible.
    std::atomic<bool> warmedUp { false }, stop { false };
    std::size_t blocks = 0, allocations = 0;
    zendro::test::ScopedBlockingCallCounter::Counts blocking;

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        // The fixed seed repeats the same noise in every run; the samples lie between -0.1 and
        // 0.1.
        auto noise = juce::Random (7);

        auto fill = [&] {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.2f * (noise.nextFloat() - 0.5f));
        };

        // The first blocks apply every parameter (and may re-prepare the chain).
        for (int b = 0; b < 20; ++b)
        {
            fill();
            processor.processBlock (buffer, midi);
        }

        warmedUp = true;

        while (! stop)
        {
            // processBlock works in place, so the buffer is refilled for every block, before the
            // counters exist, which keeps the filling out of the totals.
            fill();
            zendro::test::ScopedAllocationCounter allocationCounter;
            zendro::test::ScopedBlockingCallCounter blockingCounter;
            processor.processBlock (buffer, midi);
            allocations += allocationCounter.getCount();
            const auto counts = blockingCounter.getCounts();
            blocking.locks += counts.locks;
            blocking.contendedLocks += counts.contendedLocks;
            blocking.waits += counts.waits;
            ++blocks;
        }
    });

    while (! warmedUp)
        zendro::test::pumpMessages (5);

    std::atomic<bool> automating { true };
    std::thread host ([&] {
        auto* push = manager.getParameter (ParameterIds::push);

        for (int i = 0; automating; ++i)
        {
            // A rising ramp from 0.00 to 0.99 that starts again every 100 steps, about one change
            // per millisecond: i = 250 sends 0.5.
            push->setValueNotifyingHost ((float) (i % 100) / 100.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // Three drags, up and down, in bursts of events between message-loop turns.
    MouseDriver mouse (knob);

    for (int drag = 0; drag < 3; ++drag)
    {
        mouse.down ({ 50, 50 });

        for (int step = 1; step <= 120; ++step)
        {
            // Goes up 60 px and back: step 60 is at y = -10, above the knob's edge, step 61 at -9
            // and step 120 at 50 again. The pump after every fourth step leaves the attachments
            // several changes to deliver at a time.
            mouse.drag ({ 50, 50.0f + (float) (step <= 60 ? -step : step - 120) });

            if (step % 4 == 0)
                zendro::test::pumpMessages (1);
        }

        mouse.up ({ 50, 50 });
        toggle.triggerClick();
        zendro::test::pumpMessages (5);
    }

    // The automation ends first and its last value is delivered while blocks are still being
    // counted. The audio thread then stops, and a second pump handles what is still queued before
    // the widgets are compared with their parameters.
    automating = false;
    host.join();
    zendro::test::pumpMessages (50);
    stop = true;
    audio.join();
    zendro::test::pumpMessages (50);

    INFO (blocks << " blocks");
    // Guards the zeros below: with hardly any blocks run they would hold without meaning anything.
    CHECK (blocks > 50);
    CHECK (allocations == 0);
    CHECK (blocking.locks == 0);
    CHECK (blocking.contendedLocks == 0);
    CHECK (blocking.waits == 0);

    // Every widget ended up showing its parameter.
    CHECK (follower.updates > 10);
    CHECK (follower.getValue() == Approx (manager.getValue (ParameterIds::focus)));
    CHECK (knob.getValue() == Approx (manager.getValue (ParameterIds::focus)));
    CHECK (automated.getValue() == Approx (manager.getValue (ParameterIds::push)));
    CHECK (toggle.getToggleState() == (manager.getValue (ParameterIds::stereoLink) > 0.5f));
}
