/*
 * Checks on which thread, how often and with which value a ParameterManagerAttachment calls its
 * setter, using a real ParameterManager. The setters made by the fixture append to a shared log,
 * and the tests read that log before and after pumping the message loop, because a change that
 * does not go through the attachment itself is delivered from that loop. A persistent second
 * thread plays the audio callback and runs the manager's block pass, so the re-dispatch of changes
 * already announced is covered too. The order edit, check, pump, check again is therefore part of
 * what is tested.
 */
#include "core/CoreTestHelpers.h"
#include "core/ParameterManagerAttachment.h"
#include "support/AllocationCounter.h"
#include "support/BlockingCallCounter.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

#include <array>
#include <memory>
#include <thread>
#include <vector>

using tolvan::ParameterManager;
using ParamData = ParameterManager::ParamData;

namespace
{
/** A manager with one float parameter, an audio thread that runs its block pass, and a log of
    the setter calls of the attachments made on it. */
struct AttachmentFixture : zendro::test::JuceInitialised
{
    // One setter call, with the thread it ran on, so a test can tell a delivery on the message
    // thread from one made directly by the editing thread.
    struct Call
    {
        float value;
        std::thread::id thread;
    };

    // Runs one block pass before an attachment can exist, so that pass is over before a test makes
    // its first edit.
    AttachmentFixture()
    {
        ParamData gain;
        gain.parameterID = "gain";
        gain.name = "Gain";
        // The 0.1 step matters to the expectations: an edit of 12.34 is stored as 12.3.
        gain.range = { -60.0f, 60.0f, 0.1f };
        manager.initialise ({ gain }, processor, "Test_state");
        runBlock();
    }

    // The setter captures the fixture and appends to its log without a lock. An attachment must
    // therefore be destroyed before the fixture, which holds for locals declared after it, and its
    // calls must not overlap on two threads.
    std::unique_ptr<ParameterManagerAttachment> makeAttachment()
    {
        return std::make_unique<ParameterManagerAttachment> (manager, "gain", [this] (float v) {
            calls.push_back ({ v, std::this_thread::get_id() });
        });
    }

    // Runs the block pass on the audio thread, not on the caller's, so the manager sees it come
    // from a thread other than the message thread.
    void runBlock()
    {
        audioThread.run ([this] { manager.processPendingChanges(); });
    }

    // Members are destroyed in reverse order, so the manager goes before the processor it was
    // initialised with and before the thread that ran its block passes.
    zendro::test::PersistentThread audioThread;
    zendro::test::BareProcessor processor;
    ParameterManager manager;
    std::vector<Call> calls;
    // Taken at construction, so the fixture has to be created on the thread that the test treats
    // as the message thread.
    const std::thread::id messageThread = std::this_thread::get_id();
};
} // namespace

TEST_CASE ("Changes from another thread reach the setter once, on the message thread, with the last value",
           "[core][attachment][threads]")
{
    AttachmentFixture f;
    auto attachment = f.makeAttachment();

    // The last of the fifty values is 50 * 0.5 = 25, which is the one value the setter may see.
    zendro::test::runOnOtherThread ([&] {
        for (int i = 1; i <= 50; ++i)
            f.manager.setValue ("gain", (float) i * 0.5f);
    });

    // The message loop has not run yet, so the setter is still waiting, while lastValue was
    // already updated by the thread that made the change.
    CHECK (f.calls.empty());
    CHECK (attachment->lastValue.load() == 25.0f);

    // The audio thread's re-dispatch of the same changes adds nothing.
    f.runBlock();
    zendro::test::pumpMessages (100);

    REQUIRE (f.calls.size() == 1);
    CHECK (f.calls[0].value == 25.0f);
    CHECK (f.calls[0].thread == f.messageThread);

    // A second pump gives a late duplicate the chance to show itself.
    zendro::test::pumpMessages (50);
    CHECK (f.calls.size() == 1);
}

TEST_CASE ("An attachment destroyed with an update pending never calls its setter",
           "[core][attachment][threads]")
{
    AttachmentFixture f;
    auto attachment = f.makeAttachment();

    // Catch runs the test case again from the top for each section, so each of the three origins
    // starts with a fresh fixture and attachment.
    SECTION ("Pending from a host thread")
    {
        zendro::test::runOnOtherThread ([&] { f.manager.setValue ("gain", 3.0f); });
    }

    SECTION ("Pending from the audio thread")
    {
        f.audioThread.run ([&] { f.manager.setValue ("gain", 4.0f); });
    }

    SECTION ("Pending from a message-thread change made elsewhere")
    {
        // A change made on the manager is deferred even on the message thread; an edit through the
        // attachment would have called the setter at once.
        f.manager.setValue ("gain", 5.0f);
    }

    CHECK (f.calls.empty());
    // The attachment has to go before the pump, while its update is still pending. The block pass
    // after it offers the same change to the manager's listeners once more.
    attachment.reset();
    f.runBlock();
    zendro::test::pumpMessages (100);
    CHECK (f.calls.empty());
}

