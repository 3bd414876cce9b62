/*
 * Checks what the command-line preset tool writes to disk and what a freshly loaded plug-in makes
 * of it. The first test carries one state through the whole path: a shaped instance, its state
 * saved to a file, the tool's preset, and a new instance that loads this preset as its default. A
 * further instance gets the same state directly, which separates what a preset holds from what a
 * project holds. The second test leaves the plug-in out and feeds the tool awkward names,
 * comparing exit code, printed path and files on disk.
 */
#include "HostTestHelpers.h"
#include "support/PresetTestHelpers.h"
#include "support/StateTestHelpers.h"

#include <catch2/catch.hpp>

#include <utility>
#include <vector>

using zendro::test::blockOf;
using zendro::test::saveUserPresetWithTool;
using zendro::test::treeOf;

TEST_CASE ("A user preset saved by name from a hosted state reloads every preset value and nothing else, in each build",
           "[host][presets]")
{
    const auto build = ZENDRO_EACH_BUILD();
    zendro::test::TemporaryPresetsFolder folder;

    const std::vector<std::pair<const char*, float>> presetValues {
        { "power", 0.0f }, { "input_gain", 3.5f }, { "output_gain", -12.0f }, { "focus", 20.0f },
        { "push", 40.0f }, { "harmonics", 60.0f }, { "dimension", 80.0f }, { "harmonics_type", 2.0f }
    };
    // These must stay out of the preset. Each value has to differ from the parameter's default, or
    // a global that leaked into the file would look the same as one left alone.
    const std::vector<std::pair<const char*, float>> globalValues {
        { "host_bypass", 1.0f }, { "ceiling", -3.0f }, { "linearphase", 1.0f }, { "dither", 2.0f },
        { "quality", 3.0f }, { "stereo", 0.0f }, { "stlink", 0.0f }
    };

    // The instance a user shaped: every value away from its default, a larger editor, help on.
    auto source = zendro::test::loadZendro (48000.0, 512, build);
    {
        auto tree = treeOf (source->getPluginState());
        tree.setProperty ("scale_fac_id", 1.5, nullptr);
        // The child returned here shares its data with tree, so setting the property changes the
        // tree that is sent back.
        tree.getChildWithProperty ("param_name", "help").setProperty ("param_val", 1.0, nullptr);
        source->setPluginState (blockOf (tree));
    }

    // The parameters are set after setPluginState because the tree was taken while they still had
    // their starting values; applying it later would undo these changes.
    for (const auto& values : { presetValues, globalValues })
        for (auto& [id, value] : values)
            zendro::test::set (*source, id, value);

    const auto stateFile = folder.root.getChildFile ("source-state.bin");
    // This one snapshot serves twice: as the tool's input and, at the end, as the project to
    // restore.
    const auto state = source->getPluginState();
    REQUIRE (stateFile.replaceWithData (state.getData(), state.getSize()));

    int exitCode = -1;
    const auto written = saveUserPresetWithTool (stateFile, "Mix v1.2", exitCode);
    REQUIRE (exitCode == 0);
    // The dot in the name must not be taken for the start of an extension: "Mix v1.2" becomes "Mix
    // v1.2.tln", not "Mix v1.tln".
    const auto preset = folder.file ("User/Mix v1.2.tln");
    CHECK (written == preset.getFullPathName());
    REQUIRE (preset.existsAsFile());

    // A fresh instance loads it as its default preset while the host constructs it.
    REQUIRE (folder.file ("Factory").createDirectory());
    // The copy has to be in place before the next instance is created, since the preset is picked
    // up during construction.
    REQUIRE (preset.copyFileTo (folder.file ("Factory/Default Preset.tln")));
    auto loaded = zendro::test::loadZendro (48000.0, 512, build);

    for (auto& [id, value] : presetValues)
    {
        INFO (id);
        const auto* p = loaded->findParameter (id);
        REQUIRE (p != nullptr);
        CHECK (loaded->getValue (*p) == Approx (value).margin (1.0e-4));
    }

    for (auto& [id, value] : globalValues)
    {
        INFO (id);
        const auto* p = loaded->findParameter (id);
        REQUIRE (p != nullptr);
        REQUIRE (p->hasRealUnits);
        CHECK (loaded->getValue (*p) == Approx (p->defaultValue).margin (1.0e-4));
        // Guards the check above: with ceiling, for example, -3 was saved in the state, and the
        // new instance must show the default instead.
        CHECK (loaded->getValue (*p) != Approx (value).margin (1.0e-4));
    }

    const auto tree = treeOf (loaded->getPluginState());
    CHECK ((double) tree.getProperty ("scale_fac_id", 1.0) == 1.0);
    CHECK ((double) tree.getChildWithProperty ("param_name", "help").getProperty ("param_val") == 0.0);

    // The file names itself; the instance records the file it actually loaded.
    const auto record = tree.getChildWithName ("Curr_Preset");
    CHECK (record.getProperty ("Curr_File").toString() == folder.file ("Factory/Default Preset.tln").getFullPathName());
    CHECK (record.getProperty ("Curr_Cat").toString() == "Factory");

    // A restored project still comes back exactly, preset or no preset.
    auto restored = zendro::test::loadZendro (48000.0, 512, build);
    // The default preset is still in Factory, so the restored state has to win over it, globals
    // and editor scale included.
    restored->setPluginState (state);

    for (const auto& values : { presetValues, globalValues })
        for (auto& [id, value] : values)
        {
            INFO (id);
            CHECK (restored->getValue (*restored->findParameter (id)) == Approx (value).margin (1.0e-4));
        }

    CHECK ((double) treeOf (restored->getPluginState()).getProperty ("scale_fac_id", 1.0) == 1.5);
}

