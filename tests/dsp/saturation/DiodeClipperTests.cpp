/*
 * Checks a diode clipper against independent answers: a bisection root of the circuit equation, a
 * second evaluation of the same solvers, an earlier damped solver and a one-channel run. Most
 * cases build a clipper through configure, draw a repeatable signal from makeSignal, process it in
 * place and compare samples or the double-precision output voltage. The clipper carries its state
 * from block to block, so compared instances must see the same input from the same starting state.
 * makeCircuit derives its coefficients without asking the clipper, so an error in the clipper's
 * own constants shows up as a voltage error too.
 */
#include "dsp/saturation/DiodeClipper.h"
#include "dsp/saturation/PreviousDampedDiodeSolver.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using juce::tavo::DiodeClipper;

// Both values go into configure and makeCircuit, so the clipper and the long double model describe
// the same low-pass. Changing one here moves both sides, but the literals 20000.0 and 1.0e5 in the
// constants test below would have to follow by hand.
constexpr double chainCutoffHz = 20000.0;
constexpr double chainResistance = 100000.0;

struct Settings
{
    // The tests fill this aggregate by position, for example { 0, 1, 2, 30.0 } for type, circuit,
    // solver and temperature, with the rate left at 48000. Reordering the three ints would still
    // compile and would silently test other combinations.
    int type = 0, circuit = 1, solver = 2;
    double temperature = 30.0;
    double sampleRate = 48000.0;
};

void configure (DiodeClipper& clipper, const Settings& settings, int numChannels,
                DiodeClipper::Evaluation evaluation = DiodeClipper::Evaluation::fast)
{
    // The setters run before prepare because a later setting waits for the next block. Tests read
    // the coefficient getters straight after this function, so prepare has to come last for those
    // values to belong to these settings.
    clipper.setDiodeType (settings.type);
    clipper.setCircuit (settings.circuit);
    clipper.setSolver (settings.solver);
    clipper.setTemperature (settings.temperature);
    clipper.setRC (chainResistance, chainCutoffHz);
    clipper.setEvaluation (evaluation);
    clipper.prepare (settings.sampleRate, 512, numChannels);
}

// The generator is seeded anew on each call, so equal arguments give equal samples and a test can
// ask for the same signal twice. The peak is bounded by the sum of the two amplitudes: 0.6 and
// 0.15 stay within 0.75.
std::vector<float> makeSignal (int numSamples, double sampleRate, float sineAmplitude, float noiseAmplitude, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> signal ((size_t) numSamples);

    for (int i = 0; i < numSamples; ++i)
        signal[(size_t) i] = sineAmplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / sampleRate)
                             + noiseAmplitude * noise (random);

    return signal;
}

/** Runs a buffer through the clipper in blocks of varying length, so the states cross blocks. */
void processInBlocks (DiodeClipper& clipper, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    // One round of these lengths covers 840 samples and includes a single-sample block and odd
    // sizes. The longest equals the 512 that configure hands to prepare.
    const size_t lengths[] = { 1, 63, 64, 200, 512 };
    size_t start = 0;

    for (size_t index = 0; start < block.getNumSamples(); ++index)
    {
        // The last block is cut to what remains. With 4000 samples, four rounds take 3360, the
        // next four blocks take 328, and the final 512 shrinks to 312. An empty buffer never
        // enters the loop.
        const auto length = std::min (lengths[index % std::size (lengths)], block.getNumSamples() - start);
        clipper.process (block.getSubBlock (start, length));
        start += length;
    }
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;

    return true;
}

// Independent statement of the circuit, in long double.
struct Circuit
{
    // Member order matters, since makeCircuit returns a brace list in this order. G is the filter
    // coefficient t / (1 + t), and R times G scales the diode current into a voltage in the
    // equation that root solves.
    long double Is, nVt, R, G;
    int circuit;

    long double current (long double v) const
    {
        // The voltage in units of n Vt. Each branch below is a sum of ideal diode currents: an
        // opposed pair gives (exp(c) - 1) - (exp(-c) - 1), which is 2 sinh(c), and a reverse path
        // of two diodes in series sees half the voltage, hence exp(-c / 2). All four are 0 at v =
        // 0 and rise with v, which the bisection in root depends on.
        const auto c = v / nVt;

        switch (circuit)
        {
            case 0: return Is * (std::exp (c) - 1.0L);
            case 1: return 2.0L * Is * std::sinh (c);
            case 2: return Is * (std::exp (c) - std::exp (-c / 2.0L));
            default: return Is * (std::exp (c) - 2.0L * std::exp (-c) + 1.0L);
        }
    }

