/*
 * Checks a multi-mode state-variable filter against analogue formulas, a double-precision model of
 * its own step, and itself at other block sizes and channel counts. Frequency responses come from
 * a unit impulse summed at single frequencies, which needs a filter at rest and a response long
 * enough to decay. Settings made before prepare apply at once; later ones take effect through
 * update, which starts a glide of 0.05 s that reset cuts short. The remaining tests push extreme
 * cut-offs, gains, Q values and rates through the filter and demand finite output, and a last one
 * counts allocations.
 */
#include "dsp/filters/MultiModeSVF.h"

#include "FilterTestSupport.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <cstring>
#include <limits>

using juce::tavo::MultiModeSVF;
using zendro::test::Complex;

namespace
{
using Type = MultiModeSVF::Type;
using Saturation = MultiModeSVF::Saturation;

constexpr double rate = 48000.0;

// Lists all nine responses that the tests use. The allocation test indexes it with i % 9, so the
// two have to change together.
const Type allTypes[] = { Type::lowPass, Type::bandPass, Type::highPass, Type::bell, Type::lowShelf,
                          Type::highShelf, Type::notch, Type::allPass, Type::tilt };

/** Analogue prototypes (cut-off 1) of the responses: the pass filters, and the usual cookbook
    bell and shelves with the gain split as A = sqrt (gain). The tilt is a high shelf of the squared
    gain scaled by 1/gain, so it goes from 1/gain at DC to gain at the top. */
Complex prototype (Type type, double q, double gain, Complex s)
{
    // Splitting the gain this way lets numerator and denominator each contribute half. For a bell
    // with gain 4, a is 2, and at the cut-off (s = j) the ratio is (2 / q) / (1 / (2 q)) = 4.
    const auto a = std::sqrt (gain);
    const auto ra = std::sqrt (a);
    const auto d = s * s + s / q + 1.0;

    // Rises from 1 at DC to shelfA squared at the top, with shelfA itself at the cut-off. The
    // plain shelf passes sqrt (gain) and so ends at gain. The tilt passes gain and divides by it:
    // a gain of 4 gives 1/4 at DC, 1 at the cut-off and 16/4 = 4 at the top.
    const auto highShelf = [q, s] (double shelfA)
    {
        const auto root = std::sqrt (shelfA);
        return shelfA * (shelfA * s * s + root / q * s + 1.0) / (s * s + root / q * s + shelfA);
    };

    switch (type)
    {
        case Type::lowPass:   return 1.0 / d;
        case Type::bandPass:  return s / q / d;
        case Type::highPass:  return s * s / d;
        case Type::bell:      return (s * s + s * a / q + 1.0) / (s * s + s / (a * q) + 1.0);
        case Type::lowShelf:  return a * (s * s + ra / q * s + a) / (a * s * s + ra / q * s + 1.0);
        case Type::highShelf: return highShelf (a);
        case Type::notch:     return (s * s + 1.0) / d;
        case Type::allPass:   return (s * s - s / q + 1.0) / d;
        case Type::tilt:      return highShelf (gain) / gain;
    }

    // Reached just for a value outside the cases above.
    return {};
}

// Everything is set before prepare, so the filter starts out settled on these values instead of
// gliding towards them. Several tests rely on finding no glide at the start.
MultiModeSVF makeFilter (Type type, float frequencyHz, float q, float gain, double sampleRate, int channels)
{
    MultiModeSVF filter;
    filter.setType (type);
    filter.setFrequency (frequencyHz);
    filter.setQ (q);
    filter.setGain (gain);
    filter.prepare (sampleRate, 512, channels);
    return filter;
}

// Processes the samples from start up to start + length in place, with a shorter last block where
// needed. Filter memory carries over between calls, so a test can walk through one buffer in
// separate stretches.
void processInBlocks (MultiModeSVF& filter, juce::AudioBuffer<float>& buffer, int start, int length, int blockSize)
{
    juce::dsp::AudioBlock<float> whole (buffer);

    for (int i = start; i < start + length; i += blockSize)
        filter.process (whole.getSubBlock ((size_t) i, (size_t) std::min (blockSize, start + length - i)));
}
} // namespace

