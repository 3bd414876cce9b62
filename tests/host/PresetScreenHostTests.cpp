// The preset screens in the real Zendro.vst3, driven through the editor command as a user drives
// them, on a presets tree, a favourites file and a trash of the test's own.

#include "host/EditorToolHelpers.h"
#include "host/HostTestHelpers.h"
#include "support/PresetTestHelpers.h"
#include "support/StateTestHelpers.h"

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using zendro::test::buildName;
using zendro::test::colourDistance;
using zendro::test::linesStartingWith;
using zendro::test::PrivateDisplay;
using zendro::test::Scratch;
using zendro::test::TemporaryPresetsFolder;

/** Where things are in the editor's 600 x 600 design. */
namespace at
{
const char* comboName = "300,24";
const char* comboPrevious = "432,24";
const char* comboNext = "464,24";
const char* browserPrevious = "376,24";
const char* browserNext = "408,24";
const char* browserSave = "440,24";
const char* browserDelete = "472,24";
const char* nameField = "301,326";
const char* dialogConfirm = "390,374";
const char* away = "40,580";
const char* pushKnob = "96,428";
const char* outputMaxBox = "460,330";

/** A category row of the browser (0 is "Favorites"). */
juce::String category (int row) { return "205," + juce::String (68 + 33 * row); }
/** A preset row's name and its favourite star. */
juce::String preset (int row) { return "321," + juce::String (68 + 33 * row); }
// Rows are 33 units apart from y 68, the same for categories, names and stars: row 0 is at 68, row
// 1 at 101, row 2 at 134.
juce::String star (int row) { return "493," + juce::String (68 + 33 * row); }
} // namespace at

// Maps each preset's path to the focus value stored in it, which lets a test tell from the state
// which preset was really loaded.
const auto& catalogue = zendro::test::screenTestCatalogue();

// Makes real preset files with the save tool: one plug-in instance gets the focus value, its state
// goes to a file, and the tool turns that into a preset, which is then moved to its place. Only
// focus is set between the presets.
void writeCatalogue (const TemporaryPresetsFolder& folder, const std::map<juce::String, float>& presets)
{
    auto plugin = zendro::test::loadZendro();

    for (const auto& [path, focus] : presets)
    {
        zendro::test::set (*plugin, "focus", focus);
        const auto state = plugin->getPluginState();
        const auto stateFile = folder.root.getChildFile ("author-state.bin");
        REQUIRE (stateFile.replaceWithData (state.getData(), state.getSize()));

        // Starts as a failure, so an exit code that was never filled in can't pass the check
        // below.
        int exitCode = -1;
        const auto written = juce::File (zendro::test::saveUserPresetWithTool (stateFile, "Author", exitCode));
        REQUIRE (exitCode == 0);
        folder.file (path).getParentDirectory().createDirectory();
        // The tool saves each preset under the one name "Author", so the file has to be moved away
        // before the next pass saves. The move doesn't create folders, hence the createDirectory
        // above it.
        REQUIRE (written.moveFileTo (folder.file (path)));
        stateFile.deleteFile();
    }
}

/** One run of the editor command on the real plug-in. With readOnlyData, the data folder is
    read-only for the run (also for root, whose override of file permissions the run drops). */
struct EditorRun
{
    zendro::test::ProgramResult result;
    juce::ValueTree state;
    juce::Image shot;
    juce::StringArray windows;
};

EditorRun runZendro (const PrivateDisplay& display, const Scratch& scratch, const juce::String& name,
                     const juce::StringArray& actions, const juce::StringArray& extra = {}, bool readOnlyData = false,
                     const juce::String& build = ZENDRO_VST3_PATH)
{
    const auto shot = scratch.path ((name + ".png").toRawUTF8());
    const auto stateFile = scratch.path ((name + "-state.bin").toRawUTF8());
    juce::StringArray command;

    if (readOnlyData && ::getuid() == 0)
        command.addArray ({ "setpriv", "--bounding-set", "-dac_override,-dac_read_search" });

    command.addArray ({ "env", "DISPLAY=" + display.getName(), ZENDRO_HOST_TOOL, "editor", build, shot,
                        "--wait", "300" });
    command.addArray (extra);
    command.addArray (actions);
    command.addArray ({ "--wait", "300", "--save-state", stateFile });

    EditorRun run;
    run.result = zendro::test::runProgram (command, false);
    INFO (command.joinIntoString (" ") << "\n" << run.result.output);
    REQUIRE (run.result.exitCode == 0);

    juce::MemoryBlock state;
    REQUIRE (juce::File (stateFile).loadFileAsData (state));
    run.state = zendro::test::treeOf (state);
    run.shot = juce::ImageFileFormat::loadFrom (juce::File (shot));
    run.windows = linesStartingWith (run.result.output, "window\t");

    // Kept in the build folder for looking at, with any alert beside it.
    const juce::File keep (ZENDRO_EDITOR_SHOTS_DIR);
    keep.createDirectory();
    juce::File (shot).copyFileTo (keep.getChildFile ("host-" + name + ".png"));

    for (int i = 0; i < run.windows.size(); ++i)
        juce::File (scratch.path ((name + "-window-" + juce::String (i + 1) + ".png").toRawUTF8()))
            .copyFileTo (keep.getChildFile ("host-" + name + "-window-" + juce::String (i + 1) + ".png"));

    return run;
}

