/*
 * Checks LinearPhaseFiltering mostly by measurement: a test sets the sections, picks the recursive
 * chain or the FIR, calls prepare, and sends a unit impulse through process. The captured samples,
 * or the FIR taps built by the stage, become a magnitude in dB at single frequencies. That figure
 * is held against biquads worked out here in double precision, so stage and reference share no
 * filter code. Further tests change settings during processing, some from a second thread, and
 * watch for torn settings, allocations and clicks. The last two run the stage inside Effect, where
 * they read back the settings it received and the total latency.
 */
#include "processing/LinearPhaseFiltering.h"

#include "processing/Effect.h"
#include "support/AllocationCounter.h"
#include "support/BareProcessor.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <cmath>
#include <complex>
#include <thread>
#include <vector>

namespace
{
using Complex = std::complex<double>;
using Settings = LinearPhaseFiltering::Settings;

constexpr double rate = 48000.0;
constexpr double pi = juce::MathConstants<double>::pi;
constexpr float sqrtHalf = 0.70710677f;

/** A biquad as the bilinear transform of an analogue prototype (b0 + b1 s + b2 s^2) / (a0 + a1 s
    + a2 s^2) whose unit frequency maps to the warped frequency g = tan (pi f / rate) (times the
    prototype's own scaling); evaluated from its polynomial coefficients. */
struct Biquad
{
    // Coefficients are left as mapped, with a[0] not scaled to 1. The quotient in at() cancels a
    // common factor, but copying them into a filter that assumes a[0] = 1 would change its gain.
    double b[3], a[3];

    // Needs g above zero, so the frequency must lie above 0 and below half the sample rate; at
    // half the rate the tangent has its pole.
    static Biquad fromPrototype (double b0, double b1, double b2, double a0, double a1, double a2, double g)
    {
        // s = c (1 - z^-1) / (1 + z^-1), c = 1/g; multiply through by (1 + z^-1)^2.
        const auto c = 1.0 / g;
        const auto map = [c] (double p0, double p1, double p2, double (&out)[3])
        {
            // Collects p0 (1 + z^-1)^2 + p1 c (1 - z^-2) + p2 c^2 (1 - z^-1)^2 by powers of z^-1.
            // The middle product has no first-order term, which is why p1 is absent from out[1].
            out[0] = p0 + p1 * c + p2 * c * c;
            out[1] = 2.0 * p0 - 2.0 * p2 * c * c;
            out[2] = p0 - p1 * c + p2 * c * c;
        };

        Biquad q {};
        map (b0, b1, b2, q.b);
        map (a0, a1, a2, q.a);
        return q;
    }