    /** Root of o - G R Id(v) - v, which falls monotonically in v and changes sign in [-|o|, |o|]. */
    long double root (long double o) const
    {
        // Since the current has the sign of v, the function is at least 0 at -|o| and at most 0 at
        // |o|. The small margin keeps the bracket from collapsing to a point when o is 0.
        auto low = -std::abs (o) - 1.0e-9L, high = std::abs (o) + 1.0e-9L;

        // Two hundred halvings shrink any bracket used here to the rounding of long double. A
        // positive value means that the root lies above the middle, so the low end moves up;
        // otherwise the high end comes down.
        for (int i = 0; i < 200; ++i)
        {
            const auto middle = 0.5L * (low + high);
            (o - G * R * current (middle) - middle > 0.0L ? low : high) = middle;
        }

        return 0.5L * (low + high);
    }
};

// Saturation currents at 25 degrees and, in the next table, emission coefficients. Both are
// indexed by the diode type, so an entry added to one needs its partner in the other.
const double diodeIs[] = { 2.52e-9, 1.411e-8, 2.6e-6, 1.0e-7, 1.943e-5 };
const double diodeN[] = { 1.752, 1.984, 1.6, 1.0, 2.98 };

Circuit makeCircuit (const Settings& settings)
{
    // Thermal voltage kT/q with the temperature in kelvin, about 26.1 mV at 30 degrees.
    const long double Vt = (settings.temperature + 273.15L) * 1.3806485279e-23L / 1.602176620898e-19L;
    // At 48 kHz the angle is 75 degrees, so t is 3.732 and G is 0.7887. The cut-off is not limited
    // here, so the model holds for cut-offs below half the sample rate; the tests use it at 48 and
    // 96 kHz.
    const long double t = std::tan (juce::MathConstants<long double>::pi * chainCutoffHz / settings.sampleRate);
    // The current doubles with each 10 degrees above 25: the factor is 1.414 at 30 degrees and 4
    // at 45.
    return { diodeIs[settings.type] * std::pow (2.0L, (settings.temperature - 25.0L) / 10.0L),
             diodeN[settings.type] * Vt, chainResistance, t / (1.0L + t), settings.circuit };
}
} // namespace

TEST_CASE ("Diode constants follow the diode type and the temperature", "[dsp][diode]")
{
    DiodeClipper clipper;

    SECTION ("the chain's diode at 30 degrees")
    {
        configure (clipper, { 0, 1, 2, 30.0 }, 2);
        CHECK (clipper.getThermalVoltage() == Approx (303.15 * 1.3806485279e-23 / 1.602176620898e-19).epsilon (1.0e-12));
        // A plain literal beside the formula above, so that a mistake made in the same way in the
        // clipper and in the test's formula would still be seen.
        CHECK (clipper.getThermalVoltage() == Approx (0.0261233).epsilon (1.0e-5));
        CHECK (clipper.getSaturationCurrent() == Approx (2.52e-9 * std::sqrt (2.0)).epsilon (1.0e-12));
        CHECK (clipper.getEmissionCoefficient() == 1.752);

        const auto t = std::tan (juce::MathConstants<double>::pi * 20000.0 / 48000.0);
        CHECK (clipper.getFilterCoefficient() == Approx (t / (1.0 + t)).epsilon (1.0e-12));

        const auto nVt = 1.752 * clipper.getThermalVoltage();
        // The expected limit is the voltage at which the diode term's slope, 2 Is R G cosh(v /
        // nVt) / nVt, reaches the slope 1 of the linear term. For these settings nVt is 0.04577
        // and the ratio is about 81.4, whose acosh is 5.09, giving roughly 0.233 V.
        CHECK (clipper.getNewtonStepLimit()
               == Approx (nVt * std::acosh (nVt / (2.0 * clipper.getSaturationCurrent() * 1.0e5 * clipper.getFilterCoefficient()))));
    }

    SECTION ("every type at 25 degrees")
    {
        // At 25 degrees the temperature factor is 2^0 = 1, so the table values must come back
        // unscaled.
        const auto type = GENERATE (0, 1, 2, 3, 4);
        configure (clipper, { type, 1, 2, 25.0 }, 1);
        CHECK (clipper.getSaturationCurrent() == Approx (diodeIs[type]).epsilon (1.0e-12));
        CHECK (clipper.getEmissionCoefficient() == diodeN[type]);
    }

    SECTION ("a type outside the table keeps the previous diode without compounding the temperature scaling")
    {
        configure (clipper, { 3, 1, 2, 45.0 }, 1);
        // From 25 to 45 degrees is two doublings, so type 3 goes from 1.0e-7 to 4.0e-7.
        const auto expected = 1.0e-7 * 4.0;
        REQUIRE (clipper.getSaturationCurrent() == Approx (expected).epsilon (1.0e-12));

        // The table ends at type 4. Two updates follow because scaling an already scaled current
        // would show as 1.6e-6 after the first and 6.4e-6 after the second, while the kept diode
        // must stay at 4.0e-7.
        clipper.setDiodeType (7);
        clipper.updateCoefficients();
        clipper.updateCoefficients();
        CHECK (clipper.getSaturationCurrent() == Approx (expected).epsilon (1.0e-12));
        CHECK (clipper.getEmissionCoefficient() == 1.0);
    }

    SECTION ("circuit 2 takes the smaller of its two step limits, a strong diode has none")
    {
        configure (clipper, { 0, 2, 2, 30.0 }, 1);
        const auto nVt = 1.752 * clipper.getThermalVoltage();
        const auto isrg = clipper.getSaturationCurrent() * 1.0e5 * clipper.getFilterCoefficient();
        // The second term belongs to the reverse path, whose exponent has half the slope. With
        // these settings the two limits are about 0.233 V and 0.530 V, so the forward one decides.
        CHECK (clipper.getNewtonStepLimit()
               == Approx (std::min (nVt * std::acosh (nVt / (2.0 * isrg)), 2.0 * nVt * std::acosh (nVt / isrg))));

        // Type 4 conducts so strongly that nVt / (2 Is R G) is about 0.018. An acosh needs an
        // argument of at least 1, so there is no voltage at which the slopes meet, and the limit
        // has to be infinite rather than NaN.
        configure (clipper, { 4, 1, 2, 30.0 }, 1);
        CHECK (std::isinf (clipper.getNewtonStepLimit()));
    }
}