/** Click actions, each followed by a short wait for the posted work. */
juce::StringArray clicks (std::initializer_list<juce::String> points)
{
    juce::StringArray actions;

    for (const auto& p : points)
        actions.addArray ({ "--click", p, "--wait", "150" });

    return actions;
}

// Gives an empty string when the state has no current preset, so a comparison with a path fails.
juce::String currentFile (const juce::ValueTree& state)
{
    return state.getChildWithName ("Curr_Preset").getProperty ("Curr_File").toString();
}

/** A host parameter's value in real units, as the state holds it. */
float valueOf (const juce::ValueTree& state, const char* id)
{
    const auto parameter = state.getChildWithProperty ("id", id);
    // A missing parameter would otherwise read as 0 and pass wherever 0 is expected, as for
    // "stereo" and "stlink" in the chevron test.
    REQUIRE (parameter.isValid());
    return (float) parameter.getProperty ("value");
}

// Finds the printed line for a point by its coordinates: "40,580" is looked up as "probe", 40 and
// 580 separated by tabs, and the colour is the hex text after the last '#'. Exactly one line must
// match, so a run may probe a given point only once.
juce::Colour probed (const EditorRun& run, const juce::String& point)
{
    const auto line = linesStartingWith (run.result.output, "probe\t" + point.replace (",", "\t") + "\t");
    REQUIRE (line.size() == 1);
    return juce::Colour::fromString (line[0].fromLastOccurrenceOf ("#", false, false));
}

/** Where the alert's OK button lies in the design, and where the save screen's name plate
    would lie (the alert's message is above it, its panel around it). */
namespace alertAt
{
const char* okButton = "300,374";
const char* namePlate = "135,326";
} // namespace alertAt

juce::StringArray alertProbes()
{
    return { "--probe", alertAt::okButton, "--probe", alertAt::namePlate };
}

/** The first pixel of the panel's light outline from start, stepping by step (the dimmed editor,
    the panel and the browser are all dark). */
int outlineFrom (const juce::Image& shot, juce::Point<int> start, juce::Point<int> step)
{
    for (auto p = start; shot.getBounds().contains (p); p += step)
        if (shot.getPixelAt (p.x, p.y).getGreen() > 0x30)
            return step.x != 0 ? p.x : p.y;

    return -1;
}

/** The failure alert in the product's look, in a 600-pixel shot: the dialogs' panel colour where
    the save screen's name plate would be, the filled OK button in the middle, and the panel's
    outline around (100.8, 180.5) - (499.2, 419.5): 400 x 240.6 centred over the editor. */
void checkAlert (const EditorRun& run)
{
    const juce::Colour panel (0xFF450A0A), okFill (0xFFFF4B50);
    CHECK (colourDistance (probed (run, alertAt::okButton), okFill) <= 12);
    CHECK (colourDistance (probed (run, alertAt::namePlate), panel) <= 12);

    REQUIRE (run.shot.getWidth() == 600);
    CHECK (colourDistance (run.shot.getPixelAt (300, 195).withAlpha (1.0f), panel) <= 12);
    const auto left = outlineFrom (run.shot, { 150, 250 }, { -1, 0 });
    const auto right = outlineFrom (run.shot, { 450, 250 }, { 1, 0 });
    const auto top = outlineFrom (run.shot, { 150, 300 }, { 0, -1 });
    const auto bottom = outlineFrom (run.shot, { 150, 300 }, { 0, 1 });
    CAPTURE (left, right, top, bottom);
    CHECK ((left >= 99 && left <= 102));
    CHECK ((right >= 498 && right <= 501));
    CHECK ((top >= 179 && top <= 182));
    CHECK ((bottom >= 418 && bottom <= 421));
}

