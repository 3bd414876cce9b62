// The preset screens in the real Zendro.vst3, driven through the editor command as a user drives
// them, on a presets tree, a favourites file and a trash of the test's own.

#include "host/EditorToolHelpers.h"
#include "host/HostTestHelpers.h"
#include "support/PresetTestHelpers.h"
#include "support/StateTestHelpers.h"

#include <map>
#include <unistd.h>

namespace
{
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
juce::String star (int row) { return "493," + juce::String (68 + 33 * row); }
} // namespace at

const auto& catalogue = zendro::test::screenTestCatalogue();

void writeCatalogue (const TemporaryPresetsFolder& folder, const std::map<juce::String, float>& presets)
{
    auto plugin = zendro::test::loadZendro();

    for (const auto& [path, focus] : presets)
    {
        zendro::test::set (*plugin, "focus", focus);
        const auto state = plugin->getPluginState();
        const auto stateFile = folder.root.getChildFile ("author-state.bin");
        REQUIRE (stateFile.replaceWithData (state.getData(), state.getSize()));

        int exitCode = -1;
        const auto written = juce::File (zendro::test::saveUserPresetWithTool (stateFile, "Author", exitCode));
        REQUIRE (exitCode == 0);
        folder.file (path).getParentDirectory().createDirectory();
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

juce::String currentFile (const juce::ValueTree& state)
{
    return state.getChildWithName ("Curr_Preset").getProperty ("Curr_File").toString();
}

/** A host parameter's value in real units, as the state holds it. */
float valueOf (const juce::ValueTree& state, const char* id)
{
    const auto parameter = state.getChildWithProperty ("id", id);
    REQUIRE (parameter.isValid());
    return (float) parameter.getProperty ("value");
}

juce::Colour probed (const EditorRun& run, const juce::String& point)
{
    const auto line = linesStartingWith (run.result.output, "probe\t" + point.replace (",", "\t") + "\t");
    REQUIRE (line.size() == 1);
    return juce::Colour::fromString (line[0].fromLastOccurrenceOf ("#", false, false));
}

/** The favourites the product stored, from its file under $XDG_CONFIG_HOME. */
juce::String storedFavourites()
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    REQUIRE (juce::File::isAbsolutePath (configHome));
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile file (juce::File (configHome).getChildFile ("Tolvan Audio/PresetFavourites.xml"), options);
    return file.getValue ("favouritePresetPaths");
}

juce::String normalised (const juce::File& file)
{
    return file.getFullPathName().replaceCharacter ('\\', '/').toLowerCase();
}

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
    CHECK (refused.windows == juce::StringArray { "window\tSave preset\t" });

    // The save screen as the user sees it, with a name typed.
    auto open = clicks ({ at::comboName, at::browserSave, at::nameField });
    open.addArray ({ "--type", "Late Night" });
    runZendro (display, scratch, "save-screen", open);
}

namespace
{
/** Every way the editor takes keys, as a user at a desktop uses them, in each build: a name typed
    into the save screen and Return save the preset, Escape leaves it unsaved, Escape and Return
    close the delete dialog without deleting, the output-max value box takes a typed value, and
    the PUSH knob steps with the arrow keys and changes its look with P. Under a window manager each click into the editor first takes the focus to the host's
    window, which the editor must not answer by handing the keys to a component other than the
    one clicked. */
void checkEveryKeyboardPath (zendro::test::WindowManager manager)
{
    const auto build = ZENDRO_EACH_BUILD();
    const auto tag = juce::String (manager == zendro::test::WindowManager::openbox ? "openbox-" : "bare-")
                     + (build.endsWith (".vst3") ? "vst3-" : "vst2-");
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
    dragged.addArray ({ "--drag", at::star (0) + ":" + at::preset (0).replace ("321", "420") });
    runZendro (display, scratch, "star-released-outside", dragged);
    CHECK (storedFavourites().isEmpty());

    auto starred = clicks ({ at::comboName, at::category (2), at::star (0), at::category (0) });
    starred.addArray ({ "--move", at::category (5), "--probe", at::star (0), "--probe", at::star (1) });
    const auto listed = runZendro (display, scratch, "preset-browser", starred);
    CHECK (storedFavourites() == normalised (mine));
    CHECK (probed (listed, at::star (0)) == juce::Colours::white);           // Mine's star, on, under Favorites
    CHECK (probed (listed, at::star (1)) != probed (listed, at::star (0))); // no second row

    auto unstarred = clicks ({ at::comboName, at::category (0), at::star (0) });
    unstarred.addArray ({ "--move", at::category (5), "--probe", at::star (0) });
    const auto emptied = runZendro (display, scratch, "favourites-emptied", unstarred);
    CHECK (storedFavourites().isEmpty());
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
    extra.addArray ({ "--size", "750" });

    for (const auto& c : cases)
    {
        INFO (c.name);
        juce::StringArray actions;

        if (c.inBrowser)
            actions = clicks ({ at::comboName });

        for (int i = 0; i < c.clicks; ++i)
            actions.addArray (clicks ({ c.chevron }));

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
        zendro::test::ReadOnlyFolder readOnly (folder.root);
        const auto run = runZendro (display, scratch, "delete-refused", actions, {}, true);
        CHECK (other.existsAsFile());
        CHECK_FALSE (folder.root.getChildFile ("Trash").exists());
        CHECK (run.windows == juce::StringArray { "window\tDelete preset\t" });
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