TEST_CASE ("A message-thread edit through the attachment calls the setter before it returns",
           "[core][attachment][threads]")
{
    AttachmentFixture f;
    auto attachment = f.makeAttachment();

    attachment->setValue (12.34f);
    REQUIRE (f.calls.size() == 1);
    CHECK (f.calls[0].value == Approx (12.3f));
    CHECK (f.calls[0].thread == f.messageThread);

    attachment->setValueAsCompleteGesture (-7.0f);
    REQUIRE (f.calls.size() == 2);
    CHECK (f.calls[1].value == -7.0f);

    // An unchanged value is not reported by the manager, so the setter is not called.
    attachment->setValue (-7.0f);
    CHECK (f.calls.size() == 2);

    // The audio thread's echo of the edits gives no further call.
    f.runBlock();
    zendro::test::pumpMessages (50);
    CHECK (f.calls.size() == 2);

    // Another message-thread change is delivered once the current call has unwound, outside the
    // manager's listener call.
    f.manager.setValue ("gain", 1.0f);
    CHECK (f.calls.size() == 2);
    zendro::test::pumpMessages (20);
    REQUIRE (f.calls.size() == 3);
    CHECK (f.calls[2].value == 1.0f);

    // Calls the setter at once with lastValue, although the parameter has not changed since the
    // previous call.
    attachment->resendLastValue();
    REQUIRE (f.calls.size() == 4);
    CHECK (f.calls[3].value == 1.0f);
}

TEST_CASE ("An attachment with an empty setter ignores every change", "[core][attachment][threads]")
{
    AttachmentFixture f;
    ParameterManagerAttachment attachment (f.manager, "gain", {});

    // The edits come from the attachment, the message thread and another thread in turn, so each
    // delivery path meets the empty setter. Their values 2, 3 and 4 differ, so none is dropped as
    // unchanged, and lastValue must end at 4.
    attachment.setValue (2.0f);
    f.manager.setValue ("gain", 3.0f);
    zendro::test::runOnOtherThread ([&] { f.manager.setValue ("gain", 4.0f); });
    f.runBlock();
    attachment.resendLastValue();
    zendro::test::pumpMessages (50);

    CHECK (attachment.lastValue.load() == 4.0f);
    CHECK (f.manager.getValue ("gain") == 4.0f);
}

TEST_CASE ("Attachments add no lock, wait or allocation to the audio thread's block pass",
           "[core][attachment][realtime]")
{
    // Where blocking calls cannot be counted, the test ends here and passes without checking
    // anything.
    if (! zendro::test::blockingCallsAreCounted())
        return;

    AttachmentFixture f;

    struct Pass
    {
        zendro::test::ScopedBlockingCallCounter::Counts blocking;
        std::size_t allocations = 0;
    };

    // A message-thread edit, a host-thread edit and an audio-thread edit, then one block pass
    // each: no lock at all (the re-dispatch only try-locks), with or without attachments.
    auto measure = [&f] (float base) {
        // Makes each edit first and counts afterwards, so the cost of the edit itself stays out of
        // the figures. Both counters are created inside the audio thread's job and surround the
        // block pass alone.
        std::vector<Pass> passes;

        const std::function<void()> edits[] = {
            [&] { f.manager.setValue ("gain", base); },
            [&] { zendro::test::runOnOtherThread ([&] { f.manager.setValue ("gain", base + 1.0f); }); },
            [&] { f.audioThread.run ([&] { f.manager.setValue ("gain", base + 2.0f); }); },
        };

        for (const auto& edit : edits)
        {
            edit();
            Pass pass;
            f.audioThread.run ([&] {
                zendro::test::ScopedAllocationCounter allocations;
                zendro::test::ScopedBlockingCallCounter blocking;
                f.manager.processPendingChanges();
                pass.allocations = allocations.getCount();
                pass.blocking = blocking.getCounts();
            });
            passes.push_back (pass);
            // Lets the attachments take this edit before the next one is made; otherwise several
            // edits could merge into one setter call.
            zendro::test::pumpMessages (30);
        }

        return passes;
    };

    // The two runs use 10, 11, 12 and 20, 21, 22, so no edit repeats the value before it and is
    // ignored as unchanged.
    const auto without = measure (10.0f);

    std::vector<std::unique_ptr<ParameterManagerAttachment>> attachments;

    for (int i = 0; i < 4; ++i)
        attachments.push_back (f.makeAttachment());

    const auto with = measure (20.0f);

    REQUIRE (with.size() == without.size());

    for (size_t i = 0; i < with.size(); ++i)
    {
        // Names the edit on failure: 0 is the message thread's, 1 the host thread's and 2 the
        // audio thread's.
        CAPTURE (i);
        CHECK (with[i].allocations == 0);
        CHECK (without[i].blocking.locks == 0);
        CHECK (with[i].blocking.locks == 0);
        CHECK (with[i].blocking.waits == 0);
    }

    // Each attachment was given the host-thread and audio-thread values through the poll.
    CHECK (f.calls.size() >= 4 * 2);
    CHECK (f.calls.back().value == 22.0f);
}

