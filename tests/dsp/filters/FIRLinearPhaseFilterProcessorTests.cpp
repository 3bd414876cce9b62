#include "dsp/filters/FIRLinearPhaseFilterProcessor.h"
#include "dsp/filters/StateVariableFilter.h"
#include "support/AllocationCounter.h"
#include "support/BlockingCallCounter.h"
#include "FilterTestSupport.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <thread>

using juce::tavo::FIRLinearPhaseFilterProcessor;

namespace
{
constexpr double rate = 48000.0;

/** A chain of a 2 kHz low-pass and a 200 Hz high-pass (or nothing), and a gain that marks the
    live path apart from the FIR when asked. */
class TestChain : public FIRLinearPhaseFilterProcessor
{
public:
    // With false, both filter sets pass audio through untouched, so the expected FIR is a lone 1
    // at its centre and the peak of a measurement gives the latency directly.
    explicit TestChain (bool withFilters) : filters (withFilters) {}
    // The worker has to be stopped here, not in the base destructor: by then the filters would be
    // destroyed and the overrides gone, and a build still running would call into them.
    ~TestChain() override { stopImpulseResponseWorker(); }

    using FIRLinearPhaseFilterProcessor::getFFTSize;

    // Applied in the live path and nowhere else, so the FIR keeps a gain of 1 whatever is stored
    // here. Atomic, as are the builds, so the value can be touched from more than one thread.
    std::atomic<float> liveGain { 1.0f };
    // Counts resets of the impulse chain, which serves as evidence that a build took place.
    std::atomic<int> builds { 0 };

protected:
    void prepareFilterChain (const juce::dsp::ProcessSpec& spec) override { prepareFilters (live, spec.sampleRate, (int) spec.numChannels); }
    void resetFilterChain() override { resetFilters (live); }

    void processFilterChain (juce::dsp::AudioBlock<float>& block) override
    {
        processFilters (live, block);
        block.multiplyBy (liveGain.load());
    }

    // The impulse chain is prepared for a single channel, as the FIR is mono (see the check in
    // buildTaps), and the block size is ignored.
    void prepareImpulseResponseChain (double sampleRate, int) override { prepareFilters (impulse, sampleRate, 1); }

    void resetImpulseResponseChain() override
    {
        ++builds;
        resetFilters (impulse);
    }

    void processImpulseResponseChain (juce::dsp::AudioBlock<float>& block) override { processFilters (impulse, block); }

private:
    struct Filters
    {
        juce::tavo::StateVariableFilter lowPass, highPass;
    };

    // Live and impulse filters get identical settings through this one function. The magnitude
    // comparison between FIR and live output depends on that.
    void prepareFilters (Filters& f, double sampleRate, int numChannels)
    {
        f.lowPass.setType (juce::tavo::StateVariableFilter::Type::lowPass);
        f.lowPass.setCutoffFrequency (2000.0f);
        f.highPass.setType (juce::tavo::StateVariableFilter::Type::highPass);
        f.highPass.setCutoffFrequency (200.0f);
        f.lowPass.prepare (sampleRate, 0, numChannels);
        f.highPass.prepare (sampleRate, 0, numChannels);
    }

    void resetFilters (Filters& f)
    {
        f.lowPass.reset();
        f.highPass.reset();
    }

    void processFilters (Filters& f, juce::dsp::AudioBlock<float>& block)
    {
        // Leaving the block as it is makes the chain an identity in both the live path and the
        // FIR.
        if (! filters)
            return;

        f.lowPass.process (block);
        f.highPass.process (block);
    }

    const bool filters;
    // Separate filter memories, so that building a FIR does not disturb the audio running through
    // the live set.
    Filters live, impulse;
};

// Builds a FIR directly on the calling thread and copies its taps. The result has one tap more
// than the clamped length: a request of 2048 gives 2049 taps, with the centre at index 1024. A
// failed build ends the calling test through REQUIRE.
std::vector<float> buildTaps (TestChain& chain, int length)
{
    juce::AudioBuffer<float> fir;
    REQUIRE (chain.buildLinearPhaseImpulseResponse (length, fir, false));
    REQUIRE (fir.getNumChannels() == 1);
    return { fir.getReadPointer (0), fir.getReadPointer (0) + fir.getNumSamples() };
}

/** Runs blocks of silence (pumping the builder and the loader) until the condition holds. */
template <typename Condition>
bool processUntil (TestChain& chain, int blockSize, Condition&& condition, int timeoutMs = 5000)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < end)
    {
        // Tested before each block, so a condition that already holds returns without processing,
        // and the chain is left in the very state that met it.
        if (condition())
            return true;

        // The chain writes its output into the same buffer, so the silence has to be restored for
        // every block.
        buffer.clear();
        juce::dsp::AudioBlock<float> block (buffer);
        chain.process (block);
        // Gives the background threads time to run; without the pause the loop would mostly spin
        // through blocks.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // One last look, since the final block may have brought the change just as the time ran out.
    return condition();
}