/** The favourites the product stored, from its file under $XDG_CONFIG_HOME. */
juce::String storedFavourites()
{
    // Reads this process's environment, which the editor command inherits, as env changes only
    // DISPLAY. An unset variable gives an empty string, which is no absolute path and ends the
    // test before a wrong file is read.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    REQUIRE (juce::File::isAbsolutePath (configHome));
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Built anew on each call, so it reads from disk what the last run wrote. A missing file or
    // key gives an empty string, which the tests read as no favourites.
    juce::PropertiesFile file (juce::File (configHome).getChildFile ("Tolvan Audio/PresetFavourites.xml"), options);
    return file.getValue ("favouritePresetPaths");
}

// The form in which a favourite's path is compared with the stored one: forward slashes and lower
// case, so ".../User/Mine.tln" becomes ".../user/mine.tln".
juce::String normalised (const juce::File& file)
{
    return file.getFullPathName().replaceCharacter ('\\', '/').toLowerCase();
}

// Lists files at every depth but no folders, so an empty folder left behind would not show up in a
// comparison.
juce::Array<juce::File> filesBelow (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, true);
}
} // namespace

TEST_CASE ("Through the plug-in, saving by name writes a user preset and closes the screen, while ':' keeps it and alerts",
           "[host][editor][presets]")
{
    PrivateDisplay display;
    Scratch scratch;

    TemporaryPresetsFolder folder;
    writeCatalogue (folder, { { "User/Mine.tln", 30.0f } });

    const auto baseline = runZendro (display, scratch, "baseline", { "--probe", at::away });
    const auto undimmed = probed (baseline, at::away);

    auto saveAs = [&] (const juce::String& runName, const juce::String& presetName)
    {
        auto actions = clicks ({ at::comboName, at::browserSave, at::nameField });
        actions.addArray ({ "--key", "ctrl+a", "--type", presetName, "--key", "return", "--wait", "300", "--probe", at::away });
        actions.addArray (alertProbes());
        return runZendro (display, scratch, runName, actions);
    };

    const auto saved = saveAs ("save-screen-saved", "Warm Master");
    const auto file = folder.file ("User/Warm Master.tln");
    CHECK (file.existsAsFile());
    CHECK (currentFile (saved.state) == file.getFullPathName()); // what the combo shows
    CHECK (probed (saved, at::away) == undimmed);                // the screen closed
    CHECK (saved.windows.isEmpty());

    const auto before = filesBelow (folder.presets);
    const auto refused = saveAs ("save-screen-refused", ":");
    CHECK (filesBelow (folder.presets) == before);
    CHECK (probed (refused, at::away) != undimmed); // still dimmed: the screen stays
    CHECK (probed (refused, at::away).getRed() < undimmed.getRed() / 2);
    CHECK (refused.windows.isEmpty()); // no window of its own: the alert is drawn in the editor
    checkAlert (refused);

    // The save screen as the user sees it, with a name typed.
    auto open = clicks ({ at::comboName, at::browserSave, at::nameField });
    open.addArray ({ "--type", "Late Night" });
    runZendro (display, scratch, "save-screen", open);
}

