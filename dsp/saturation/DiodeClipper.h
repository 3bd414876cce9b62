#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

namespace juce::tavo
{
/** A resistor-capacitor low-pass whose capacitor is shunted by diodes.

    The input drives the capacitor through the resistor and the diodes clip the capacitor
    voltage, which is the output. The capacitor is a trapezoidal integrator, so every sample
    solves an implicit equation in the output voltage v:

        F(v) = o - G R Id(v) - v = 0,   o = G (x - s) + s

    with one of four solvers: 0 explicit (uses the previous sample's diode current), 1 Newton,
    2 Newton with a step limit, 3 a closed form with the Wright omega function. Five diode types
    and four diode circuits are selectable (see setDiodeType and setCircuit).

    Call order: setters, then prepare, then process. Setters may be called at any time; the new
    settings take effect at the start of the next process call, which recomputes the
    coefficients on its own thread.

    Threading: prepare, reset and process belong to the audio thread. A setter writes a plain
    field and raises an atomic flag that the next process call takes; call setters before
    preparing or on the audio thread, since a write from another thread during processing would
    race with the coefficient update on the field itself.

    In the fast evaluation the damped solver starts every sample of circuits 1 and 3 from a
    piecewise polynomial fit of the root as a function of o (built whenever the coefficients
    change, about 0.2 ms, and looked up a sample ahead), so that one Newton step nearly always
    meets the tolerance; otherwise the Newton solvers start from the previous sample's output.

    Allocation: only prepare allocates (the per-channel states and the damped solver's start
    table, about 33 kB).
*/
class DiodeClipper
{
public:
    /** How the Newton and explicit solvers evaluate the diode terms.

        `fast` evaluates the exponential once per iteration (sinh, cosh and the reverse diode
        terms follow from it), runs two channels together in one vector (four as two vectors
        side by side) and keeps the circuit and solver choice out of the sample loop. Every
        channel comes out bit for bit as it would alone. `reference` calls the library's
        transcendental functions per term, per channel and per sample; it exists to check the
        fast evaluation, whose voltages it matches within 1e-13 V.
    */
    enum class Evaluation
    {
        fast,
        reference
    };

    DiodeClipper();

    /** 0 to 4, see the table in the source; other values keep the previous diode. */
    void setDiodeType (int newType) noexcept;

    /** 0 single diode, 1 antiparallel pair, 2 one diode forward and two in series backward,
        3 Is (exp(v/nVt) - 2 exp(-v/nVt) + 1). Other values leave the signal untouched. */
    void setCircuit (int newCircuit) noexcept;

    /** 0 explicit, 1 Newton, 2 damped Newton, 3 Wright omega; other values pass the block through. */
    void setSolver (int newSolver) noexcept;

    void setTemperature (double degreesCelsius) noexcept;

    /** Sets the resistance and the capacitance that gives the RC corner `cutoffHz`. */
    void setRC (double resistanceOhm, double cutoffHz) noexcept;

    /** Takes effect at the next process call; audio thread or before processing. */
    void setEvaluation (Evaluation newEvaluation) noexcept { evaluation = newEvaluation; }

    /** Stores the rate, sizes the per-channel states, computes the coefficients and resets.
        The maximum block size is not needed. */
    void prepare (double sampleRate, int maximumBlockSize, int numChannels);

    /** Zeroes every channel's states. */
    void reset() noexcept;

    /** Recomputes the diode constants, the filter coefficient and the Newton step limit from
        the current settings. */
    void updateCoefficients() noexcept;

    /** Processes every channel of the block in place (channels beyond the prepared count are
        left untouched). */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    /** Fast approximation of the Wright omega function (polynomials and bit manipulation only). */
    static float wrightOmega (float x) noexcept;

    double getSaturationCurrent() const noexcept { return Is; }
    double getEmissionCoefficient() const noexcept { return n; }
    double getThermalVoltage() const noexcept { return Vt; }
    double getFilterCoefficient() const noexcept { return G; }

    /** The output voltage of a channel's last sample, before it is rounded to float. */
    double getOutputVoltage (int channel) const noexcept
    {
        return isPositiveAndBelow (channel, (int) previousOutput.size()) ? previousOutput[(size_t) channel] : 0.0;
    }

    /** Largest Newton step of solver 2, infinite when no step is limited. */
    double getNewtonStepLimit() const noexcept { return newtonStepLimit; }

private:
    void processFast (const juce::dsp::AudioBlock<float>& block, size_t numChannels) noexcept;
    void processReference (const juce::dsp::AudioBlock<float>& block, size_t numChannels) noexcept;
    void processWrightOmega (const juce::dsp::AudioBlock<float>& block, size_t numChannels) noexcept;

    template <int circuitNumber, int solverNumber, int numLanes>
    void processLanes (float* const* channels, size_t firstChannel, size_t numSamples) noexcept;

    template <int circuitNumber, int numLanes>
    void processClosedForm (float* const* channels, size_t firstChannel, size_t numSamples) noexcept;

    void updateStartTable() noexcept;

    /** One piece of the damped solver's start: the exponent argument of the root (v / (n Vt),
        halved for circuit 2) as a polynomial in |o| - middle, one cache line. */
    struct alignas (64) StartSegment
    {
        double middle;
        double coefficients[7];
    };

    int diodeType = 0;
    int circuit = 1;
    int solver = 3;
    double Is = 1.0e-12;
    double n = 1.0;
    // The table values of the last valid type, before the temperature scaling: scaling Is in
    // place would compound at every update while an out-of-range type keeps the old diode.
    double IsAt25 = 1.0e-12, nOfType = 1.0;
    double temperature = 25.0;
    double Vt = 0.025852;
    double R = 1000.0;
    double C = 1.0e-6;
    double G = 1.0;
    double newtonStepLimit = 1.0;
    int refinementSteps = 0;

    std::vector<double> integratorState, previousDiodeTerm, previousOutput;

    // |o| >= 0 first, then o < 0 for the circuits that are not symmetric.
    std::vector<StartSegment> startTable;

    // The integrator state that the damped solver's next start is predicted with. Any value is
    // safe: a prediction that misses by more than a few units in the last place is not used.
    std::vector<double> predictedIntegratorState;

    double k1 = 0.0, nVt1 = 0.0, u1 = 0.0, u1Inverse = 0.0, L1 = 0.0;
    double k2 = 0.0, nVt2 = 0.0, u2 = 0.0, u2Inverse = 0.0, L2 = 0.0;
    double k3 = 0.0, nVt3 = 0.0, u3 = 0.0, u3Inverse = 0.0, L3 = 0.0;
    double IsRG = 0.0;

    double sampleRate = 44100.0;
    std::atomic<bool> coefficientsChanged { false };

    Evaluation evaluation = Evaluation::fast;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DiodeClipper)
};
} // namespace juce::tavo