// Each of the 13 cases runs at both cut-offs. With Q = 1/sqrt(2) the low-pass and high-pass are at
// 0.707 at the cut-off, and a shelf sits at the square root of its gain: 2 for 4, 0.5 for 0.25.
TEST_CASE ("Multi-mode responses match their analogue prototypes at DC, cut-off and Nyquist", "[dsp][filters]")
{
    struct Case
    {
        Type type;
        float gain;
        double dc, atCutoff, nyquist; // at the cut-off for Q = 1/sqrt(2)
    };

    const auto c = GENERATE (Case { Type::lowPass, 1.0f, 1.0, 0.70710678, 0.0 },
                             Case { Type::bandPass, 1.0f, 0.0, 1.0, 0.0 },
                             Case { Type::highPass, 1.0f, 0.0, 0.70710678, 1.0 },
                             Case { Type::bell, 4.0f, 1.0, 4.0, 1.0 },
                             Case { Type::bell, 0.25f, 1.0, 0.25, 1.0 },
                             Case { Type::lowShelf, 4.0f, 4.0, 2.0, 1.0 },
                             Case { Type::lowShelf, 0.25f, 0.25, 0.5, 1.0 },
                             Case { Type::highShelf, 4.0f, 1.0, 2.0, 4.0 },
                             Case { Type::highShelf, 0.25f, 1.0, 0.5, 0.25 },
                             Case { Type::notch, 1.0f, 1.0, 0.0, 1.0 },
                             Case { Type::allPass, 1.0f, 1.0, 1.0, 1.0 },
                             Case { Type::tilt, 4.0f, 0.25, 1.0, 4.0 },
                             Case { Type::tilt, 0.5f, 2.0, 1.0, 0.5 });
    const auto frequencyHz = GENERATE (200.0, 2000.0);

    CAPTURE ((int) c.type, c.gain, frequencyHz);

    constexpr float q = 0.70710677f;
    auto filter = makeFilter (c.type, (float) frequencyHz, q, c.gain, rate, 1);
    // Long enough for the 200 Hz filters to ring out. A response cut off early would spoil the
    // sums below.
    const auto ir = zendro::test::impulseResponse (32768, [&] (auto& block) { filter.process (block); });

    CHECK (std::abs (zendro::test::responseAt (ir, 0.0, rate)) == Approx (c.dc).margin (1.0e-4));
    CHECK (std::abs (zendro::test::responseAt (ir, frequencyHz, rate)) == Approx (c.atCutoff).margin (1.0e-4));
    // The trapezoidal rule maps the Nyquist frequency to infinity on the analogue side, which is
    // why the low-pass reaches 0 there and the high shelf its full gain.
    CHECK (std::abs (zendro::test::responseAt (ir, rate / 2.0, rate)) == Approx (c.nyquist).margin (1.0e-4));

    for (const auto f : { 30.0, 150.0, 700.0, 3000.0, 11000.0, 21000.0 })
    {
        CAPTURE (f);
        // The prototype is evaluated at the warped frequency. For 21 kHz and a cut-off of 2 kHz
        // that is tan (78.75°) / tan (7.5°) = 38.2, not the plain ratio of 10.5.
        const auto expected = prototype (c.type, q, c.gain, zendro::test::prototypeFrequency (f, frequencyHz, rate));
        // Subtracts complex values, so a wrong phase fails as well as a wrong magnitude. This
        // matters most for the all-pass, whose magnitude is 1 throughout. The tolerance is
        // absolute for responses up to 1 and relative above.
        CHECK (std::abs (zendro::test::responseAt (ir, f, rate) - expected) < 1.0e-4 * std::max (1.0, std::abs (expected)));
    }
}

