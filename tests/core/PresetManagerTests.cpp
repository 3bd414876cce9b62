/*
 * Runs the preset manager inside whole processors, over temporary folders holding real preset
 * files, and checks cataloguing, stepping, saving, restored states and the refusal of unusable
 * data. Most tests write their files first and construct the processor afterwards, because
 * construction scans the folder; files added later need a rescan. Preset files carry different
 * focus values, so reading that parameter back shows which file was really applied. The current
 * preset is observed in three places: the manager's currentPreset, the callbacks collected by
 * Recorder, and the Curr_Preset child of a saved state. List changes travel through the message
 * loop, so tests pump it before counting them.
 */
#include "core/CoreTestHelpers.h"
#include "support/BareXDisplay.h"
#include "support/FileSizeLimit.h"
#include "support/JuceTestHelpers.h"
#include "support/PresetTestHelpers.h"
#include "support/StateTestHelpers.h"

#include <catch2/catch.hpp>

#include <map>
#include <memory>
#include <vector>

using Preset = tolvan::PresetManager::Preset;
using zendro::test::blockOf;
using zendro::test::FileSizeLimit;
using zendro::test::pumpMessages;
using zendro::test::saveState;
using zendro::test::TemporaryPresetsFolder;
using zendro::test::treeOf;

namespace
{
/** Preset file content with these values, made the way the product saves one. */
juce::MemoryBlock presetContent (const std::map<juce::String, float>& values)
{
    // A new processor is built for each call, so parameters not named in the map keep whatever
    // that processor started with.
    TolvanAudioProcessor author;
    auto& m = author.getParameterManager();

    for (auto& [id, value] : values)
        m.setValue (id, value);

    auto content = saveState (author);
    // Reworks the full state into preset content in place. A failure here ends the calling test,
    // since nothing after it could be trusted to mean anything.
    REQUIRE (m.prepareStateForPreset (content));
    return content;
}

juce::MemoryBlock presetWithFocus (float focus)
{
    return presetContent ({ { "focus", focus } });
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
juce::StringArray namesOf (const juce::Array<Preset>& presets)
{
    juce::StringArray names;

    for (const auto& p : presets)
        names.add (p.name.toString());

    return names;
}

// Reads the record from a freshly saved state, as a host would store it. The result is an invalid
// tree when the state has no such child, which callers use to check that nothing was recorded.
juce::ValueTree currentPresetRecord (TolvanAudioProcessor& processor)
{
    return treeOf (saveState (processor)).getChildWithName ("Curr_Preset");
}

// Keeps the reported presets in order of arrival. Adding it as a listener already produces one
// entry, so tests clear the list or compare with an earlier size before counting.
struct Recorder : tolvan::PresetManager::PresetManagerListener
{
    void currentPresetChanged (const Preset& preset) override { current.push_back (preset); }
    void presetListChanged() override { ++listChanges; }

    std::vector<Preset> current;
    int listChanges = 0;
};

// A file that cannot be read counts as different, so a preset that has vanished fails the
// comparison too.
bool sameBytes (const juce::File& file, const juce::MemoryBlock& expected)
{
    juce::MemoryBlock actual;
    return file.loadFileAsData (actual) && actual == expected;
}
} // namespace

//==============================================================================
TEST_CASE ("The catalogue lists categories and presets in their order", "[core][presets]")
{
    zendro::test::initialiseJuce();

    // One folder layout and the catalogue expected from it. Paths are relative to the presets
    // folder, and presets may name just some of the categories.
    struct Case
    {
        const char* name;
        std::vector<const char*> files;
        std::vector<const char*> categories;
        std::vector<std::pair<const char*, std::vector<const char*>>> presets;
    };

    // In the second layout Loose.tln lies in no category folder and is listed under User, while
    // notes.txt is left out for its extension. Zeta comes before bright because capital letters
    // have lower code points than small ones. The third layout has no Factory files and so no
    // Factory category, whereas User is listed even when empty.
    const std::vector<Case> cases {
        { "an empty folder has only User", {}, { "User" }, { { "User", {} } } },
        { "Factory, User, then the others in code-point order",
          { "Zeta/z.tln", "bright/b.tln", "Bass/c.tln", "Factory/Warm.tln", "Factory/Default Preset.tln", "User/Mine.tln",
            "Loose.tln", "Bass/notes.txt" },
          { "Factory", "User", "Bass", "Zeta", "bright" },
          { { "Factory", { "Default Preset", "Warm" } }, { "User", { "Loose", "Mine" } }, { "Bass", { "c" } } } },
        { "names in code-point order after Default Preset; deeper files take their top folder",
          { "Keys/b.tln", "Keys/A.tln", "Keys/sub/deeper/a.tln", "Keys/Default Preset.tln" },
          { "User", "Keys" },
          { { "Keys", { "Default Preset", "A", "a", "b" } } } },
       #if ! (JUCE_WINDOWS || JUCE_MAC)
        { "names that differ only in case are two presets on a case-sensitive file system",
          { "User/Mix.tln", "User/mix.tln" },
          { "User" },
          { { "User", { "Mix", "mix" } } } },
       #endif
    };

    for (const auto& c : cases)
    {
        DYNAMIC_SECTION (c.name)
        {
            TemporaryPresetsFolder folder;
            const auto content = presetWithFocus (30.0f);

            for (auto* f : c.files)
                folder.write (f, content);

            // Created after the files are written: no rescan follows, so the catalogue checked
            // below is the one made during construction.
            TolvanAudioProcessor processor;
            auto& presets = *processor.getPresetManager();

            // The comparison depends on order, so a right set of categories in the wrong order
            // fails.
            CHECK (presets.getCategories() == juce::StringArray (c.categories.data(), (int) c.categories.size()));

            for (auto& [category, names] : c.presets)
            {
                INFO (category);
                CHECK (namesOf (presets.getPresetsForCategory (category))
                       == juce::StringArray (names.data(), (int) names.size()));
            }
        }
    }
}

TEST_CASE ("The All list sorts plainly by name, and a name met twice in one category is catalogued once",
           "[core][presets]")
{
    zendro::test::initialiseJuce();
    TemporaryPresetsFolder folder;
    const auto content = presetWithFocus (30.0f);

    // Both Same.tln files belong to Bass, since a category is the top folder, and they therefore
    // compete for one entry.
    for (auto* f : { "Factory/Default Preset.tln", "Factory/Alpha.tln", "User/zed.tln", "Bass/one/Same.tln", "Bass/two/Same.tln" })
        folder.write (f, content);

    TolvanAudioProcessor processor;
    auto& presets = *processor.getPresetManager();

    // Default Preset has no special place in this list: Alpha comes before it, unlike in its own
    // category, where it leads. The small z puts zed last.
    CHECK (namesOf (presets.getPresetsForCategory ("All")) == juce::StringArray ("Alpha", "Default Preset", "Same", "zed"));

    const auto bass = presets.getPresetsForCategory ("Bass");
    REQUIRE (bass.size() == 1);
    // Which of the two files is kept depends on the order in which the file system returns them,
    // so either is accepted.
    CHECK ((bass[0].file == folder.file ("Bass/one/Same.tln") || bass[0].file == folder.file ("Bass/two/Same.tln")));

    SECTION ("a file directly in the presets folder is a user preset, a factory one is not")
    {
        const auto loose = folder.write ("Loose.tln", content);
        // The loose file was written after the processor had scanned, so it has to be catalogued
        // before it can be looked up.
        presets.rescanAndUpdate();
        CHECK (presets.isUserPreset (presets.getPresetForFile (loose)));
        CHECK (presets.isUserPreset (presets.getPresetForFile (folder.file ("User/zed.tln"))));
        CHECK_FALSE (presets.isUserPreset (presets.getPresetForFile (folder.file ("Factory/Alpha.tln"))));
        // Deleting a factory preset must be refused, and the file on disk is checked as well as
        // the result.
        CHECK_FALSE (presets.deletePreset (presets.getPresetForFile (folder.file ("Factory/Alpha.tln"))));
        CHECK (folder.file ("Factory/Alpha.tln").existsAsFile());
    }

    pumpMessages();
}

TEST_CASE ("Stepping loads the next or previous preset and wraps around at both ends", "[core][presets]")
{
    zendro::test::initialiseJuce();

    // A start, a direction and the file expected to be current afterwards, with paths relative to
    // the presets folder.
    struct Case
    {
        const char* name;
        const char* from; // empty: no current preset
        bool forward;
        const char* to;
    };

    const std::vector<Case> cases {
        { "forward with no current preset goes to the first", "", true, "Factory/Default Preset.tln" },
        { "backward with no current preset goes to the last", "", false, "Bass/c.tln" },
        { "forward from the last wraps to the first", "Bass/c.tln", true, "Factory/Default Preset.tln" },
        { "backward from the first wraps to the last", "Factory/Default Preset.tln", false, "Bass/c.tln" },
        { "forward crosses from one category into the next", "Factory/Warm.tln", true, "User/Mine.tln" },
        { "backward crosses back", "User/Mine.tln", false, "Factory/Warm.tln" },
       #if ! (JUCE_WINDOWS || JUCE_MAC)
        { "two names that differ only in case are stepped through, not repeated", "User/mine.tln", true, "Bass/c.tln" },
        { "and backward too", "User/mine.tln", false, "User/Mine.tln" },
       #endif
    };

    // Flattened order: Factory/Default Preset, Factory/Warm, User/Mine, User/mine, Bass/c; each
    // file has its own focus so a load shows in the values.
    const std::vector<std::pair<const char*, float>> files {
        { "Factory/Default Preset.tln", 10.0f }, { "Factory/Warm.tln", 20.0f }, { "User/Mine.tln", 30.0f },
       #if ! (JUCE_WINDOWS || JUCE_MAC)
        { "User/mine.tln", 35.0f },
       #endif
        { "Bass/c.tln", 40.0f },
    };

    for (const auto& c : cases)
    {
        DYNAMIC_SECTION (c.name)
        {
            TemporaryPresetsFolder folder;
            // Maps each path to its focus value, so the expected parameter can be looked up from
            // the target of the case.
            std::map<juce::String, float> focusOf;

            for (auto& [f, focus] : files)
            {
                folder.write (f, presetWithFocus (focus));
                focusOf[f] = focus;
            }

            TolvanAudioProcessor processor;
            auto& presets = *processor.getPresetManager();

            // The folder holds a default preset, which the processor makes current while it is
            // constructed. The cases without a current preset must therefore set the empty one
            // explicitly.
            if (juce::String (c.from).isEmpty())
                presets.setCurrentPreset ({}, "Default Preset");
            else
                REQUIRE (presets.loadPreset (presets.getPresetForFile (folder.file (c.from))));

            presets.loadNextPreset (c.forward);

            CHECK (presets.currentPreset.file == folder.file (c.to));
            // Checks that the step loaded the file and did not merely mark it as current: a step
            // to Bass/c must leave focus at 40.
            CHECK (processor.getParameterManager().getValue ("focus") == Approx (focusOf[c.to]));
            pumpMessages();
        }
    }

    // With no files there is nothing to wrap around to, so the empty preset named Default Preset
    // stays current.
    SECTION ("an empty catalogue steps nowhere")
    {
        TemporaryPresetsFolder folder;
        TolvanAudioProcessor processor;
        auto& presets = *processor.getPresetManager();
        presets.loadNextPreset (true);
        CHECK (presets.currentPreset.file == juce::File());
        CHECK (presets.currentPreset.name.toString() == "Default Preset");
    }
}

TEST_CASE ("The current preset follows loads and restored states", "[core][presets]")
{
    zendro::test::initialiseJuce();
    TemporaryPresetsFolder folder;

    // The file records another preset as its current one; loading records the file itself.
    auto content = presetWithFocus (30.0f);
    {
        // Adds a record pointing to a file and category that have nothing to do with where this
        // preset is written. If loading took it over, the checks below would find Other and Bass
        // instead of Mine and User.
        auto tree = treeOf (content);
        juce::ValueTree record ("Curr_Preset");
        record.setProperty ("Curr_File", "/elsewhere/Other.tln", nullptr);
        record.setProperty ("Curr_Cat", "Bass", nullptr);
        tree.appendChild (record, nullptr);
        content = blockOf (tree);
    }

    const auto mine = folder.write ("User/Mine.tln", content);
    folder.write ("Factory/Warm.tln", presetWithFocus (20.0f));

    TolvanAudioProcessor processor;
    auto& presets = *processor.getPresetManager();
    REQUIRE (presets.loadPreset (presets.getPresetForFile (mine)));

    // Read from a saved state, so this shows what a session would keep and not just what the
    // manager holds in memory.
    const auto record = currentPresetRecord (processor);
    CHECK (record.getProperty ("Curr_File").toString() == mine.getFullPathName());
    CHECK (record.getProperty ("Curr_Cat").toString() == "User");
    CHECK (presets.currentPreset.name.toString() == "Mine");
    CHECK (processor.getParameterManager().getValue ("focus") == Approx (30.0f));

    // A state to restore and the current preset expected after it. The file and category are used
    // only when hasRecord is true.
    struct Case
    {
        const char* name;
        bool hasRecord;
        const char* file;
        const char* category;
        const char* expectedFile; // relative to the presets folder; empty: the empty preset
    };

    // User/Mine is current before each restore, so the cases expecting it show that the record was
    // ignored. In the fourth, the folder /other/machine does not exist here, yet the name Warm and
    // the category Factory lead to the local Factory/Warm.tln.
    const std::vector<Case> cases {
        { "a state without a record leaves it", false, "", "", "User/Mine.tln" },
        { "a record with an empty category is ignored", true, "/x/Warm.tln", "", "User/Mine.tln" },
        { "a record with an empty file makes the empty preset current", true, "", "User", "" },
        { "a file from another machine resolves by name", true, "/other/machine/Warm.tln", "Factory", "Factory/Warm.tln" },
        { "a name that is not catalogued gives the empty preset", true, "/other/machine/Nothing.tln", "Factory", "" },
    };

    for (const auto& c : cases)
    {
        DYNAMIC_SECTION (c.name)
        {
            // The saved state already names User/Mine, so that record is removed first. Otherwise
            // the case without a record would still have one, and the others would have two.
            auto state = treeOf (saveState (processor));
            state.removeChild (state.getChildWithName ("Curr_Preset"), nullptr);

            if (c.hasRecord)
            {
                juce::ValueTree r ("Curr_Preset");
                r.setProperty ("Curr_File", c.file, nullptr);
                r.setProperty ("Curr_Cat", c.category, nullptr);
                state.appendChild (r, nullptr);
            }

            const auto block = blockOf (state);
            processor.setStateInformation (block.getData(), (int) block.getSize());

            // The empty preset has no file but still carries the name Default Preset, so both are
            // checked.
            if (juce::String (c.expectedFile).isEmpty())
            {
                CHECK (presets.currentPreset.file == juce::File());
                CHECK (presets.currentPreset.name.toString() == "Default Preset");
            }
            else
            {
                CHECK (presets.currentPreset.file == folder.file (c.expectedFile));
            }
        }
    }

    pumpMessages();
}

TEST_CASE ("Listeners hear of the current preset at once and of list changes through the message loop",
           "[core][presets]")
{
    zendro::test::initialiseJuce();
    TemporaryPresetsFolder folder;
    const auto warm = folder.write ("Factory/Warm.tln", presetWithFocus (20.0f));

    TolvanAudioProcessor processor;
    auto& presets = *processor.getPresetManager();
    Recorder first, second;

    presets.addListener (&first);
    // Registration itself reports the current preset, before anything is loaded and without the
    // message loop running.
    REQUIRE (first.current.size() == 1);
    CHECK (first.current.back().name.toString() == "Default Preset");

    presets.addListener (&second);
    REQUIRE (presets.loadPreset (presets.getPresetForFile (warm)));
    REQUIRE_FALSE (first.current.empty());
    // Loading reports at once: no messages have been pumped since the listeners were added.
    CHECK (first.current.back().file == warm);
    CHECK (second.current.back().file == warm);

    SECTION ("a new file reaches the list only after the message loop ran")
    {
        // Delivers list changes left from construction and loading, so that the counter starts
        // from zero for the new file.
        pumpMessages();
        first.listChanges = 0;
        folder.write ("Bass/New.tln", presetWithFocus (5.0f));
        presets.rescanAndUpdate();
        // The rescan has already found the file, but the listener is told from the message loop.
        // The exact count after the pump also rules out a second notification.
        CHECK (first.listChanges == 0);
        pumpMessages();
        CHECK (first.listChanges == 1);
        CHECK (presets.getCategories().contains ("Bass"));
    }

    SECTION ("a preset moved to the trash leaves the list and stops being current")
    {
        // The trash folder must exist for the move to happen.
        const auto trash = juce::File ("~/.local/share/Trash/files");
        trash.createDirectory();
        const auto mine = folder.write ("User/Mine.tln", presetWithFocus (30.0f));
        // The file is newer than the processor, so without this rescan it would not be in the
        // catalogue and could not be loaded from it.
        presets.rescanAndUpdate();
        REQUIRE (presets.loadPreset (presets.getPresetForFile (mine)));
        REQUIRE (presets.isUserPreset (presets.currentPreset));

        REQUIRE (mine.moveToTrash());
        // This rescan finds the current preset's file gone. It must clear the current preset as
        // well as the list, and tell the listeners.
        presets.rescanAndUpdate();
        pumpMessages();

        CHECK (presets.getPresetsForCategory ("User").isEmpty());
        CHECK (presets.currentPreset.file == juce::File());
        CHECK (first.current.back().file == juce::File());
    }

    SECTION ("a removed listener hears nothing more")
    {
        presets.removeListener (&first);
        const auto before = first.current.size();
        presets.setCurrentPreset ({}, "Default Preset");
        CHECK (first.current.size() == before);
        // The second listener is still registered and hears of the change, which shows that the
        // silence of the first comes from its removal.
        CHECK (second.current.back().file == juce::File());
    }

    // The recorders are declared after the processor and so are destroyed before it; they must be
    // removed first, or the manager would keep pointers to dead objects.
    presets.removeListener (&first);
    presets.removeListener (&second);
    pumpMessages();
}

//==============================================================================
TEST_CASE ("A saved preset holds the preset values, names itself, and reloads", "[core][presets]")
{
    zendro::test::initialiseJuce();
    TemporaryPresetsFolder folder;
    TolvanAudioProcessor processor;
    auto& m = processor.getParameterManager();
    auto& presets = *processor.getPresetManager();
    Recorder recorder;
    presets.addListener (&recorder);

    // Focus and push are preset values. The ceiling and the scale are changed too because a preset
    // must not bring them back, which the reload section checks.
    m.setValue ("focus", 12.0f);
    m.setValue ("push", 34.0f);
    m.setValue ("ceiling", -6.0f);
    m.setStateProperty ("scale_fac_id", 1.25);

    // An older, longer file of that name is replaced entirely.
    const auto target = folder.file ("User/Warm Master.tln");
    // These 4096 zero bytes are meant to outlast a shorter write: if the old file were only
    // overwritten from its start, its tail would remain.
    folder.write ("User/Warm Master.tln", juce::MemoryBlock (4096, true));
    // Drops the report made on registration, so what is recorded next comes from the save.
    recorder.current.clear();

    REQUIRE (processor.saveUserPreset ("Warm Master"));
    REQUIRE (target.existsAsFile());

    const auto tree = treeOf ([&] { juce::MemoryBlock b; target.loadFileAsData (b); return b; }());
    REQUIRE (tree.hasType ("Zendro_state"));

    // Counts only the parameter children, since the tree also holds the Curr_Preset record.
    int params = 0;

    for (const auto& child : tree)
        params += child.hasType ("PARAM") ? 1 : 0;

    CHECK (params == 8);
    CHECK_FALSE (tree.getChildWithName ("hidden_param").isValid());
    CHECK_FALSE (tree.getChildWithName ("locked_param").isValid());
    CHECK (tree.getChildWithName ("Curr_Preset").getProperty ("Curr_File").toString() == target.getFullPathName());
    CHECK (tree.getChildWithName ("Curr_Preset").getProperty ("Curr_Cat").toString() == "User");
    // Writing the tree out again gives its exact length, so a file of the same size has no bytes
    // left over from the older content.
    CHECK (target.getSize() == (juce::int64) blockOf (tree).getSize());

    CHECK (presets.currentPreset.file == target);
    REQUIRE_FALSE (recorder.current.empty());
    CHECK (recorder.current.back().file == target);
    // The save reports the new preset directly, and pumping the message loop brings exactly one
    // further report, still for the same file.
    const auto duringSave = recorder.current.size();
    pumpMessages();
    CHECK (recorder.current.size() == duringSave + 1);
    CHECK (recorder.current.back().file == target);
    CHECK (namesOf (presets.getPresetsForCategory ("User")).contains ("Warm Master"));

    SECTION ("reloading it restores the preset values and keeps the globals and the scale")
    {
        // Moves the values away from the saved ones, so a reload that did nothing could not pass.
        m.setValue ("focus", 90.0f);
        m.setValue ("push", 0.0f);
        m.setValue ("ceiling", -1.0f);
        m.setStateProperty ("scale_fac_id", 0.5);

        REQUIRE (presets.loadPreset (presets.getPresetForFile (target)));
        CHECK (m.getValue ("focus") == Approx (12.0f));
        CHECK (m.getValue ("push") == Approx (34.0f));
        // The ceiling stays at the -1 just set and does not return to the -6 of the time of
        // saving; likewise the scale stays at 0.5 and not 1.25.
        CHECK (m.getValue ("ceiling") == Approx (-1.0f));
        CHECK ((double) m.getStateProperty ("scale_fac_id", 0.0) == 0.5);
    }

    SECTION ("a name with path separators stays inside the User folder")
    {
        // The slashes are dropped and the dots kept, so ../../Escape/Me becomes ....EscapeMe, a
        // plain file name inside User.
        REQUIRE (processor.saveUserPreset ("../../Escape/Me"));
        CHECK (folder.file ("User/....EscapeMe.tln").existsAsFile());
        CHECK_FALSE (folder.file ("Escape").exists());
    }

    presets.removeListener (&recorder);
    pumpMessages();
}

TEST_CASE ("The default preset is applied at construction when it exists", "[core][presets]")
{
    zendro::test::initialiseJuce();
    TemporaryPresetsFolder folder;

    {
        // The reference case: without a default preset on disk, focus starts at 50 and the saved
        // state has no record. This processor is gone before the file is written.
        TolvanAudioProcessor plain;
        CHECK (plain.getParameterManager().getValue ("focus") == Approx (50.0f));
        CHECK_FALSE (currentPresetRecord (plain).isValid());
    }

    const auto file = folder.write ("Factory/Default Preset.tln", presetContent ({ { "focus", 25.0f }, { "ceiling", -9.0f } }));
    TolvanAudioProcessor processor;

    CHECK (processor.getParameterManager().getValue ("focus") == Approx (25.0f));
    // The preset was made with a ceiling of -9, yet the processor keeps -0.1: the ceiling is not
    // taken from a preset at construction either.
    CHECK (processor.getParameterManager().getValue ("ceiling") == Approx (-0.1f).margin (1.0e-4));
    CHECK (processor.getPresetManager()->currentPreset.file == file);
    CHECK (processor.getPresetManager()->currentPreset.category.toString() == "Factory");
    // The static lookup needs no processor and must agree with the file that was applied.
    CHECK (TolvanAudioProcessor::getDefaultPreset().file == file);
    pumpMessages();
}

TEST_CASE ("The file choosers open only for an empty file, and their calls say so", "[core][presets]")
{
    zendro::test::initialiseJuce();

    // Launching a dialog needs a display; the results of everything else do not.
    if (! zendro::test::prepareBareXDisplay())
        return;

    TemporaryPresetsFolder folder;
    // Counted recursively, so a file written into any category folder would change the number.
    const auto before = folder.presets.findChildFiles (juce::File::findFiles, true).size();

    {
        TolvanAudioProcessor processor;
        auto& presets = *processor.getPresetManager();
        const auto focus = processor.getParameterManager().getValue ("focus");

        // With an empty file, loading returns true although no preset has been applied yet, while
        // saving returns false because nothing has been saved. Callers must not read that true as
        // a finished load.
        CHECK (presets.loadPreset (Preset()));
        CHECK_FALSE (presets.savePreset (juce::File()));
        pumpMessages (50);

        // Nobody answers the dialogs, so the parameter and the current preset must be as they were
        // before the calls.
        CHECK (processor.getParameterManager().getValue ("focus") == focus);
        CHECK (presets.currentPreset.file == juce::File());
    }

    // The dialogs went with their manager; nothing was written.
    pumpMessages (50);
    CHECK (folder.presets.findChildFiles (juce::File::findFiles, true).size() == before);
}

//==============================================================================
TEST_CASE ("A failed save keeps the existing preset and the current preset", "[core][presets][faults]")
{
    zendro::test::initialiseJuce();
    TemporaryPresetsFolder folder;
    const auto warmContent = presetWithFocus (20.0f);
    const auto warm = folder.write ("User/Warm.tln", warmContent);
    folder.write ("Factory/Other.tln", presetWithFocus (70.0f));

    TolvanAudioProcessor processor;
    auto& presets = *processor.getPresetManager();
    // The current preset is deliberately not the one about to be saved, so a failed save that
    // still switched to its target would be noticed.
    REQUIRE (presets.loadPreset (presets.getPresetForFile (folder.file ("Factory/Other.tln"))));
    // The value 44 is in neither file, so a save that got through would change the bytes of
    // Warm.tln.
    processor.getParameterManager().setValue ("focus", 44.0f);

    // The disk fills after a few bytes: the write fails part-way, in the stream's last flush.
    SECTION ("over an existing preset")
    {
        // Starts as true, so the check passes only if the save itself returned false.
        bool saved = true;
        {
            // The limit is confined to this block and is lifted before the checks run.
            FileSizeLimit limit (16);
            saved = presets.savePreset (warm);
        }

        CHECK_FALSE (saved);
        CHECK (sameBytes (warm, warmContent));
        CHECK (presets.currentPreset.file == folder.file ("Factory/Other.tln"));
    }

    SECTION ("as a new preset")
    {
        bool saved = true;
        {
            FileSizeLimit limit (16);
            saved = processor.saveUserPreset ("Fresh");
        }

        CHECK_FALSE (saved);
        // A preset that did not exist before must not appear as a truncated file after the
        // failure.
        CHECK_FALSE (folder.file ("User/Fresh.tln").exists());
        CHECK (presets.currentPreset.file == folder.file ("Factory/Other.tln"));
    }

    // Nothing half-written is left beside the presets either.
    CHECK (folder.file ("User").findChildFiles (juce::File::findFiles, false, "*").size() == 1);
    pumpMessages();
}

TEST_CASE ("Data that applies nothing is not loaded and leaves the current preset", "[core][presets][faults]")
{
    zendro::test::initialiseJuce();
    TemporaryPresetsFolder folder;
    const auto good = presetWithFocus (20.0f);

    // Holds a genuine focus parameter under a root of another type, so the root type is the reason
    // to refuse it: the child alone would look applicable.
    juce::ValueTree other ("Other_state");
    other.appendChild (treeOf (good).getChildWithProperty ("id", "focus").createCopy(), nullptr);

    // The content begins with a complete preset followed by zeros and is one byte over the limit,
    // so its size is what rules it out.
    auto padded = good;
    padded.setSize ((size_t) tolvan::PresetManager::maximumPresetFileSize + 1, true);

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "an empty file", juce::MemoryBlock() },
        { "random bytes", zendro::test::randomBytes (300, 7) },
        { "a tree of another plug-in", blockOf (other) },
        { "a preset cut short", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "a preset padded past the size limit", padded },
    };

    for (const auto& [name, content] : cases)
    {
        DYNAMIC_SECTION (name)
        {
            folder.write ("Factory/Warm.tln", presetWithFocus (60.0f));
            const auto bad = folder.write ("User/Bad.tln", content);

            TolvanAudioProcessor processor;
            auto& presets = *processor.getPresetManager();
            REQUIRE (presets.loadPreset (presets.getPresetForFile (folder.file ("Factory/Warm.tln"))));
            // The value 33 differs from the 60 in Warm.tln and the 20 in the good content, so
            // reading it back shows that the failed load neither applied its data nor reloaded the
            // current preset.
            processor.getParameterManager().setValue ("focus", 33.0f);

            CHECK_FALSE (presets.loadPreset (presets.getPresetForFile (bad)));
            CHECK (processor.getParameterManager().getValue ("focus") == Approx (33.0f));
            CHECK (presets.currentPreset.file == folder.file ("Factory/Warm.tln"));
            // The record in the saved state must also still name Warm.tln, or the failed file
            // would come back with the session.
            CHECK (currentPresetRecord (processor).getProperty ("Curr_File").toString()
                   == folder.file ("Factory/Warm.tln").getFullPathName());
            pumpMessages();
        }
    }

    SECTION ("a missing file is dropped from the catalogue")
    {
        const auto gone = folder.write ("User/Gone.tln", good);
        TolvanAudioProcessor processor;
        auto& presets = *processor.getPresetManager();
        // The entry is taken from the catalogue while the file exists. The failed load must then
        // remove it by itself, as no rescan is called here.
        const auto preset = presets.getPresetForFile (gone);
        gone.deleteFile();

        CHECK_FALSE (presets.loadPreset (preset));
        CHECK (presets.getPresetsForCategory ("User").isEmpty());
        pumpMessages();
    }

    SECTION ("a huge sparse file is refused without being read")
    {
        const auto huge = folder.file ("User/Huge.tln");
        {
            // Writes a valid preset and then a single byte at offset 2^32, which makes the file
            // 4294967297 bytes long while a file system with sparse files stores very little. The
            // block closes the stream before the file is read.
            juce::FileOutputStream out (huge);
            REQUIRE (out.openedOk());
            out.write (good.getData(), good.getSize());
            out.setPosition (((juce::int64) 1 << 32));
            out.writeByte (0);
        }

        juce::MemoryBlock data;
        CHECK_FALSE (tolvan::PresetManager::readPresetFile (huge, data));
        // The buffer must stay empty on refusal, which shows that no part of the valid beginning
        // was handed out.
        CHECK (data.isEmpty());
    }
}

