/*
 * Follows parameter changes through ParameterManager, from setValue to the functions called on the
 * audio thread. setValue stores the value and calls the parameter's listeners on the calling
 * thread; processPendingChanges later calls the change function of a changed parameter and repeats
 * the listener calls on the audio thread. ManagerFixture logs the change functions in calls, and
 * RecordingListener logs the listener side. Many tests first run a block, because the first pass
 * applies the initial values. Others cover a full queue, refused values, concurrent writers,
 * allocation and lock contention.
 */
#include "core/CoreTestHelpers.h"
#include "support/AllocationCounter.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <vector>

using tolvan::ParameterManager;
using ParamData = ParameterManager::ParamData;

namespace
{
/** A manager with a float, a bool, a choice and a hidden record whose change functions log
    what reaches the audio thread. */
struct ManagerFixture : zendro::test::JuceInitialised
{
    struct Call
    {
        juce::String id;
        float value;
    };

    ManagerFixture()
    {
        zendro::test::initialiseJuce();

        gain.parameterID = "gain";
        gain.name = "Gain";
        gain.range = { -60.0f, 60.0f, 0.1f };
        gain.label = " dB";

        power.parameterID = "power";
        power.name = "Power";
        power.type = ParamData::Bool;
        power.defaultValue = 1.0f;

        mode.parameterID = "mode";
        mode.name = "Mode";
        mode.type = ParamData::Choice;
        mode.choices = { "A", "B", "C" };
        mode.defaultValue = 2.0f;

        help.parameterID = "help";
        help.name = "Help";
        help.type = ParamData::Bool;
        // Keeps the record out of the host's parameters: getParameter returns null for it, and its
        // value is stored unsnapped, so even this Bool can hold 2.5.
        help.isHostParameter = false;

        // The functions must be set before initialise, because the braced list passed there copies
        // the records. Each lambda keeps its own copy of the id.
        for (auto* record : { &gain, &power, &mode, &help })
            record->onAudioThreadChange = [this, id = record->parameterID] (float v) { calls.push_back ({ id, v }); };

        // Room for the log is reserved up front so that push_back does not allocate on the audio
        // thread, which would spoil the allocation test.
        calls.reserve (4096);
        manager.initialise ({ gain, power, mode, help }, processor, "Test_state");
    }

    /** Runs one block's parameter pass on the audio thread. */
    void runBlock()
    {
        audioThread.run ([this] { manager.processPendingChanges(); });
    }

    zendro::test::PersistentThread audioThread;

    ParamData gain, power, mode, help;
    // Written on the audio thread without a lock, so a test reads it on that thread itself or
    // after the block or thread has finished.
    std::vector<Call> calls;
    zendro::test::BareProcessor processor;
    ParameterManager manager;
};

// Logs listener calls in three parallel lists, where the same index belongs to the same call. The
// lists have no lock, so calls must not overlap.
struct RecordingListener : ParameterManager::Listener
{
    void parameterValueChanged (const juce::String& id, float value) override
    {
        ids.add (id);
        values.push_back (value);
        threads.push_back (std::this_thread::get_id());

        // Runs after the call has been logged, so a hook that blocks does not hide the call it is
        // part of.
        if (onCall)
            onCall();
    }

    juce::StringArray ids;
    std::vector<float> values;
    std::vector<std::thread::id> threads;
    std::function<void()> onCall;
};
} // namespace

TEST_CASE ("The first block applies every parameter once, in registration order", "[core][parameters]")
{
    ManagerFixture f;
    f.runBlock();

    REQUIRE (f.calls.size() == 4);
    CHECK (f.calls[0].id == "gain");
    // The gain record sets no default, so its initial value is 0.
    CHECK (f.calls[0].value == 0.0f);
    CHECK (f.calls[1].id == "power");
    CHECK (f.calls[1].value == 1.0f);
    CHECK (f.calls[2].id == "mode");
    CHECK (f.calls[2].value == 2.0f);
    CHECK (f.calls[3].id == "help");

    f.calls.clear();
    // Nothing has changed since the first pass, so the initial values are not applied again.
    f.runBlock();
    CHECK (f.calls.empty());
}