namespace
{
/** The start of a run's file names: the kind of display and the build ("openbox-vst3-"). */
juce::String runTag (zendro::test::WindowManager manager, const juce::String& build)
{
    return juce::String (manager == zendro::test::WindowManager::openbox ? "openbox-" : "bare-") + buildName (build) + "-";
}

/** Every way the editor takes keys, as a user at a desktop uses them, in each build: a name typed
    into the save screen and Return save the preset, Escape leaves it unsaved, Escape and Return
    close the delete dialog without deleting, the output-max value box takes a typed value, and
    the PUSH knob steps with the arrow keys and changes its look with P. Under a window manager each click into the editor first takes the focus to the host's
    window, which the editor must not answer by handing the keys to a component other than the
    one clicked. */
void checkEveryKeyboardPath (zendro::test::WindowManager manager)
{
    const auto build = ZENDRO_EACH_BUILD();
    const auto tag = runTag (manager, build);
    INFO (describe (manager) << ", " << build);
    PrivateDisplay display (manager);
    Scratch scratch;
    TemporaryPresetsFolder folder;
    writeCatalogue (folder, { { "User/Mine.tln", 30.0f } });
    const auto mine = folder.file ("User/Mine.tln");
    const auto noExtra = juce::StringArray {};

    // The value box is entered by a triple-click. The knob comes second: a click that moves the
    // focus from one component to another is the one a window manager's focus change spoils.
    // PUSH starts at 0 and steps by 0.1.
    juce::StringArray keys { "--click", juce::String (at::outputMaxBox) + ":double", "--click", at::outputMaxBox,
                             "--wait", "300", "--key", "ctrl+a", "--type", "-3.5", "--key", "return", "--wait", "150" };
    keys.addArray (clicks ({ at::pushKnob }));
    keys.addArray ({ "--key", "up", "--key", "up", "--key", "right", "--key", "down", "--key", "up", "--key", "p",
                     "--wait", "150", "--probe", at::pushKnob, "--probe", at::away });
    const auto typed = runZendro (display, scratch, tag + "keys", keys, noExtra, false, build);
    CHECK (valueOf (typed.state, "push") == Approx (0.3f));
    CHECK (valueOf (typed.state, "ceiling") == Approx (-3.5f));
    CHECK (probed (typed, at::pushKnob).getGreen() > 0x80); // P's look: the yellow face
    const auto undimmed = probed (typed, at::away);

    auto escaped = clicks ({ at::comboName, at::browserSave, at::nameField });
    escaped.addArray ({ "--type", "Not Kept", "--key", "escape", "--wait", "300", "--probe", at::away, "--probe", at::pushKnob });
    const auto cancelled = runZendro (display, scratch, tag + "save-escaped", escaped, noExtra, false, build);
    CHECK (filesBelow (folder.presets) == juce::Array<juce::File> { mine });
    CHECK (probed (cancelled, at::away) == undimmed); // the screen closed
    CHECK (probed (cancelled, at::pushKnob).getGreen() < 0x60); // the plain face without P

    auto named = clicks ({ at::comboName, at::browserSave, at::nameField });
    named.addArray ({ "--type", "Late Night", "--key", "return", "--wait", "300", "--probe", at::away });
    const auto saved = runZendro (display, scratch, tag + "save-returned", named, noExtra, false, build);
    CHECK (folder.file ("User/Late Night.tln").existsAsFile());
    CHECK (currentFile (saved.state) == folder.file ("User/Late Night.tln").getFullPathName());
    CHECK (probed (saved, at::away) == undimmed);

    // The delete dialog (Mine under User) takes both keys as Cancel; its red Delete button is gone.
    for (const auto* key : { "escape", "return" })
    {
        INFO (key);
        auto deleting = clicks ({ at::comboName, at::category (1), at::preset (0), at::browserDelete });
        deleting.addArray ({ "--wait", "150", "--key", key, "--wait", "300", "--probe", at::dialogConfirm });
        const auto closed = runZendro (display, scratch, tag + "delete-" + key, deleting, noExtra, false, build);
        CHECK (mine.existsAsFile());
        CHECK (probed (closed, at::dialogConfirm).getRed() < 0x80);
        CHECK (closed.windows.isEmpty());
    }

    // The save screen holding a typed name under a window manager, for looking at (the bare one
    // is pictured by the saving test above).
    if (manager == zendro::test::WindowManager::openbox)
    {
        auto open = clicks ({ at::comboName, at::browserSave, at::nameField });
        open.addArray ({ "--type", "Late Night" });
        runZendro (display, scratch, tag + "save-screen", open, noExtra, false, build);
    }
}
} // namespace

TEST_CASE ("Through the plug-in without a window manager, typed names, Return, Escape, typed values, arrow keys and P reach the editor",
           "[host][editor][presets][keyboard]")
{
    checkEveryKeyboardPath (zendro::test::WindowManager::none);
}

TEST_CASE ("Through the plug-in under a window manager, typed names, Return, Escape, typed values, arrow keys and P reach the editor",
           "[host][editor][presets][keyboard][wm]")
{
    checkEveryKeyboardPath (zendro::test::WindowManager::openbox);
}

namespace
{
/** A click into the name field, after which the host moves the X focus to a window of its own,
    asking with the click's time: a GTK host such as Ardour answers the window manager's focus
    change for the click (WM_TAKE_FOCUS) that way, and its answer may reach the X server after the
    editor's own request for the focus. The editor's request must win: the name typed after the
    click is saved. (Unpatched, the editor asked the server for nothing while its window held the
    focus, and asked within the click's millisecond otherwise: the host's request won.) */
void checkClickFocusBeatsHostsLateFocusChange (zendro::test::WindowManager manager)
{
    const auto build = ZENDRO_EACH_BUILD();
    const auto tag = runTag (manager, build);
    INFO (describe (manager) << ", " << build);
    PrivateDisplay display (manager);
    Scratch scratch;
    TemporaryPresetsFolder folder;

    auto named = clicks ({ at::comboName, at::browserSave });
    named.addArray ({ "--click", juce::String (at::nameField) + ":host-focus", "--wait", "150",
                      "--type", "Late Night", "--key", "return", "--wait", "300" });
    runZendro (display, scratch, tag + "save-host-focus", named, {}, false, build);
    CHECK (folder.file ("User/Late Night.tln").existsAsFile());
}
} // namespace