// The condition never holds, so this runs for the whole time. The number of blocks depends on the
// machine; just the elapsed time is given.
void processFor (TestChain& chain, int blockSize, int milliseconds)
{
    processUntil (chain, blockSize, [] { return false; }, milliseconds);
}

/** Left channel's response to a unit impulse at sample 0, over `length` samples. */
std::vector<float> measureImpulse (TestChain& chain, int blockSize, int length)
{
    // The chain is not reset first, so anything still ringing in it adds to the result. Callers
    // therefore measure right after a prepare or after silence has flushed the chain.
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    juce::dsp::AudioBlock<float> whole (buffer);

    for (int start = 0; start < length; start += blockSize)
    {
        // The last block is shortened when the length is no multiple of the block size.
        auto sub = whole.getSubBlock ((size_t) start, (size_t) std::min (blockSize, length - start));
        chain.process (sub);
    }

    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + length };
}

int peakIndex (const std::vector<float>& x)
{
    // Compares absolute values, so a negative peak counts as well; on a tie the earliest index
    // wins.
    return (int) std::distance (x.begin(), std::max_element (x.begin(), x.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
}
} // namespace

// Covers the lower limit (63 and -5 become 64), the rounding up of odd requests (4097 becomes
// 4098) and the upper limit of 2^20 = 1048576.
TEST_CASE ("Linear-phase FIR lengths are clamped to even lengths from 64 to 2^20 and sized for the FFT", "[dsp][linearphase]")
{
    struct Case { int requested, expected; };
    const auto c = GENERATE (Case { 63, 64 }, Case { 64, 64 }, Case { 2048, 2048 }, Case { 4097, 4098 },
                             Case { 2000000, 1048576 }, Case { -5, 64 });
    CHECK (FIRLinearPhaseFilterProcessor::clampImpulseResponseLength (c.requested) == c.expected);

    TestChain chain (false);
    CHECK (chain.getFFTSize (100) == 2048);
    CHECK (chain.getFFTSize (2048) == 8196);

    chain.prepare (rate, 256);
    // The tap count is the clamped length plus one: 63 is raised to 64 and gives 65 taps, 4097 is
    // rounded to 4098 and gives 4099. An odd count leaves one tap exactly in the middle.
    CHECK (buildTaps (chain, 63).size() == 65);
    CHECK (buildTaps (chain, 4097).size() == 4099);
}

TEST_CASE ("An identity chain gives a single 1 at the centre tap of the FIR", "[dsp][linearphase]")
{
    TestChain chain (false);
    // Linear phase is off for playback, which does not matter to buildTaps: it asks for the FIR
    // directly.
    chain.setLinearPhaseEnabled (false);
    chain.prepare (rate, 512);

    const auto taps = buildTaps (chain, 2048);
    REQUIRE (taps.size() == 2049);

    for (size_t i = 0; i < taps.size(); ++i)
        CHECK (taps[i] == Approx (i == 1024 ? 1.0f : 0.0f).margin (1.0e-6));
}

TEST_CASE ("The FIR is symmetric and matches the live chain's magnitude above the window's resolution", "[dsp][linearphase]")
{
    TestChain chain (true);
    chain.setLinearPhaseEnabled (false);
    chain.prepare (rate, 512);

    const auto taps = buildTaps (chain, 2048);
    REQUIRE (taps.size() == 2049);

    // Pairs tap 0 with 2048, 1 with 2047, up to 1023 with 1025; the centre tap 1024 has no
    // partner. The comparison is exact, so the two halves must hold identical values, not merely
    // close ones.
    for (size_t i = 0; i < 1024; ++i)
        REQUIRE (taps[i] == taps[2048 - i]);

    // The outermost taps must contribute too: a window that falls to exactly 0 at its ends would
    // fail here.
    CHECK (taps.front() != 0.0f);

    // The live chain's own response, long enough to have decayed.
    auto liveResponse = zendro::test::impulseResponse (32768, [&chain] (juce::dsp::AudioBlock<float>& b)
    {
        // The helper supplies one channel but the chain was prepared for two, so the signal is
        // doubled on the way in and the left channel is copied back. Filter memory carries over
        // from block to block because the chain is captured by reference.
        juce::AudioBuffer<float> stereo (2, (int) b.getNumSamples());
        stereo.copyFrom (0, 0, b.getChannelPointer (0), (int) b.getNumSamples());
        stereo.copyFrom (1, 0, b.getChannelPointer (0), (int) b.getNumSamples());
        juce::dsp::AudioBlock<float> block (stereo);
        chain.process (block);
        b.getSingleChannelBlock (0).copyFrom (block.getSingleChannelBlock (0));
    });

    // Four bins of a 2048-point spectrum: 4 * 48000 / 2048 = 93.75 Hz. Below this the finite
    // window smears the response too much for a tight comparison, so the sweep starts here and
    // climbs in steps of 10 %.
    const auto resolutionHz = 4.0 * rate / 2048.0;

    for (double f = resolutionHz; f < 20000.0; f *= 1.1)
    {
        const auto fir = std::abs (zendro::test::responseAt (taps, f, rate));
        const auto live = std::abs (zendro::test::responseAt (liveResponse, f, rate));
        INFO ("frequency " << f);
        CHECK (juce::Decibels::gainToDecibels (fir) == Approx (juce::Decibels::gainToDecibels (live)).margin (0.25));
    }

    // The phase is linear: a delay of exactly 1024 samples.
    const auto h = zendro::test::responseAt (taps, 1000.0, rate);
    // Turning the phase forward by 1024 samples undoes the delay. At 1 kHz that is 1024 / 48 =
    // 21.33 periods. A symmetric FIR then leaves a purely real number, so the imaginary part must
    // vanish next to the magnitude.
    const auto delayed = h * std::polar (1.0, 2.0 * juce::MathConstants<double>::pi * 1000.0 * 1024.0 / rate);
    CHECK (std::abs (delayed.imag()) < 1.0e-4 * std::abs (delayed));
}

// The length counts samples, not seconds, so the expected peak stays at 1024 for every rate and
// block size in the table.
TEST_CASE ("The latency is half the FIR length from the first block after a prepare", "[dsp][linearphase]")
{
    struct Case { double sampleRate; int blockSize; };
    const auto c = GENERATE (Case { 48000.0, 512 }, Case { 44100.0, 64 }, Case { 96000.0, 1024 },
                             Case { 8000.0, 256 }, Case { 4000.0, 128 });
    INFO ("rate " << c.sampleRate << " block " << c.blockSize);

    TestChain chain (false);
    chain.setImpulseResponseLength (2048);
    chain.prepare (c.sampleRate, (juce::uint32) c.blockSize);
    // Checked before any block is processed: prepare itself must have put the FIR in place. Linear
    // phase was never switched on here, so this relies on it being the default.
    REQUIRE (chain.getCurrentImpulseResponseLength() == 2048);
    REQUIRE (chain.isLinearPhaseActive());

    auto response = measureImpulse (chain, c.blockSize, 4096);
    CHECK (peakIndex (response) == 1024);
    CHECK (response[1024] == Approx (1.0f).margin (1.0e-4));

    // A re-prepare with another length plays the new FIR at once, not the response held before.
    chain.setImpulseResponseLength (1000);
    chain.prepare (c.sampleRate, (juce::uint32) c.blockSize);
    REQUIRE (chain.getCurrentImpulseResponseLength() == 1000);

    response = measureImpulse (chain, c.blockSize, 4096);
    CHECK (peakIndex (response) == 500);
    CHECK (response[500] == Approx (1.0f).margin (1.0e-4));
    // Index 1024 is where the previous 2048-sample FIR had its peak, so a remnant of it would show
    // up here.
    CHECK (std::abs (response[1024]) < 1.0e-4f);

    // An odd length is stored as the even length built, so the latency stays on the centre tap.
    chain.setImpulseResponseLength (1001);
    chain.prepare (c.sampleRate, (juce::uint32) c.blockSize);
    // 1001 is stored as 1002, which puts the centre tap at 501. Were the odd value reported, half
    // of it would round down to 500 and disagree with what is heard.
    REQUIRE (chain.getCurrentImpulseResponseLength() == 1002);
    response = measureImpulse (chain, c.blockSize, 4096);
    CHECK (peakIndex (response) == 501);
}

TEST_CASE ("Re-preparing, also while the builder is at work, starts and stops no thread and the builder works on",
           "[dsp][linearphase][threads]")
{
    TestChain chain (true);
    chain.setImpulseResponseLength (2048);
    chain.prepare (rate, 512);

    for (int i = 0; i < 20; ++i)
    {
        CAPTURE (i);

        // Every other prepare meets a build under way, which gives up and starts again.
        if (i % 2 == 0)
            chain.requestImpulseResponseUpdate();

        zendro::test::ScopedBlockingCallCounter counter;
        chain.prepare (rate, 512);
        const auto counts = counter.getCounts();
        CHECK (counts.threadsStarted == 0);
        CHECK (counts.threadsJoined == 0);

        // Switching off and on is prepared the same way.
        chain.setLinearPhaseEnabled (i % 3 != 0);
    }

    // The builder that lived through the prepares builds the FIR of a new length, which plays.
    chain.setLinearPhaseEnabled (true);
    chain.setImpulseResponseLength (1000);
    REQUIRE (processUntil (chain, 512, [&] { return chain.getCurrentImpulseResponseLength() == 1000 && chain.isLinearPhaseActive()
                                                    && ! chain.isSwitching(); }));
    processFor (chain, 512, 200);

    // Its centre tap sits at the new latency.
    const auto response = measureImpulse (chain, 512, 4096);
    CHECK (peakIndex (response) == 500);
}

TEST_CASE ("A prepare with a maximum block size of zero returns and the next prepare works", "[dsp][linearphase]")
{
    TestChain chain (true);
    chain.setImpulseResponseLength (2048);
    chain.prepare (rate, 0);
    // Even with no room for a block the impulse chain must have been run, which shows that prepare
    // went through its build.
    CHECK (chain.builds.load() >= 1);

    juce::AudioBuffer<float> empty (2, 0);
    juce::dsp::AudioBlock<float> block (empty);
    // A block without samples has to pass through as well.
    chain.process (block);

    chain.prepare (rate, 256);
    const auto response = measureImpulse (chain, 256, 4096);
    // The real filters are in use here, so the peak is bracketed around the centre tap at 1024
    // instead of being pinned to one index with a known height.
    CHECK (peakIndex (response) > 1000);
    CHECK (peakIndex (response) < 1100);
}

TEST_CASE ("Switching linear phase on crossfades to the FIR, which then plays alone at its latency", "[dsp][linearphase]")
{
    // The live path is marked by a gain of 0.5, so what is heard tells the paths apart.
    TestChain chain (false);
    chain.liveGain = 0.5f;
    chain.setImpulseResponseLength (2048);
    chain.setLinearPhaseEnabled (false);
    chain.prepare (rate, 256);
    REQUIRE_FALSE (chain.isLinearPhaseActive());

    auto response = measureImpulse (chain, 256, 2048);
    CHECK (response[0] == Approx (0.5f));
    // 0.05 s at 48 kHz: 0.05 * 48000 = 2400 samples.
    CHECK (chain.getCrossfadeLengthInSamples() == 2400);

    chain.setLinearPhaseEnabled (true);
    // Two waits are needed. The switch starts once the FIR is ready, so waiting just for its end
    // could succeed before it had begun.
    REQUIRE (processUntil (chain, 256, [&] { return chain.isSwitching(); }));
    REQUIRE (processUntil (chain, 256, [&] { return ! chain.isSwitching(); }));
    REQUIRE (chain.isLinearPhaseActive());

    // Right after the switch only the new FIR is heard: nothing of the live path, and nothing of
    // the unit response the convolution held before it.
    response = measureImpulse (chain, 256, 4096);
    CHECK (std::abs (response[0]) < 1.0e-5f);
    CHECK (peakIndex (response) == 1024);
    CHECK (response[1024] == Approx (1.0f).margin (1.0e-4));

    chain.setLinearPhaseEnabled (false);
    // The active flag is part of the condition because right after the request no switch may be
    // under way yet, and the first test alone would then pass too early.
    REQUIRE (processUntil (chain, 256, [&] { return ! chain.isSwitching() && ! chain.isLinearPhaseActive(); }));
    response = measureImpulse (chain, 256, 2048);
    CHECK (response[0] == Approx (0.5f));
    CHECK (std::abs (response[1024]) < 1.0e-5f);
}

TEST_CASE ("Switching back within the pre-roll returns to steady state without a crossfade", "[dsp][linearphase]")
{
    // The reference gets the same settings but never leaves the live path, so it gives the output
    // the switched chain must match.
    TestChain chain (true), reference (true);

    for (auto* c : { &chain, &reference })
    {
        c->setImpulseResponseLength (2048);
        c->setLinearPhaseEnabled (false);
        c->prepare (rate, 128);
    }

    chain.setLinearPhaseEnabled (true);
    REQUIRE (processUntil (chain, 128, [&] { return chain.isSwitching(); }));
    reference.reset();
    // The wait above returned at the first sign of switching, so this request arrives while the
    // convolution is still being run in unheard.
    chain.setLinearPhaseEnabled (false);

    juce::Random random (7);
    juce::AudioBuffer<float> a (2, 128), b (2, 128);

    // Both live chains start from silence; the switched one must sound exactly like the live
    // chain, its convolution never faded in.
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 128; ++i)
            for (int ch = 0; ch < 2; ++ch)
                a.setSample (ch, i, random.nextFloat() - 0.5f);

        b.makeCopyOf (a);
        juce::dsp::AudioBlock<float> blockA (a), blockB (b);
        chain.process (blockA);
        reference.process (blockB);
        REQUIRE_FALSE (chain.isSwitching());

        for (int i = 0; i < 128; ++i)
            REQUIRE (a.getSample (0, i) == b.getSample (0, i));
    }
}

