/*
 * Saves, edits and restores processor state, then checks what reaches the parameters, the lock
 * flags and the next save. The usual path is saveState to a memory block, treeOf to inspect or
 * damage it as a ValueTree, blockOf to pack it again, and setStateInformation or applyPresetState
 * to feed it back. The saved tree has a Zendro_state root with one child for each value and
 * another for each lock flag. Restores from a second thread take effect once the message loop
 * runs, so those cases pump messages. Each case builds its own processors after initialiseJuce.
 */
#include "core/CoreTestHelpers.h"
#include "support/JuceTestHelpers.h"
#include "support/StateTestHelpers.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <limits>
#include <thread>

using zendro::test::allValues;
using zendro::test::saveState;

namespace
{
using zendro::test::blockOf;
using zendro::test::treeOf;


// Looks at direct children only, which is enough because values and lock flags sit directly under
// the root.
int countChildren (const juce::ValueTree& tree, const char* type)
{
    int n = 0;

    for (const auto& child : tree)
        n += child.hasType (type) ? 1 : 0;

    return n;
}

/** A processor whose every value and one lock flag differ from the defaults. */
void changeEverything (TolvanAudioProcessor& p)
{
    auto& m = p.getParameterManager();
    // Sixteen values in all. In a saved state "help" becomes the single hidden_param and the other
    // fifteen become PARAM children, which is where the counts in the tests come from. A new
    // parameter has to be added here and to those counts.
    const std::vector<std::pair<const char*, float>> values {
        { "power", 0.0f }, { "host_bypass", 1.0f }, { "input_gain", 3.5f }, { "output_gain", -12.0f },
        { "focus", 20.0f }, { "push", 40.0f }, { "harmonics", 60.0f }, { "dimension", 80.0f },
        { "harmonics_type", 2.0f }, { "ceiling", -3.0f }, { "linearphase", 1.0f }, { "dither", 2.0f },
        { "quality", 3.0f }, { "stereo", 0.0f }, { "stlink", 0.0f }, { "help", 1.0f }
    };

    for (auto& [id, v] : values)
        m.setValue (id, v);

    m.getParamData ("push").isLocked = true;
}
} // namespace

TEST_CASE ("A saved state restores every value and lock flag into a fresh instance", "[core][state]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor source;
    changeEverything (source);
    const auto state = saveState (source);

    const auto tree = treeOf (state);
    CHECK (tree.hasType ("Zendro_state"));
    CHECK (countChildren (tree, "PARAM") == 15);
    CHECK (countChildren (tree, "hidden_param") == 1);
    CHECK (countChildren (tree, "locked_param") == 16);

    TolvanAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());

    const auto expected = allValues (source);
    const auto actual = allValues (restored);

    // Goes through the source's values, so an id that is absent from the restored processor makes
    // at() throw and fails the test.
    for (auto& [id, value] : expected)
    {
        INFO (id);
        CHECK (actual.at (id) == Approx (value));
    }

    CHECK (restored.getParameterManager().getParamData ("push").isLocked);
    // Push alone was locked, so this catches a restore that locks everything.
    CHECK_FALSE (restored.getParameterManager().getParamData ("focus").isLocked);
}

TEST_CASE ("State data that is not ours leaves every value unchanged", "[core][state]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor source;
    changeEverything (source);
    const auto good = saveState (source);

    // Holds a genuine child under the wrong root type, so the root type is what has to cause the
    // rejection. The child is copied because a ValueTree node can have just one parent.
    juce::ValueTree foreign ("Other_state");
    foreign.appendChild (treeOf (good).getChild (0).createCopy(), nullptr);

    const auto garbage = zendro::test::randomBytes (512, 42);

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
    };

    const std::vector<Case> cases {
        { "empty", {} },
        { "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 3) },
        { "garbage", garbage },
        { "foreign type", blockOf (foreign) },
    };

    for (auto& c : cases)
    {
        INFO (c.name);
        TolvanAudioProcessor target;
        // 77 differs from the 20 in the good state, so a partly applied truncated state would
        // show.
        target.getParameterManager().setValue ("focus", 77.0f);
        const auto before = allValues (target);
        const auto beforeState = saveState (target);

        target.setStateInformation (c.data.getData(), (int) c.data.getSize());

        // Both views are compared because the saved tree could change while the parameter values
        // stay the same.
        CHECK (allValues (target) == before);
        CHECK (saveState (target) == beforeState);

        // The instance still takes a good state afterwards.
        target.setStateInformation (good.getData(), (int) good.getSize());
        CHECK (target.getParameterManager().getValue ("focus") == Approx (20.0f));
    }
}

