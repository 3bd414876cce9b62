/*
 * Checks a delay line with linear and with first-order all-pass (Thiran) interpolation. Outputs
 * are compared with values computed directly from a fixed input formula, and the block and
 * channel-pair calls are compared bit for bit with the simpler calls they must match. Each
 * channel's write and read positions move separately, so the tests push and then pop once per
 * sample to keep them in step; with that order a delay of 0 returns the sample just pushed. Other
 * tests cover freezing, reset, clamping, allocation and non-finite values.
 */
#include "dsp/delay/DelayLine.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <cstring>
#include <vector>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

using juce::tavo::DelayLine;
using Linear = juce::tavo::DelayLineInterpolationTypes::Linear;
using Thiran = juce::tavo::DelayLineInterpolationTypes::Thiran;

namespace
{
// A pseudo-random but fixed input, so every sample of a test is distinct.
float testInput (int n)
{
    // As a pure function of n, it lets a test compute the expected delayed sample as testInput (n
    // - delay) without storing any history.
    return std::sin (0.37f * (float) n) + 0.25f * std::cos (1.91f * (float) n + 0.3f);
}

// Sets the delay once and runs channel 0 only. The line is not reset first, so content from
// earlier calls would still be heard; callers that expect silence at the start pass a freshly
// prepared line.
template <typename Line>
std::vector<float> runLine (Line& line, int numSamples, float delay)
{
    line.setDelay (delay);
    std::vector<float> out ((size_t) numSamples);

    for (int n = 0; n < numSamples; ++n)
    {
        line.pushSample (0, testInput (n));
        out[(size_t) n] = line.popSample (0);
    }

    return out;
}

// Phase delay in samples of a line at a low frequency, from a steady sine.
template <typename Line>
double phaseDelay (Line& line, float delay)
{
    constexpr int length = 8192;
    constexpr int cycles = 8;
    // Exactly 8 cycles fit in the measured window, so the correlation below picks out this
    // frequency without leakage. It is about 0.0061 radians per sample.
    const double omega = juce::MathConstants<double>::twoPi * cycles / length;
    line.setDelay (delay);
    std::complex<double> in, out;

    // The first 8192 samples let the start-up transient die away, and only the second half is
    // measured.
    for (int n = 0; n < 2 * length; ++n)
    {
        const auto x = (float) std::sin (omega * n);
        line.pushSample (0, x);
        const auto y = line.popSample (0);

        if (n >= length)
        {
            // Multiplying by this rotating phasor and summing gives one Fourier coefficient each
            // for input and output.
            const auto basis = std::polar (1.0, -omega * n);
            in += (double) x * basis;
            out += (double) y * basis;
        }
    }

    // A delay of D samples turns the phase by -omega * D, so dividing by -omega gives D back. The
    // angle is unique only within half a turn, which limits the method to delays below 512
    // samples.
    return -std::arg (out / in) / omega;
}
} // namespace

TEST_CASE ("Delay line reads whole delays exactly in both kinds", "[dsp][delayline]")
{
    const auto delay = GENERATE (0, 1, 2, 5, 17);

    DelayLine<float, Linear> linear (20);
    DelayLine<float, Thiran> thiran (20);
    linear.prepare (48000.0, 512, 1);
    thiran.prepare (48000.0, 512, 1);

    const auto linearOut = runLine (linear, 100, (float) delay);
    const auto thiranOut = runLine (thiran, 100, (float) delay);

    for (int n = 0; n < 100; ++n)
    {
        // Until the first sample has travelled the whole delay, the line must return the zeros it
        // was prepared with.
        const auto expected = n >= delay ? testInput (n - delay) : 0.0f;
        INFO ("delay " << delay << " sample " << n);
        REQUIRE (linearOut[(size_t) n] == Approx (expected).margin (1e-6));
        REQUIRE (thiranOut[(size_t) n] == Approx (expected).margin (1e-6));
    }
}

TEST_CASE ("Linear delay line interpolates between neighbouring samples", "[dsp][delayline]")
{
    DelayLine<float, Linear> line (16);
    line.prepare (48000.0, 0, 1);
    const auto out = runLine (line, 64, 2.25f);

    // A fraction of 0.25 weights the sample two steps back by 0.75 and the one three steps back by
    // 0.25. The loop starts at 3 because earlier outputs involve positions before the first push.
    for (int n = 3; n < 64; ++n)
        REQUIRE (out[(size_t) n] == Approx (0.75f * testInput (n - 2) + 0.25f * testInput (n - 3)).margin (1e-6));
}