// With gain 1 the numerator and denominator of the bell are equal for every Q, so the impulse must
// come out alone, with no tail.
TEST_CASE ("A multi-mode bell with gain 1 is an identity", "[dsp][filters]")
{
    const auto q = GENERATE (0.3f, 0.70710677f, 5.0f);
    auto filter = makeFilter (Type::bell, 1000.0f, q, 1.0f, rate, 1);
    const auto ir = zendro::test::impulseResponse (4096, [&] (auto& block) { filter.process (block); });

    CHECK (ir[0] == Approx (1.0f).margin (1.0e-6));
    for (size_t n = 1; n < ir.size(); ++n)
        REQUIRE (ir[n] == Approx (0.0f).margin (1.0e-6));
}

TEST_CASE ("A multi-mode update glides to the new response over 0.05 s whatever the block size", "[dsp][filters][glide]")
{
    // The glide is 0.05 * 48000 = 2400 samples. The warm-up fills the filter's memory, so the
    // change happens under a running signal, and the two glide lengths after it are processed with
    // settled coefficients.
    constexpr int warmUp = 4800, glide = 2400, total = warmUp + 3 * glide;

    juce::AudioBuffer<float> input (1, total);
    zendro::test::fillWithNoise (input, 21);

    const auto run = [&] (int blockSize)
    {
        auto filter = makeFilter (Type::lowShelf, 300.0f, 0.70710677f, 0.5f, rate, 1);
        // A fresh copy of the same noise for every run, because processing overwrites it.
        juce::AudioBuffer<float> buffer (input);

        processInBlocks (filter, buffer, 0, warmUp, blockSize);
        CHECK_FALSE (filter.isGliding());

        // Changes type, frequency and gain together; the Q stays as it was. The setters are
        // followed by a single update, which starts one glide for all of them.
        filter.setType (Type::tilt);
        filter.setFrequency (2500.0f);
        filter.setGain (3.0f);
        filter.update();
        CHECK (filter.isGliding());

        // Stops one sample short to pin down the end: after 2399 samples the glide must still run,
        // and the single sample that follows must finish it.
        processInBlocks (filter, buffer, warmUp, glide - 1, blockSize == glide ? glide - 1 : blockSize);
        CHECK (filter.isGliding());
        processInBlocks (filter, buffer, warmUp + glide - 1, 1, 1);
        CHECK_FALSE (filter.isGliding());

        processInBlocks (filter, buffer, warmUp + glide, total - warmUp - glide, blockSize);
        return buffer;
    };

    // Blocks of one sample serve as the reference, since no block can then contain both gliding
    // and settled samples. The other sizes must agree wherever their block borders fall.
    const auto reference = run (1);

    for (const auto blockSize : { 64, 480, 2400 })
    {
        CAPTURE (blockSize);
        const auto other = run (blockSize);

        for (int i = 0; i < total; ++i)
            REQUIRE (other.getSample (0, i) == Approx (reference.getSample (0, i)).margin (1.0e-6));
    }

    SECTION ("every sample of the glide is the step of the gliding coefficients")
    {
        // A double-precision model: the state-variable step with g, k and the three mixes moving
        // linearly from the old design to the new one, h following from g and k at every sample.
        const auto from = MultiModeSVF::design (Type::lowShelf, 300.0f, 0.70710677f, 0.5f, rate);
        const auto to = MultiModeSVF::design (Type::tilt, 2500.0f, 0.70710677f, 3.0f, rate);

        double z1 = 0.0, z2 = 0.0;

        for (int i = 0; i < total; ++i)
        {
            // The first glide sample has already moved by one step: progress is 0 at i = 4799,
            // 1/2400 at i = 4800 and 1 at i = 7199, the last sample of the glide.
            const auto progress = juce::jlimit (0.0, 1.0, (double) (i - warmUp + 1) / glide);
            const auto mix = [progress] (float a, float b) { return (double) a + ((double) b - (double) a) * progress; };

            const auto g = mix (from.g, to.g), k = mix (from.k, to.k);
            const auto h = 1.0 / (1.0 + g * k + g * g);
            const auto x = (double) input.getSample (0, i);

            // Solves the implicit step for the high-pass output first; band and low follow from
            // it, and each is the input of the next integrator.
            const auto hp = (x - (g + k) * z1 - z2) * h;
            const auto bp = g * hp + z1;
            const auto lp = g * bp + z2;
            // Trapezoidal integration adds g * input twice per sample, once to form the output and
            // once more for the stored state.
            z1 = bp + g * hp;
            z2 = lp + g * bp;

            const auto y = mix (from.lowMix, to.lowMix) * lp + mix (from.bandMix, to.bandMix) * bp + mix (from.highMix, to.highMix) * hp;
            // The margin leaves room for single-precision rounding in the filter, which the
            // double-precision model does not have.
            REQUIRE (reference.getSample (0, i) == Approx (y).margin (1.0e-4));
        }
    }

    // Catch runs the test body anew for each section, so this one starts with its own filter at
    // rest.
    SECTION ("the glide lands on the new response")
    {
        auto filter = makeFilter (Type::lowShelf, 300.0f, 0.70710677f, 0.5f, rate, 1);
        filter.setType (Type::tilt);
        filter.setFrequency (2500.0f);
        filter.setGain (3.0f);
        filter.update();

        juce::AudioBuffer<float> silence (1, glide);
        silence.clear();
        // Silence of exactly one glide length moves the coefficients to their goal while the
        // filter's memory stays at zero. The impulse measured next therefore sees nothing but the
        // new design.
        filter.process (juce::dsp::AudioBlock<float> (silence));

        const auto ir = zendro::test::impulseResponse (16384, [&] (auto& block) { filter.process (block); });
        // DC, cut-off and Nyquist of the tilt, where a gain of 3 should give 1/3, 1 and 3.
        for (const auto f : { 0.0, 2500.0, 24000.0 })
        {
            const auto expected = prototype (Type::tilt, 0.70710677, 3.0, zendro::test::prototypeFrequency (f, 2500.0, rate));
            CHECK (std::abs (zendro::test::responseAt (ir, f, rate)) == Approx (std::abs (expected)).margin (1.0e-4));
        }
    }
}

