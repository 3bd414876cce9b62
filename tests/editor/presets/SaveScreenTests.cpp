/*
 * Drives the save screen through the real processor and preset manager on a temporary presets
 * tree, and judges it by the files written, the preset the combo shows and the state of the field.
 * A save starts at the browser's save area, whose callback shows the screen, then goes through the
 * name field and the save button. Button clicks are delivered as messages, so results are read
 * only after the message queue has been pumped. The later cases open the screen directly to check
 * cancelling, layout and drawing.
 */
#include "editor/presets/PresetScreenTestHelpers.h"
#include "support/FileSizeLimit.h"

#include <catch2/catch.hpp>

using zendro::test::mouseEventAt;
using zendro::test::PresetScreens;
using zendro::test::pumpMessages;

namespace
{
// Searches subfolders too. Two results compare equal when the same paths come back in the same
// order; folders and file contents take no part in the comparison.
juce::Array<juce::File> filesBelow (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, true);
}

// Needs the browser open, since the save area belongs to it. The name is set after that click
// because opening the screen may pre-fill the field with the current preset's name. triggerClick
// only posts the click, so without the pump the save would not have run when this returns.
void typeAndSave (PresetScreens& screens, const juce::String& name)
{
    screens.clickBrowser (screens.window->getSaveArea());
    REQUIRE (screens.saveScreen->isVisible());
    screens.saveScreen->nameField.setText (name);
    screens.saveScreen->saveButton.triggerClick();
    pumpMessages (30);
}
} // namespace

TEST_CASE ("Saving by name writes the user preset, makes it current and closes the screen", "[editor][presets][save]")
{
    PresetScreens screens ({ { "Factory/Default Preset.tln", 10.0f } });
    screens.openBrowser();
    screens.parameters().setValue (ParameterIds::focus, 33.0f);

    typeAndSave (screens, "Warm Master");

    const auto file = screens.userFolder().getChildFile ("Warm Master.tln");
    CHECK (file.existsAsFile());
    CHECK_FALSE (screens.saveScreen->isVisible());
    CHECK_FALSE (screens.window->isVisible());
    CHECK (screens.closer->isVisible()); // the first click elsewhere is taken by the closer
    CHECK (screens.combo->getShownPreset().name.toString() == "Warm Master");
    CHECK (screens.saveScreen->nameField.getText() == "Warm Master"); // kept after a save
    CHECK (screens.alerts().isEmpty());

    // Opening the browser again shows it under "User", selected.
    screens.closer->mouseDown (mouseEventAt (*screens.closer, { 5.0f, 500.0f }));
    screens.openBrowser();
    CHECK (screens.window->getPresetModel().getCategory().toString() == "User");
    CHECK (screens.shownPresetNames().contains ("Warm Master"));
    CHECK (screens.window->getPresetList().getSelectedRow() == screens.shownPresetNames().indexOf ("Warm Master"));

    // The save icon pre-fills the name of a current preset that has a file.
    screens.saveScreen->nameField.clear();
    // The field was cleared first, so the name can only come from the browser's onSave callback.
    screens.clickBrowser (screens.window->getSaveArea());
    CHECK (screens.saveScreen->nameField.getText() == "Warm Master");
}

TEST_CASE ("A save that writes nothing keeps the screen and the name and shows the alert", "[editor][presets][save][faults]")
{
    zendro::test::initialiseJuce();

    // Names that give no file name, and a write the disk refuses part-way.
    const char* const names[] = { ":", "???", "...", "failed write" };

    for (const juce::String name : names)
    {
        INFO (name);
        // Each name gets its own presets tree and screens, so an alert or a typed name cannot
        // carry over to the next round.
        PresetScreens screens ({ { "User/Mine.tln", 30.0f } });
        screens.presets().loadNextPreset (true);
        REQUIRE (screens.combo->getShownPreset().name.toString() == "Mine");
        const auto before = filesBelow (screens.folder.presets);
        screens.openBrowser();

        {
            std::unique_ptr<zendro::test::FileSizeLimit> limit;

            if (name == "failed write")
                limit = std::make_unique<zendro::test::FileSizeLimit> (16);

            // The posted click is handled inside this call, while the limit is still in force. The
            // limit ends with the block, and it starts only after the preset file above has been
            // written.
            typeAndSave (screens, name);
        }

        CHECK (screens.saveScreen->isVisible());
        // The current preset has a file, so the field held "Mine" before typing; this shows that
        // the typed name is neither cleared nor replaced.
        CHECK (screens.saveScreen->nameField.getText() == name);
        CHECK (filesBelow (screens.folder.presets) == before);
        CHECK (screens.combo->getShownPreset().name.toString() == "Mine"); // the current preset stays

        const auto alerts = screens.alerts();
        REQUIRE (alerts.size() == 1);
        CHECK (alerts[0]->getTitle() == "Save preset");
        CHECK (alerts[0]->getMessage() == "Unable to save this preset.");
        CHECK (alerts[0]->okButton.getButtonText() == "OK");
        CHECK (PresetScreens::stockAlertWindows() == 0);
    }
}

