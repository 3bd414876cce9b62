// The parameter label and the segmented choice listen to the value-tree state, whose listeners
// the host's automation calls on the audio thread. Counted around processBlock of the real
// processor: a widget must not add an allocation, a lock or a wait there.

#include "core/CoreTestHelpers.h"
#include "support/AllocationCounter.h"
#include "support/BlockingCallCounter.h"
#include "widgets/BoundWidgetTestHelpers.h"
#include "widgets/framework/DropdownCombo.h"
#include "widgets/controls/ParameterLabel.h"
#include "widgets/controls/SegmentedChoice.h"
#include "widgets/framework/TwoHandleRotarySlider.h"
#include "widgets/WidgetTestHelpers.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <type_traits>
#include <thread>

using namespace zendro::test;

namespace
{
struct AudioThreadCost
{
    std::size_t allocations = 0;
    ScopedBlockingCallCounter::Counts blocking;
};

/** One block as a host runs it under automation: new values of the two watched parameters
    arrive on the audio thread (as a VST3 host delivers them), then the block is processed. */
void automatedBlock (ProcessorFixture& f, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int index)
{
    // Looked up by the fixture ahead: making an ID string from a literal would allocate here.
    auto& ceiling = *f.manager().getParameter (f.ceilingId);
    auto& harmonicsType = *f.manager().getParameter (f.harmonicsTypeId);
    auto automate = [] (juce::RangedAudioParameter& p, float value) { p.setValueNotifyingHost (p.convertTo0to1 (value)); };

    automate (ceiling, index % 2 == 0 ? -20.0f : -21.0f);
    automate (harmonicsType, index % 2 == 0 ? 0.0f : 2.0f);
    buffer.clear();
    buffer.setSample (0, 0, 0.25f);
    f.processor.processBlock (buffer, midi);
}

AudioThreadCost measureAutomatedBlocks (ProcessorFixture& f, PersistentThread& audioThread, int blocks)
{
    // The same starting values every time, so every block's automation is a real change.
    f.manager().setValue (ParameterIds::ceiling, -30.0f);
    f.manager().setValue (ParameterIds::harmonicsType, 1.0f);
    AudioThreadCost cost;

    audioThread.run ([&] {
        juce::AudioBuffer<float> buffer (2, ProcessorFixture::blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < 8; ++b) // warm-up: the other thread's changes drain here
            automatedBlock (f, buffer, midi, b);

        ScopedAllocationCounter allocations;
        ScopedBlockingCallCounter blocking;

        for (int b = 0; b < blocks; ++b)
            automatedBlock (f, buffer, midi, b);

        cost.allocations = allocations.getCount();
        cost.blocking = blocking.getCounts();
    });

    return cost;
}
} // namespace

TEST_CASE ("Automation on the audio thread costs the listening widgets no allocation, lock or wait", "[widgets][realtime][threads]")
{
    if (! mallocIsCounted() || ! blockingCallsAreCounted())
    {
        SUCCEED ("the sanitizers replace the counted functions; counted in the other builds");
        return;
    }

    ProcessorFixture f;
    PersistentThread audioThread;
    constexpr int blocks = 64;

    const auto without = measureAutomatedBlocks (f, audioThread, blocks);

    tolvan::ParameterLabel label (f.manager(), ParameterIds::ceiling);
    tolvan::SegmentedChoice choice (f.manager(), ParameterIds::harmonicsType);
    label.setSize (70, 22);
    choice.setSize (150, 24);
    const auto with = measureAutomatedBlocks (f, audioThread, blocks);

    CAPTURE (without.allocations, without.blocking.locks, with.allocations, with.blocking.locks);
    CHECK (with.allocations == 0);
    CHECK (with.blocking.waits == 0);
    CHECK (with.blocking.contendedLocks == 0);
    // The widgets' listeners run inside every block here, and take no lock of their own.
    CHECK (with.blocking.locks == without.blocking.locks);

    // The changes still reach the widgets, on the message thread.
    pumpMessages (60);
    CHECK (label.getText() == "-21.0 dB");
    CHECK (choice.getSelectedIndex() == 2);
}