    Complex at (double frequencyHz, double sampleRate) const
    {
        // This is z^-1 on the unit circle, hence the negative angle. At half the sample rate it is
        // -1, at 0 Hz it is 1.
        const auto z1 = std::polar (1.0, -2.0 * pi * frequencyHz / sampleRate);
        return (b[0] + b[1] * z1 + b[2] * z1 * z1) / (a[0] + a[1] * z1 + a[2] * z1 * z1);
    }
};

// Pre-warping makes the digital response at this frequency equal the prototype's at its unit
// frequency, undoing the bilinear transform's compression towards half the rate. At a quarter of
// the rate the result is tan (pi / 4) = 1.
double warped (double frequencyHz, double sampleRate) { return std::tan (pi * frequencyHz / sampleRate); }

// At the corner s = j, so s^2 cancels the constant 1 in the denominator and the magnitude is
// exactly q. A q of 0.7071 therefore gives -3.01 dB there.
Biquad highPass (double f, double q, double sampleRate)
{
    return Biquad::fromPrototype (0, 0, 1, 1, 1 / q, 1, warped (f, sampleRate));
}

Biquad lowPass (double f, double q, double sampleRate)
{
    return Biquad::fromPrototype (1, 0, 0, 1, 1 / q, 1, warped (f, sampleRate));
}

// The prototype runs from 1 at low frequencies to a * a = gain at high ones. Its half-way point in
// dB lies at 1 / sqrt (a) rather than at 1, and the extra sqrt (a) on g moves that point to f. For
// a gain of 1 dB the response at f is 0.5 dB.
Biquad highShelf (double f, double q, double gain, double sampleRate)
{
    const auto a = std::sqrt (gain);
    return Biquad::fromPrototype (1, a / q, a * a, 1, 1 / q, 1, warped (f, sampleRate) * std::sqrt (a));
}

// Low frequencies get 1 / gain and high ones get gain, so +5 dB means -5 dB at the bottom and +5
// dB at the top. Scaling g by a puts the 0 dB crossing at f, where numerator and denominator have
// equal magnitude.
Biquad tilt (double f, double q, double gain, double sampleRate)
{
    const auto a = std::sqrt (gain);
    return Biquad::fromPrototype (1 / (a * a), 1 / q, a * a, 1, 1 / q, 1, warped (f, sampleRate) * a);
}

/** The product's Focus network written out from its definition, independent of the stage. */
std::vector<Biquad> focusNetwork (double x, double sampleRate)
{
    const auto s2 = std::sqrt (2.0);
    double lowCut, q, airDb, bodyHz, bodyDb;

    // Exactly 0.5 takes the second branch, with j = 0. Both branches meet there at 25 Hz, q =
    // 0.7248, 1 dB of air and 0 dB of body. The body frequency jumps from 350 to 575 Hz, which
    // changes nothing at that point because a 0 dB tilt is flat.
    if (x < 0.5)
    {
        const auto i = 2 * x;
        lowCut = 30 - 5 * i;
        q = 1.25 / s2 + (1.025 / s2 - 1.25 / s2) * i;
        airDb = i;
        bodyHz = 350;
        bodyDb = 2.5 * i - 2.5;
    }
    else
    {
        const auto j = 2 * (x - 0.5);
        lowCut = 25 + 15 * j;
        q = 1.025 / s2 + (0.8 / s2 - 1.025 / s2) * j;
        airDb = 1 - j;
        bodyHz = 575;
        bodyDb = 3 * j;
    }

    return { highPass (lowCut, q, sampleRate),
             highShelf (5000, 1 / s2, std::pow (10.0, airDb / 20), sampleRate),
             tilt (bodyHz, 1 / s2, std::pow (10.0, bodyDb / 20), sampleRate) };
}

double magnitudeDb (const std::vector<Biquad>& chain, double f, double sampleRate)
{
    // Sections in series multiply as complex responses, so the order of the vector does not
    // matter.
    Complex h { 1.0, 0.0 };

    for (auto& section : chain)
        h *= section.at (f, sampleRate);

    return 20.0 * std::log10 (std::abs (h));
}

// Sums the Fourier transform directly at one frequency, which need not fall on an FFT bin. Work
// grows with taps times frequencies. The sum is kept in double so that 131072 float samples add up
// without visible rounding.
Complex responseAt (const std::vector<float>& ir, double f, double sampleRate)
{
    const auto w = 2.0 * pi * f / sampleRate;
    Complex sum { 0.0, 0.0 };

    for (size_t n = 0; n < ir.size(); ++n)
        sum += (double) ir[n] * std::polar (1.0, -w * (double) n);

    return sum;
}

double magnitudeDb (const std::vector<float>& ir, double f, double sampleRate)
{
    return 20.0 * std::log10 (std::abs (responseAt (ir, f, sampleRate)));
}

/** Left channel's response of the prepared stage to a unit impulse. */
std::vector<float> measureImpulse (LinearPhaseFiltering& stage, int length, int blockSize = 512)
{
    // The stage is not reset here. It must come freshly prepared, or the tail of earlier audio is
    // measured along with the impulse.
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    juce::dsp::AudioBlock<float> whole (buffer);

    for (int start = 0; start < length; start += blockSize)
    {
        // The last block is cut to what remains, so length need not be a multiple of blockSize.
        auto block = whole.getSubBlock ((size_t) start, (size_t) std::min (blockSize, length - start));
        stage.process (block);
    }

    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + length };
}

// Asking for 2048 yields 2049 taps: the even length plus one gives a centre tap at index 1024. A
// failed build ends the test case at the REQUIRE, before the buffer is read.
std::vector<float> buildTaps (LinearPhaseFiltering& stage)
{
    juce::AudioBuffer<float> fir;
    REQUIRE (stage.buildLinearPhaseImpulseResponse (2048, fir, false));
    return { fir.getReadPointer (0), fir.getReadPointer (0) + fir.getNumSamples() };
}