TEST_CASE ("Newton solvers agree with a bisection root of the circuit equation", "[dsp][diode]")
{
    const auto solver = GENERATE (1, 2);
    const auto circuit = GENERATE (0, 1, 2, 3);
    const auto type = GENERATE (0, 2, 4);
    const auto sampleRate = GENERATE (48000.0, 96000.0);
    const auto evaluation = GENERATE (DiodeClipper::Evaluation::fast, DiodeClipper::Evaluation::reference);
    const Settings settings { type, circuit, solver, 30.0, sampleRate };

    CAPTURE (solver, circuit, type, sampleRate, evaluation == DiodeClipper::Evaluation::fast);

    DiodeClipper clipper;
    configure (clipper, settings, 1, evaluation);

    const auto input = makeSignal (4000, sampleRate, 0.6f, 0.15f, 17);
    juce::AudioBuffer<float> buffer (1, (int) input.size());
    buffer.copyFrom (0, 0, input.data(), (int) input.size());
    processInBlocks (clipper, buffer);

    const auto model = makeCircuit (settings);
    // The model starts at rest, like the freshly prepared clipper. It then runs on its own state
    // and never takes over a voltage from the clipper, so a drift in the clipper's state would
    // build up as an error.
    long double s = 0.0L, largestError = 0.0L, largestOutput = 0.0L;

    for (size_t i = 0; i < input.size(); ++i)
    {
        // One step of a trapezoidal low-pass: o is the output if no diode current flowed, root
        // takes the current into account, and the state becomes 2v - s. With type 0, circuit 1 at
        // 48 kHz, an input of 0.1 from rest gives o = 0.0789, v = 0.0774 and a new state of
        // 0.1548.
        const auto o = model.G * ((long double) input[i] - s) + s;
        const auto v = model.root (o);
        s = 2.0L * v - s;

        largestError = std::max (largestError, std::abs ((long double) buffer.getSample (0, (int) i) - v));
        // Signed on purpose: in circuit 0 no diode conducts strongly for negative voltages, so a
        // limit on the magnitude would not hold there.
        largestOutput = std::max (largestOutput, v);
    }

    // The output is a float; the solver itself stops within 1e-12 V.
    CHECK ((double) largestError < 1.0e-7);
    CHECK ((double) largestOutput < 0.5); // positive peaks of 0.75 reach the forward diode's bend
}

