/*
 * Drives the preset browser, its delete dialog and its alert with simulated mouse and key events
 * over a temporary folder of presets. A test builds a PresetScreens, opens the browser, picks a
 * category and clicks, then pumps the message queue, because loading and deleting finish in posted
 * messages. Results are read from several sides: the list models, the combo's shown preset, the
 * parameters, the favourites file and the trash on disk. Checks made before the pump would see the
 * old state.
 */
#include "editor/presets/PresetScreenTestHelpers.h"

#include <catch2/catch.hpp>

using zendro::test::mouseEventAt;
using zendro::test::PresetScreens;
using zendro::test::pumpMessages;

namespace
{
// A const reference shared by the tests; one that needs a further preset copies it first. The
// steps checked below show its order: Default Preset, Bright, Mine, Other, Far.
const auto& catalogue = zendro::test::screenTestCatalogue();

// Opens the file afresh, so the tests see what was really saved and not what the browser's store
// holds in memory. Without the key the result is an empty string, which the tests read as no
// favourites.
juce::String storedFavourites (const juce::File& file)
{
    juce::PropertiesFile properties (file, tolvan::FavouritesStore::getFavouritesOptions());
    return properties.getValue (tolvan::FavouritesStore::pathsKey);
}

// Applies the store's own path form, so that the result can be compared with the saved text. With
// a single favourite the saved value is exactly this path.
juce::String normalised (const juce::File& file)
{
    return tolvan::FavouritesStore::normalisePresetPath (file.getFullPathName());
}

} // namespace

TEST_CASE ("The browser lists Favorites first, then the catalogue's categories, and follows the current preset", "[editor][presets][browser]")
{
    auto files = catalogue;
    files["Favorites/Odd.tln"] = 60.0f; // a folder of that name is listed once, still first
    PresetScreens screens (files);
    // The cast gives access to the category model's own list; the REQUIRE below stops the test
    // before a null pointer is used.
    auto* categories = dynamic_cast<tolvan::PresetWindow::CategoryModel*> (screens.window->getCategoryList().getModel());
    REQUIRE (categories != nullptr);
    CHECK (categories->categories == juce::StringArray { "Favorites", "Factory", "User", "Zeta" });

    // The default preset was loaded at construction: its category is shown, its row selected.
    CHECK (screens.window->getPresetModel().getCategory().toString() == "Factory");
    CHECK (screens.shownPresetNames() == juce::StringArray { "Default Preset", "Bright" });
    CHECK (screens.window->getPresetList().getSelectedRow() == 0);
    CHECK (screens.combo->getShownPreset().name.toString() == "Default Preset");

    // Layout at the product size, with the editor's proportion.
    CHECK (screens.window->getCloseArea() == juce::Rectangle<float> (338, 0, 32, 32));
    CHECK (screens.window->getPreviousArea() == juce::Rectangle<float> (210, 0, 32, 32));
    // The two lists share the width, 111 + 259 = 370, which is also where the close area ends, 338
    // + 32. Both start at 44 and end at 44 + 436 = 480.
    CHECK (screens.window->getCategoryList().getBounds() == juce::Rectangle<int> (0, 44, 111, 436));
    CHECK (screens.window->getPresetList().getBounds() == juce::Rectangle<int> (111, 44, 259, 436));
    CHECK (screens.window->getPresetList().getRowHeight() == 33);

    // A category without the current preset leaves no preset row selected.
    screens.selectCategory ("Zeta");
    CHECK (screens.shownPresetNames() == juce::StringArray { "Far" });
    CHECK (screens.window->getPresetList().getSelectedRow() == -1);
}