TEST_CASE ("A restored state with missing or non-finite values keeps the current ones", "[core][state]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor source;
    auto tree = treeOf (saveState (source));

    // Each edit damages one entry in its own way: focus is missing, push is NaN, dimension is
    // infinite, and help keeps its entry but loses the value. Harmonics gets a valid 33 to prove
    // that the rest of the state is still applied.
    tree.removeChild (tree.getChildWithProperty ("id", "focus"), nullptr);
    tree.getChildWithProperty ("id", "push").setProperty ("value", std::numeric_limits<double>::quiet_NaN(), nullptr);
    tree.getChildWithProperty ("id", "dimension").setProperty ("value", std::numeric_limits<double>::infinity(), nullptr);
    tree.getChildWithProperty ("id", "harmonics").setProperty ("value", 33.0, nullptr);
    tree.getChildWithProperty ("param_name", "help").removeProperty ("param_val", nullptr);

    // Runs backwards because removing a child shifts the index of those after it.
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).hasType ("locked_param"))
            tree.removeChild (i, nullptr);

    TolvanAudioProcessor target;
    auto& m = target.getParameterManager();
    // These differ from one another and from what the state offers, so a kept value can be told
    // from a restored one.
    m.setValue ("focus", 12.0f);
    m.setValue ("push", 34.0f);
    m.setValue ("dimension", 56.0f);
    m.setValue ("help", 1.0f);
    m.getParamData ("stereo").isLocked = true;

    const auto data = blockOf (tree);
    target.setStateInformation (data.getData(), (int) data.getSize());

    CHECK (m.getValue ("focus") == Approx (12.0f));
    CHECK (m.getValue ("push") == Approx (34.0f));
    CHECK (m.getValue ("dimension") == Approx (56.0f));
    CHECK (m.getValue ("harmonics") == Approx (33.0f));
    // The hidden parameter does not follow the others: without its param_val it ends at 0, not at
    // the 1 set above.
    CHECK (m.getValue ("help") == 0.0f);
    CHECK_FALSE (m.getParamData ("stereo").isLocked); // no flag in the state: the default
}

TEST_CASE ("Stripping a state for a preset keeps only what presets carry", "[core][state][presets]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;
    auto& m = processor.getParameterManager();
    m.setStateProperty ("scale_fac_id", 1.25);
    m.getValueTreeState().state.appendChild (juce::ValueTree ("Curr_Preset").setProperty ("Curr_File", "/x/y.tln", nullptr),
                                             nullptr);

    // Not const, because prepareStateForPreset rewrites the block in place.
    auto state = saveState (processor);
    REQUIRE (m.prepareStateForPreset (state));

    const auto tree = treeOf (state);
    // Fifteen PARAM children become eight. Host_bypass, ceiling, linearphase, dither, quality,
    // stereo and stlink are dropped, along with the hidden help value and all lock flags.
    CHECK (countChildren (tree, "PARAM") == 8);
    CHECK (countChildren (tree, "hidden_param") == 0);
    CHECK (countChildren (tree, "locked_param") == 0);
    CHECK (tree.getChildWithName ("Curr_Preset").isValid());
    CHECK ((double) tree.getProperty ("scale_fac_id") == 1.25);

    for (auto* kept : { "power", "input_gain", "output_gain", "focus", "push", "harmonics", "dimension", "harmonics_type" })
        CHECK (tree.getChildWithProperty ("id", kept).isValid());

    juce::MemoryBlock bad ("nonsense", 8);
    CHECK_FALSE (m.prepareStateForPreset (bad));
    // A failed call must leave the caller's block as it was, byte for byte.
    CHECK (bad == juce::MemoryBlock ("nonsense", 8));
}