TEST_CASE ("The fast evaluation matches the straightforward one", "[dsp][diode]")
{
    const auto solver = GENERATE (0, 1, 2);
    const auto circuit = GENERATE (0, 1, 2, 3);
    const auto type = GENERATE (0, 1, 2, 3, 4);
    const auto numChannels = GENERATE (1, 2, 3);
    const Settings settings { type, circuit, solver, 30.0, 48000.0 };

    CAPTURE (solver, circuit, type, numChannels);

    // Solver 0 is explicit and only stable at small levels; the Newton solvers get a hard drive.
    const auto amplitude = solver == 0 ? 0.05f : 1.5f;

    juce::AudioBuffer<float> fastBuffer (numChannels, 3000);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // The shares 0.7 and 0.3 add up to the full amplitude as the peak. A seed per channel
        // gives the channels different data, so a mix-up between lanes cannot cancel out in the
        // comparison.
        const auto signal = makeSignal (fastBuffer.getNumSamples(), 48000.0, amplitude * 0.7f, amplitude * 0.3f, 5u + (unsigned) channel);
        fastBuffer.copyFrom (channel, 0, signal.data(), (int) signal.size());
    }

    // Copied before any processing, because both clippers overwrite their input.
    juce::AudioBuffer<float> referenceBuffer (fastBuffer);

    DiodeClipper fast, reference;
    configure (fast, settings, numChannels, DiodeClipper::Evaluation::fast);
    configure (reference, settings, numChannels, DiodeClipper::Evaluation::reference);

    // Block by block, the voltages in double before rounding: both evaluations solve the same
    // equation to 1e-12 V, and their exponentials differ by parts in 10^15.
    double largestVoltageDifference = 0.0;
    juce::dsp::AudioBlock<float> fastBlock (fastBuffer), referenceBlock (referenceBuffer);

    // The buffer length of 3000 must stay a multiple of 100, since the sub-blocks have a fixed
    // length. The voltages are compared after each of the 30 blocks; the float samples are all
    // compared further down.
    for (size_t start = 0; start < fastBlock.getNumSamples(); start += 100)
    {
        fast.process (fastBlock.getSubBlock (start, 100));
        reference.process (referenceBlock.getSubBlock (start, 100));

        for (int channel = 0; channel < numChannels; ++channel)
            largestVoltageDifference = std::max (largestVoltageDifference,
                                                 std::abs (fast.getOutputVoltage (channel) - reference.getOutputVoltage (channel)));
    }

    CHECK (largestVoltageDifference < 1.0e-13);

    double largestDifference = 0.0;
    int differentSamples = 0;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        for (int i = 0; i < fastBuffer.getNumSamples(); ++i)
        {
            const auto a = fastBuffer.getSample (channel, i), b = referenceBuffer.getSample (channel, i);
            // The difference is absolute for outputs up to 1 and relative above. Between 2 and 4
            // one float step is 2.4e-7, which divided by a value of at least 2 still fits the
            // bound of 1.2e-7.
            largestDifference = std::max (largestDifference, (double) std::abs (a - b) / std::max (1.0, (double) std::abs (b)));
            differentSamples += a != b ? 1 : 0;
        }
    }

    // So the float outputs are the same nearly always; a rare exception is one float step apart.
    CHECK (largestDifference <= 1.2e-7);
    // One sample in a thousand may differ: 3 for one channel, 9 for three.
    CHECK (differentSamples <= fastBuffer.getNumSamples() * numChannels / 1000);
}

TEST_CASE ("The damped solver's fitted start finds the roots that the previous output as the start found", "[dsp][diode]")
{
    // The chain's levels (a quarter of a driven master peaks near 1.5) at its rates, in blocks
    // of one sample so that every sample's voltage is seen before rounding.
    const auto circuit = GENERATE (0, 1, 2, 3);
    const auto type = GENERATE (0, 1, 2, 3, 4);
    const auto sampleRate = GENERATE (96000.0, 384000.0);
    const Settings settings { type, circuit, 2, 30.0, sampleRate };
    CAPTURE (circuit, type, sampleRate);

    DiodeClipper clipper;
    configure (clipper, settings, 1);
    // The older solver receives the coefficients read back from the clipper, so both solve the
    // same equation and a difference can come only from the solving. This has to follow configure,
    // when the getters hold the values for these settings.
    zendro::test::PreviousDampedDiodeSolver previous (circuit, clipper.getFilterCoefficient(),
                                                      clipper.getSaturationCurrent() * chainResistance * clipper.getFilterCoefficient(),
                                                      1.0 / (clipper.getEmissionCoefficient() * clipper.getThermalVoltage()),
                                                      clipper.getNewtonStepLimit());

    const auto input = makeSignal (3000, sampleRate, 1.05f, 0.45f, 23);
    double largestVoltageDifference = 0.0;
    float largestDifference = 0.0f;
    int differentSamples = 0;

    for (const auto x : input)
    {
        // The clipper writes its result over this copy, while x stays intact as the input of the
        // other solver. The pointer's address forms a one-channel, one-sample block on the local
        // variable.
        auto sample = x;
        auto* channel = &sample;
        clipper.process (juce::dsp::AudioBlock<float> (&channel, 1, 1));
        const auto expected = previous.process (x);

        largestVoltageDifference = std::max (largestVoltageDifference, std::abs (clipper.getOutputVoltage (0) - previous.getOutputVoltage()));
        largestDifference = std::max (largestDifference, std::abs (sample - expected));
        differentSamples += sample != expected ? 1 : 0;
    }

    CAPTURE (largestVoltageDifference, largestDifference, differentSamples);

    if (circuit == 0 || circuit == 2)
    {
        // These keep the previous output as the start, and the same evaluation.
        CHECK (largestVoltageDifference == 0.0);
        CHECK (differentSamples == 0);
    }
    else
    {
        // Both stop after a step of at most 1e-12 V, from which Newton's method lands within
        // rounding of the root: the voltages differ in the last bits (at most 1.7e-16 V in these
        // cases) and the float outputs are the same in all of them. A float output that sits on
        // a rounding boundary could come out one step away; a few of those are allowed.
        CHECK (largestVoltageDifference <= 1.0e-15);
        CHECK (differentSamples <= 3);
        CHECK (largestDifference <= std::numeric_limits<float>::epsilon());
    }
}