TEST_CASE ("A multi-mode update with unchanged settings starts no glide, and reset snaps a glide", "[dsp][filters][glide]")
{
    auto filter = makeFilter (Type::bell, 1000.0f, 1.0f, 2.0f, rate, 2);
    // Nothing has changed since prepare, so there is no distance to cover and no glide may start
    // on either channel.
    filter.update();
    CHECK_FALSE (filter.isGliding (0));
    CHECK_FALSE (filter.isGliding (1));

    filter.setGain (0.5f);
    filter.update();
    CHECK (filter.isGliding (0));
    CHECK (filter.isGliding (1));

    // Must jump to the target and not back to the start: the response measured below at 1 kHz is
    // the new gain of 0.5, not the earlier 2.
    filter.reset (0.0f);
    CHECK_FALSE (filter.isGliding (0));

    const auto ir = zendro::test::impulseResponse (16384, [&] (auto& block) { filter.process (block); });
    CHECK (std::abs (zendro::test::responseAt (ir, 1000.0, rate)) == Approx (0.5).margin (1.0e-4));
}

TEST_CASE ("Multi-mode channels are filtered independently", "[dsp][filters]")
{
    auto filter = makeFilter (Type::lowPass, 1000.0f, 0.70710677f, 1.0f, rate, 2);

    juce::AudioBuffer<float> buffer (2, 1024);
    zendro::test::fillWithNoise (buffer, 9);
    // Noise on one side and exact silence on the other: any leak between the channels would make
    // the right one non-zero.
    buffer.clear (1, 0, 1024);
    filter.process (juce::dsp::AudioBlock<float> (buffer));

    CHECK (buffer.getMagnitude (1, 0, 1024) == 0.0f);
    CHECK (buffer.getMagnitude (0, 0, 1024) > 0.0f);
}