TEST_CASE ("Through the plug-in without a window manager, a clicked name field keeps the keys when the host asks for the focus with the click's time after the editor",
           "[host][editor][presets][keyboard]")
{
    checkClickFocusBeatsHostsLateFocusChange (zendro::test::WindowManager::none);
}

TEST_CASE ("Through the plug-in under a window manager, a clicked name field keeps the keys when the host asks for the focus with the click's time after the editor",
           "[host][editor][presets][keyboard][wm]")
{
    checkClickFocusBeatsHostsLateFocusChange (zendro::test::WindowManager::openbox);
}

TEST_CASE ("Through the plug-in, a star adds the preset to Favorites and its file, and unstarring takes it out of both",
           "[host][editor][presets]")
{
    PrivateDisplay display;
    Scratch scratch;

    TemporaryPresetsFolder folder;
    writeCatalogue (folder, catalogue);
    const auto mine = folder.file ("User/Mine.tln");

    // User lists Mine and Other. A press on Mine's star released beside it toggles nothing.
    auto dragged = clicks ({ at::comboName, at::category (2) });
    // Moves the release point from x 321 to 420, left of the star at 493 on the same row. The
    // replacement relies on the 321 in at::preset; if that changes, the text here has to follow.
    dragged.addArray ({ "--drag", at::star (0) + ":" + at::preset (0).replace ("321", "420") });
    runZendro (display, scratch, "star-released-outside", dragged);
    CHECK (storedFavourites().isEmpty());

    auto starred = clicks ({ at::comboName, at::category (2), at::star (0), at::category (0) });
    // Parks the pointer away from the probed stars. The second run parks it at the same place, so
    // a highlight under the pointer can't make the colours of the two runs differ.
    starred.addArray ({ "--move", at::category (5), "--probe", at::star (0), "--probe", at::star (1) });
    const auto listed = runZendro (display, scratch, "preset-browser", starred);
    CHECK (storedFavourites() == normalised (mine));
    CHECK (probed (listed, at::star (0)) == juce::Colours::white);           // Mine's star, on, under Favorites
    CHECK (probed (listed, at::star (1)) != probed (listed, at::star (0))); // no second row

    // This run is a new process, so Mine can only be listed under Favorites if the stored file was
    // read back.
    auto unstarred = clicks ({ at::comboName, at::category (0), at::star (0) });
    unstarred.addArray ({ "--move", at::category (5), "--probe", at::star (0) });
    const auto emptied = runZendro (display, scratch, "favourites-emptied", unstarred);
    CHECK (storedFavourites().isEmpty());
    // Row 1 was empty in the earlier run, so its colour shows what a row without a star looks
    // like; row 0 has to look the same now.
    CHECK (probed (emptied, at::star (0)) == probed (listed, at::star (1)));
}