TEST_CASE ("The damped solver's start, predicted a sample ahead, depends on neither block lengths nor what ran before", "[dsp][diode]")
{
    // Circuits 1 and 3 are the ones with a fitted start; in the test above, 0 and 2 keep the
    // previous output as the start.
    const auto circuit = GENERATE (1, 3);
    const Settings settings { 0, circuit, 2, 30.0, 96000.0 };
    CAPTURE (circuit);

    const auto signal = makeSignal (3000, settings.sampleRate, 1.05f, 0.45f, 31);

    SECTION ("blocks of any length give the same output as one block")
    {
        juce::AudioBuffer<float> whole (2, (int) signal.size()), split (2, (int) signal.size());

        for (int channel = 0; channel < 2; ++channel)
        {
            // Half level on the second channel makes its iterations differ from the first, so the
            // block split is tried with unequal channels.
            whole.copyFrom (channel, 0, signal.data(), (int) signal.size(), channel == 0 ? 1.0f : 0.5f);
            split.copyFrom (channel, 0, signal.data(), (int) signal.size(), channel == 0 ? 1.0f : 0.5f);
        }

        DiodeClipper once, inBlocks;
        configure (once, settings, 2);
        configure (inBlocks, settings, 2);
        juce::dsp::AudioBlock<float> block (whole);
        // All 3000 samples go in as one block, although configure prepared for 512. The result
        // must not depend on that size.
        once.process (block);
        processInBlocks (inBlocks, split);

        for (int channel = 0; channel < 2; ++channel)
        {
            // A comparison of the bytes admits no tolerance at all, and the voltage in double
            // would reveal a difference that rounding to float hides.
            CHECK (std::memcmp (whole.getReadPointer (channel), split.getReadPointer (channel), sizeof (float) * signal.size()) == 0);
            CHECK (once.getOutputVoltage (channel) == inBlocks.getOutputVoltage (channel));
        }
    }

    SECTION ("after a switch from the undamped solver the roots are those of the straightforward evaluation")
    {
        // The undamped solver leaves no prediction behind, so the first damped sample finds its
        // start at o itself.
        DiodeClipper fast, reference;
        configure (fast, { 0, circuit, 1, 30.0, settings.sampleRate }, 1, DiodeClipper::Evaluation::fast);
        configure (reference, { 0, circuit, 1, 30.0, settings.sampleRate }, 1, DiodeClipper::Evaluation::reference);

        juce::AudioBuffer<float> a (1, (int) signal.size()), b (1, (int) signal.size());
        a.copyFrom (0, 0, signal.data(), (int) signal.size());
        b.copyFrom (0, 0, signal.data(), (int) signal.size());
        juce::dsp::AudioBlock<float> blockA (a), blockB (b);
        double largestVoltageDifference = 0.0;

        for (size_t start = 0; start < signal.size(); start += 100)
        {
            // The switch falls between two blocks, after ten undamped ones, and both clippers
            // change at the same sample. There is no reset, so the damped solver continues from a
            // state that the undamped solver left. The block step of 100 must divide 1000 or the
            // switch would never happen.
            if (start == 1000)
            {
                fast.setSolver (2);
                reference.setSolver (2);
            }

            fast.process (blockA.getSubBlock (start, 100));
            reference.process (blockB.getSubBlock (start, 100));
            largestVoltageDifference = std::max (largestVoltageDifference, std::abs (fast.getOutputVoltage (0) - reference.getOutputVoltage (0)));
        }

        CHECK (largestVoltageDifference < 1.0e-13);
    }
}