TEST_CASE ("Thiran delay line follows the first-order all-pass recurrence", "[dsp][delayline]")
{
    // delay, whole delay used, all-pass coefficient: fractions below 0.618 borrow a sample.
    struct Case { float delay; int whole; float alpha; };
    // The coefficient is (1 - f) / (1 + f). For 3.25 the fraction borrows a sample, so whole is 2
    // and f is 1.25. For 0.3 there is no whole sample to borrow, so f stays 0.3 and alpha is 0.7 /
    // 1.3.
    const auto c = GENERATE (Case { 1.5f, 0, -0.2f }, Case { 0.7f, 0, 0.3f / 1.7f },
                             Case { 3.25f, 2, (1.0f - 1.25f) / 2.25f }, Case { 4.8f, 4, 0.2f / 1.8f },
                             Case { 0.3f, 0, 0.7f / 1.3f });

    DelayLine<float, Thiran> line (16);
    line.prepare (48000.0, 64, 1);
    const auto out = runLine (line, 200, c.delay);

    // The recurrence feeds back its own expected output, not the line's, so an error in the line
    // cannot leak into the reference. It starts at 0 like the state of a freshly prepared line.
    float previous = 0.0f;
    const auto pushed = [] (int n) { return n >= 0 ? testInput (n) : 0.0f; };

    for (int n = 0; n < 200; ++n)
    {
        const auto expected = pushed (n - c.whole - 1) + c.alpha * (pushed (n - c.whole) - previous);
        INFO ("delay " << c.delay << " sample " << n);
        REQUIRE (out[(size_t) n] == Approx (expected).margin (1e-5));
        previous = expected;
    }
}

TEST_CASE ("Delay line phase delay at low frequency equals the set delay", "[dsp][delayline]")
{
    // The values fall on both sides of the 0.618 borrowing limit, with 0.3 below it and nothing to
    // borrow, and 1.618 right at the switch.
    const auto delay = GENERATE (0.3f, 0.7f, 1.0f, 1.5f, 1.618f, 2.25f, 7.9f);

    DelayLine<float, Thiran> thiran (16);
    DelayLine<float, Linear> linear (16);
    thiran.prepare (48000.0, 64, 1);
    linear.prepare (48000.0, 64, 1);

    INFO ("delay " << delay);
    CHECK (phaseDelay (thiran, delay) == Approx (delay).margin (1e-3));
    CHECK (phaseDelay (linear, delay) == Approx (delay).margin (1e-3));
}

TEST_CASE ("Delay line clamps delays to its size", "[dsp][delayline]")
{
    SECTION ("a Thiran line for a maximum of 0 holds four samples and delays up to 3")
    {
        DelayLine<float, Thiran> line (0);
        REQUIRE (line.getTotalSize() == 4);
        // The longest delay is one less than the number of samples held, so 10 becomes 3. The call
        // also comes before prepare, so the clamp cannot depend on it.
        REQUIRE (line.setDelay (10.0f) == 3);
        REQUIRE (line.getDelay() == 3.0f);
        line.prepare (48000.0, 0, 1);
        const auto out = runLine (line, 20, 3.0f);

        for (int n = 3; n < 20; ++n)
            REQUIRE (out[(size_t) n] == Approx (testInput (n - 3)).margin (1e-6));
    }

    SECTION ("a default linear line holds 20000 samples of delay")
    {
        DelayLine<float, Linear> line;
        // The capacity is the requested maximum plus 2, and the longest accepted delay is again
        // the capacity minus 1.
        REQUIRE (line.getTotalSize() == 20002);
        REQUIRE (line.setDelay (1.0e6f) == 20001);
    }

    SECTION ("negative delays give 0")
    {
        DelayLine<float, Linear> line (8);
        REQUIRE (line.setDelay (-3.5f) == 0);
        REQUIRE (line.getDelay() == 0.0f);
    }
}

TEST_CASE ("Delay line write offset and advance flag", "[dsp][delayline]")
{
    DelayLine<float, Linear> line (8);
    line.prepare (48000.0, 16, 1);

    // After these eight pairs the read position stands at the slot the next push will fill. A
    // delay of 1 then reads 7, a delay of 3 reads 5 and a delay of 4 reads 4.
    for (int n = 0; n < 8; ++n)
    {
        line.pushSample (0, (float) n);
        line.popSample (0, 0.0f);
    }

    SECTION ("an offset write replaces the sample pushed that many steps earlier")
    {
        // Offset 3 hits the slot that held 5. Popping without advance leaves the read position
        // alone, so both checks measure their delay from the same place.
        line.pushSample (0, 100.0f, 3, false);
        REQUIRE (line.popSample (0, 3.0f, false) == 100.0f);
        REQUIRE (line.popSample (0, 4.0f, false) == 4.0f);
    }

    SECTION ("without advance the next push overwrites the same position")
    {
        // The offset -1 selects the normal write position. Had this write advanced, 50 would be
        // left between 7 and 60, and the last check would read it instead of 7.
        line.pushSample (0, 50.0f, -1, false);
        line.pushSample (0, 60.0f);
        REQUIRE (line.popSample (0, 0.0f) == 60.0f);
        REQUIRE (line.popSample (0, 1.0f, false) == 60.0f);
        REQUIRE (line.popSample (0, 2.0f, false) == 7.0f);
    }
}