TEST_CASE ("Through the plug-in, the chevrons of the combo and the browser wrap at both ends, and loads keep the globals and the scale",
           "[host][editor][presets]")
{
    PrivateDisplay display;
    Scratch scratch;

    TemporaryPresetsFolder folder;
    writeCatalogue (folder, catalogue);

    // The catalogue runs Default Preset, Bright, Mine, Other, Far; the default is current at first.
    struct Case
    {
        const char* name;
        bool inBrowser;
        const char* chevron;
        int clicks;
        const char* expected;
        float focus;
    };

    // Counting from 0, one click back from 0 wraps to 4 (Far) and a second gives 3 (Other). Four
    // clicks forward reach 4, and the fifth wraps to 0. The focus value proves that the preset's
    // content was loaded, not only its path.
    const Case cases[] = {
        { "combo back from the first", false, at::comboPrevious, 1, "Zeta/Far.tln", 50.0f },
        { "combo forward to the last", false, at::comboNext, 4, "Zeta/Far.tln", 50.0f },
        { "combo forward past the last", false, at::comboNext, 5, "Factory/Default Preset.tln", 10.0f },
        { "browser back from the first", true, at::browserPrevious, 1, "Zeta/Far.tln", 50.0f },
        { "browser back twice", true, at::browserPrevious, 2, "User/Other.tln", 40.0f },
        { "browser forward past the last", true, at::browserNext, 5, "Factory/Default Preset.tln", 10.0f },
    };

    const juce::StringArray globals { "--set", "ceiling=-3.5", "--set", "quality=2", "--set", "dither=2",
                                      "--set", "stereo=0", "--set", "stlink=0", "--set", "host_bypass=1" };
    auto extra = globals;
    // 750 over the design's 600 gives the factor 1.25 that is checked in the state below.
    extra.addArray ({ "--size", "750" });

    for (const auto& c : cases)
    {
        INFO (c.name);
        juce::StringArray actions;

        // The browser is opened once, ahead of all the chevron clicks, and has to stay open
        // through them for the repeated clicks to count.
        if (c.inBrowser)
            actions = clicks ({ at::comboName });

        for (int i = 0; i < c.clicks; ++i)
            actions.addArray (clicks ({ c.chevron }));

        // The case's name becomes part of file names, so its spaces turn into hyphens: "browser
        // back twice" gives "chevrons-browser-back-twice".
        const auto run = runZendro (display, scratch, "chevrons-" + juce::String (c.name).replaceCharacter (' ', '-'), actions, extra);
        CHECK (currentFile (run.state) == folder.file (c.expected).getFullPathName());
        CHECK (valueOf (run.state, "focus") == Approx (c.focus));
        CHECK (valueOf (run.state, "ceiling") == Approx (-3.5f));
        CHECK (valueOf (run.state, "quality") == Approx (2.0f));
        CHECK (valueOf (run.state, "dither") == Approx (2.0f));
        CHECK (valueOf (run.state, "stereo") == Approx (0.0f));
        CHECK (valueOf (run.state, "stlink") == Approx (0.0f));
        CHECK (valueOf (run.state, "host_bypass") == Approx (1.0f));
        CHECK ((double) run.state.getProperty ("scale_fac_id", 0.0) == Approx (1.25));
    }
}

TEST_CASE ("Through the plug-in, a deleted user preset lies in the trash with its record, while a read-only data folder keeps it and alerts",
           "[host][editor][presets][faults]")
{
    PrivateDisplay display;
    Scratch scratch;

    TemporaryPresetsFolder folder;
    writeCatalogue (folder, catalogue);
    const auto other = folder.file ("User/Other.tln");
    const auto select = clicks ({ at::comboName, at::category (2), at::preset (1), at::browserDelete });

    SECTION ("the move fails: alert, the preset stays")
    {
        auto actions = select;
        actions.addArray (clicks ({ at::dialogConfirm }));
        actions.addArray (alertProbes());
        zendro::test::ReadOnlyFolder readOnly (folder.root);
        const auto run = runZendro (display, scratch, "delete-refused", actions, {}, true);
        CHECK (other.existsAsFile());
        CHECK_FALSE (folder.root.getChildFile ("Trash").exists());
        CHECK (run.windows.isEmpty());
        checkAlert (run);
    }

    SECTION ("the move works")
    {
        runZendro (display, scratch, "delete-dialog", select);
        CHECK (other.existsAsFile()); // only asked so far

        auto actions = select;
        actions.addArray (clicks ({ at::dialogConfirm }));
        const auto run = runZendro (display, scratch, "delete-done", actions);
        CHECK (run.windows.isEmpty());
        CHECK_FALSE (other.exists());

        const auto trash = folder.root.getChildFile ("Trash");
        CHECK (trash.getChildFile ("files/Other.tln").existsAsFile());
        juce::StringArray record;
        record.addLines (trash.getChildFile ("info/Other.tln.trashinfo").loadFileAsString());
        record.removeEmptyStrings();
        REQUIRE (record.size() == 3);
        CHECK (record[0] == "[Trash Info]");
        CHECK (juce::URL::removeEscapeChars (record[1].fromFirstOccurrenceOf ("Path=", false, false)) == other.getFullPathName());
        CHECK (record[1].containsOnly ("PathabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.~/%="));
        CHECK (record[2].matchesWildcard ("DeletionDate=2\?\?\?-\?\?-\?\?T\?\?:\?\?:\?\?", false));
    }
}