TEST_CASE ("Silence in gives silence out with every solver and circuit", "[dsp][diode]")
{
    const auto solver = GENERATE (0, 1, 2, 3);
    const auto circuit = GENERATE (0, 1, 2, 3);
    const auto evaluation = GENERATE (DiodeClipper::Evaluation::fast, DiodeClipper::Evaluation::reference);
    CAPTURE (solver, circuit);

    DiodeClipper clipper;
    configure (clipper, { 0, circuit, solver, 30.0, 48000.0 }, 2, evaluation);

    juce::AudioBuffer<float> buffer (2, 2048);
    buffer.clear();
    processInBlocks (clipper, buffer);

    // Id(0) = 0 in every circuit; the closed form is exact only to its omega approximation.
    const auto tolerance = solver == 3 ? 1.0e-5 : 0.0;

    for (int channel = 0; channel < 2; ++channel)
        CHECK ((double) buffer.getMagnitude (channel, 0, buffer.getNumSamples()) <= tolerance);
}

TEST_CASE ("Cut-offs above the Nyquist limit keep the clipper stable", "[dsp][diode]")
{
    const auto sampleRate = GENERATE (22050.0, 32000.0, 40000.0, 44100.0);
    const auto solver = GENERATE (0, 1, 2, 3);
    CAPTURE (sampleRate, solver);

    DiodeClipper clipper;
    configure (clipper, { 0, 1, solver, 30.0, sampleRate }, 1);

    // With no limit on the cut-off, t / (1 + t) would be about -0.43 at 22050 Hz, 1.71 at 32000 Hz
    // and practically 1 at 40000 Hz. The bounds below therefore show that the clipper holds the
    // cut-off under half the rate.
    const auto g = clipper.getFilterCoefficient();
    CHECK (g > 0.0);
    CHECK (g < 0.99);

    // A small step stays in the diodes' nearly linear range, where their conductance takes
    // about 1.5 % off the level: a stable low-pass settles there and stays.
    juce::AudioBuffer<float> buffer (1, 400);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.001f, buffer.getNumSamples());
    processInBlocks (clipper, buffer);

    CHECK (allFinite (buffer));
    CHECK (buffer.getMagnitude (0, 0, buffer.getNumSamples()) <= 0.0012f);

    const auto last = buffer.getSample (0, buffer.getNumSamples() - 1);
    // At rest the state equals the output, and the equation reduces to x - v = R Id(v), in which G
    // no longer appears. For small v the current is 2 Is v / nVt, so v = 0.001 / (1 + 0.01557) =
    // 0.000985 at all four rates.
    CHECK (last == Approx (0.000985).epsilon (0.005));
    // The last 100 samples must be flat, which a slowly ringing or alternating output would fail
    // even if its final sample happened to fit.
    CHECK (buffer.findMinMax (0, 300, 100).getLength() < 1.0e-8f);

    if (solver != 0)
    {
        const auto noise = makeSignal (4000, sampleRate, 0.0f, 1.0f, 3);
        juce::AudioBuffer<float> loud (1, (int) noise.size());
        loud.copyFrom (0, 0, noise.data(), (int) noise.size());
        // Clears what the small step left behind, so the loud noise starts from rest.
        clipper.reset();
        processInBlocks (clipper, loud);
        CHECK (allFinite (loud));
        CHECK (loud.getMagnitude (0, 0, loud.getNumSamples()) < 1.0f);
    }
}

TEST_CASE ("Silence, DC and full-scale noise give finite output", "[dsp][diode]")
{
    struct Case
    {
        const char* name;
        float dc, noise;
    };

    const auto signal = GENERATE (Case { "silence", 0.0f, 0.0f }, Case { "DC +1", 1.0f, 0.0f }, Case { "DC -1", -1.0f, 0.0f },
                                  Case { "full-scale noise", 0.0f, 1.0f }, Case { "noise driven +60 dB", 0.0f, 1000.0f });
    const auto solver = GENERATE (0, 1, 2, 3);
    const auto circuit = GENERATE (0, 1, 2, 3);
    const auto sampleRate = GENERATE (22050.0, 48000.0, 192000.0);
    CAPTURE (signal.name, solver, circuit, sampleRate);

    DiodeClipper clipper;
    configure (clipper, { 0, circuit, solver, 30.0, sampleRate }, 2);

    // One generator feeds both channels in turn, so they receive different noise. The 1000 in the
    // last signal is the factor for +60 dB, and the bound at the end grows with it to about 4000.
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer (2, 4096);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, signal.dc + signal.noise * noise (random));

    processInBlocks (clipper, buffer);
    CHECK (allFinite (buffer));

    // The exact root lies between 0 and the linear prediction, which never exceeds a few times
    // the input peak; every solver stays within that, even where the explicit one is unstable.
    CHECK (buffer.getMagnitude (0, buffer.getNumSamples()) <= 4.0f * (std::abs (signal.dc) + signal.noise) + 1.0e-4f);
}