/** The product's stage before the saturation section at the given Focus (harmonics figure 2.5). */
void configurePreFilter (LinearPhaseFiltering& stage, float focus)
{
    stage.setTiltA (false, 1.0f);
    // The tilt is twice the harmonics figure in dB: 2.5 gives 5 dB here, and the chain test
    // further down expects 4 dB for a figure of 2.
    stage.setTiltB (true, std::pow (10.0f, 5.0f / 20.0f));
    stage.setFocus (true, focus);
    stage.setLowPass (false, 1000.0f, 1.0f, false);
    // The last argument turns on a second identical stage, which is why the reference chain lists
    // this high-pass twice.
    stage.setHighPass (true, 10.0f, sqrtHalf, true);
}

// Steps by a constant ratio so that low and high octaves get equal attention: 50 points, from 20
// Hz to about 18.8 kHz.
std::vector<double> testFrequencies()
{
    std::vector<double> f;

    for (double x = 20.0; x < 20000.0; x *= 1.15)
        f.push_back (x);

    return f;
}
} // namespace

//==============================================================================
TEST_CASE ("The Focus curve moves from DEEP through the centre to OPEN", "[processing][linearphase][focus]")
{
    struct Row
    {
        // Air and body are listed in dB while the curve returns linear gains, so the checks
        // convert them first.
        float value, lowCutHz, lowCutQ, airDb, bodyHz, bodyDb;
    };

    const auto row = GENERATE (Row { 0.0f, 30.0f, 0.8838835f, 0.0f, 350.0f, -2.5f },
                               Row { 0.25f, 27.5f, 0.8043340f, 0.5f, 350.0f, -1.25f },
                               Row { 0.5f, 25.0f, 0.7247845f, 1.0f, 575.0f, 0.0f },
                               Row { 0.75f, 32.5f, 0.6452350f, 0.5f, 575.0f, 1.5f },
                               Row { 1.0f, 40.0f, 0.5656854f, 0.0f, 575.0f, 3.0f });
    CAPTURE (row.value);

    const auto curve = LinearPhaseFiltering::getFocusCurve (row.value);
    CHECK (curve.lowCutHz == Approx (row.lowCutHz));
    CHECK (curve.lowCutQ == Approx (row.lowCutQ).epsilon (1.0e-6));
    CHECK (juce::Decibels::gainToDecibels (curve.airGain) == Approx (row.airDb).margin (1.0e-5));
    // Compared exactly, since the body frequency is switched and not interpolated. The row for 0.5
    // expects 575 Hz and so pins the centre to the upper half.
    CHECK (curve.bodyHz == row.bodyHz);
    // An absolute margin is needed because some rows expect 0 dB, where a tolerance relative to
    // the expected value shrinks to nothing.
    CHECK (juce::Decibels::gainToDecibels (curve.bodyGain) == Approx (row.bodyDb).margin (1.0e-5));
}

TEST_CASE ("The live curves at Focus 0, 0.5 and 1 match an independent biquad evaluation", "[processing][linearphase][focus]")
{
    // The three generators multiply to 3 x 2 x 2 = 12 runs of the whole test case.
    const auto focus = GENERATE (0.0f, 0.5f, 1.0f);
    const auto sampleRate = GENERATE (48000.0, 96000.0);
    const auto withProductSections = GENERATE (false, true);
    CAPTURE (focus, sampleRate, withProductSections);

    LinearPhaseFiltering stage;

    if (withProductSections)
        configurePreFilter (stage, focus);
    else
        stage.setFocus (true, focus);

    stage.setLinearPhaseEnabled (false);
    stage.prepare (sampleRate, 512);
    // 131072 samples are 2.7 s at 48 kHz and half that at 96 kHz, long enough for the 10 Hz
    // high-pass to die away. A tail cut short would show as an error at the lowest test
    // frequencies.
    const auto ir = measureImpulse (stage, 1 << 17);

    auto expected = focusNetwork (focus, sampleRate);

    if (withProductSections)
    {
        expected.push_back (highPass (10, sqrtHalf, sampleRate));
        expected.push_back (highPass (10, sqrtHalf, sampleRate));
        // setTiltB receives only a gain, so centre and width belong to the stage. This line pins
        // them to 500 Hz and a q of 0.7071.
        expected.push_back (tilt (500, sqrtHalf, std::pow (10.0, 5.0 / 20.0), sampleRate));
    }

    for (auto f : testFrequencies())
    {
        CAPTURE (f);
        CHECK (magnitudeDb (ir, f, sampleRate) == Approx (magnitudeDb (expected, f, sampleRate)).margin (0.01));
    }
}