TEST_CASE ("The chevrons of the combo and the browser step through the catalogue, wrapping at both ends", "[editor][presets][browser][combo]")
{
    // Both lists start one step away from Default Preset, which is loaded at construction. Five
    // presets and six steps mean that each run crosses the wrap and ends on its first name again;
    // backward wraps at the very first step, to Far.
    const juce::StringArray forward { "Bright", "Mine", "Other", "Far", "Default Preset", "Bright" };
    const juce::StringArray backward { "Far", "Other", "Mine", "Bright", "Default Preset", "Far" };

    for (const auto onCombo : { true, false })
    {
        for (const auto goForward : { true, false })
        {
            INFO ((onCombo ? "combo" : "browser") << (goForward ? " forward" : " backward"));
            // Each combination gets new screens, so that it starts from Default Preset again.
            PresetScreens screens (catalogue);
            screens.openBrowser();
            juce::StringArray shown, categoriesShown;

            for (int i = 0; i < forward.size(); ++i)
            {
                if (onCombo)
                {
                    const auto area = goForward ? screens.combo->getNextArea() : screens.combo->getPreviousArea();
                    screens.combo->mouseDown (mouseEventAt (*screens.combo, area.getCentre(), juce::ModifierKeys::leftButtonModifier));
                }
                else
                {
                    screens.clickBrowser (goForward ? screens.window->getNextArea() : screens.window->getPreviousArea());
                }

                // The shown names are read after the pump, since a step is not complete when the
                // mouse event returns.
                pumpMessages (5);
                shown.add (screens.combo->getShownPreset().name.toString());
                categoriesShown.add (screens.window->getPresetModel().getCategory().toString());
            }

            CHECK (shown == (goForward ? forward : backward));
            CHECK (screens.window->isVisible()); // stepping never closes the browser
            // The browser follows the preset into its category.
            CHECK (categoriesShown[shown.indexOf ("Far")] == "Zeta");
            // The two string arrays are filled in step, so the index of a name is also the index
            // of the category shown with it. For a name that occurs twice, indexOf gives the
            // first.
            CHECK (categoriesShown[shown.indexOf ("Mine")] == "User");
        }
    }
}

TEST_CASE ("Loading a preset from the browser keeps Output Max, the global values and the editor's scale", "[editor][presets][browser]")
{
    PresetScreens screens (catalogue);
    auto& parameters = screens.parameters();
    // Values set by hand before the load; the same map is compared again after it, so an entry
    // added here is both set and checked.
    const std::map<juce::String, float> globals {
        { ParameterIds::ceiling, -3.5f }, { ParameterIds::hostBypass, 1.0f }, { ParameterIds::linearPhase, 1.0f },
        { ParameterIds::dither, 2.0f }, { ParameterIds::quality, 2.0f }, { ParameterIds::stereo, 0.0f },
        { ParameterIds::stereoLink, 0.0f }, { ParameterIds::help, 0.0f },
    };

    for (const auto& [id, value] : globals)
        parameters.setValue (id, value);

    // The scale is a state property, not a parameter, so it is set and checked apart from the map.
    parameters.setStateProperty (StateIds::scaleFactor, 1.25);
    screens.openBrowser();
    screens.selectCategory ("User");
    auto* row = screens.rowOf ("Other");
    REQUIRE (row != nullptr);
    // The point (40, 10) lies on the row away from its star, so the click loads the preset instead
    // of toggling a favourite.
    screens.clickInsideBrowser (*row, { 40.0f, 10.0f });
    CHECK (parameters.getValue (ParameterIds::focus) == Approx (10.0f)); // loaded through a posted call
    pumpMessages (20);

    CHECK (parameters.getValue (ParameterIds::focus) == Approx (40.0f));
    CHECK (screens.combo->getShownPreset().name.toString() == "Other");
    CHECK (screens.window->isVisible()); // a single click leaves the browser open

    for (const auto& [id, value] : globals)
    {
        INFO (id);
        CHECK (parameters.getValue (id) == Approx (value));
    }

    CHECK ((double) parameters.getStateProperty (StateIds::scaleFactor, 0.0) == 1.25);

    // A double click loads and closes the browser and the closer.
    row = screens.rowOf ("Mine");
    REQUIRE (row != nullptr);
    // The last argument makes this a double click.
    screens.clickInsideBrowser (*row, { 40.0f, 10.0f }, 2);
    pumpMessages (20);
    CHECK (screens.combo->getShownPreset().name.toString() == "Mine");
    CHECK_FALSE (screens.window->isVisible());
    CHECK_FALSE (screens.closer->isVisible());
}