TEST_CASE ("A solver number outside 0 to 3 passes the block through", "[dsp][diode]")
{
    const auto solver = GENERATE (-1, 4);

    DiodeClipper clipper;
    configure (clipper, { 0, 1, solver, 30.0, 48000.0 }, 2);

    const auto signal = makeSignal (256, 48000.0, 0.9f, 0.1f, 2);
    juce::AudioBuffer<float> buffer (2, 256);

    for (int channel = 0; channel < 2; ++channel)
        buffer.copyFrom (channel, 0, signal.data(), 256);

    // The reference is taken before the in-place call. Solvers -1 and 4 lie just outside either
    // end of the range, and the samples must come back exactly, without even a rounding.
    juce::AudioBuffer<float> original (buffer);
    processInBlocks (clipper, buffer);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 256; ++i)
            REQUIRE (buffer.getSample (channel, i) == original.getSample (channel, i));
}

TEST_CASE ("Settings written after preparation take effect at the next block", "[dsp][diode]")
{
    DiodeClipper clipper;
    configure (clipper, { 0, 1, 2, 30.0, 48000.0 }, 1);
    const auto before = clipper.getFilterCoefficient();

    clipper.setRC (chainResistance, 2000.0);
    // The setter must leave the coefficient alone until a block runs. Moving from 20000 to 2000 Hz
    // takes it from 0.7887 to about 0.116, so a missed update cannot pass the check at the end.
    CHECK (clipper.getFilterCoefficient() == before);

    juce::AudioBuffer<float> buffer (1, 16);
    buffer.clear();
    juce::dsp::AudioBlock<float> block (buffer);
    clipper.process (block);

    const auto t = std::tan (juce::MathConstants<double>::pi * 2000.0 / 48000.0);
    CHECK (clipper.getFilterCoefficient() == Approx (t / (1.0 + t)).epsilon (1.0e-12));
}

TEST_CASE ("The Wright omega approximation follows the function", "[dsp][diode]")
{
    // omega(x) solves w + ln w = x
    const auto exact = [] (double x)
    {
        // Newton's method on w + ln w - x needs a positive w for the logarithm, which both starts
        // provide for the values of x used. For x = 0 it goes 1, 0.5, 0.5644, 0.5671.
        double w = x < 1.0 ? std::exp (x) : x - std::log (x);

        for (int i = 0; i < 100; ++i)
            w -= (w + std::log (w) - x) / (1.0 + 1.0 / w);

        return w;
    };

    // The values crowd around -3.34, where the approximation changes to exp(x), and around 8, to
    // catch a jump between neighbouring inputs.
    const auto x = GENERATE (-20.0, -5.0, -3.35, -3.3, -1.0, 0.0, 0.5, 2.0, 5.0, 7.99, 8.0, 8.01, 30.0, 500.0, 5000.0);
    CAPTURE (x);

    const auto w = (double) DiodeClipper::wrightOmega ((float) x);
    // Below the switch to exp(x) the error approaches exp(x) itself, about 3.5 % at the switch.
    CHECK (w == Approx (exact (x)).epsilon (x < -3.0 ? 4.0e-2 : 1.0e-2));

    if (x < -3.3414595)
        CHECK (w == Approx (std::exp (x)).epsilon (1.0e-3));
}

TEST_CASE ("Diode processing does not allocate", "[dsp][diode]")
{
    const auto solver = GENERATE (0, 1, 2, 3);
    const auto evaluation = GENERATE (DiodeClipper::Evaluation::fast, DiodeClipper::Evaluation::reference);

    DiodeClipper clipper;
    configure (clipper, { 0, 1, solver, 30.0, 48000.0 }, 3, evaluation);

    const auto signal = makeSignal (512, 48000.0, 0.2f, 0.05f, 4);
    juce::AudioBuffer<float> buffer (3, 512);

    for (int channel = 0; channel < 3; ++channel)
        buffer.copyFrom (channel, 0, signal.data(), 512);

    juce::dsp::AudioBlock<float> block (buffer);
    // Changed after prepare, so the coefficients are recalculated in the first counted block and
    // that work is covered by the count as well.
    clipper.setTemperature (35.0);

    zendro::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 8; ++i)
        clipper.process (block);

    clipper.reset();
    clipper.process (block);

    CHECK (counter.getCount() == 0);
}