TEST_CASE ("Frozen delay line loops its content with faded seam", "[dsp][delayline]")
{
    constexpr int maximum = 998;
    DelayLine<float, Linear> line (maximum);
    line.prepare (48000.0, 512, 2);
    const auto total = line.getTotalSize();
    line.setDelay (0.0f);

    // Filling every slot brings both positions back to the start, so the first frozen read returns
    // the oldest sample. The input is shifted by one per channel to tell the channels apart.
    for (int n = 0; n < total; ++n)
        for (int ch = 0; ch < 2; ++ch)
        {
            line.pushSample (ch, testInput (n + ch));
            line.popSample (ch);
        }

    line.setFrozen (true);
    line.setFrozen (true); // a repeated call must not fade twice
    REQUIRE (line.isFrozen());

    // Two full passes show that the content repeats unchanged and that the fade was applied once,
    // not again on each pass.
    for (int k = 0; k < 2 * total; ++k)
    {
        // The seam lies where the newest sample meets the oldest. The fade goes from 0 at position
        // 0 to 1 at position 100, and comes down to 0.01 at the last position.
        const auto position = k % total;
        auto fade = 1.0f;

        if (position < 100)
            fade = (float) position / 100.0f;
        else if (position > total - 100)
            fade = (float) (total - position) / 100.0f;

        for (int ch = 0; ch < 2; ++ch)
        {
            line.pushSample (ch, 123.0f); // ignored while frozen
            INFO ("step " << k << " channel " << ch);
            REQUIRE (line.popSample (ch) == Approx (fade * testInput (position + ch)).margin (1e-6));
        }
    }
}

TEST_CASE ("Unfrozen delay line crossfades its writes over 10000 pushes", "[dsp][delayline]")
{
    DelayLine<float, Linear> line;
    line.prepare (48000.0, 512, 1);
    line.setDelay (0.0f);

    SECTION ("releasing an unfrozen line changes nothing")
    {
        // If this started a crossfade, the first push would be blended with the stored 0 and 0.5
        // would not come back exactly.
        line.setFrozen (false);
        line.pushSample (0, 0.5f);
        REQUIRE (line.popSample (0) == 0.5f);
    }

    SECTION ("writes blend from the stored value to the input")
    {
        // The default line is longer than the crossfade, so each blended write below meets a
        // stored 1 and not a value already blended. Its 10002 steps after the first 200 also end
        // well before the faded part at the other end.
        for (int n = 0; n < line.getTotalSize(); ++n)
        {
            line.pushSample (0, 1.0f);
            line.popSample (0);
        }

        line.setFrozen (true);

        // Move past the faded seam so the stored values below are all 1.
        for (int n = 0; n < 200; ++n)
        {
            line.pushSample (0, 0.0f);
            REQUIRE (line.popSample (0) == Approx (std::min (1.0f, (float) n / 100.0f)));
        }

        // From here push n writes the stored value weighted by (10000 - n) / 10000 plus the input
        // weighted by n / 10000. Push 0 keeps the old 1, push 4999 gives 0.75005, and push 10000
        // is the first with pure input.
        line.setFrozen (false);
        std::vector<float> written;

        for (int n = 0; n < 10002; ++n)
        {
            line.pushSample (0, 0.5f);
            written.push_back (line.popSample (0));
        }

        REQUIRE (written[0] == 1.0f);
        REQUIRE (written[4999] == Approx (0.5f + 0.5f * 5001.0f / 10000.0f));
        REQUIRE (written[9999] == Approx (0.5f * 9999.0f / 10000.0f + 1.0f / 10000.0f).epsilon (1e-6));
        REQUIRE (written[10000] == 0.5f);
        REQUIRE (written[10001] == 0.5f);
    }
}