namespace
{
/** Columns of a 600-pixel shot within area that hold a pixel of light text. */
juce::Range<int> inkExtent (const juce::Image& shot, juce::Rectangle<int> area, std::function<bool (juce::Colour)> isInk)
{
    int first = -1, last = -1;

    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (isInk (shot.getPixelAt (x, y)))
            {
                first = first < 0 ? x : first;
                last = x;
                break;
            }

    return { first, last + 1 };
}

/** How many rows the text's ink spans over its last columns: a full stop or an ellipsis sits on
    the baseline (a couple of rows), letters rise to their x-height. */
int inkHeightAtEnd (const juce::Image& shot, juce::Rectangle<int> area, int lastColumn, int columns,
                    std::function<bool (juce::Colour)> isInk)
{
    int top = area.getBottom(), bottom = area.getY() - 1;

    for (int x = lastColumn - columns; x < lastColumn; ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (isInk (shot.getPixelAt (x, y)))
            {
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }

    return bottom - top + 1;
}
} // namespace

TEST_CASE ("Through the plug-in, a 60-character name ends in an ellipsis inside the combo, clear of the logo, and gives way in the delete question",
           "[host][editor][presets]")
{
    PrivateDisplay display;
    Scratch scratch;

    const juce::String longName ("Late Night Warm Master Bus With A Very Long Name For Testing");
    REQUIRE (longName.length() == 60);
    TemporaryPresetsFolder folder;
    writeCatalogue (folder, { { "Factory/Default Preset.tln", 10.0f }, { "User/" + longName + ".tln", 20.0f }, { "User/Mine.tln", 30.0f } });

    // The combo's name in the header: light text on the header's red; the logo is as light.
    const juce::Rectangle<int> header (0, 8, 430, 32);
    auto headerInk = [] (juce::Colour c) { return c.getGreen() > 0x70; };

    const auto shortShown = runZendro (display, scratch, "long-name-before", { "--move", at::away });
    const auto logo = inkExtent (shortShown.shot, header.withWidth (300), headerInk);
    CAPTURE (logo.getStart(), logo.getEnd());
    REQUIRE (logo.getEnd() > 150);

    const auto longShown = runZendro (display, scratch, "long-name-combo", clicks ({ at::comboNext, at::away }));
    REQUIRE (currentFile (longShown.state) == folder.file ("User/" + longName + ".tln").getFullPathName());
    // Up to the previous chevron's column (its icon starts at 428).
    const auto name = inkExtent (longShown.shot, header.withLeft (logo.getEnd()).withRight (420), headerInk);
    CAPTURE (name.getStart(), name.getEnd());
    CHECK (name.getStart() >= 219 + 4);            // inside its own box, a margin from its left edge
    CHECK (name.getStart() >= logo.getEnd() + 4);  // and clear of the logo
    CHECK (name.getEnd() <= 219 + 197 - 8 + 1);    // it ends before the chevrons
    CHECK (inkHeightAtEnd (longShown.shot, header, name.getEnd(), 6, headerInk) <= 3); // "..."

    // The question of the delete dialog, on one line of the panel: light pink on its dark red.
    const juce::Rectangle<int> question (104, 308, 392, 28); // inside the panel's outline
    auto questionInk = [] (juce::Colour c) { return c.getRed() > 0xB0 && c.getGreen() > 0x70; };

    struct Case
    {
        const char* run;
        int row;
    };

    for (const auto& c : { Case { "delete-long-name", 0 }, Case { "delete-short-name", 1 } })
    {
        INFO (c.run);
        const auto dialog = runZendro (display, scratch, c.run, clicks ({ at::comboName, at::category (2), at::preset (c.row), at::browserDelete }));
        const auto text = inkExtent (dialog.shot, question, questionInk);
        CAPTURE (text.getStart(), text.getEnd());
        CHECK (text.getStart() >= 100 + 15); // the line's box: design 20 to 492 of the panel
        CHECK (text.getEnd() <= 486);

        // "... undone." ends with a letter, then its full stop: the line's last few columns reach
        // up to the x-height, where an ellipsis that cut the warning would not.
        CHECK (inkHeightAtEnd (dialog.shot, question, text.getEnd(), 9, questionInk) >= 6);
    }
}

TEST_CASE ("Through the plug-in, a typed or inherited name is saved inside User without invisible characters, cut to fit, and a blank one is no name",
           "[host][editor][presets]")
{
    PrivateDisplay display;
    Scratch scratch;

    TemporaryPresetsFolder folder;
    // A preset whose name holds control characters, as a file made elsewhere may: loaded, it
    // gives the save screen its name.
    const juce::String inherited ("ctl\x01\x02\x1b" "z");
    writeCatalogue (folder, { { "User/" + inherited + ".tln", 30.0f } });
    const auto user = folder.file ("User");

    const auto baseline = runZendro (display, scratch, "names-baseline", { "--probe", at::away });
    const auto undimmed = probed (baseline, at::away);

    juce::String emoji;

    for (int i = 0; i < 70; ++i)
        emoji << juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9");

    struct Case
    {
        const char* run;
        juce::String typed;    // empty: the name the loaded preset gives the screen
        juce::String expected; // the file written; empty: nothing written, the screen stays
    };

    const Case cases[] {
        { "names-spaces", "   ", {} },
        { "names-home", "~root", "~root" },
        { "names-bidi", juce::String::fromUTF8 ("\xe2\x80\xae" "evil\x7f"), "evil" },
        { "names-emoji", emoji, emoji.substring (0, 61) },
        { "names-inherited", {}, "ctlz" },
    };

    for (const auto& c : cases)
    {
        INFO (c.run);
        auto actions = clicks ({ at::comboName });

        if (c.typed.isEmpty())
            actions.addArray (clicks ({ at::category (1), at::preset (0), at::browserSave, at::dialogConfirm }));
        else
        {
            actions.addArray (clicks ({ at::browserSave, at::nameField }));
            actions.addArray ({ "--key", "ctrl+a", "--type", c.typed, "--key", "return" });
        }

        actions.addArray ({ "--wait", "300", "--probe", at::away });
        const auto run = runZendro (display, scratch, c.run, actions);
        auto written = user.findChildFiles (juce::File::findFiles, false);
        written.removeFirstMatchingValue (user.getChildFile ("./" + inherited + ".tln"));
        CHECK (run.windows.isEmpty()); // no alert

        if (c.expected.isEmpty())
        {
            CHECK (written.isEmpty());
            CHECK (probed (run, at::away) != undimmed); // still open, as for an empty field
        }
        else
        {
            REQUIRE (written.size() == 1);
            CHECK (written[0].getFileName() == c.expected + ".tln");
            CHECK (currentFile (run.state) == written[0].getFullPathName());
            CHECK (probed (run, at::away) == undimmed);
        }

        for (const auto& f : written)
            f.deleteFile();

        for (const auto& f : folder.root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            CHECK (f.getParentDirectory() == user);
    }
}

TEST_CASE ("Through the plug-in, a favourites file that is a FIFO, damaged or too large opens the editor as usual and is kept as a backup by the first star",
           "[host][editor][presets][faults]")
{
    PrivateDisplay display;
    Scratch scratch;

    TemporaryPresetsFolder folder;
    writeCatalogue (folder, catalogue);
    const auto mine = folder.file ("User/Mine.tln");

    const juce::File favourites (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}) + "/Tolvan Audio/PresetFavourites.xml");
    const auto backup = favourites.getSiblingFile ("PresetFavourites.xml.bad");
    REQUIRE (favourites.getParentDirectory().createDirectory());