TEST_CASE ("A change on another thread reaches the audio thread once, with the last value", "[core][parameters]")
{
    ManagerFixture f;
    f.runBlock();
    f.calls.clear();

    RecordingListener listener;
    f.manager.addListener ("gain", &listener);

    // Host automation thread: three changes between two blocks.
    zendro::test::runOnOtherThread ([&]
    {
        f.manager.setValue ("gain", 1.0f);
        f.manager.setValue ("gain", 2.0f);
        f.manager.setValue ("gain", 3.5f);
    });

    // The listeners have already run on the host thread, once per change and in order, without a
    // block or a message pump.
    CHECK (listener.values == std::vector<float> { 1.0f, 2.0f, 3.5f });

    f.runBlock();

    // Three changes collapse into one change function call, while the listener echo below is
    // repeated per change.
    REQUIRE (f.calls.size() == 1);
    CHECK (f.calls[0].id == "gain");
    CHECK (f.calls[0].value == Approx (3.5f));

    // The listeners hear every change again on the audio thread, with the value current then.
    REQUIRE (listener.values.size() == 6);
    // The whole log is { 1, 2, 3.5, 3.5, 3.5, 3.5 }: three direct calls, then three echoes that
    // all read the current value.
    CHECK (listener.values[3] == Approx (3.5f));
    CHECK (listener.threads[5] == f.audioThread.getId());

    // The manager keeps a plain pointer, and the listener is destroyed before the fixture, so it
    // has to be removed first.
    f.manager.removeListener ("gain", &listener);
}

TEST_CASE ("A change made on the audio thread is applied at the next block", "[core][parameters]")
{
    ManagerFixture f;
    // Sizes are collected on the audio thread and checked on the test's own thread, because Catch2
    // assertions are not meant to run on other threads.
    std::vector<size_t> callsAfterBlock;

    f.audioThread.run ([&]
    {
        // The first pass uses up the initial values. setValue then adds no call by itself (0), and
        // the next pass adds one (1).
        f.manager.processPendingChanges();
        f.calls.clear();
        f.manager.setValue ("gain", -6.0f);
        callsAfterBlock.push_back (f.calls.size());
        f.manager.processPendingChanges();
        callsAfterBlock.push_back (f.calls.size());
    });

    CHECK (callsAfterBlock == std::vector<size_t> { 0, 1 });
    CHECK (f.calls.back().value == Approx (-6.0f));
}

TEST_CASE ("The queue of other threads holds 2047 changes and drops the rest", "[core][parameters]")
{
    ManagerFixture f;
    f.runBlock();

    RecordingListener listener;
    f.manager.addListener ("gain", &listener);

    // Alternating 1 and 2 makes each of the 2048 calls a real change, since a repeated value would
    // not be queued.
    for (int i = 0; i < 2048; ++i)
        f.manager.setValue ("gain", (i % 2 == 0) ? 1.0f : 2.0f);

    // Drops the 2048 direct listener calls, so the count below covers the echoes of the block
    // alone.
    listener.values.clear();
    f.runBlock();

    CHECK (listener.values.size() == 2047);
    f.manager.removeListener ("gain", &listener);
}

TEST_CASE ("A change dropped by a full queue still reaches the audio thread", "[core][parameters]")
{
    ManagerFixture f;
    f.runBlock();

    // The queue fills with one parameter's changes; the other's only change finds it full.
    for (int i = 0; i < 2047; ++i)
        f.manager.setValue ("mode", (float) (i % 3));

    // The loop cycles mode through 0, 1, 2 from a default of 2, so each step is a change and 2047
    // of them fill the queue exactly. This one has no slot left.
    f.manager.setValue ("gain", 12.0f);
    f.calls.clear();
    f.runBlock();

    auto lastOf = [&f] (const char* id)
    {
        // Searches from the back for the latest call. A missing id gives NaN, which equals
        // nothing, so the checks below fail instead of passing by accident.
        auto it = std::find_if (f.calls.rbegin(), f.calls.rend(), [id] (auto& c) { return c.id == id; });
        return it == f.calls.rend() ? std::numeric_limits<float>::quiet_NaN() : it->value;
    };

    CHECK (lastOf ("gain") == 12.0f);
    // The last step was 2046 % 3 = 0.
    CHECK (lastOf ("mode") == f.manager.getValue ("mode"));

    // Once caught up, a block applies only what changed again.
    f.calls.clear();
    f.runBlock();
    CHECK (f.calls.empty());
}