TEST_CASE ("Newton solvers give up after sixteen steps", "[dsp][diode]")
{
    // One sample jumping from rest to a linear prediction of about 200 V: the undamped solver's
    // steps shrink to about n Vt once the exponential dominates, so sixteen of them end far
    // above the root; the damped solver takes steps of at most its limit and finds it.
    const Settings undamped { 0, 1, 1, 30.0, 48000.0 }, damped { 0, 1, 2, 30.0, 48000.0 };
    const auto model = makeCircuit (undamped);
    const auto x = 250.0f;
    // From rest the prediction is G x = 0.7887 * 250 = 197 V, while the root is only about 0.62 V.
    // Sixteen steps of nVt = 0.0458 V cover about 0.73 V, which is why the undamped result is
    // expected to stay above 100.
    const auto root = (double) model.root (model.G * x);

    for (const auto evaluation : { DiodeClipper::Evaluation::fast, DiodeClipper::Evaluation::reference })
    {
        DiodeClipper newton, dampedNewton;
        configure (newton, undamped, 1, evaluation);
        configure (dampedNewton, damped, 1, evaluation);

        juce::AudioBuffer<float> a (1, 1), b (1, 1);
        a.setSample (0, 0, x);
        b.setSample (0, 0, x);
        juce::dsp::AudioBlock<float> blockA (a), blockB (b);
        newton.process (blockA);
        dampedNewton.process (blockB);

        CHECK (std::isfinite (a.getSample (0, 0)));
        CHECK (a.getSample (0, 0) > 100.0f);
        CHECK (b.getSample (0, 0) == Approx (root).margin (1.0e-6));
    }
}

TEST_CASE ("Channels beyond the prepared count are left untouched by the clipper", "[dsp][diode]")
{
    const auto solver = GENERATE (0, 1, 2, 3);

    DiodeClipper clipper;
    configure (clipper, { 0, 1, solver, 30.0, 48000.0 }, 1);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.9f, 64);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.9f, 64);
    juce::dsp::AudioBlock<float> block (buffer);
    clipper.process (block);

    CHECK (buffer.getSample (0, 63) != 0.9f);
    // An exact range of 0.9 to 0.9 means that no sample of the second channel has changed, while
    // the first one must have moved.
    CHECK (buffer.findMinMax (1, 0, 64) == juce::Range<float> (0.9f, 0.9f));
}

TEST_CASE ("A clipper prepared with no block size or no channels is harmless", "[dsp][diode]")
{
    const auto channels = GENERATE (0, 2);

    DiodeClipper clipper;
    // No setter is called, so the clipper runs with its own defaults. With 0 channels both buffer
    // channels lie beyond the prepared count; with 2, a block of 32 samples arrives although the
    // prepared size is 0. The empty sub-block afterwards covers a length of 0.
    clipper.prepare (48000.0, 0, channels);

    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    juce::dsp::AudioBlock<float> block (buffer);
    clipper.process (block);
    clipper.process (block.getSubBlock (0, 0));

    CHECK (buffer.getMagnitude (0, 32) < 1.0e-5f);
}

TEST_CASE ("Every channel of a clipper comes out exactly as a one-channel clipper would leave it", "[dsp][diode]")
{
    // Channels run side by side in vector lanes, two or four at a time; the gain compensation
    // measures several drive steps per pass on the channels of one clipper and relies on this.
    // The channels differ in level, so their Newton iterations converge at different steps.
    const auto solver = GENERATE (0, 1, 2);
    const auto circuit = GENERATE (0, 1, 2, 3);
    const auto numChannels = GENERATE (2, 3, 4, 5);
    INFO ("solver " << solver << ", circuit " << circuit << ", " << numChannels << " channels");

    Settings settings;
    settings.solver = solver;
    settings.circuit = circuit;
    constexpr int length = 3000;
    // The levels run from 0.02 to 300 in mixed order, so lanes that finish early sit beside lanes
    // that need more steps. Solver 0 need not be stable at the high levels, as the comparison asks
    // for equal bits and not for a sensible output.
    const float levels[] = { 0.02f, 30.0f, 1.0f, 300.0f, 0.3f };

    const auto signalOf = [&] (int channel)
    {
        return makeSignal (length, settings.sampleRate, levels[channel], 0.5f * levels[channel], 11u + (unsigned) channel);
    };

    juce::AudioBuffer<float> together (numChannels, length), single (1, length);
    DiodeClipper all, alone;
    configure (all, settings, numChannels);

    for (int channel = 0; channel < numChannels; ++channel)
        together.copyFrom (channel, 0, signalOf (channel).data(), length);

    processInBlocks (all, together);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        INFO ("channel " << channel);
        // signalOf builds the signal again, and the seed by channel makes it identical to the one
        // used above. The temporary vector lives until the copy has finished.
        single.copyFrom (0, 0, signalOf (channel).data(), length);
        // The same clipper serves all channels in turn, so this relies on prepare putting its
        // state back to rest.
        configure (alone, settings, 1);
        processInBlocks (alone, single);

        CHECK (std::memcmp (single.getReadPointer (0), together.getReadPointer (channel), sizeof (float) * length) == 0);
        CHECK (alone.getOutputVoltage (0) == all.getOutputVoltage (channel));
    }
}