TEST_CASE ("The stage after the saturation section counter-tilts and low-passes at 22 kHz", "[processing][linearphase]")
{
    LinearPhaseFiltering stage;
    stage.setTiltB (true, std::pow (10.0f, -5.0f / 20.0f));
    stage.setLowPass (true, 22000.0f, sqrtHalf, false);
    stage.setLinearPhaseEnabled (false);
    stage.prepare (96000.0, 512);
    const auto ir = measureImpulse (stage, 1 << 15);

    const std::vector<Biquad> expected { lowPass (22000, sqrtHalf, 96000.0), tilt (500, sqrtHalf, std::pow (10.0, -5.0 / 20.0), 96000.0) };

    for (auto f : testFrequencies())
    {
        CAPTURE (f);
        CHECK (magnitudeDb (ir, f, 96000.0) == Approx (magnitudeDb (expected, f, 96000.0)).margin (0.01));
    }

    // At its corner the low-pass gives -3.01 dB, and 22 kHz is so far above the 500 Hz tilt centre
    // that nearly the full -5 dB applies.
    CHECK (magnitudeDb (ir, 22000.0, 96000.0) == Approx (-3.0103 - 5.0).margin (0.1));
}

TEST_CASE ("The FIR's magnitude matches the live chain's above four bins of the FIR length", "[processing][linearphase]")
{
    const auto focus = GENERATE (0.0f, 0.5f, 1.0f);
    CAPTURE (focus);

    LinearPhaseFiltering stage;
    configurePreFilter (stage, focus);
    stage.setLinearPhaseEnabled (false);
    stage.prepare (rate, 512);

    const auto live = measureImpulse (stage, 1 << 17);
    const auto taps = buildTaps (stage);
    REQUIRE (taps.size() == 2049);

    // Equal taps on either side of index 1024 are what makes the phase linear. They are compared
    // without tolerance, so the build has to mirror its values and not merely approximate them.
    for (size_t i = 0; i < 1024; ++i)
        REQUIRE (taps[i] == taps[2048 - i]);

    for (auto f : testFrequencies())
    {
        // Four bins are 4 x 48000 / 2048 = 93.75 Hz. An FIR lasting 43 ms cannot follow the steep
        // low cuts at 10 to 40 Hz, so lower frequencies are left out of the comparison.
        if (f < 4.0 * rate / 2048.0)
            continue;

        CAPTURE (f);
        CHECK (magnitudeDb (taps, f, rate) == Approx (magnitudeDb (live, f, rate)).margin (0.2));
    }
}

TEST_CASE ("With every section off the stage passes audio unchanged and its FIR is a delayed impulse", "[processing][linearphase]")
{
    LinearPhaseFiltering stage;
    stage.setImpulseResponseLength (2048);
    stage.setLinearPhaseEnabled (false);
    stage.prepare (rate, 256);

    juce::AudioBuffer<float> buffer (2, 256), original;
    juce::Random random (5);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    original.makeCopyOf (buffer);
    juce::dsp::AudioBlock<float> block (buffer);
    stage.process (block);

    // Exact equality: a section that is off must not run as a filter that is merely flat, since
    // that would round samples.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            REQUIRE (buffer.getSample (ch, i) == original.getSample (ch, i));

    const auto taps = buildTaps (stage);

    for (size_t i = 0; i < taps.size(); ++i)
        REQUIRE (taps[i] == Approx (i == 1024 ? 1.0f : 0.0f).margin (1.0e-6));

    // Run as its FIR, the stage delays by exactly half the length.
    stage.setLinearPhaseEnabled (true);
    // Prepared again after the change so that the impulse meets the FIR from its first sample and
    // finds no state left over.
    stage.prepare (rate, 256);
    const auto response = measureImpulse (stage, 4096, 256);
    CHECK (response[1024] == Approx (1.0f).margin (1.0e-5));
    CHECK (std::abs (response[1023]) < 1.0e-5f);
    CHECK (std::abs (response[0]) < 1.0e-5f);
}