TEST_CASE ("Applying a preset changes only unlocked preset values and keeps the scale", "[core][state][presets]")
{
    zendro::test::initialiseJuce();

    // A preset written by hand: a ceiling it must not apply, no dimension, a locked push.
    TolvanAudioProcessor author;
    auto& a = author.getParameterManager();
    a.setValue ("focus", 10.0f);
    a.setValue ("push", 90.0f);
    a.setValue ("ceiling", -20.0f);
    a.setValue ("quality", 0.0f);
    a.setStateProperty ("scale_fac_id", 0.75);
    // This is a full saved state that was not stripped, so ceiling and quality are still in it and
    // applying the preset has to skip them itself.
    auto presetTree = treeOf (saveState (author));
    presetTree.removeChild (presetTree.getChildWithProperty ("id", "dimension"), nullptr);
    const auto preset = blockOf (presetTree);

    TolvanAudioProcessor target;
    auto& m = target.getParameterManager();
    m.setValue ("dimension", 42.0f);
    m.setValue ("push", 5.0f);
    m.getParamData ("push").isLocked = true;
    m.setStateProperty ("scale_fac_id", 1.5);

    // The manager hands the state to be applied to this callback, and the processor then applies
    // it while holding on to its own scale.
    m.applyPresetState (preset.getData(), (int) preset.getSize(),
                        [&target] (const void* d, int n) { target.applyPresetStateKeepingScale (d, n); });

    CHECK (m.getValue ("focus") == Approx (10.0f));
    CHECK (m.getValue ("dimension") == Approx (42.0f));
    CHECK (m.getValue ("push") == Approx (5.0f));
    CHECK (m.getParamData ("push").isLocked);
    // The target never set ceiling or quality, so -0.1 and 1 are their defaults, not the preset's
    // -20 and 0.
    CHECK (m.getValue ("ceiling") == Approx (-0.1f).margin (1.0e-4));
    CHECK (m.getValue ("quality") == 1.0f);
    CHECK ((double) m.getStateProperty ("scale_fac_id", 0.0) == 1.5);

    SECTION ("a preset of another type is ignored")
    {
        presetTree = presetTree.createCopy();
        juce::ValueTree other ("Other_state");
        other.appendChild (presetTree.getChildWithProperty ("id", "focus").createCopy(), nullptr);
        other.getChild (0).setProperty ("value", 99.0, nullptr);
        const auto data = blockOf (other);
        // Records whether the callback ran at all. Unchanged values alone would not show that the
        // foreign state was turned away before that point.
        bool applied = false;
        m.applyPresetState (data.getData(), (int) data.getSize(), [&] (const void*, int) { applied = true; });
        CHECK_FALSE (applied);
        CHECK (m.getValue ("focus") == Approx (10.0f));
    }
}

TEST_CASE ("A restore posted from a host thread never overwrites a later one", "[core][state][threads]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor older, newer;
    older.getParameterManager().setValue ("focus", 11.0f);
    newer.getParameterManager().setValue ("focus", 22.0f);
    const auto olderState = saveState (older), newerState = saveState (newer);

    TolvanAudioProcessor target;
    // Called off the message thread, the restore is only queued. The newer state is then applied
    // at once on this thread, and pumping lets the queued older one run; it has to notice that it
    // is out of date, or focus would fall back to 11.
    zendro::test::runOnOtherThread ([&] { target.setStateInformation (olderState.getData(), (int) olderState.getSize()); });
    target.setStateInformation (newerState.getData(), (int) newerState.getSize());
    zendro::test::pumpMessages (50);
    CHECK (target.getParameterManager().getValue ("focus") == Approx (22.0f));

    SECTION ("a posted restore for a deleted processor does nothing")
    {
        auto doomed = std::make_unique<TolvanAudioProcessor>();
        zendro::test::runOnOtherThread ([&] { doomed->setStateInformation (olderState.getData(), (int) olderState.getSize()); });
        // Deleted while its restore is still queued, so the pump below delivers a message whose
        // target is gone. Getting past it without a crash is the whole test.
        doomed.reset();
        zendro::test::pumpMessages (50);
        SUCCEED();
    }

    SECTION ("a posted restore alone is applied on the message thread")
    {
        zendro::test::runOnOtherThread ([&] { target.setStateInformation (olderState.getData(), (int) olderState.getSize()); });
        // Focus still holds 22 from above, which shows that the call from the other thread changed
        // nothing by itself.
        CHECK (target.getParameterManager().getValue ("focus") == Approx (22.0f));
        zendro::test::pumpMessages (50);
        CHECK (target.getParameterManager().getValue ("focus") == Approx (11.0f));
    }
}

