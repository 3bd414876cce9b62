/*
 * Presses points on the preset combo and watches the browser window and the closer behind it, then
 * resizes the combo to check how its areas shrink. The cases in the first test run on the same
 * screens, so each starts from the open or closed state that the one before left.
 */
#include "editor/presets/PresetScreenTestHelpers.h"

#include <catch2/catch.hpp>

using zendro::test::mouseEventAt;
using zendro::test::PresetScreens;
using zendro::test::pumpMessages;

TEST_CASE ("The combo shows Default Preset without a preset and opens the browser from all but its chevrons", "[editor][presets][combo]")
{
    PresetScreens screens ({ { "User/Mine.tln", 30.0f } });
    auto& combo = *screens.combo;
    CHECK (combo.getShownPreset().name.toString() == "Default Preset");
    CHECK (combo.getNextArea() == juce::Rectangle<float> (234, 5, 22, 22));
    CHECK (combo.getPreviousArea() == juce::Rectangle<float> (202, 5, 22, 22));

    // Where a press lands, and whether it opens or closes the browser.
    struct Case
    {
        const char* name;
        juce::Point<float> at;
        bool toggles;
    };

    // The chevrons cover x 202 to 224 and 234 to 256, y 5 to 27. An edge at 224 is already outside
    // the left one, so that press falls in the gap and does nothing.
    const Case cases[] = {
        { "the name", { 100.0f, 16.0f }, true },
        { "the menu icon", { 277.0f, 16.0f }, true },
        { "the gap between the chevrons", { 229.0f, 16.0f }, false },
        { "the gap's left edge", { 224.0f, 5.0f }, false },
        { "just above a chevron", { 213.0f, 3.0f }, true },
        { "just below a chevron", { 245.0f, 28.0f }, true },
    };

    for (const auto& c : cases)
    {
        INFO (c.name);
        const auto wasOpen = screens.window->isVisible();
        combo.mouseDown (mouseEventAt (combo, c.at, juce::ModifierKeys::leftButtonModifier));
        // The state flips exactly when toggles is true: open, closed, closed, closed, open,
        // closed.
        CHECK (screens.window->isVisible() == (wasOpen != c.toggles));
        CHECK (screens.closer->isVisible() == screens.window->isVisible());
        CHECK (combo.getShownPreset().name.toString() == "Default Preset"); // nothing stepped
    }

    // The closer takes the first press outside the browser and closes it.
    screens.window->setVisible (true);
    screens.closer->setVisible (true);
    screens.closer->mouseDown (mouseEventAt (*screens.closer, { 10.0f, 590.0f }));
    CHECK_FALSE (screens.window->isVisible());
    CHECK_FALSE (screens.closer->isVisible());
}

TEST_CASE ("A narrow combo shrinks its areas from the left and a long name is cut on one line", "[editor][presets][combo][renderings]")
{
    PresetScreens screens ({ { "User/A preset name far too long for the box it sits in.tln", 30.0f } });
    auto& combo = *screens.combo;

    combo.setSize (60, 32);
    // At width 293 this area ends at 256, 37 from the right edge. At 60 it ends at 23 and starts
    // no further left than 5, so 18 remain.
    CHECK (combo.getNextArea() == juce::Rectangle<float> (5, 5, 18, 22));
    CHECK (combo.getPreviousArea().getWidth() == 0.0f);
    combo.setSize (20, 32);
    CHECK (combo.getNextArea().getWidth() == 0.0f);
    combo.setSize (293, 32);

    screens.presets().loadNextPreset (true);
    // The combo's name is read after the pump.
    pumpMessages();
    REQUIRE (combo.getShownPreset().name.toString().startsWith ("A preset name"));
    zendro::test::saveRendering (zendro::test::renderUnderParent (combo, screens.lnf, { 0, 0, 293, 32 }), "preset-combo-long-name");
    screens.editor.addAndMakeVisible (combo);
}