TEST_CASE ("A user preset name keeps the text after its dots, names that say nothing are refused",
           "[core][presets][faults]")
{
    zendro::test::initialiseJuce();
    TemporaryPresetsFolder folder;
    TolvanAudioProcessor processor;
    auto& m = processor.getParameterManager();

    m.setValue ("focus", 12.0f);
    // If the text after the last dot were taken for an extension, this name and the next would
    // both end up as Mix v1.tln, and the second save would overwrite the first.
    REQUIRE (processor.saveUserPreset ("Mix v1.2"));
    m.setValue ("focus", 13.0f);
    REQUIRE (processor.saveUserPreset ("Mix v1.3"));
    REQUIRE (processor.saveUserPreset ("take 2.final"));

    auto& presets = *processor.getPresetManager();
    CHECK (namesOf (presets.getPresetsForCategory ("User")) == juce::StringArray ("Mix v1.2", "Mix v1.3", "take 2.final"));

    // Loading both files back gives 12 and 13, so they hold separate contents and not just
    // separate names.
    REQUIRE (presets.loadPreset (presets.getPresetForFile (folder.file ("User/Mix v1.2.tln"))));
    CHECK (m.getValue ("focus") == Approx (12.0f));
    REQUIRE (presets.loadPreset (presets.getPresetForFile (folder.file ("User/Mix v1.3.tln"))));
    CHECK (m.getValue ("focus") == Approx (13.0f));

    // These are empty, consist of dots alone, or are made up of characters that a file name may
    // not keep, so no usable name remains.
    for (auto* name : { "", ".", "...", "/", "\\?*:" })
    {
        INFO ("'" << name << "'");
        CHECK_FALSE (processor.saveUserPreset (name));
    }

    // The three files are the successful saves above. Directories are counted too, so a refused
    // name may not leave a folder behind either.
    CHECK (folder.file ("User").findChildFiles (juce::File::findFilesAndDirectories, false, "*").size() == 3);
    CHECK (folder.presets.findChildFiles (juce::File::findFiles, false, "*").isEmpty());
    pumpMessages();
}