TEST_CASE ("The preset tool saves every name directly inside User under a file name the file system takes, or refuses it",
           "[host][presets]")
{
    zendro::test::TemporaryPresetsFolder folder;
    const auto stateFile = folder.root.getChildFile ("empty-state.bin");
    REQUIRE (stateFile.replaceWithText ("not a state"));

    // The count is in characters, not bytes; fromUTF8 is needed because the pieces may be
    // multi-byte sequences.
    auto repeated = [] (const char* utf8, int times)
    {
        juce::String text;

        for (int i = 0; i < times; ++i)
            text << juce::String::fromUTF8 (utf8);

        return text;
    };

    const auto emoji = "\xf0\x9f\x8e\xb9"; // four bytes
    const auto accented = "\xc3\xa9";        // two bytes

    struct Case
    {
        juce::String name, expected; // the file name written; empty: refused
    };

    // The long names follow from a limit of 245 bytes before ".tln", cut only between whole
    // characters. 61 emoji take 244 bytes and a 62nd would make 248; "b" and 122 accented letters
    // fill exactly 245, so "c" goes. With 60 emoji and five spaces the cut falls just before "x",
    // and the spaces left at the end are trimmed too.
    const Case cases[] {
        { "...", {} },
        { "   ", {} },
        { "\x01\x02\x1b\x7f", {} },
        { "~", "~.tln" },
        { "~root", "~root.tln" },
        { "~/x", "~x.tln" },
        { "~root/.ssh", "~root.ssh.tln" },
        { "/abs/~path", "abs~path.tln" },
        { "ctl\x01\x02\x1b\x7fz", "ctlz.tln" },
        { "tab\tbed", "tabbed.tln" },
        { juce::String::fromUTF8 ("\xe2\x80\xae" "evil\xc2\x85\xe2\x81\xa6" "iso\xe2\x81\xa9"), "eviliso.tln" },
        { "  padded name \t ", "padded name.tln" },
        { repeated ("a", 300), repeated ("a", 245) + ".tln" },
        { repeated (emoji, 70), repeated (emoji, 61) + ".tln" },
        { repeated (emoji, 130), repeated (emoji, 61) + ".tln" },
        { repeated (accented, 200), repeated (accented, 122) + ".tln" },
        { "b" + repeated (accented, 122) + "c", "b" + repeated (accented, 122) + ".tln" },
        { repeated (emoji, 60) + "     x", repeated (emoji, 60) + ".tln" },
    };

    const auto user = folder.file ("User");

    for (const auto& c : cases)
    {
        INFO ("name: " << c.name.toRawUTF8());
        int exitCode = -1;
        const auto written = saveUserPresetWithTool (stateFile, c.name, exitCode);

        if (c.expected.isEmpty())
        {
            CHECK (exitCode == 1);
        }
        else
        {
            CHECK (exitCode == 0);
            CHECK (written == user.getFullPathName() + "/" + c.expected);
            // The "./" matters for names such as "~root.tln": JUCE treats a path starting with "~"
            // as absolute and would look in a home folder instead of User.
            CHECK (user.getChildFile ("./" + c.expected).existsAsFile());
            CHECK (c.expected.getNumBytesAsUTF8() + 6 <= 255); // its temporary file fits too
        }

        // Nothing anywhere but the presets written directly inside User.
        for (const auto& f : folder.root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            if (f != stateFile)
                CHECK (f.getParentDirectory() == user);

        // Cleared after each case, as some names give the same file: 70 and 130 emoji both end as
        // 61, and a leftover would let the second pass unwritten.
        for (const auto& f : user.findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
    }
}