TEST_CASE ("Values are snapped, hidden values stored as given, and non-finite values refused", "[core][parameters]")
{
    ManagerFixture f;

    f.manager.setValue ("power", 0.7f);
    CHECK (f.manager.getValue ("power") == 1.0f);

    // The 0.1 step turns 3.04 into 3.0; further down, 100 is held at the range's end, 60.
    f.manager.setValue ("gain", 3.04f);
    CHECK (f.manager.getValue ("gain") == Approx (3.0f));

    f.manager.setValue ("help", 2.5f);
    CHECK (f.manager.getValue ("help") == 2.5f);

    f.manager.setValue ("gain", 100.0f);
    CHECK (f.manager.getValue ("gain") == Approx (60.0f));

    // An unknown id reads as 0, which looks the same as a parameter whose value is 0.
    CHECK (f.manager.getValue ("unknown") == 0.0f);
    CHECK (f.manager.getParameter ("help") == nullptr);
    CHECK (f.manager.getParameter ("unknown") == nullptr);

    // Starts away from the ends of the range, so an infinity clamped to 60 or -60 instead of
    // refused would show.
    f.manager.setValue ("gain", 12.0f);
    f.manager.setValue ("help", 1.0f);

    for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity() })
    {
        f.manager.setValue ("gain", bad);
        f.manager.setValue ("help", bad);
        f.manager.setNormalisedValue ("gain", bad);
        CHECK (f.manager.getValue ("gain") == Approx (12.0f));
        CHECK (f.manager.getValue ("help") == 1.0f);
    }

    SECTION ("typed text that is not a number leaves the host parameter alone; an infinity is an end")
    {
        auto* p = f.manager.getParameter ("gain");

        for (auto* text : { "nan", "NaN dB" })
        {
            INFO (text);
            // Such text gives back the current position, (12 + 60) / 120 = 0.6, which converts to
            // 12 again.
            CHECK (p->convertFrom0to1 (p->getValueForText (text)) == Approx (12.0f));
        }

        // Found by fuzzing the converters: the output gain shows its bottom as "-Inf", which has
        // to read back as that bottom.
        CHECK (p->getValueForText ("-Inf") == 0.0f);
        CHECK (p->getValueForText ("inf") == 1.0f);
        // 1e39 is beyond the largest float, about 3.4e38, so it counts as an infinity and gives
        // the top end.
        CHECK (p->getValueForText ("1e39 dB") == 1.0f);

        // The unit after the number is ignored: -7.5 is position 52.5 / 120 = 0.4375.
        CHECK (p->convertFrom0to1 (p->getValueForText ("-7.5 dB")) == Approx (-7.5f));
    }
}

TEST_CASE ("Listeners are called in the order they were added and may leave during a call", "[core][parameters]")
{
    ManagerFixture f;
    juce::StringArray order;

    struct Named : ParameterManager::Listener
    {
        Named (juce::StringArray& o, juce::String n) : orderRef (o), name (std::move (n)) {}

        void parameterValueChanged (const juce::String&, float) override
        {
            orderRef.add (name);

            if (onCall)
                onCall();
        }

        juce::StringArray& orderRef;
        juce::String name;
        std::function<void()> onCall;
    };

    Named first (order, "first"), second (order, "second"), third (order, "third");
    f.manager.addListener ("gain", &first);
    f.manager.addListener ("gain", &second);
    f.manager.addListener ("gain", &third);
    f.manager.addListener ("gain", &first); // already there
    // Neither a null listener nor an unknown id may disturb the list, as the order checked below
    // shows.
    f.manager.addListener ("gain", nullptr);
    f.manager.addListener ("unknown", &first);

    f.manager.setValue ("gain", 1.0f);
    CHECK (order == juce::StringArray { "first", "second", "third" });

    // The first listener removes the second one while the list is being called.
    order.clear();
    // The removal happens inside the manager's own listener call, on the same thread. It must not
    // deadlock, must take effect in the current round and must not make the loop skip the third
    // listener.
    first.onCall = [&] { f.manager.removeListener ("gain", &second); };
    f.manager.setValue ("gain", 2.0f);
    CHECK (order == juce::StringArray { "first", "third" });

    f.manager.removeListener ("gain", &first);
    f.manager.removeListener ("gain", &third);
}