TEST_CASE ("The state can be saved on a host thread while the message thread edits it", "[core][state][threads]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;
    const auto restoreData = saveState (processor);
    std::atomic<bool> running { true };
    std::atomic<int> badStates { 0 }, saves { 0 };

    // The thread counts bad states instead of using CHECK, because Catch2's assertions are not
    // thread-safe. A torn save would show up as a wrong root type or a wrong number of children.
    std::thread host ([&]
    {
        while (running)
        {
            const auto tree = treeOf (saveState (processor));

            if (! tree.hasType ("Zendro_state") || countChildren (tree, "PARAM") != 15
                || countChildren (tree, "locked_param") != 16)
                ++badStates;

            ++saves;
        }
    });

    auto& m = processor.getParameterManager();

    // Runs at least 300 edits and carries on until 50 saves are done, so the two threads overlap
    // even if the host thread starts late.
    for (int i = 0; i < 300 || saves < 50; ++i)
    {
        m.setStateProperty ("scale_fac_id", 0.75 + (i % 4) * 0.25);
        m.setValue ("focus", (float) (i % 100));
        processor.setStateInformation (restoreData.getData(), (int) restoreData.getSize());
    }

    // Must come before join, as the host loop ends on this flag alone.
    running = false;
    host.join();
    CHECK (badStates == 0);
}

TEST_CASE ("Restored values are held as the parameters hold them, whatever was restored before",
           "[core][state]")
{
    // Found by fuzzing setStateInformation: a value a parameter cannot hold stayed in the tree,
    // so what a later save wrote depended on what had been restored before.
    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;
    auto& m = processor.getParameterManager();

    auto tree = treeOf (saveState (processor));
    // Four values that cannot be held as written: stereo lies just above 1, focus is beyond its
    // maximum of 100, push is text whose exponent is far outside a double's range, and the lock
    // flag is text too large for a 32-bit int.
    tree.getChildWithProperty ("id", "stereo").setProperty ("value", 1.0000009536743164, nullptr);
    tree.getChildWithProperty ("id", "focus").setProperty ("value", 150.0, nullptr);
    tree.getChildWithProperty ("id", "push").setProperty ("value", "1e3333333333", nullptr);
    tree.getChildWithProperty ("locked_param_name", "dimension").setProperty ("is_locked", "99999999999999", nullptr);
    const auto state = blockOf (tree);

    std::vector<juce::MemoryBlock> saved;

    // Both passes reach the restore with push at 10 and stereo at 0, but the second gets there by
    // way of 20 and after an earlier restore. Equal saves therefore show that history leaves no
    // trace.
    for (auto pushBefore : { 10.0f, 20.0f })
    {
        m.setValue ("push", pushBefore);
        m.setValue ("stereo", 0.0f);
        m.setValue ("push", 10.0f);
        processor.setStateInformation (state.getData(), (int) state.getSize());
        saved.push_back (saveState (processor));
    }

    CHECK (saved[0] == saved[1]);

    const auto restored = treeOf (saved[0]);
    CHECK ((double) restored.getChildWithProperty ("id", "stereo").getProperty ("value") == 1.0);
    CHECK ((double) restored.getChildWithProperty ("id", "focus").getProperty ("value") == 100.0);
    // The unusable text is replaced by the value push had before the restore, while focus is
    // clamped from 150 to 100 and stereo snaps to 1.
    CHECK ((double) restored.getChildWithProperty ("id", "push").getProperty ("value") == 10.0);
    CHECK (m.getValue ("push") == 10.0f);
    CHECK_FALSE (m.getParamData ("dimension").isLocked);
}

TEST_CASE ("A child of another type that carries a parameter's ID brings no NaN with it", "[core][state]")
{
    // Found by fuzzing preset content: JUCE's value-tree state takes a parameter's value from
    // the first child with its ID, whatever the child's type.
    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;
    auto& m = processor.getParameterManager();
    m.setValue ("power", 0.0f);

    auto tree = treeOf (saveState (processor));
    juce::ValueTree impostor ("PARAN");
    impostor.setProperty ("id", "power", nullptr);
    impostor.setProperty ("value", std::numeric_limits<double>::quiet_NaN(), nullptr);
    // Inserted at index 0, ahead of the real power entry, so a search by ID meets the impostor
    // first.
    tree.addChild (impostor, 0, nullptr);
    const auto state = blockOf (tree);

    processor.setStateInformation (state.getData(), (int) state.getSize());
    CHECK (m.getValue ("power") == 0.0f);

    // Sends the same bytes down the preset path, with an empty callback. NaN is not equal to 0, so
    // the check below would catch it here too.
    m.applyPresetState (state.getData(), (int) state.getSize(), {});
    CHECK (m.getValue ("power") == 0.0f);
}
