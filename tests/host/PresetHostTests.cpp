/*
 * Takes a preset through its whole path: a hosted instance is shaped and its state saved to a
 * file, the preset tool turns that state into a named user preset, and a copy placed as the
 * default preset is loaded by a new instance. The values are kept in two groups, those a preset
 * carries and those it must leave at their defaults, and both are checked after the load. The full
 * state is then restored into another instance to show that a project, unlike a preset, brings
 * back both groups. A second test checks that a name made only of dots is refused and leaves no
 * user preset behind.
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
    // Each differs from its default, for example a ceiling of -3 against -0.1, so one that slipped
    // into the preset would be noticed after loading.
    const std::vector<std::pair<const char*, float>> globalValues {
        { "host_bypass", 1.0f }, { "ceiling", -3.0f }, { "linearphase", 1.0f }, { "dither", 2.0f },
        { "quality", 3.0f }, { "stereo", 0.0f }, { "stlink", 0.0f }
    };

    // The instance a user shaped: every value away from its default, a larger editor, help on.
    auto source = zendro::test::loadZendro (48000.0, 512, build);
    {
        // The editor scale and help are not host parameters, so they are set through the state
        // tree. This has to come before the set() calls below: the tree still holds the starting
        // values, and loading it later would overwrite the new ones.
        auto tree = treeOf (source->getPluginState());
        tree.setProperty ("scale_fac_id", 1.5, nullptr);
        tree.getChildWithProperty ("param_name", "help").setProperty ("param_val", 1.0, nullptr);
        source->setPluginState (blockOf (tree));
    }

    for (const auto& values : { presetValues, globalValues })
        for (auto& [id, value] : values)
            zendro::test::set (*source, id, value);

    const auto stateFile = folder.root.getChildFile ("source-state.bin");
    const auto state = source->getPluginState();
    REQUIRE (stateFile.replaceWithData (state.getData(), state.getSize()));

    int exitCode = -1;
    // The dot in the name is deliberate: ".2" must not be taken for a file extension, so the file
    // is "Mix v1.2.tln".
    const auto written = saveUserPresetWithTool (stateFile, "Mix v1.2", exitCode);
    REQUIRE (exitCode == 0);
    const auto preset = folder.file ("User/Mix v1.2.tln");
    CHECK (written == preset.getFullPathName());
    REQUIRE (preset.existsAsFile());

    // A fresh instance loads it as its default preset while the host constructs it.
    REQUIRE (folder.file ("Factory").createDirectory());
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
        // Without real units, defaultValue could not be compared with the values above.
        REQUIRE (p->hasRealUnits);
        CHECK (loaded->getValue (*p) == Approx (p->defaultValue).margin (1.0e-4));
        // Not redundant: a VST2 declares no defaults and shows the values it started with, so
        // there the check above could pass even if the preset had set this value.
        CHECK (loaded->getValue (*p) != Approx (value).margin (1.0e-4));
    }

    const auto tree = treeOf (loaded->getPluginState());
    // The fallback of 1.0 means that a state without the property counts as the normal size too.
    CHECK ((double) tree.getProperty ("scale_fac_id", 1.0) == 1.0);
    CHECK ((double) tree.getChildWithProperty ("param_name", "help").getProperty ("param_val") == 0.0);

    // The file names itself; the instance records the file it actually loaded.
    const auto record = tree.getChildWithName ("Curr_Preset");
    CHECK (record.getProperty ("Curr_File").toString() == folder.file ("Factory/Default Preset.tln").getFullPathName());
    CHECK (record.getProperty ("Curr_Cat").toString() == "Factory");

    // A restored project still comes back exactly, preset or no preset.
    auto restored = zendro::test::loadZendro (48000.0, 512, build);
    restored->setPluginState (state);

    for (const auto& values : { presetValues, globalValues })
        for (auto& [id, value] : values)
        {
            INFO (id);
            CHECK (restored->getValue (*restored->findParameter (id)) == Approx (value).margin (1.0e-4));
        }

    CHECK ((double) treeOf (restored->getPluginState()).getProperty ("scale_fac_id", 1.0) == 1.5);
}

TEST_CASE ("The preset tool refuses a name that names no file", "[host][presets]")
{
    zendro::test::TemporaryPresetsFolder folder;
    const auto stateFile = folder.root.getChildFile ("empty-state.bin");
    REQUIRE (stateFile.replaceWithText ("not a state"));

    // Starts at a value the test does not accept, so the 1 below has to come from the tool.
    int exitCode = -1;
    saveUserPresetWithTool (stateFile, "...", exitCode);
    CHECK (exitCode == 1);
    // A User folder that was never created also gives an empty list, so either outcome passes as
    // long as no file was written.
    CHECK (folder.file ("User").findChildFiles (juce::File::findFiles, false).isEmpty());
}