TEST_CASE ("Several threads may change parameters while the audio thread applies them", "[core][parameters][threads]")
{
    ManagerFixture f;
    f.runBlock();

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        while (running)
            f.manager.processPendingChanges();

        // One more pass after the loop picks up changes that arrived after its last one.
        f.manager.processPendingChanges();
    });

    std::vector<std::thread> writers;

    // Each parameter has a single writer, so its final value does not depend on how the threads
    // interleave.
    for (auto* id : { "gain", "mode", "help" })
        writers.emplace_back ([&, id]
        {
            // Up to 9000 changes compete for a queue of 2047, so some may be dropped and must
            // still be caught up.
            for (int i = 0; i < 3000; ++i)
                f.manager.setValue (id, (float) (i % 3));

            // The loop ends on 2999 % 3 = 2, so setting 1 is a real change and has to be reported.
            f.manager.setValue (id, 1.0f);
        });

    for (auto& w : writers)
        w.join();

    zendro::test::pumpMessages (10);
    // Stopped after the writers have joined, so the final pass sees all their changes; the log is
    // read once this thread has joined too.
    running = false;
    audio.join();

    // Every parameter's last change function call carries its final value.
    for (auto* id : { "gain", "mode", "help" })
    {
        auto last = std::find_if (f.calls.rbegin(), f.calls.rend(), [id] (auto& c) { return c.id == id; });
        REQUIRE (last != f.calls.rend());
        CHECK (last->value == 1.0f);
    }
}

TEST_CASE ("The audio thread's parameter pass allocates nothing", "[core][parameters][realtime]")
{
    ManagerFixture f;
    f.runBlock();

    for (int i = 0; i < 100; ++i)
        f.manager.setValue ("gain", (float) i);

    // Starts at 1 so the check fails if the job never stores its count.
    std::size_t allocations = 1;
    // Built before counting starts, because making a juce::String from text allocates.
    const juce::String modeId ("mode");

    f.audioThread.run ([&]
    {
        zendro::test::ScopedAllocationCounter counter;
        // The passes cover a backlog from another thread, a change made on the audio thread, and
        // an idle block.
        f.manager.processPendingChanges();
        f.manager.setValue (modeId, 0.0f);
        f.manager.processPendingChanges();
        f.manager.processPendingChanges();
        allocations = counter.getCount();
    });

    CHECK (allocations == 0);
    CHECK (f.manager.getValue ("mode") == 0.0f);
}

TEST_CASE ("The audio thread's re-dispatch never waits for a listener running on another thread",
           "[core][parameters][realtime][threads]")
{
    ManagerFixture f;
    f.runBlock();
    f.calls.clear();

    // A listener that, on a host thread, holds the parameter's lock until it is released, as
    // slow widget work inside a listener call would.
    std::promise<void> entered, release;
    auto releaseSignal = release.get_future().share();
    const auto hostThreadId = std::make_shared<std::atomic<std::thread::id>>();
    RecordingListener listener;
    listener.onCall = [&, hostThreadId] {
        // The hook lets the message thread and the audio thread through. The host thread makes a
        // single change, so the promise is set once, as it must be.
        if (std::this_thread::get_id() == hostThreadId->load())
        {
            entered.set_value();
            releaseSignal.wait();
        }
    };
    f.manager.addListener ("gain", &listener);

    // A message-thread change waits for the audio thread's re-dispatch.
    f.manager.setValue ("gain", 1.0f);

    std::thread host ([&] {
        // Stored before the change, so the hook can recognise this thread.
        hostThreadId->store (std::this_thread::get_id());
        f.manager.setValue ("gain", 2.0f);
    });
    // Waits until the host thread is inside its listener call; a block started earlier might find
    // the lock free and prove nothing.
    entered.get_future().wait();

    // A blocking re-dispatch would hang here until the host thread lets go; the bound only
    // turns that hang into a failure.
    auto pass = std::async (std::launch::async, [&] { f.runBlock(); });
    const auto finished = pass.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    // A CHECK rather than a REQUIRE, because leaving the test here would destroy a joinable
    // std::thread and end the program.
    CHECK (finished);

    release.set_value();
    host.join();
    pass.wait();

    // The echo was skipped; the change function still ran, with the value current then.
    CHECK (std::count (listener.threads.begin(), listener.threads.end(), f.audioThread.getId()) == 0);
    REQUIRE (f.calls.size() == 1);
    // The host thread was still held inside its listener call during the pass, so 2 must have been
    // stored before the listeners were called.
    CHECK (f.calls[0].value == 2.0f);

    f.manager.removeListener ("gain", &listener);
}