TEST_CASE ("Automation on the audio thread costs the framework's drop-down and two-handle knob no allocation, lock or wait",
           "[widgets][realtime][threads]")
{
    if (! mallocIsCounted() || ! blockingCallsAreCounted())
    {
        SUCCEED ("the sanitizers replace the counted functions; counted in the other builds");
        return;
    }

    ProcessorFixture f;
    PersistentThread audioThread;
    constexpr int blocks = 64;

    const auto without = measureAutomatedBlocks (f, audioThread, blocks);

    tolvan::DropdownCombo dropdown (f.manager(), ParameterIds::harmonicsType);
    tolvan::TwoHandleRotarySlider knob ("Range", f.manager(), ParameterIds::ceiling, ParameterIds::harmonicsType);
    dropdown.setSize (120, 30);
    knob.setSize (100, 100);
    const auto with = measureAutomatedBlocks (f, audioThread, blocks);
    // Still where the message thread's -30 dB put it: the audio thread's values wait for the poll.
    const auto firstAngle = knob.getFirstAngle();

    CAPTURE (without.allocations, without.blocking.locks, with.allocations, with.blocking.locks);
    CHECK (with.allocations == 0);
    CHECK (with.blocking.waits == 0);
    CHECK (with.blocking.contendedLocks == 0);
    CHECK (with.blocking.locks == without.blocking.locks);

    // The changes still reach them, on the message thread.
    pumpMessages (60);
    CHECK (knob.getFirstAngle() != firstAngle);
    CHECK (dropdown.currentChoice() == 2);
}

TEST_CASE ("While the widgets are operated, the audio thread under automation never allocates or waits", "[widgets][realtime][threads]")
{
    if (! mallocIsCounted() || ! blockingCallsAreCounted())
    {
        SUCCEED ("the sanitizers replace the counted functions; counted in the other builds");
        return;
    }

    ProcessorFixture f;
    juce::Component parent;
    parent.setSize (300, 60);
    tolvan::ParameterLabel label (f.manager(), ParameterIds::ceiling);
    tolvan::SegmentedChoice choice (f.manager(), ParameterIds::harmonicsType);
    parent.addAndMakeVisible (label);
    parent.addAndMakeVisible (choice);
    label.setBounds (0, 0, 70, 22);
    choice.setBounds (80, 0, 150, 24);

    std::atomic<bool> running { true };
    std::atomic<int> blocksDone { 0 };
    AudioThreadCost cost;

    std::thread audioThread ([&] {
        juce::AudioBuffer<float> buffer (2, ProcessorFixture::blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < 8; ++b)
            automatedBlock (f, buffer, midi, b);

        ScopedAllocationCounter allocations;
        ScopedBlockingCallCounter blocking;

        for (int b = 0; running.load() || b < 200; ++b)
        {
            automatedBlock (f, buffer, midi, b);
            blocksDone.store (b + 1);
        }

        cost.allocations = allocations.getCount();
        cost.blocking = blocking.getCounts();
    });

    // The user drags the label and clicks through the segments while automation runs.
    for (int round = 0; round < 20; ++round)
    {
        dragBy (label, { 30, 11 }, { 30, (float) (11 - 40 + 4 * round) }, {}, 8);
        choice.mouseDown (mouseEventAt (choice, { (float) (10 + 50 * (round % 3)), 12.0f }, juce::ModifierKeys::leftButtonModifier));
        choice.mouseUp (mouseEventAt (choice, { (float) (10 + 50 * (round % 3)), 12.0f }));
        (void) parent.createComponentSnapshot (parent.getLocalBounds());
        pumpMessages (5);
    }

    running.store (false);
    audioThread.join();

    CAPTURE (blocksDone.load(), cost.blocking.locks, cost.blocking.contendedLocks);
    CHECK (cost.allocations == 0);
    CHECK (cost.blocking.waits == 0);
}

TEST_CASE ("Every widget that follows a parameter does so through the one shared poll, with no timer of its own",
           "[widgets][realtime][threads]")
{
    STATIC_REQUIRE_FALSE (std::is_base_of<juce::Timer, tolvan::ChangeRelay>::value);

    ProcessorFixture f;
    const juce::SharedResourcePointer<tolvan::MessageThreadPoll> poll;
    const auto before = poll->getNumClients();

    {
        tolvan::ParameterLabel ceiling (f.manager(), ParameterIds::ceiling);
        tolvan::ParameterLabel inputLevel (f.manager(), {});
        tolvan::SegmentedChoice choice (f.manager(), ParameterIds::harmonicsType);
        tolvan::DropdownCombo dropdown (f.manager(), ParameterIds::harmonicsType);
        tolvan::TwoHandleRotarySlider knob ("Range", f.manager(), ParameterIds::ceiling, ParameterIds::harmonicsType);
        CHECK (poll->getNumClients() == before + 5);

        // A change from another thread shows once the poll has ticked on the message thread.
        std::thread ([&f] { f.manager().setValue (ParameterIds::ceiling, -7.0f); }).join();
        CHECK (ceiling.getText() != "-7.0 dB");
        pumpMessages (2 * 1000 / tolvan::MessageThreadPoll::ticksPerSecond + 20);
        CHECK (ceiling.getText() == "-7.0 dB");
    }

    CHECK (poll->getNumClients() == before);
}