TEST_CASE ("A star toggles the favourite in the file and the Favorites list only for a press and release on it", "[editor][presets][browser][favourites]")
{
    PresetScreens screens (catalogue);
    screens.openBrowser();
    screens.selectCategory ("User");
    const auto mine = screens.folder.file ("User/Mine.tln");

    auto* row = screens.rowOf ("Mine");
    REQUIRE (row != nullptr);
    // The star's centre is in the row's own coordinates. It is used again later for the row under
    // Favorites, which relies on both rows having the same layout.
    const auto star = row->getStarBounds().toFloat().getCentre();
    const auto beside = juce::Point<float> (40.0f, 10.0f);

    // Captures row by reference, so it acts on whichever row the variable points to when called.
    // Press and release are separate points, which lets a gesture begin on the star and end
    // elsewhere, or the reverse.
    auto pressAndRelease = [&] (juce::Point<float> down, juce::Point<float> up)
    {
        row->mouseDown (mouseEventAt (*row, down, juce::ModifierKeys::leftButtonModifier));
        row->mouseUp (mouseEventAt (*row, up));
        pumpMessages (10);
    };

    SECTION ("a press released elsewhere toggles nothing")
    {
        pressAndRelease (star, beside);
        pressAndRelease (beside, star); // this one loads "Mine": the press was on the row
        // Checked in the file and in the store, so neither half of a split gesture has left a
        // trace in either.
        CHECK (storedFavourites (screens.favouritesFile()).isEmpty());
        CHECK_FALSE (screens.window->getFavourites().isFavourite (mine.getFullPathName()));
    }

    SECTION ("star, then unstar from the Favorites list")
    {
        // Remembered so that the checks after the click can show that neither the loaded preset
        // nor the selected row changed.
        const auto focusBefore = screens.parameters().getValue (ParameterIds::focus);
        const auto selectedBefore = screens.window->getPresetList().getSelectedRow();
        screens.clickInsideBrowser (*row, star);
        pumpMessages (10);

        CHECK (storedFavourites (screens.favouritesFile()) == normalised (mine));
        // A click on the star neither loads nor selects.
        CHECK (screens.parameters().getValue (ParameterIds::focus) == focusBefore);
        CHECK (screens.window->getPresetList().getSelectedRow() == selectedBefore);

        screens.selectCategory ("Favorites");
        CHECK (screens.shownPresetNames() == juce::StringArray { "Mine" });

        // Showing another category changes what the rows stand for, so the row is fetched again
        // from the Favorites list.
        row = screens.rowOf ("Mine");
        REQUIRE (row != nullptr);
        screens.clickInsideBrowser (*row, star);
        pumpMessages (10);
        CHECK (storedFavourites (screens.favouritesFile()).isEmpty());
        // The list under Favorites drops the row at once, with no need to select the category
        // again.
        CHECK (screens.shownPresetNames().isEmpty());
    }
}

TEST_CASE ("Under Favorites same names are ordered by path, and a favourite outside the catalogue is not listed", "[editor][presets][browser][favourites]")
{
    // The two names differ just in case, bass and Bass, and count as the same; the folder then
    // decides, Alpha before Zeta.
    PresetScreens screens ({ { "Zeta/bass.tln", 1.0f }, { "Alpha/Bass.tln", 2.0f }, { "User/Keep.tln", 3.0f } });
    auto& store = screens.window->getFavourites();

    // Toggled in the opposite order to the one expected, so the result cannot come from the order
    // of adding.
    for (const auto* path : { "Zeta/bass.tln", "Alpha/Bass.tln" })
        store.toggleFavourite (screens.folder.file (path).getFullPathName());

    // There is no such file in the catalogue. The store keeps the path all the same, hence three
    // paths but two rows.
    store.toggleFavourite (screens.folder.file ("Gone/Lost.tln").getFullPathName());
    screens.openBrowser();
    screens.selectCategory ("Favorites");

    auto& model = screens.window->getPresetModel();
    // Stops the test unless both rows exist, as the pointers for rows 0 and 1 are used next.
    REQUIRE (model.getNumRows() == 2);
    CHECK (model.getPresetForRow (0)->file == screens.folder.file ("Alpha/Bass.tln"));
    CHECK (model.getPresetForRow (1)->file == screens.folder.file ("Zeta/bass.tln"));
    CHECK (store.paths.size() == 3);
}

