#include "core/MessageThreadPoll.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

namespace
{
/** Counts the poll's ticks, and those that came from anything but a frame. */
struct CountingClient : tolvan::MessageThreadPoll::Client
{
    void deliverPending() override
    {
        ++ticks;

        if (! insideFrame)
            ++ticksOutsideFrames;
    }

    int ticks = 0;
    int ticksOutsideFrames = 0;
    bool insideFrame = false;
};
} // namespace

TEST_CASE ("Display frames drive the shared poll while they come, a tick at most per 60 Hz frame, and its timer takes over when they stop",
           "[core][poll]")
{
    zendro::test::initialiseJuce();
    const juce::SharedResourcePointer<tolvan::MessageThreadPoll> poll;
    CountingClient client;
    poll->add (client);

    // No frames: the poll's own timer ticks.
    REQUIRE (zendro::test::pumpMessagesUntil ([&] { return client.ticks >= 3; }));
    CHECK_FALSE (poll->isPacedByFrames());

    // Two editors' windows on a 100 Hz display: every other frame ticks, and nothing else does.
    client.ticks = client.ticksOutsideFrames = 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    while (juce::Time::getMillisecondCounterHiRes() - start < 600.0)
    {
        client.insideFrame = true;
        poll->frameArrived();
        poll->frameArrived();
        client.insideFrame = false;
        zendro::test::pumpMessages (10);
    }

    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    CHECK (poll->isPacedByFrames());
    CHECK (client.ticksOutsideFrames == 0);
    CHECK (client.ticks <= (int) (elapsed / tolvan::MessageThreadPoll::minFrameTickSpacingMs) + 1);
    // A loaded machine stretches the frames, never shortens them; at least one tick in four
    // expected frames is a wide margin.
    CHECK (client.ticks >= (int) (elapsed / 20.0 / 4.0));

    // Frames stop (the window hides): the timer ticks again.
    REQUIRE (zendro::test::pumpMessagesUntil ([&] { return ! poll->isPacedByFrames(); }, 3000));
    const auto before = client.ticksOutsideFrames;
    REQUIRE (zendro::test::pumpMessagesUntil ([&] { return client.ticksOutsideFrames >= before + 3; }));

    poll->remove (client);
}
