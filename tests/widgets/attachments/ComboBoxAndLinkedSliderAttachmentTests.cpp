/*
 * Checks the combo box and linked slider attachments against the real processor's parameters. A
 * combo box maps the parameter's range onto item positions, and a user's choice goes back as one
 * complete gesture; a linked slider turns a drag, or a single set value, into one gesture. In the
 * other direction a parameter change reaches the widget after the message loop has been pumped,
 * and must not return as a write. A HostGestureLog on the parameter tells the two apart: BVE is a
 * write with a gesture, V a bare value change.
 */
#include "core/CoreTestHelpers.h"
#include "core/ParameterIds.h"
#include "core/TolvanAudioProcessor.h"
#include "support/JuceTestHelpers.h"
#include "widgets/MouseDriver.h"
#include "widgets/WidgetTestHelpers.h"
#include "widgets/attachments/ComboBoxAttachment.h"
#include "widgets/attachments/LinkedSliderAttachment.h"

#include <catch2/catch.hpp>

#include <memory>
#include <utility>

using zendro::test::HostGestureLog;
using zendro::test::MouseDriver;

namespace
{
// Counts the notifications a box sends to its listeners, which a reselection of the same item must
// not add to.
struct SelectionCounter : juce::ComboBox::Listener
{
    void comboBoxChanged (juce::ComboBox*) override { ++changes; }
    int changes = 0;
};

/** The product's processor with a combo box of itemCount items bound to one parameter, which
    starts at startValue. */
struct BoundComboBox : zendro::test::JuceInitialised
{
    // The value is set and the items are added before the attachment is made, so its first
    // selection already finds both.
    BoundComboBox (const char* id, int itemCount, float startValue) : parameterID (id)
    {
        manager.setValue (parameterID, startValue);

        // Item IDs start at 10 while positions start at 0, so code that mixed up the two would
        // select the wrong item. ID 0 is not available for an item: JUCE uses it for no selection.
        for (int i = 0; i < itemCount; ++i)
            box.addItem ("Item " + juce::String (i + 1), 10 + i);

        attachment = std::make_unique<tolvan::ComboBoxAttachment> (manager, parameterID, box);
    }

    const juce::String parameterID;
    TolvanAudioProcessor processor;
    tolvan::ParameterManager& manager = processor.getParameterManager();
    juce::ComboBox box;
    // Held by pointer because it is made in the constructor's body, after the items. As the last
    // member it is destroyed first, while the box and the manager still exist.
    std::unique_ptr<tolvan::ComboBoxAttachment> attachment;
};
} // namespace

TEST_CASE ("A combo box selects the item of the parameter's position and writes each choice as one gesture",
           "[widgets][attachment]")
{
    BoundComboBox f (ParameterIds::quality, 4, 1.0f);
    auto& manager = f.manager;
    auto& box = f.box;

    // Four items make three steps: value 1 of 0 to 3 is a third of the range, which is position 1.
    CHECK (box.getSelectedItemIndex() == 1);

    manager.setValue (ParameterIds::quality, 2.0f);
    zendro::test::pumpMessages (20);
    CHECK (box.getSelectedItemIndex() == 2);

    HostGestureLog log (*manager.getParameter (ParameterIds::quality));
    box.setSelectedItemIndex (3, juce::sendNotificationSync);
    CHECK (log.sequence() == "BVE");
    CHECK (manager.getValue (ParameterIds::quality) == 3.0f);

    // A second choice opens and closes its own gesture; it does not extend the first one.
    box.setSelectedItemIndex (2, juce::sendNotificationSync);
    CHECK (log.sequence() == "BVEBVE");
    CHECK (manager.getValue (ParameterIds::quality) == 2.0f);

    // Clearing the selection writes nothing (it used to write the range's start).
    box.setSelectedId (0, juce::sendNotificationSync);
    CHECK (log.sequence() == "BVEBVE");
    CHECK (manager.getValue (ParameterIds::quality) == 2.0f);
}

TEST_CASE ("A combo box with one item always writes the range's start", "[widgets][attachment]")
{
    BoundComboBox f (ParameterIds::focus, 1, 80.0f);
    auto& box = f.box;
    // One item leaves no steps to divide the range into, so even 80 of 100 selects position 0.
    CHECK (box.getSelectedItemIndex() == 0);

    // The item is already selected, and JUCE reports no change when it is chosen again. Clearing
    // first makes the next line a real change, which then writes 0 over the 80.
    box.setSelectedId (0, juce::sendNotificationSync);
    box.setSelectedItemIndex (0, juce::sendNotificationSync);
    CHECK (f.manager.getValue (ParameterIds::focus) == 0.0f);
}