TEST_CASE ("A stereo multi-mode filter gives each channel bit for bit what it gives alone", "[dsp][filters]")
{
    // Two settled channels run side by side in vector lanes; a glide runs them one by one.
    const auto type = GENERATE (Type::lowPass, Type::bell, Type::tilt, Type::allPass);
    const auto saturation = GENERATE (Saturation::none, Saturation::tanh);
    CAPTURE ((int) type, (int) saturation);

    auto stereo = makeFilter (type, 800.0f, 1.3f, 2.5f, rate, 2);
    stereo.setSaturation (saturation);
    std::vector<MultiModeSVF> mono;

    for (int ch = 0; ch < 2; ++ch)
    {
        mono.push_back (makeFilter (type, 800.0f, 1.3f, 2.5f, rate, 1));
        mono.back().setSaturation (saturation);
    }

    juce::AudioBuffer<float> buffer (2, 3000);
    zendro::test::fillWithNoise (buffer, 17);
    auto expected = buffer;

    for (int start = 0; start < buffer.getNumSamples(); start += 600)
    {
        // The glide takes 2400 samples from here and the buffer ends after 1800 more. The first
        // two blocks thus cover the settled path and the last three the glide, with the switch
        // from one to the other in between.
        if (start == 1200)
        {
            // A new setting glides in on both.
            for (auto* f : { &stereo, &mono[0], &mono[1] })
            {
                // All three filters get the new setting at the same sample; otherwise the
                // comparison would fail for reasons unrelated to the channel layout.
                f->setFrequency (3000.0f);
                f->update();
            }
        }

        stereo.process (juce::dsp::AudioBlock<float> (buffer).getSubBlock ((size_t) start, 600));

        for (int ch = 0; ch < 2; ++ch)
            mono[(size_t) ch].process (juce::dsp::AudioBlock<float> (expected).getSingleChannelBlock ((size_t) ch)
                                           .getSubBlock ((size_t) start, 600));
    }

    for (int ch = 0; ch < 2; ++ch)
        CHECK (std::memcmp (buffer.getReadPointer (ch), expected.getReadPointer (ch), sizeof (float) * 3000) == 0);
}

TEST_CASE ("Saturating integrators act linearly on small signals and stay finite on huge ones", "[dsp][filters][saturation]")
{
    const auto mode = GENERATE (Saturation::tanh, Saturation::arctangent);
    const auto type = GENERATE (Type::lowPass, Type::bell, Type::tilt);
    CAPTURE ((int) mode, (int) type);

    // The two filters differ in nothing but the saturation, so any difference in their outputs
    // comes from it.
    auto linear = makeFilter (type, 800.0f, 4.0f, 2.0f, rate, 1);
    auto saturating = makeFilter (type, 800.0f, 4.0f, 2.0f, rate, 1);
    saturating.setSaturation (mode);

    SECTION ("small signals")
    {
        juce::AudioBuffer<float> a (1, 4096), b;
        zendro::test::fillWithNoise (a, 4);
        // Near zero tanh (x) is about x - x^3 / 3. At 1e-4 the cubic part is roughly 3e-13, far
        // below the margin of 1e-7 even after some resonance.
        a.applyGain (1.0e-4f);
        b.makeCopyOf (a);

        linear.process (juce::dsp::AudioBlock<float> (a));
        saturating.process (juce::dsp::AudioBlock<float> (b));

        for (int i = 0; i < 4096; ++i)
            REQUIRE (b.getSample (0, i) == Approx (a.getSample (0, i)).margin (1.0e-7));
    }

    SECTION ("huge signals")
    {
        juce::AudioBuffer<float> a (1, 48000), b;
        zendro::test::fillWithNoise (a, 4);
        a.applyGain (100.0f);
        b.makeCopyOf (a);

        linear.process (juce::dsp::AudioBlock<float> (a));
        saturating.process (juce::dsp::AudioBlock<float> (b));

        REQUIRE (zendro::test::allFinite (b));

        double difference = 0.0;
        for (int i = 0; i < 48000; ++i)
            difference += std::abs (a.getSample (0, i) - b.getSample (0, i));
        // Finite output alone would also come from a filter that ignored the mode. A mean
        // difference above 1 shows that the saturation really took hold at this level.
        CHECK (difference / 48000.0 > 1.0);
    }
}