TEST_CASE ("A new FIR length is reported as soon as it reaches the convolution", "[dsp][linearphase]")
{
    TestChain chain (false);
    chain.setImpulseResponseLength (2048);
    chain.prepare (rate, 512);

    // There is no prepare this time: the new length has to travel through the background builder
    // while audio runs.
    chain.setImpulseResponseLength (512);
    REQUIRE (processUntil (chain, 512, [&] { return chain.getCurrentImpulseResponseLength() == 512; }));

    // Once the engine crossfade (hold, then fade) is over, the impulse comes out 256 samples late.
    processFor (chain, 512, 300);
    const auto response = measureImpulse (chain, 512, 4096);
    CHECK (peakIndex (response) == 256);
    CHECK (response[256] == Approx (1.0f).margin (1.0e-4));
}

TEST_CASE ("Steady processing allocates nothing in either form", "[dsp][linearphase]")
{
    // Runs the whole test twice, once for the live path and once for the FIR.
    const auto on = GENERATE (false, true);
    TestChain chain (true);
    chain.setImpulseResponseLength (2048);
    chain.setLinearPhaseEnabled (on);
    chain.prepare (rate, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (3);

    for (int i = 0; i < 512; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);

    // Let the loader finish what prepare left it.
    processFor (chain, 512, 100);

    // Created after the buffers and the settling blocks, so that their allocations are not
    // counted.
    zendro::test::ScopedAllocationCounter counter;

    for (int block = 0; block < 200; ++block)
    {
        juce::dsp::AudioBlock<float> b (buffer);
        // The buffer is not refilled, so each pass filters the output of the one before, and the
        // final check covers all 200 rounds.
        chain.process (b);
    }

    CHECK (counter.getCount() == 0);
    CHECK (zendro::test::allFinite (buffer));
}

TEST_CASE ("A reset while switching on never plays the response the convolution held before", "[dsp][linearphase]")
{
    TestChain chain (false);
    chain.liveGain = 0.5f;
    chain.setImpulseResponseLength (2048);
    chain.setLinearPhaseEnabled (false);
    chain.prepare (rate, 256);

    // The FIR for the new length reaches the convolution while the live path still plays.
    chain.setImpulseResponseLength (1000);
    chain.setLinearPhaseEnabled (true);
    REQUIRE (processUntil (chain, 256, [&] { return chain.getCurrentImpulseResponseLength() == 1000; }));
    chain.reset();

    // Heard is either the live path or the new FIR, never the undelayed unit response of the
    // convolution's first engine. The window holds all of the FIR's response too, should the
    // switch be over at once (a loader that is quick to deliver): none of it may spill into the
    // measurement below.
    auto response = measureImpulse (chain, 256, 2048);
    const auto live = response[0] == Approx (0.5f);
    const auto silent = std::abs (response[0]) < 1.0e-5f;
    CHECK ((live || silent));

    REQUIRE (processUntil (chain, 256, [&] { return chain.isLinearPhaseActive() && ! chain.isSwitching(); }));
    response = measureImpulse (chain, 256, 2048);
    CHECK (peakIndex (response) == 500);
    CHECK (response[500] == Approx (1.0f).margin (1.0e-4));
}

TEST_CASE ("Reversing the switch during the crossfade ramps back from the current gain over the whole crossfade", "[dsp][linearphase]")
{
    // With a constant input the live path (gain 0.5) and the FIR path (gain 1) both give
    // constants, so the output tells the FIR's weight g: y = 0.5 + 0.5 g.
    constexpr int blockSize = 64;
    TestChain chain (false);
    chain.liveGain = 0.5f;
    chain.setImpulseResponseLength (2048);
    chain.setLinearPhaseEnabled (false);
    chain.prepare (rate, blockSize);

    const auto length = chain.getCrossfadeLengthInSamples();
    REQUIRE (length == 2400);

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::vector<float> weights;

    // Refills the input each time, since processing is in place, and solves y = 0.5 + 0.5 g for g
    // = 2 y - 1. An output of 0.75 thus gives a weight of 0.5.
    const auto processBlock = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, blockSize);

        juce::dsp::AudioBlock<float> block (buffer);
        chain.process (block);

        for (int i = 0; i < blockSize; ++i)
            weights.push_back (2.0f * buffer.getSample (0, i) - 1.0f);
    };

    chain.setLinearPhaseEnabled (true);
    const auto end = juce::Time::getMillisecondCounter() + 5000;

    // Stops at the first block whose last weight reaches 0.5. A block moves the weight by 64 /
    // 2400 = 0.027, so the overshoot stays well below the 0.6 checked next. On a timeout the check
    // for 0.5 fails.
    while (juce::Time::getMillisecondCounter() < end && (weights.empty() || weights.back() < 0.5f))
    {
        processBlock();
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    REQUIRE (weights.back() >= 0.5f);
    REQUIRE (weights.back() < 0.6f);
    const auto reversedAt = weights.size();
    const auto gainAtReversal = weights.back();

    chain.setLinearPhaseEnabled (false);

    // Four extra blocks show that the weight stays at 0 once the ramp is over. No pause is needed,
    // as going back to the live path requires no new FIR.
    while (weights.size() < reversedAt + (size_t) length + 4 * blockSize)
        processBlock();

    // The gain had moved on by one step after the last sample before the switch; from there it
    // falls to 0 over exactly one crossfade length.
    const auto current = gainAtReversal + 1.0f / (float) length;
    // The ramp is scaled to the gain it starts from: at half the length half of it is left, at
    // sample 2399 one part in 2400, and at 2400 exactly 0. Falling at the original rate of 1 /
    // 2400 per sample would finish after about 1200 samples and fail the halfway check.
    CHECK (weights[reversedAt] == Approx (current).margin (1.0e-5));
    CHECK (weights[reversedAt + (size_t) length / 2] == Approx (current * 0.5f).margin (1.0e-4));
    CHECK (weights[reversedAt + (size_t) length - 1] == Approx (current / (float) length).margin (1.0e-5));
    CHECK (weights[reversedAt + (size_t) length] == 0.0f);
    CHECK (weights.back() == Approx (0.0f).margin (1.0e-6));
    CHECK_FALSE (chain.isSwitching());
    CHECK_FALSE (chain.isLinearPhaseActive());
}

TEST_CASE ("Offline the block after a change waits until the new FIR is in place and in real time it does not", "[dsp][linearphase]")
{
    const auto offline = GENERATE (false, true);
    CAPTURE (offline);
    TestChain chain (false);
    chain.setImpulseResponseLength (2048);
    chain.setWaitsForImpulseResponses (offline);
    chain.prepare (rate, 512);
    // Lets the first FIR settle, so that the change of length below is the one thing in progress.
    processFor (chain, 512, 50);

    chain.setImpulseResponseLength (512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::dsp::AudioBlock<float> block (buffer);
    chain.process (block);

    // Offline the new length is in place before the block is heard; in real time the block
    // plays the FIR that was there, and the new one follows once the builder has made it.
    if (offline)
        CHECK (chain.getCurrentImpulseResponseLength() == 512);
    else
        CHECK (processUntil (chain, 512, [&] { return chain.getCurrentImpulseResponseLength() == 512; }));
}
