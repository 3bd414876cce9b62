// Damaged VST3 states handed to the built Zendro.vst3 through JUCE's VST3 hosting, as a DAW
// restores a damaged project: JUCE's wrapper reads its own trailer (a zero, its private data,
// their 8-byte length and the marker "JUCEPrivateData") before the plug-in sees anything.

#include "host/HostTestHelpers.h"
#include "support/StateTestHelpers.h"

#include <catch2/catch.hpp>

#include <cstring>

using zendro::test::loadZendro;
using zendro::test::set;
using zendro::test::treeOf;

namespace
{
constexpr const char* marker = "JUCEPrivateData";
const auto markerSize = std::strlen (marker);

/** The 8-byte private-data length just before the marker, little-endian. */
void setPrivateDataLength (juce::MemoryBlock& state, juce::uint64 length)
{
    REQUIRE (state.getSize() >= markerSize + sizeof (length));
    auto* at = static_cast<char*> (state.getData()) + state.getSize() - markerSize - sizeof (length);
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
    std::memcpy (at, &littleEndian, sizeof (littleEndian));
}

juce::uint64 privateDataLength (const juce::MemoryBlock& state)
{
    juce::uint64 length = 0;
    std::memcpy (&length, static_cast<const char*> (state.getData()) + state.getSize() - markerSize - sizeof (length),
                 sizeof (length));
    return juce::ByteOrder::swapIfBigEndian (length);
}

juce::MemoryBlock lastBytes (const juce::MemoryBlock& state, size_t count)
{
    return { static_cast<const char*> (state.getData()) + state.getSize() - count, count };
}
} // namespace

TEST_CASE ("A VST3 state with a damaged private-data length is restored exactly or refused, never read outside",
           "[host][state]")
{
    // The state to restore: everything away from the defaults the fresh instance has.
    juce::MemoryBlock saved;
    {
        auto source = loadZendro();
        set (*source, "focus", 20.0f);
        set (*source, "push", 35.0f);
        set (*source, "harmonics", 60.0f);
        set (*source, "ceiling", -2.5f);
        set (*source, "quality", 2.0f);
        saved = source->getPluginState();
    }

    REQUIRE (saved.getSize() > markerSize + 16);
    REQUIRE (lastBytes (saved, markerSize) == juce::MemoryBlock (marker, markerSize));
    const auto realLength = privateDataLength (saved);
    const auto size = (juce::uint64) saved.getSize();

    enum class Outcome
    {
        restored,
        refused
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock state;
        Outcome outcome;
    };

    auto withLength = [&saved] (juce::uint64 length)
    {
        auto state = saved;
        setPrivateDataLength (state, length);
        return state;
    };

    const std::vector<Case> cases {
        { "length 0", withLength (0), Outcome::restored },
        { "the real length", withLength (realLength), Outcome::restored },
        // Lengths that do not fit are ignored: the plug-in's own data before them is intact.
        { "the state's size", withLength (size), Outcome::restored },
        { "0xC0000000", withLength (0xC0000000ull), Outcome::restored },
        { "0xFFFF0000", withLength (0xFFFF0000ull), Outcome::restored },
        { "2^63", withLength (1ull << 63), Outcome::restored },
        { "2^64 - 1", withLength (~0ull), Outcome::restored },
        { "the marker alone", lastBytes (saved, markerSize), Outcome::refused },
        { "the length and the marker alone", lastBytes (saved, markerSize + 8), Outcome::refused },
        { "the whole trailer alone", lastBytes (saved, markerSize + 16), Outcome::refused },
        { "the trailer alone with a length past it", [&] {
              auto state = lastBytes (saved, markerSize + 16);
              setPrivateDataLength (state, 9);
              return state;
          }(), Outcome::refused },
    };

    for (const auto& c : cases)
    {
        DYNAMIC_SECTION (c.name)
        {
            auto plugin = loadZendro();
            const auto before = treeOf (plugin->getPluginState());
            plugin->setPluginState (c.state);
            zendro::host::HostedPlugin::pumpMessages (30);
            const auto after = treeOf (plugin->getPluginState());

            const auto& expected = c.outcome == Outcome::restored ? treeOf (saved) : before;
            INFO (after.toXmlString());
            CHECK (after.isEquivalentTo (expected));

            // The instance still works: it saves a state that the next instance takes back.
            const auto again = plugin->getPluginState();
            auto other = loadZendro();
            other->setPluginState (again);
            CHECK (treeOf (other->getPluginState()).isEquivalentTo (after));
        }
    }
}

TEST_CASE ("The test host checks state bytes before it reads them, so a hostile count cannot stall it", "[host][state][tool]")
{
    // A state tree that claims two billion properties and has none: JUCE's reader would spend
    // minutes on it. The plug-in refuses it; the host must not hang reading it either.
    juce::MemoryBlock hostile;
    {
        juce::MemoryOutputStream stream (hostile, false);
        stream.writeString ("Zendro_state");
        stream.writeCompressedInt (2000000000);
    }

    juce::TemporaryFile stateFile;
    REQUIRE (stateFile.getFile().replaceWithData (hostile.getData(), hostile.getSize()));

    for (const auto* build : { ZENDRO_VST3_PATH, ZENDRO_VST2_PATH })
    {
        INFO (build);
        juce::ChildProcess process;
        REQUIRE (process.start (juce::StringArray { ZENDRO_HOST_TOOL, "info", build, "--state", stateFile.getFile().getFullPathName() },
                                juce::ChildProcess::wantStdOut));
        const auto output = process.readAllProcessOutput();
        const auto finished = process.waitForProcessToFinish (60000);

        if (! finished)
            process.kill();

        REQUIRE (finished);
        CHECK (process.getExitCode() == 0);
        CHECK (output.contains ("4\tfocus\tFocus\t50\t50\t50%\n"));
    }
}