TEST_CASE ("Multi-mode filters stay finite with cut-offs at and above the Nyquist frequency", "[dsp][filters][nyquist]")
{
    const auto type = GENERATE (from_range (std::begin (allTypes), std::end (allTypes)));
    const auto sampleRate = GENERATE (8000.0, 22050.0, 32000.0, 44100.0);
    const auto frequencyHz = GENERATE (as<float> {}, 0.5f, 1.0f, 1.5f, 22000.0f, 1.0e6f); // values < 2 are fractions of the rate
    const auto gain = GENERATE (0.1f, 10.0f);

    // The fractions scale with the rate: at 8 kHz they become 4, 8 and 12 kHz, that is the Nyquist
    // frequency, the rate itself and beyond. The value of 22000 Hz lies above Nyquist for the
    // three lower rates and just below it at 44.1 kHz.
    const auto f = frequencyHz < 2.0f ? frequencyHz * (float) sampleRate : frequencyHz;
    CAPTURE ((int) type, sampleRate, f, gain);

    SECTION ("set before preparation")
    {
        auto filter = makeFilter (type, f, 0.70710677f, gain, sampleRate, 2);

        // One second of noise on both channels gives a slow blow-up time to show.
        juce::AudioBuffer<float> buffer (2, (int) sampleRate);
        zendro::test::fillWithNoise (buffer, 11);
        processInBlocks (filter, buffer, 0, buffer.getNumSamples(), 512);

        REQUIRE (zendro::test::allFinite (buffer));
        // The largest gain is 10, so this bound leaves headroom for peaks yet catches output that
        // grows while still being finite.
        CHECK (buffer.getMagnitude (0, buffer.getNumSamples()) < 100.0f);
    }

    // Starts from a harmless 1 kHz and gain 1, so the coefficients pass through everything in
    // between. The glide takes up a twentieth of the buffer; the rest runs at the extreme setting.
    SECTION ("reached through a glide")
    {
        auto filter = makeFilter (type, 1000.0f, 0.70710677f, 1.0f, sampleRate, 2);
        filter.setFrequency (f);
        filter.setGain (gain);
        filter.update();

        juce::AudioBuffer<float> buffer (2, (int) sampleRate);
        zendro::test::fillWithNoise (buffer, 12);
        processInBlocks (filter, buffer, 0, buffer.getNumSamples(), 512);

        REQUIRE (zendro::test::allFinite (buffer));
        CHECK (buffer.getMagnitude (0, buffer.getNumSamples()) < 100.0f);
    }
}