TEST_CASE ("Deleting a user preset moves it into the trash with a restore record and drops it everywhere", "[editor][presets][browser][delete]")
{
    PresetScreens screens (catalogue);
    const auto other = screens.folder.file ("User/Other.tln");
    screens.window->getFavourites().toggleFavourite (other.getFullPathName());
    screens.openBrowser();

    // Factory presets cannot be deleted, not even from Favorites; the icon does nothing.
    screens.window->getFavourites().toggleFavourite (screens.folder.file ("Factory/Bright.tln").getFullPathName());
    screens.selectCategory ("Favorites");
    screens.window->getPresetList().selectRow (screens.shownPresetNames().indexOf ("Bright"));
    // The row is selected, yet no preset is offered for deletion because it is a factory one. That
    // null is what the delete icon has to cope with in the next step.
    CHECK (screens.window->getSelectedPreset() == nullptr);
    screens.clickBrowser (screens.window->getDeleteArea());
    CHECK_FALSE (screens.dialog->isVisible());

    screens.selectCategory ("User");
    screens.window->getPresetList().selectRow (screens.shownPresetNames().indexOf ("Other"));
    REQUIRE (screens.window->getSelectedPreset() != nullptr);
    screens.clickBrowser (screens.window->getDeleteArea());
    REQUIRE (screens.dialog->isVisible());
    CHECK (screens.dialog->presetName == "Other");

    // Return cancels; a second request while the dialog shows opens nothing new.
    screens.clickBrowser (screens.window->getDeleteArea());
    // True means that the dialog used the key; the preset must still be there after the pump.
    CHECK (screens.dialog->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    pumpMessages (10);
    CHECK_FALSE (screens.dialog->isVisible());
    CHECK (other.existsAsFile());

    screens.clickBrowser (screens.window->getDeleteArea());
    REQUIRE (screens.dialog->isVisible());
    // triggerClick posts the click instead of running it, so nothing is deleted until the messages
    // are pumped.
    screens.dialog->deleteButton.triggerClick();
    pumpMessages (30);

    const auto trash = screens.folder.root.getChildFile ("Trash");
    const auto trashed = trash.getChildFile ("files/Other.tln");
    const auto record = trash.getChildFile ("info/Other.tln.trashinfo");
    CHECK_FALSE (other.exists());
    CHECK (trashed.existsAsFile());
    REQUIRE (record.existsAsFile());

    juce::StringArray lines;
    lines.addLines (record.loadFileAsString());
    // A record has the header first, then the path, then the date, and the order is checked by
    // line index.
    CHECK (lines[0] == "[Trash Info]");
    CHECK (lines[1] == "Path=" + tolvan::FileTrash::escapeTrashInfoPath (other.getFullPathName()));
    CHECK (lines[2].matchesWildcard ("DeletionDate=2\?\?\?-\?\?-\?\?T\?\?:\?\?:\?\?", false));
    // Decoding the path must give the original back, so a restore finds the right place.
    CHECK (juce::URL::removeEscapeChars (lines[1].fromFirstOccurrenceOf ("Path=", false, false)) == other.getFullPathName());

    CHECK_FALSE (screens.shownPresetNames().contains ("Other"));
    // The saved value is exactly the path of Bright, which shows that Other left the favourites
    // while the other entry stayed.
    CHECK (storedFavourites (screens.favouritesFile()) == normalised (screens.folder.file ("Factory/Bright.tln")));
    CHECK (screens.alerts().isEmpty());
}

TEST_CASE ("Deleting the current preset keeps the category shown with no row selected", "[editor][presets][browser][delete]")
{
    PresetScreens screens (catalogue);
    // Makes Mine the current preset first, so that opening the browser shows User with that row
    // selected; the icon acts on the selected preset.
    screens.presets().loadPreset (screens.presets().getPresetForFile (screens.folder.file ("User/Mine.tln")));
    screens.openBrowser();
    REQUIRE (screens.window->getPresetModel().getCategory().toString() == "User");
    REQUIRE (screens.window->getSelectedPreset() != nullptr);

    screens.clickBrowser (screens.window->getDeleteArea());
    screens.dialog->deleteButton.triggerClick();
    pumpMessages (50);

    CHECK (screens.window->getPresetModel().getCategory().toString() == "User");
    CHECK (screens.shownPresetNames() == juce::StringArray { "Other" });
    // Other is still listed, but the selection does not slide onto it, so a second click on the
    // icon cannot hit a preset that was not chosen.
    CHECK (screens.window->getPresetList().getSelectedRow() == -1);
}

TEST_CASE ("A trash that cannot be written shows the alert and keeps the preset", "[editor][presets][browser][delete][faults]")
{
    zendro::test::initialiseJuce();

    PresetScreens screens (catalogue);
    const auto other = screens.folder.file ("User/Other.tln");
    screens.openBrowser();
    screens.selectCategory ("User");
    screens.window->getPresetList().selectRow (screens.shownPresetNames().indexOf ("Other"));

    {
        // The data folder itself is read-only: no trash can be made in it.
        zendro::test::ReadOnlyFolder readOnly (screens.folder.root);
        // Click, confirmation and pump all stay inside the guard's scope. The move runs while
        // messages are pumped, so pumping after the scope would test a writable folder.
        screens.clickBrowser (screens.window->getDeleteArea());
        screens.dialog->deleteButton.triggerClick();
        pumpMessages (30);
    }

    CHECK (other.existsAsFile());
    CHECK_FALSE (screens.folder.root.getChildFile ("Trash").exists());
    CHECK (screens.shownPresetNames().contains ("Other"));

    const auto alerts = screens.alerts();
    // Exactly one alert, and the REQUIRE protects the access to its first element.
    REQUIRE (alerts.size() == 1);
    CHECK (alerts[0]->getTitle() == "Delete preset");
    CHECK (PresetScreens::stockAlertWindows() == 0);
    CHECK (alerts[0]->getMessage() == "Unable to move this preset to the Trash.");

    // The dialog can be opened again for another try.
    screens.closeAlerts();
    screens.clickBrowser (screens.window->getDeleteArea());
    CHECK (screens.dialog->isVisible());
}

TEST_CASE ("The browser and the delete dialog render as the product shows them", "[editor][presets][browser][renderings]")
{
    PresetScreens screens (catalogue);
    // With Mine a favourite and Other not, the rendering shows both states of the star.
    screens.window->getFavourites().toggleFavourite (screens.folder.file ("User/Mine.tln").getFullPathName());
    screens.editor.setVisible (true);
    screens.openBrowser();
    screens.selectCategory ("User");
    // Row 1 is Other, a user preset, so the delete icon opens the dialog further down.
    screens.window->getPresetList().selectRow (1);

    const juce::Colour editorRed (0xFFDC2626);
    // The red goes in first and the snapshot is drawn over it, so places that the components leave
    // transparent show red. A pixel check then fails if the browser or dialog did not paint there.
    auto render = [&] (const juce::String& name)
    {
        juce::Image image (juce::Image::ARGB, 600, 600, true);
        juce::Graphics g (image);
        g.fillAll (editorRed);
        g.drawImageAt (screens.editor.createComponentSnapshot ({ 0, 0, 600, 600 }, false), 0, 0);
        zendro::test::saveRendering (image, name);
        return image;
    };

    auto browser = render ("preset-browser");
    CHECK (zendro::test::isNear (browser.getPixelAt (160, 300), screens.lnf.findColour (tolvan::presetWindowBackgroundColourId)));
    // The header divider under the icons.
    CHECK (zendro::test::isNear (browser.getPixelAt (300, 40), screens.lnf.findColour (tolvan::presetWindowHeaderColourId)));

    screens.clickBrowser (screens.window->getDeleteArea());
    REQUIRE (screens.dialog->isVisible());
    auto dialog = render ("delete-dialog");
    CHECK (zendro::test::isNear (dialog.getPixelAt (300, 200), screens.lnf.findColour (juce::AlertWindow::backgroundColourId)));
}

TEST_CASE ("The delete question cuts a long name short, never the warning after it", "[editor][presets][delete]")
{
    zendro::test::initialiseJuce();
    const juce::Font font (18.0f);
    const auto ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

    // A name and whether it is too long for the width; cut also decides which of the last checks
    // applies.
    struct Case
    {
        juce::String name;
        bool cut;
    };

    // The empty name is not a special case: it gives "Delete ? This can't be undone." unchanged.
    const Case cases[] = {
        { "Other", false },
        { "", false },
        { juce::String::repeatedString ("Warm Master ", 5), true },  // 60 characters
        { juce::String::repeatedString ("W", 200), true },
    };

    for (const auto& c : cases)
    {
        INFO (c.name);
        // The question is measured with the same font and width as in the check below, 472 pixels
        // at size 18.
        const auto question = tolvan::DeletePresetDialog::makeQuestion (c.name, font, 472.0f);
        CHECK (question.startsWith ("Delete "));
        CHECK (question.endsWith ("? This can't be undone."));
        CHECK (font.getStringWidthFloat (question) <= 472.0f);
        // The ellipsis appears exactly when the name was cut.
        CHECK (question.contains (ellipsis) == c.cut);

        if (! c.cut)
            CHECK (question == "Delete " + c.name + "? This can't be undone.");
        else
            CHECK (question.length() > 40); // as much of the name as fits
    }
}

TEST_CASE ("A preset alert closes on OK, Return, Escape and Space, and blocks the editor while it shows", "[editor][presets][faults]")
{
    PresetScreens screens;
    screens.editor.setVisible (true);
    const juce::KeyPress keys[] = { juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey),
                                    juce::KeyPress (juce::KeyPress::spaceKey) };

    for (const auto& key : keys)
    {
        tolvan::showPresetAlert ("Delete preset", "Unable to move this preset to the Trash.", screens.window.get());
        REQUIRE (screens.alerts().size() == 1);
        // The alert covers the whole editor, not just the browser, which is how it blocks clicks
        // on what lies below.
        CHECK (screens.alert.getBounds() == screens.editor.getLocalBounds());
        CHECK (screens.alert.getMessage() == "Unable to move this preset to the Trash.");
        // At a point near the corner the topmost component is the alert itself, so the editor gets
        // no mouse events there.
        CHECK (screens.editor.getComponentAt (30, 30) == &screens.alert);
        CHECK (screens.alert.keyPressed (key));
        // The key is accepted at once, but the alert is checked as gone after the pump. The loop
        // can then open a new one for the next key.
        zendro::test::pumpMessages (30);
        CHECK (screens.alerts().isEmpty());
    }

    // Other keys are left unused, so they can go on to whoever else handles them.
    CHECK_FALSE (screens.alert.keyPressed (juce::KeyPress ('a')));
    CHECK (PresetScreens::stockAlertWindows() == 0);
}