// Two identical stages in series double the response in dB at any frequency. With 200 Hz as
// corner, one high-pass gives -3.01 dB there and about -24.1 dB at 50 Hz; the pair gives -6.02 and
// -48.2 dB. A design that re-tuned q for the pair would fail at the corner.
TEST_CASE ("A second stage doubles a section's slope without moving its corner", "[processing][linearphase]")
{
    const auto highPassSection = GENERATE (false, true);
    CAPTURE (highPassSection);

    const auto measure = [highPassSection] (bool secondStage)
    {
        LinearPhaseFiltering stage;

        if (highPassSection)
            stage.setHighPass (true, 200.0f, sqrtHalf, secondStage);
        else
            stage.setLowPass (true, 2000.0f, sqrtHalf, secondStage);

        stage.setLinearPhaseEnabled (false);
        stage.prepare (rate, 512);
        return measureImpulse (stage, 1 << 15);
    };

    const auto single = measure (false), twice = measure (true);
    const auto corner = highPassSection ? 200.0 : 2000.0;

    CHECK (magnitudeDb (single, corner, rate) == Approx (-3.0103).margin (0.01));
    CHECK (magnitudeDb (twice, corner, rate) == Approx (-6.0206).margin (0.01));

    for (auto ratio : { 0.25, 0.5, 2.0, 4.0 })
        CHECK (magnitudeDb (twice, corner * ratio, rate) == Approx (2.0 * magnitudeDb (single, corner * ratio, rate)).margin (0.01));
}

TEST_CASE ("Settings written during processing reach the live chain whole or not at all", "[processing][linearphase][threads]")
{
    LinearPhaseFiltering stage;
    stage.setLinearPhaseEnabled (false);
    stage.prepare (rate, 32);

    // The two settings differ in all four fields, so a mixture of old and new values matches
    // neither of them.
    const LinearPhaseFiltering::PassSection a { true, 100.0f, 0.5f, false }, b { false, 5000.0f, 2.0f, true };
    std::atomic<bool> running { true };
    std::atomic<int> writes { 0 };

    std::thread writer ([&]
    {
        for (int i = 0; running.load(); ++i)
        {
            const auto& s = (i % 2 == 0) ? a : b;
            stage.setHighPass (s.enabled, s.frequencyHz, s.q, s.secondStage);
            ++writes;
        }
    });

    // On a busy machine the writer may start late: begin once it runs.
    while (writes.load() == 0)
        std::this_thread::yield();

    juce::AudioBuffer<float> buffer (2, 32);
    // Silence is enough, as only the settings taken over by process are examined.
    buffer.clear();
    int updates = 0;
    float lastFrequency = 0.0f;
    // Results are gathered in a flag and checked after the join. An assertion that threw inside
    // the loop would destroy a thread still joinable, which ends the program.
    bool allWhole = true;

    // At least 20000 blocks, and on until the writer has been seen to land a few times.
    for (int block = 0; block < 20000 || (updates <= 10 && block < 4000000); ++block)
    {
        juce::dsp::AudioBlock<float> audio (buffer);
        stage.process (audio);

        // Read on the thread that calls process, between two blocks, so the reference is not read
        // while process is at work on it.
        const auto& h = stage.getLiveSettings().highPass;
        const auto isA = h.enabled == a.enabled && h.frequencyHz == a.frequencyHz && h.q == a.q && h.secondStage == a.secondStage;
        const auto isB = h.enabled == b.enabled && h.frequencyHz == b.frequencyHz && h.q == b.q && h.secondStage == b.secondStage;
        // The untouched defaults count as whole too, because the first blocks may run before a
        // written setting is picked up.
        const auto isDefault = ! h.enabled && h.frequencyHz == 20.0f && h.q == sqrtHalf && ! h.secondStage;
        allWhole = allWhole && (isA || isB || isDefault);

        if (h.frequencyHz != lastFrequency)
        {
            ++updates;
            lastFrequency = h.frequencyHz;
        }
    }

    // The flag must be cleared before join, otherwise the writer never leaves its loop.
    running = false;
    writer.join();
    CHECK (allWhole);
    CHECK (updates > 10);
}