TEST_CASE ("Multi-mode filters give clean output on silence, DC, noise, odd settings and rate changes", "[dsp][filters]")
{
    const auto type = GENERATE (from_range (std::begin (allTypes), std::end (allTypes)));
    CAPTURE ((int) type);

    auto filter = makeFilter (type, 1000.0f, 0.70710677f, 2.0f, 44100.0, 2);
    juce::AudioBuffer<float> buffer (2, 44100);

    SECTION ("silence stays silent")
    {
        buffer.clear();
        processInBlocks (filter, buffer, 0, buffer.getNumSamples(), 512);
        // Exactly zero is asked for, so not even a tiny residue may appear.
        CHECK (buffer.getMagnitude (0, buffer.getNumSamples()) == 0.0f);
    }

    SECTION ("DC settles at the response at DC")
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, buffer.getNumSamples());

        processInBlocks (filter, buffer, 0, buffer.getNumSamples(), 512);

        // At s = 0 the prototype gives the settled level for a gain of 2: 2 for the low shelf, 0.5
        // for the tilt, and 0 for the band-pass and high-pass. After a second of constant input
        // the last sample must have reached it.
        const auto expected = std::abs (prototype (type, 0.70710677, 2.0, { 0.0, 0.0 }));
        CHECK (buffer.getSample (0, buffer.getNumSamples() - 1) == Approx (expected).margin (1.0e-4));
        CHECK (buffer.getSample (1, buffer.getNumSamples() - 1) == Approx (expected).margin (1.0e-4));
    }

    SECTION ("zero, negative and non-number gains and Q stay finite")
    {
        for (const auto setting : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0e6f })
        {
            filter.setGain (setting);
            // Q takes the same odd value as the gain, except for 1e6, which is tried as a gain
            // with an ordinary Q.
            filter.setQ (setting == 1.0e6f ? 0.70710677f : setting);
            filter.update();
            zendro::test::fillWithNoise (buffer, 2);
            processInBlocks (filter, buffer, 0, buffer.getNumSamples(), 512);
            REQUIRE (zendro::test::allFinite (buffer));
            // Clears the memory and ends any glide, so the next setting is not judged by what the
            // previous one left behind.
            filter.reset (0.0f);
        }
    }

    SECTION ("full-scale noise across rate and frequency changes stays finite")
    {
        for (const auto newRate : { 44100.0, 8000.0, 192000.0, 32000.0 })
        {
            filter.setFrequency (22000.0f);
            // The same filter is prepared again for each rate, with 22 kHz above the Nyquist
            // frequency at 8 and 32 kHz. The maximum block size is given as 0, although blocks of
            // up to 764 samples follow.
            filter.prepare (newRate, 0, 2);

            for (int round = 0; round < 8; ++round)
            {
                zendro::test::fillWithNoise (buffer, 3 + round);
                // Jumps between the two ends of the range, so every round starts a long glide. The
                // block size grows by 100 with each round, which moves the block borders against
                // the glide.
                filter.setFrequency (round % 2 == 0 ? 20.0f : 30000.0f);
                filter.update();
                processInBlocks (filter, buffer, 0, buffer.getNumSamples(), 64 + 100 * round);
                REQUIRE (zendro::test::allFinite (buffer));
            }
        }
    }
}

TEST_CASE ("Multi-mode filters do not allocate while processing, updating or resetting", "[dsp][filters][allocation]")
{
    auto filter = makeFilter (Type::tilt, 1000.0f, 0.70710677f, 2.0f, 48000.0, 2);
    juce::AudioBuffer<float> buffer (2, 512);
    zendro::test::fillWithNoise (buffer, 5);
    juce::dsp::AudioBlock<float> block (buffer);

    // Begins after the filter and the buffer exist, so that only the work in the loop and the
    // reset is counted.
    zendro::test::ScopedAllocationCounter counter;

    // A block of 512 samples is much shorter than the glide of 2400, so most updates arrive while
    // the previous glide is still running. That makes retargeting part of what must not allocate,
    // along with changes of type and saturation.
    for (int i = 0; i < 100; ++i)
    {
        filter.setType (allTypes[i % 9]);
        filter.setFrequency (100.0f + 50.0f * (float) i);
        filter.setSaturation (i % 3 == 0 ? Saturation::tanh : Saturation::none);
        filter.update();
        filter.process (block);
    }

    filter.reset (0.0f);
    REQUIRE (counter.getCount() == 0);
}