TEST_CASE ("Delay line reset clears content but keeps delay and freeze", "[dsp][delayline]")
{
    DelayLine<float, Thiran> line (16);
    line.prepare (48000.0, 64, 1);
    // Leaves non-zero samples in the buffer and a non-zero all-pass state, so that the reset has
    // something to clear.
    runLine (line, 50, 3.3f);
    line.setFrozen (true);
    line.reset();

    REQUIRE (line.getDelay() == Approx (3.3f));
    REQUIRE (line.isFrozen());

    // Writes after a release blend in stored values, so pushing zeros would bring out any content
    // the reset had left. Leftover all-pass state would also make the output differ from 0.
    line.setFrozen (false);
    for (int n = 0; n < 10; ++n)
    {
        line.pushSample (0, 0.0f);
        REQUIRE (line.popSample (0) == 0.0f);
    }
}

TEST_CASE ("Delay line preparation edge cases", "[dsp][delayline]")
{
    DelayLine<float, Thiran> line (16);

    SECTION ("zero block size and zero channels are accepted")
    {
        // With zero channels, freezing, releasing and resetting have no channel to work on and
        // must still return normally.
        line.prepare (48000.0, 0, 0);
        line.setFrozen (true);
        line.setFrozen (false);
        line.reset();
        // A second prepare must take over the new rate and channel count; using channel 1 below
        // depends on that.
        line.prepare (96000.0, 0, 2);
        REQUIRE (line.getSampleRate() == 96000.0);
        line.pushSample (1, 1.0f);
        REQUIRE (line.popSample (1, 0.0f) == 1.0f);
    }

    SECTION ("reset before prepare does nothing harmful")
    {
        line.reset();
        // The freeze flag must be kept even though the line has not been prepared yet.
        line.setFrozen (true);
        REQUIRE (line.isFrozen());
    }
}

TEST_CASE ("Delay line does not allocate while processing", "[dsp][delayline]")
{
    DelayLine<float, Thiran> thiran (16);
    DelayLine<float, Linear> linear;
    thiran.prepare (48000.0, 512, 2);
    linear.prepare (48000.0, 512, 2);

    // Counting starts after both prepare calls, which may allocate. The loop adds results to a sum
    // and checks them at the end, because test assertions inside it could allocate and spoil the
    // count.
    zendro::test::ScopedAllocationCounter counter;
    float sum = 0.0f;

    for (int n = 0; n < 4096; ++n)
        for (int ch = 0; ch < 2; ++ch)
        {
            thiran.pushSample (ch, testInput (n));
            linear.pushSample (ch, testInput (n));
            sum += thiran.popSample (ch, 1.3f) + linear.popSample (ch, 700.5f);
        }

    thiran.setFrozen (true);
    thiran.setFrozen (false);
    thiran.reset();

    REQUIRE (counter.getCount() == 0);
    REQUIRE (std::isfinite (sum));
}

TEST_CASE ("Delay line recovers from non-finite samples and ignores NaN delays", "[dsp][delayline]")
{
    SECTION ("a NaN or infinite sample leaves a Thiran line once it has passed")
    {
        // The all-pass feeds its last output back, so one NaN or infinity could stay in its state
        // for good. At a delay of 1.3 the bad sample is read directly only at steps 10 and 11, so
        // outputs after step 15 must be finite again.
        const auto bad = GENERATE (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
        DelayLine<float, Thiran> line (16);
        line.prepare (48000.0, 64, 1);
        line.setDelay (1.3f);

        for (int n = 0; n < 100; ++n)
        {
            line.pushSample (0, n == 10 ? bad : testInput (n));
            const auto y = line.popSample (0);

            if (n > 15)
                REQUIRE (std::isfinite (y));
        }
    }

    SECTION ("a NaN delay reads as 0 in setDelay and keeps the current one in popSample")
    {
        DelayLine<float, Linear> line (16);
        line.prepare (48000.0, 64, 1);
        REQUIRE (line.setDelay (std::numeric_limits<float>::quiet_NaN()) == 0);
        REQUIRE (line.getDelay() == 0.0f);
        // Infinity is clamped like any other large delay, to 17 for a maximum of 16.
        REQUIRE (line.setDelay (std::numeric_limits<float>::infinity()) == 17);
        // Puts the current delay back to 0, so that keeping it returns the sample just pushed.
        line.setDelay (0.0f);
        line.pushSample (0, 0.25f);
        // Like a negative delay, a NaN handed to popSample keeps the current one.

        REQUIRE (line.popSample (0, std::numeric_limits<float>::quiet_NaN()) == 0.25f);
    }
}

TEMPLATE_TEST_CASE ("Delay line block processing equals push and pop per sample bit for bit", "[dsp][delayline]",
                    juce::tavo::DelayLineInterpolationTypes::Linear, juce::tavo::DelayLineInterpolationTypes::Thiran)
{
    // Covers no delay, whole delays and fractions on both sides of the borrowing limit, up to a
    // delay close to the line's maximum.
    const auto delay = GENERATE (0.0f, 0.7f, 1.5f, 2.0f, 2.25f, 13.9f);
    juce::tavo::DelayLine<float, TestType> perSample (16), blockWise (16);

    for (auto* line : { &perSample, &blockWise })
    {
        line->prepare (48000.0, 0, 2);
        line->setDelay (delay);
    }

    juce::Random random (3);
    std::vector<float> samples (200);
    size_t mismatches = 0;

    // Enough blocks for the positions to wrap around the buffer several times.
    for (const auto length : { 1, 5, 17, 200, 3, 64 })
    {
        // Channel 0 finishes its whole block before channel 1 starts, so the two must not share
        // positions or filter state. The block of 200 is also far longer than the buffer.
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < length; ++i)
                samples[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;

            auto expected = samples;

            for (int i = 0; i < length; ++i)
            {
                // An offset of -1 writes at the normal position, and a delay of -1 in the pop
                // keeps the one set above.
                perSample.pushSample (ch, expected[(size_t) i], -1, true);
                expected[(size_t) i] = perSample.popSample (ch, -1.0f, true);
            }

            blockWise.process (ch, samples.data(), length);

            // Comparing bytes is stricter than ==: it tells 0 from -0 and accepts a NaN only if
            // its bits match.
            for (int i = 0; i < length; ++i)
                mismatches += std::memcmp (&expected[(size_t) i], &samples[(size_t) i], sizeof (float)) != 0 ? 1 : 0;
        }
    }

    CHECK (mismatches == 0);
}