TEST_CASE ("The scan does not follow a symlink back up the tree", "[core][presets][faults]")
{
    zendro::test::initialiseJuce();
    TemporaryPresetsFolder folder;
    const auto file = folder.write ("Cycle/Looped.tln", presetWithFocus (20.0f));
    // The first link leads from inside Cycle back to Cycle, the second from there to the presets
    // folder itself. Following either would reach Looped.tln again through a longer path.
    REQUIRE (folder.file ("Cycle").createSymbolicLink (folder.file ("Cycle/loop"), true));
    REQUIRE (folder.presets.createSymbolicLink (folder.file ("Cycle/back"), true));

    TolvanAudioProcessor processor;
    auto& presets = *processor.getPresetManager();

    int visits = 0;
    // Accepts every file and counts how often the scan offers this one. The name is compared and
    // not the path, because a visit through a link would have a different path.
    presets.presetFilter = [&visits, &file] (const juce::File& f)
    {
        visits += f.getFileName() == file.getFileName() ? 1 : 0;
        return true;
    };

    // The scan made during construction ran before the filter was set, so a new one is needed to
    // count visits.
    presets.rescan();
    CHECK (visits == 1);
    CHECK (presets.getCategories() == juce::StringArray ("User", "Cycle"));
    CHECK (namesOf (presets.getPresetsForCategory ("Cycle")) == juce::StringArray ("Looped"));
    // The filter refers to local variables that are destroyed before the processor, so it is
    // cleared while they still exist.
    presets.presetFilter = nullptr;
    pumpMessages();
}

TEST_CASE ("The scan skips a volume's trash folders inside the presets tree, and only those", "[core][presets][trash]")
{
    zendro::test::initialiseJuce();
    TemporaryPresetsFolder folder;

    // The folders .Trash-0, .Trash and .Trash-1000 are to be skipped, at the top as well as inside
    // a category. The names .Trashy and Trash merely resemble them and must still be scanned.
    for (const auto* path : { "User/.Trash-0/files/Mine.tln", "User/.Trash/1000/files/Old.tln", ".Trash-1000/files/Top.tln",
                              "User/Kept.tln", "User/.Trashy/Odd.tln", "Trash/Plain.tln" })
        folder.write (path, presetWithFocus (20.0f));

    TolvanAudioProcessor processor;
    auto& presets = *processor.getPresetManager();
    presets.rescan();

    CHECK (presets.getCategories() == juce::StringArray ("User", "Trash"));
    // Odd is listed under User because its top folder decides the category; Mine and Old, which
    // lie in the trash folders, must be absent.
    CHECK (namesOf (presets.getPresetsForCategory ("User")) == juce::StringArray ("Kept", "Odd"));
    pumpMessages();
}