TEST_CASE ("Cancelling clears the name, while an empty name and presses on the panel do nothing", "[editor][presets][save]")
{
    PresetScreens screens;
    auto& screen = *screens.saveScreen;
    const auto before = filesBelow (screens.folder.presets);

    struct Case
    {
        const char* name;
        std::function<void()> act;
        bool staysOpen;
    };

    // The two presses straddle the panel's left edge: 400 units centred in 600 start at x = (600 -
    // 400) / 2 = 100, so 99 is outside and 100 inside. Escape carries Shift because a KeyPress
    // comparison includes the modifiers, and the screen must close regardless of them.
    const Case cases[] = {
        { "CANCEL", [&] { screen.cancelButton.triggerClick(); }, false },
        { "Escape on the screen", [&] { CHECK (screen.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0))); }, false },
        { "Escape in the field", [&] { screen.textEditorEscapeKeyPressed (screen.nameField); }, false },
        { "a press on the dimmed area", [&] { screen.mouseDown (mouseEventAt (screen, { 99.0f, 300.0f })); }, false },
        { "a press on the panel's empty part", [&] { screen.mouseDown (mouseEventAt (screen, { 100.0f, 179.7f })); }, true },
        { "another key", [&] { CHECK_FALSE (screen.keyPressed (juce::KeyPress ('a'))); }, true },
    };

    for (const auto& c : cases)
    {
        INFO (c.name);
        // Shown and filled again for each case, because the case before may have closed the screen
        // and cleared the field.
        screen.setVisible (true);
        screen.setPresetName ("Take 2");
        c.act();
        pumpMessages (10);
        CHECK (screen.isVisible() == c.staysOpen);
        CHECK (screen.nameField.getText() == (c.staysOpen ? "Take 2" : ""));
    }

    screen.setVisible (true);
    // The last case leaves "Take 2" in the field, so it must be emptied for Return to meet an
    // empty name.
    screen.nameField.clear();
    screen.textEditorReturnKeyPressed (screen.nameField);
    CHECK (screen.isVisible());
    CHECK (filesBelow (screens.folder.presets) == before);

    // Space clicks a dialog button; Return passes on.
    CHECK_FALSE (screen.cancelButton.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    CHECK (screen.isVisible());
    CHECK (screen.cancelButton.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    pumpMessages (10);
    CHECK_FALSE (screen.isVisible());
}

TEST_CASE ("The save screen's panel is 400 units wide at the product size and shrinks to fit", "[editor][presets][save]")
{
    PresetScreens screens;
    auto& screen = *screens.saveScreen;

    // At full scale the panel starts at x = 100. Field and buttons share their outer edges: both
    // rows start at 130, and 130 + 342 = 308 + 164 = 472. The gap between the buttons is 308 -
    // (130 + 166) = 12.
    CHECK (screen.nameField.getBounds() == juce::Rectangle<int> (130, 311, 342, 30));
    CHECK (screen.cancelButton.getBounds() == juce::Rectangle<int> (130, 353, 166, 42));
    CHECK (screen.saveButton.getBounds() == juce::Rectangle<int> (308, 353, 164, 42));
    CHECK (screen.nameField.getFont().getHeight() == Approx (14.0625f));
    CHECK (screen.nameField.getLeftIndent() == 11);
    CHECK (screen.nameField.getTopIndent() == 5);

    // Narrow: the width decides; flat: the height does.
    screen.setSize (256, 600);
    // The panel fills the width, giving a scale of 256 / 400 = 0.64: the button's offset of 208
    // becomes 133, its width 164 becomes 105 and its height 42 becomes 27.
    CHECK (screen.saveButton.getBounds() == juce::Rectangle<int> (133, 334, 105, 27));
    screen.setSize (600, 154);
    // The height gives the same 0.64 here, so the panel is 256 wide and starts at (600 - 256) / 2
    // = 172; the field's inset of 30 adds 19, which makes 191.
    CHECK (screen.nameField.getBounds() == juce::Rectangle<int> (191, 84, 219, 19));
    screen.setSize (0, 0);
    CHECK (screen.saveButton.getBounds().isEmpty());
    screen.setSize (600, 600);
}

TEST_CASE ("The save screen renders dimmed with its panel, field and buttons", "[editor][presets][save][renderings]")
{
    PresetScreens screens;
    screens.editor.setVisible (true);
    screens.saveScreen->setVisible (true);
    auto image = screens.editor.createComponentSnapshot ({ 0, 0, 600, 600 }, false);
    zendro::test::saveRendering (image, "save-screen");

    // Outside the panel: black at 0xB8 over nothing; the panel body in the alert background.
    CHECK (zendro::test::isNear (image.getPixelAt (20, 20), juce::Colours::black.withAlpha ((juce::uint8) 0xB8)));
    // This point lies inside the panel but above the field, which starts at y = 311, so only the
    // body colour is read.
    CHECK (zendro::test::isNear (image.getPixelAt (300, 200), screens.lnf.findColour (juce::AlertWindow::backgroundColourId)));
    // The placeholder shows while the field is empty and unfocused.
    CHECK (screens.saveScreen->nameField.isEmpty());

    screens.saveScreen->setPresetName ("Warm Master");
    zendro::test::saveRendering (screens.editor.createComponentSnapshot ({ 0, 0, 600, 600 }, false), "save-screen-named");
}