TEST_CASE ("A setter may destroy attachments while pending changes are handed over",
           "[core][attachment][threads]")
{
    AttachmentFixture f;

    struct Case
    {
        const char* name;
        /** Which attachment the first one's setter destroys. */
        int destroyed;
        // Setter calls per attachment, in order of creation. With { 1, 0, 1 } the first setter
        // destroys the second attachment before its turn, and the third must still be reached.
        std::array<int, 3> expectedCalls;
    };

    const Case cases[] = {
        { "itself", 0, { 1, 1, 1 } },
        { "the next one, before it is visited", 1, { 1, 0, 1 } },
        { "all of them", -1, { 1, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        DYNAMIC_SECTION ("The first setter destroys " << c.name)
        {
            std::array<std::unique_ptr<ParameterManagerAttachment>, 3> attachments;
            std::array<int, 3> calls {};

            for (size_t i = 0; i < attachments.size(); ++i)
            {
                // The index is copied because the loop variable is gone when the setter runs; the
                // arrays and the case outlive the attachments and are captured by reference.
                attachments[i] = std::make_unique<ParameterManagerAttachment> (f.manager, "gain", [&, i] (float) {
                    ++calls[i];

                    if (i != 0)
                        return;

                    // When the first attachment is among those destroyed, its setter is still
                    // running at that moment. That is the situation under test, both for the index
                    // 0 and for -1.
                    if (c.destroyed < 0)
                        for (auto& a : attachments)
                            a.reset();
                    else
                        attachments[(size_t) c.destroyed].reset();
                });
            }

            // The change comes from another thread, so it is pending for all three attachments
            // when the pump starts handing it over.
            zendro::test::runOnOtherThread ([&] { f.manager.setValue ("gain", 9.0f); });
            zendro::test::pumpMessages (100);

            CHECK (calls == c.expectedCalls);
        }
    }
}

TEST_CASE ("An attachment built before the messages move to the host's thread delivers edits at once on that thread",
           "[core][attachment][threads]")
{
    // What JUCE's Linux VST3 wrapper does: the host's thread builds the editor holding the message
    // manager's lock while the wrapper's own thread runs the messages; once the host attaches its
    // run loop, its thread becomes the message thread.
    AttachmentFixture f;
    std::unique_ptr<ParameterManagerAttachment> attachment;
    juce::WaitableEvent built, moved;
    std::size_t callsDuringEdit = 0;
    std::thread::id hostThreadId, callThreadId;

    std::thread hostThread ([&] {
        hostThreadId = std::this_thread::get_id();
        {
            const juce::MessageManagerLock lock;
            attachment = f.makeAttachment();
        }
        built.signal();
        // Waits until the main thread has left its pumping loop, so that two threads do not run
        // messages while the role moves.
        moved.wait (-1);

        auto* messageManager = juce::MessageManager::getInstance();
        messageManager->setCurrentThreadAsMessageThread();
        messageManager->runDispatchLoopUntil (100);

        // Drops whatever arrived during the move, so the count taken straight after the edit
        // belongs to that edit alone.
        f.calls.clear();
        attachment->setValue (12.0f);
        callsDuringEdit = f.calls.size();
        callThreadId = f.calls.empty() ? std::thread::id() : f.calls.back().thread;

        // The attachment is destroyed while this thread is still the message thread, and a last
        // short dispatch follows.
        attachment.reset();
        messageManager->runDispatchLoopUntil (20);
    });

    // The host thread gets the message manager's lock only while this thread keeps dispatching
    // messages. A plain blocking wait here would leave both threads waiting for each other.
    while (! built.wait (0))
        zendro::test::pumpMessages (5);

    moved.signal();
    hostThread.join();
    // Takes the role back before the fixture is torn down on this thread.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    zendro::test::pumpMessages (50);

    CHECK (callsDuringEdit == 1);
    // Compared with the host thread's id and not with the fixture's messageThread, which still
    // holds the main thread's id.
    CHECK (callThreadId == hostThreadId);
}