TEST_CASE ("Processing allocates nothing, also while settings change and new FIRs arrive", "[processing][linearphase][realtime]")
{
    const auto on = GENERATE (false, true);
    CAPTURE (on);

    LinearPhaseFiltering stage;
    configurePreFilter (stage, 0.5f);
    stage.setImpulseResponseLength (2048);
    stage.setLinearPhaseEnabled (on);
    stage.prepare (rate, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::Random random (9);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    const auto installedBefore = stage.getCurrentImpulseResponseLength();
    // Counting starts after prepare and after the buffer is filled, so set-up allocations stay out
    // of the count.
    zendro::test::ScopedAllocationCounter counter;

    for (int block = 0; block < 400; ++block)
    {
        // Ten Focus values, 0.0 to 0.9, one per 40 blocks. The short sleeps in the loop give
        // replacement FIRs time to arrive while the counter is active.
        if (block % 40 == 0)
            stage.setFocus (true, (float) block / 400.0f);

        juce::dsp::AudioBlock<float> audio (buffer);
        stage.process (audio);

        if (block % 8 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    CHECK (counter.getCount() == 0);
    CHECK (stage.getCurrentImpulseResponseLength() == installedBefore);
}

TEST_CASE ("Toggling Linear Phase and moving Focus while a sine plays gives no click", "[processing][linearphase][threads]")
{
    // A 200 Hz sine through the stage before the saturation section; a click shows up as energy
    // far above the sine, which an eighth-order 5 kHz high-pass keeps and the sine cannot reach.
    LinearPhaseFiltering stage;
    configurePreFilter (stage, 0.5f);
    stage.setImpulseResponseLength (2048);
    stage.setCrossfadeTime (0.05);
    stage.setLinearPhaseEnabled (false);
    stage.prepare (rate, 256);

    std::atomic<bool> running { true };
    std::thread focusMover ([&]
    {
        juce::Random random (21);

        while (running.load())
        {
            stage.setFocus (true, random.nextFloat());
            std::this_thread::sleep_for (std::chrono::milliseconds (7));
        }
    });

    // Four second-order sections make the eighth-order high-pass. At 200 Hz, 25 times below the
    // corner, each takes off about 56 dB, together some 224 dB, so the sine itself cannot come
    // near the -60 dB limit.
    juce::dsp::IIR::Filter<double> detector[4];

    for (auto& section : detector)
        section.coefficients = juce::dsp::IIR::Coefficients<double>::makeHighPass (rate, 5000.0, 0.70710678);

    const int blockSize = 256;
    // 6 s make 1125 blocks. With a toggle at each multiple of 75 there are 14 toggles, the first
    // well after the 37 settling blocks.
    const int numBlocks = (int) (6.0 * rate) / blockSize;
    const int settleBlocks = (int) (0.2 * rate) / blockSize;
    juce::AudioBuffer<float> buffer (2, blockSize);
    double phase = 0.0, loudestClick = 0.0;
    int toggles = 0, completedSwitches = 0;
    bool wasActive = false;

    for (int block = 0; block < numBlocks; ++block)
    {
        // Switch every 0.4 s, often enough to catch switches of every kind in flight.
        if (block > 0 && block % 75 == 0)
        {
            stage.setLinearPhaseEnabled (! stage.isLinearPhaseEnabled());
            ++toggles;
        }

        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = (float) (0.5 * std::sin (phase));
            phase += 2.0 * pi * 200.0 / rate;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        juce::dsp::AudioBlock<float> audio (buffer);
        stage.process (audio);

        // The active state follows the request only once a switch has gone through, so a change
        // seen here counts a completed switch and not a request.
        if (stage.isLinearPhaseActive() != wasActive)
        {
            wasActive = ! wasActive;
            ++completedSwitches;
        }

        // Roughly real time, so that FIRs for the moving Focus arrive while switches run.
        std::this_thread::sleep_for (std::chrono::microseconds (5000));

        for (int i = 0; i < blockSize; ++i)
        {
            double y = buffer.getSample (0, i);

            // The detector also runs during the settling blocks; skipping them would only move its
            // own onset to the first measured sample.
            for (auto& section : detector)
                y = section.processSample (y);

            // The onset of the sine itself rings through the detector for a moment.
            if (block >= settleBlocks)
                loudestClick = std::max (loudestClick, std::abs (y));
        }
    }

    running = false;
    focusMover.join();

    CHECK (toggles >= 10);
    // One switch may still be under way when the loop ends.
    CHECK (completedSwitches >= toggles - 1);
    WARN ("loudest click " << juce::Decibels::gainToDecibels (loudestClick, -200.0) << " dBFS");
    CAPTURE (juce::Decibels::gainToDecibels (loudestClick, -200.0));
    // -60 dB is 0.001, against a sine with a peak of 0.5.
    CHECK (loudestClick < juce::Decibels::decibelsToGain (-60.0));
}

//==============================================================================
TEST_CASE ("The chain's filter stages carry Focus, the tilts and Linear Phase", "[processing][linearphase][effect]")
{
    const auto linearPhase = GENERATE (false, true);
    CAPTURE (linearPhase);

    zendro::test::BareProcessor owner;
    Effect effect { owner };
    effect.setHarmonicsType (1);
    effect.setHarmonics (0.0f);
    // Set before prepare, so the stages are expected to be in the requested mode after the first
    // block already.
    effect.setLinearPhase (linearPhase);
    effect.setQuality (1);
    effect.prepare (rate, 2, 256);

    juce::AudioBuffer<float> buffer (2, 256);

    for (auto focus : { 0.0f, 0.5f, 1.0f })
    {
        CAPTURE (focus);
        effect.setFocus (focus);
        buffer.clear();
        effect.process (buffer.getArrayOfWritePointers(), 2, 256);

        const auto pre = effect.getPreFilter().getSettings();
        const auto post = effect.getPostFilter().getSettings();

        // PURE at Harmonics 0: filter figure 2, so +4 dB before and -4 dB after.
        CHECK (pre.focus.enabled);
        CHECK (pre.focus.value == focus);
        CHECK (pre.tiltB.enabled);
        CHECK (juce::Decibels::gainToDecibels (pre.tiltB.gain) == Approx (4.0f).margin (1.0e-4));
        CHECK (pre.highPass.enabled);
        CHECK (pre.highPass.frequencyHz == 10.0f);
        CHECK (pre.highPass.secondStage);
        CHECK_FALSE (pre.lowPass.enabled);
        CHECK_FALSE (pre.tiltA.enabled);

        CHECK_FALSE (post.focus.enabled);
        CHECK (juce::Decibels::gainToDecibels (post.tiltB.gain) == Approx (-4.0f).margin (1.0e-4));
        CHECK (post.lowPass.enabled);
        CHECK (post.lowPass.frequencyHz == 22000.0f);
        CHECK_FALSE (post.lowPass.secondStage);
        CHECK_FALSE (post.highPass.enabled);

        // Both stages must follow the one flag. The FIR length is expected to be 2048 with Linear
        // Phase off as well, so a FIR is installed in either mode.
        for (auto* stage : { &effect.getPreFilter(), &effect.getPostFilter() })
        {
            CHECK (stage->isLinearPhaseEnabled() == linearPhase);
            CHECK (stage->isLinearPhaseActive() == linearPhase);
            CHECK (stage->getCurrentImpulseResponseLength() == 2048);
        }
    }
}

TEST_CASE ("The chain survives Linear Phase, Quality and Focus changes while its workers run", "[processing][linearphase][effect][threads]")
{
    zendro::test::BareProcessor owner;
    Effect effect { owner };
    effect.setHarmonicsType (0);
    effect.setHarmonics (0.3f);
    effect.setQuality (0);
    effect.prepare (rate, 2, 128);
    effect.setEnabled (true, true);

    juce::AudioBuffer<float> buffer (2, 128);
    double phase = 0.0;
    bool finite = true;

    for (int block = 0; block < 1500; ++block)
    {
        // The periods are offset so that changes fall in different combinations. Linear Phase
        // flips six times and ends where it began; Quality changes at blocks 300, 800 and 1300 and
        // ends at 1.
        if (block % 250 == 100)
            effect.setLinearPhase (! effect.getLinearPhase());

        if (block % 500 == 300)
            effect.setQuality ((effect.getQuality() + 1) % 2);

        if (block % 5 == 0)
            effect.setFocus ((float) ((block / 5) % 11) / 10.0f);

        for (int i = 0; i < 128; ++i)
        {
            const auto x = (float) (0.3 * std::sin (phase));
            phase += 2.0 * pi * 440.0 / rate;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        effect.process (buffer.getArrayOfWritePointers(), 2, 128);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                finite = finite && std::isfinite (buffer.getSample (ch, i));

        if (block % 16 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    CHECK (finite);

    const int latencies[2][2] = { { 611, 541 }, { 2728, 1650 } }; // [linear phase][quality]
    CAPTURE (effect.getLinearPhase(), effect.getQuality());
    // Looks up the latency for whatever state the loop ended in, so a change that failed to update
    // the delay shows up here.
    CHECK (juce::roundToInt (effect.getLatencyInSamples()) == latencies[effect.getLinearPhase() ? 1 : 0][effect.getQuality()]);
}