TEST_CASE ("A value that maps to the selected item leaves the selection and its listeners alone",
           "[widgets][attachment]")
{
    // The position is rounded: 70 of 0 to 100 over three steps is 2.1, so item 2. Below, 60 gives
    // 1.8, which also rounds to 2, and 10 gives 0.3, which rounds to 0.
    BoundComboBox f (ParameterIds::focus, 4, 70.0f); // 2.1 of 3 steps
    auto& manager = f.manager;
    auto& box = f.box;
    REQUIRE (box.getSelectedItemIndex() == 2);

    SelectionCounter counter;
    box.addListener (&counter);
    HostGestureLog log (*manager.getParameter (ParameterIds::focus));

    manager.setValue (ParameterIds::focus, 60.0f); // 1.8: the same item
    zendro::test::pumpMessages (20);
    CHECK (box.getSelectedItemIndex() == 2);
    CHECK (counter.changes == 0);
    CHECK (log.sequence() == "V");

    manager.setValue (ParameterIds::focus, 10.0f);
    zendro::test::pumpMessages (20);
    CHECK (box.getSelectedItemIndex() == 0);
    CHECK (counter.changes == 1);
    CHECK (log.sequence() == "V"); // a run of values, no gesture: nothing written back
    // Item 0 stands for the value 0, so writing the new selection back would have pulled the 10
    // down to 0.
    CHECK (manager.getValue (ParameterIds::focus) == 10.0f);

    // The counter is destroyed before the fixture's box, which must not keep a pointer to it.
    box.removeListener (&counter);
}

TEST_CASE ("A linked slider drags as one gesture, sets other values as complete gestures and snaps through the manager",
           "[widgets][attachment]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;
    auto& manager = processor.getParameterManager();
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    slider.setBounds (0, 0, 100, 100);
    tolvan::LinkedSliderAttachment attachment (manager, ParameterIds::focus, slider);

    CHECK (slider.getValue() == Approx (50.0));
    // The text is the parameter's own, snapped to its steps of 0.1: 12.34 reads as 12.3, which is
    // 0.123 normalised. Parsing goes the other way, from the text for 0.25 back to 25.
    CHECK (slider.getTextFromValue (12.34) == manager.getParameter (ParameterIds::focus)->getText (0.123f, 0));
    CHECK (slider.getValueFromText (manager.getParameter (ParameterIds::focus)->getText (0.25f, 0)) == Approx (25.0));

    HostGestureLog log (*manager.getParameter (ParameterIds::focus));
    MouseDriver mouse (slider);
    mouse.down ({ 50, 50 });

    // 25 px of JUCE's 250 for the full range is a tenth, so 50 becomes 60.
    for (int y = 49; y >= 25; --y)
        mouse.drag ({ 50, (float) y });

    mouse.up ({ 50, 25 });
    CHECK (log.sequence() == "BVE");
    CHECK (manager.getValue (ParameterIds::focus) == Approx (60.0f));

    // Outside a drag the attachment opens and closes a gesture itself, where SliderAttachment
    // sends a bare value. The manager snaps 33.34 to 33.3, and the slider must take on the snapped
    // value too.
    slider.setValue (33.34, juce::sendNotificationSync);
    CHECK (log.sequence() == "BVEBVE");
    CHECK (slider.getValue() == Approx (33.3));
    CHECK (manager.getValue (ParameterIds::focus) == Approx (33.3f));
}

TEST_CASE ("Host automation moves a linked slider without coming back as a gesture",
           "[widgets][attachment][threads]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;
    auto& manager = processor.getParameterManager();
    juce::Slider slider;
    tolvan::LinkedSliderAttachment attachment (manager, ParameterIds::focus, slider);
    auto* focus = manager.getParameter (ParameterIds::focus);

    // The host moves on while the slider shows its previous value: a listener that JUCE 7.0.5
    // calls before the attachment's (listeners run last-added first) lets the automation thread
    // set the next value right then. Unguarded, the attachment would write the shown value back
    // over the automation, as a gesture.
    struct HostMovesOn : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider*) override
        {
            // exchange() disarms the listener before the new value is set, so it acts on the first
            // notification and not again when the slider later moves to 0.9.
            if (std::exchange (armed, false))
                zendro::test::runOnOtherThread ([this] { parameter->setValueNotifyingHost (0.9f); });
        }

        juce::RangedAudioParameter* parameter = nullptr;
        bool armed = true;
    } hostMovesOn;
    // The parameter pointer has to be set before the listener is added, as the first callback uses
    // it.
    hostMovesOn.parameter = focus;
    slider.addListener (&hostMovesOn);

    HostGestureLog log (*focus);
    zendro::test::runOnOtherThread ([&] { focus->setValueNotifyingHost (0.25f); });
    zendro::test::pumpMessages (50);

    // Two values arrive, 0.25 and then 0.9, and fold into one V. A write-back of the shown 25
    // would add a B and an E and leave the parameter at 0.25.
    CHECK (log.sequence() == "V");
    CHECK (focus->getValue() == Approx (0.9f));
    CHECK (slider.getValue() == Approx (90.0));

    slider.removeListener (&hostMovesOn);
}
