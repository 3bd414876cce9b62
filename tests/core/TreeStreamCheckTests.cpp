/*
 * Feeds byte streams to isCompleteTreeStream and checks which ones it accepts. Good streams come
 * from a real processor's saved state with awkward values added, and they must pass whole and fail
 * at each shorter length. Bad ones are spelled out with StreamWriter, because JUCE's own writer
 * derives its counts from the data and so cannot make them lie. A tree is laid out as type name,
 * property count, properties, child count, children; a property is a name, a byte size, a type
 * marker and its data.
 */
#include "core/CoreTestHelpers.h"
#include "core/TreeStreamCheck.h"
#include "support/JuceTestHelpers.h"
#include "support/StateTestHelpers.h"

#include <catch2/catch.hpp>

#include <chrono>

using tolvan::isCompleteTreeStream;

namespace
{
/** Builds a stream in JUCE's value-tree format by hand, counts and all. */
struct StreamWriter
{
    StreamWriter& text (const char* s)
    {
        // The closing zero is written too, as it marks where a string ends; text ("") is therefore
        // a single zero byte.
        stream.write (s, std::strlen (s) + 1);
        return *this;
    }

    StreamWriter& count (int n)
    {
        // The format is one byte holding the number of value bytes, with its top bit as the sign,
        // then the value from its low byte up: 300 becomes 2, 0x2c, 0x01.
        stream.writeCompressedInt (n);
        return *this;
    }

    StreamWriter& bytes (std::initializer_list<int> values)
    {
        for (auto v : values)
            stream.writeByte ((char) v);

        return *this;
    }

    juce::MemoryBlock block() const { return stream.getMemoryBlock(); }

    juce::MemoryOutputStream stream;
};

bool accepts (const juce::MemoryBlock& block)
{
    return isCompleteTreeStream (block.getData(), block.getSize());
}
} // namespace

TEST_CASE ("Every state the plug-in saves passes the stream check, and no cut-off part of one does",
           "[core][state][stream]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;
    processor.getParameterManager().setValue ("focus", 12.5f);
    processor.getParameterManager().setStateProperty ("scale_fac_id", 1.25);

    auto tree = zendro::test::treeOf (zendro::test::saveState (processor));
    juce::ValueTree nested ("Curr_Preset");
    nested.setProperty ("path", "Factory/Default Preset.tln", nullptr);
    nested.setProperty ("list", juce::Array<juce::var> { 1, 2.5, "three", true, juce::var() }, nullptr);
    nested.setProperty ("blob", juce::var (juce::MemoryBlock ("abc", 3)), nullptr);
    // The cast binds before the shift, so the shift is done in 64 bits; shifting a plain int by 40
    // would be undefined.
    nested.setProperty ("big", (juce::int64) 1 << 40, nullptr);
    tree.appendChild (nested, nullptr);
    const auto state = zendro::test::blockOf (tree);

    REQUIRE (accepts (state));

    // Length 0 is included, so an empty stream must be refused as well.
    for (size_t length = 0; length < state.getSize(); ++length)
    {
        INFO (length);
        REQUIRE_FALSE (isCompleteTreeStream (state.getData(), length));
    }

    // Bytes after a complete tree are left alone, as JUCE's reader leaves them.
    juce::MemoryBlock longer (state);
    // Read as a second tree, these bytes would stop before the child count, so a check that went
    // on reading would fail here.
    longer.append ("x\0\0", 3);
    CHECK (accepts (longer));
}

TEST_CASE ("Streams whose counts would hang JUCE's reader or exhaust memory are refused at once",
           "[core][state][stream]")
{
    // Each was found by fuzzing setStateInformation or stands for a finding of the same kind.
    struct Case
    {
        const char* name;
        juce::MemoryBlock stream;
    };

    // In the array case the size of 6 is true: one marker byte plus the five bytes of the count.
    // Only the element count lies, so checking the property size alone would not catch it.
    const std::vector<Case> cases {
        { "two billion properties", StreamWriter().text ("Zendro_state").count (0x7fffffff).block() },
        { "two billion children", StreamWriter().text ("Zendro_state").count (0).count (0x7fffffff).block() },
        { "an array of two billion elements",
          StreamWriter().text ("Zendro_state").count (1).text ("p").count (6).bytes ({ 7 }).count (0x7fffffff).block() },
        { "a binary value of two gigabytes",
          StreamWriter().text ("Zendro_state").count (1).text ("p").count (0x7fffffff).bytes ({ 8 }).block() },
        { "a negative property count", StreamWriter().text ("Zendro_state").count (-3).count (0).block() },
        { "a negative child count", StreamWriter().text ("Zendro_state").count (0).count (-1).block() },
        { "a count of five bytes", StreamWriter().text ("Zendro_state").bytes ({ 5, 1, 0, 0, 0, 0 }).count (0).block() },
        { "an unnamed property", StreamWriter().text ("Zendro_state").count (1).text ("").count (0).count (0).block() },
        { "a string without its end", StreamWriter().text ("Zendro_state").count (1).bytes ({ 'p' }).block() },
    };

    for (auto& c : cases)
    {
        INFO (c.name);
        CHECK_FALSE (accepts (c.stream));
    }

    SECTION ("nesting deeper than the limit")
    {
        // Makes levels parents with one child each and a childless node at the bottom, so nest
        // (32) holds 33 nodes.
        auto nest = [] (int levels)
        {
            StreamWriter w;

            for (int i = 0; i < levels; ++i)
                w.text ("n").count (0).count (1);

            w.text ("n").count (0).count (0);
            return w.block();
        };

        CHECK (accepts (nest (32)));
        CHECK_FALSE (accepts (nest (33)));
        CHECK_FALSE (accepts (nest (100000)));
    }

    SECTION ("the processor refuses them quickly and keeps its state")
    {
        zendro::test::initialiseJuce();
        TolvanAudioProcessor processor;
        processor.getParameterManager().setValue ("push", 33.0f);
        const auto before = zendro::test::saveState (processor);
        const auto start = std::chrono::steady_clock::now();

        for (auto& c : cases)
            processor.setStateInformation (c.stream.getData(), (int) c.stream.getSize());

        // The bound covers the whole list together, not each stream.
        CHECK (std::chrono::steady_clock::now() - start < std::chrono::seconds (1));
        CHECK (zendro::test::saveState (processor) == before);
    }
}