    const auto tooLarge = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"favouritePresetPaths\" val=\"/"
                          + juce::String::repeatedString ("a", 5 * 1024 * 1024) + ".tln\"/></PROPERTIES>\n";

    for (const auto& content : { juce::String(), juce::String ("<damaged"), tooLarge })
    {
        favourites.deleteFile();
        backup.deleteFile();

        if (content.isEmpty())
            REQUIRE (::mkfifo (favourites.getFullPathName().toRawUTF8(), 0600) == 0);
        else
            REQUIRE (favourites.replaceWithText (content, false, false, "\n"));

        // Should the plug-in wait on the FIFO, this writer lets it go, so the run ends either way.
        std::atomic<bool> done { false };
        std::thread releaser ([&]
        {
            while (! done)
            {
                if (const auto fd = ::open (favourites.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                    ::close (fd);

                std::this_thread::sleep_for (std::chrono::milliseconds (200));
            }
        });

        const auto run = runZendro (display, scratch, content.isEmpty() ? "favourites-fifo" : "favourites-damaged",
                                    clicks ({ at::comboName, at::category (2), at::star (0) }));
        done = true;
        releaser.join();

        CHECK (run.windows.isEmpty());
        CHECK (storedFavourites() == normalised (mine));

        struct stat info {};
        REQUIRE (::lstat (backup.getFullPathName().toRawUTF8(), &info) == 0);

        if (content.isEmpty())
            CHECK (S_ISFIFO (info.st_mode));
        else
            CHECK (backup.loadFileAsString() == content);
    }

    favourites.deleteFile();
    backup.deleteFile();
}