TEST_CASE ("Deleting a preset in a User folder linked to another volume puts it in that volume's trash, and the browser lists it no more",
           "[editor][presets][browser][delete][trash]")
{
    zendro::test::OtherVolume volume;

    if (! volume.valid)
    {
        WARN ("no second writable volume at /dev/shm");
        return;
    }

    PresetScreens screens;
    const auto linked = volume.place.getChildFile ("Linked User");
    REQUIRE (linked.createDirectory());
    const auto content = zendro::test::presetWithFocus (30.0f);
    REQUIRE (linked.getChildFile ("Mine.tln").replaceWithData (content.getData(), content.getSize()));

    const auto user = screens.folder.file ("User");
    // The fixture's own User folder has to go first, as the link takes its name.
    REQUIRE (user.deleteRecursively());
    REQUIRE (linked.createSymbolicLink (user, true));
    // The folder was exchanged behind the catalogue's back, so it has to be scanned again before
    // the browser can list Mine.
    screens.presets().rescanAndUpdate();
    pumpMessages (10);

    screens.openBrowser();
    screens.selectCategory ("User");
    REQUIRE (screens.shownPresetNames() == juce::StringArray ("Mine"));
    screens.window->getPresetList().selectRow (0);
    REQUIRE (screens.window->getSelectedPreset() != nullptr);
    screens.clickBrowser (screens.window->getDeleteArea());
    REQUIRE (screens.dialog->isVisible());
    screens.dialog->deleteButton.triggerClick();
    pumpMessages (30);
    volume.names.add ("Mine.tln");

    CHECK (screens.alerts().isEmpty());
    CHECK (volume.trash.getChildFile ("files/Mine.tln").existsAsFile());
    // Nothing may remain in the linked folder, neither the preset nor a trash of its own.
    CHECK (linked.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());

    // A second scan reads the disk again. The list is then empty because no preset is found there,
    // not just because the row was removed.
    screens.presets().rescanAndUpdate();
    pumpMessages (10);
    screens.selectCategory ("User");
    CHECK (screens.shownPresetNames().isEmpty());
}