TEMPLATE_TEST_CASE ("Delay line pair processing gives each channel's own result bit for bit", "[dsp][delayline]", Thiran, Linear)
{
    // Whole and fractional delays (below 0.618 the Thiran line borrows a sample), through the
    // buffer's wrap; a lone non-finite sample; then a frozen stretch and channels that stand at
    // different positions, which take the one-channel path.
    const auto delay = GENERATE (0.0f, 0.3f, 0.7f, 1.0f, 1.5f, 3.62f, 15.9f);
    INFO ("delay " << delay);

    DelayLine<float, TestType> pair (16), single (16);

    for (auto* line : { &pair, &single })
    {
        line->prepare (48000.0, 512, 2);
        line->setDelay (delay);
    }

    std::vector<float> channels[2];
    int n = 0;

    // Continues the input where the last block ended, since n carries on between calls. The shift
    // of 1000 per channel makes swapped channels visible.
    const auto fill = [&] (int length)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            channels[ch].resize ((size_t) length);

            for (int i = 0; i < length; ++i)
                channels[ch][(size_t) i] = testInput (n + i + 1000 * ch);
        }

        // Position 40 is reached after the blocks of 1 and 39, so the NaN goes into the block of
        // 7, at overall sample 43. Only channel 1 gets it, which shows whether it spreads to
        // channel 0.
        if (n == 40)
            channels[1][3] = std::numeric_limits<float>::quiet_NaN();

        n += length;
    };

    size_t mismatches = 0;

    const auto compare = [&] (int length)
    {
        // Processing overwrites its input, so the reference line works on copies taken before the
        // pair call.
        auto expected0 = channels[0], expected1 = channels[1];
        single.process (0, expected0.data(), length);
        single.process (1, expected1.data(), length);
        pair.processPair (channels[0].data(), channels[1].data(), length);

        // An empty block has no data to compare (memcmp must not see its null pointers).
        if (length == 0)
            return;

        mismatches += std::memcmp (expected0.data(), channels[0].data(), (size_t) length * sizeof (float)) != 0 ? 1 : 0;
        mismatches += std::memcmp (expected1.data(), channels[1].data(), (size_t) length * sizeof (float)) != 0 ? 1 : 0;
    };

    for (const auto length : { 1, 39, 7, 64, 0, 100, 17 })
    {
        fill (length);
        compare (length);
    }

    // Both lines must change state at the same point, or their contents would differ for reasons
    // other than the pair call.
    for (auto* line : { &pair, &single })
        line->setFrozen (true);

    fill (50);
    compare (50);

    for (auto* line : { &pair, &single })
    {
        line->setFrozen (false);
        line->reset();
        // Moves channel 0 one step ahead of channel 1, so the next block starts with the channels
        // at different positions.
        line->pushSample (0, 0.5f);
        line->popSample (0);
    }

    fill (30);
    compare (30);

    CHECK (mismatches == 0);
}
