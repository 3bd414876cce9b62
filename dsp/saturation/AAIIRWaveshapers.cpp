/*
 * Applies a memoryless nonlinearity with reduced aliasing: the input is taken as straight lines
 * between samples, shaped as a continuous signal, and sampled after a fourth-order low-pass. The
 * constructor splits that filter into complex one-pole terms. For each sample, process has
 * segmentIntegrals integrate the shaped segment against each pole's decay, then adds the result to
 * that pole's state. The general version uses numerical quadrature, the hard clipper closed forms.
 * prepare or reset should precede the first block, so that the states match a steady input of
 * zero.
 */
#include "dsp/saturation/AAIIRWaveshapers.h"

#include "dsp/saturation/SpecialFunctions.h"

#include <algorithm>
#include <cmath>

namespace juce::tavo
{
namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

// Gauss-Legendre nodes and weights on [-1, 1] (positive half; the rule is symmetric).
constexpr double legendreNodes[] = { 0.1834346424956498049, 0.5255324099163289858,
                                     0.7966664774136267396, 0.9602898564975362317 };
constexpr double legendreWeights[] = { 0.3626837833783619830, 0.3137066458778872873,
                                       0.2223810344533744706, 0.1012285362903762592 };

/** Integral over [t0, t1] of e^(p(1 - t)) (c0 + c1 t) dt. */
std::complex<double> linearPieceIntegral (std::complex<double> p, double t0, double t1, double c0, double c1) noexcept
{
    const auto antiderivative = [&] (double t)
    {
        const auto e = std::exp (p * (1.0 - t));
        // Comes from integration by parts and needs a non-zero p. Over [0, 1] it reduces to
        // constantTerm for c0 = 1, c1 = 0 and to linearTerm for c0 = 0, c1 = 1.
        return -e * (c0 + c1 * t) / p - c1 * e / (p * p);
    };

    return antiderivative (t1) - antiderivative (t0);
}
} // namespace

AAIIRWaveshapers::AAIIRWaveshapers (double cutoff)
    : previousInput ((size_t) maximumChannels, 0.0),
      states ((size_t) maximumChannels)
{
    // Fourth-order Butterworth low-pass with its corner at the given fraction of Nyquist (pi
    // radians per sample): poles on a circle of that radius at 5 pi/8 ... 11 pi/8. H(s) is the
    // sum of r_k / (s - p_k), and its gain at DC, sum of -r_k / p_k, is 1.
    const auto corner = std::clamp (cutoff, 0.05, 1.0) * pi;
    std::array<Complex, 4> all;

    for (size_t k = 0; k < all.size(); ++k)
        all[k] = std::polar (corner, pi / 2.0 + (2.0 * (double) k + 1.0) * pi / 8.0);

    const auto gain = std::pow (corner, 4.0);

    // The poles at 5 pi/8 and 7 pi/8 come first, and the other two are their conjugates. One of
    // each pair is enough, since process doubles the real part to account for the other.
    for (size_t k = 0; k < (size_t) numPoles; ++k)
    {
        auto& pole = poles[k];
        pole.pole = all[k];

        Complex denominator = 1.0;

        for (size_t m = 0; m < all.size(); ++m)
            if (m != k)
                denominator *= all[k] - all[m];

        pole.residue = gain / denominator;
        pole.decay = std::exp (pole.pole);
        // These are the integrals over one sample of e^(p(1 - t)) and of t e^(p(1 - t)), so a
        // segment a + b t contributes a * constantTerm + b * linearTerm.
        pole.constantTerm = (pole.decay - 1.0) / pole.pole;
        pole.linearTerm = (pole.decay - 1.0 - pole.pole) / (pole.pole * pole.pole);
    }

    for (size_t i = 0; i < 4; ++i)
    {
        // Maps the rule to [0, 1] in ascending order: node 0 is (1 - 0.9603) / 2 = 0.0199 and node
        // 7 is 0.9801. The weight index below must follow the same order.
        nodes[i] = (1.0 - legendreNodes[3 - i]) / 2.0;
        nodes[7 - i] = (1.0 + legendreNodes[3 - i]) / 2.0;
    }

    for (size_t k = 0; k < (size_t) numPoles; ++k)
        for (size_t i = 0; i < (size_t) quadratureNodes; ++i)
        {
            // Halved because the interval is 1 long, not 2. Folding in the exponential here leaves
            // no complex exponentials to compute per sample.
            const auto weight = legendreWeights[i < 4 ? 3 - i : i - 4] / 2.0;
            nodeWeights[k][i] = weight * std::exp (poles[k].pole * (1.0 - nodes[i]));
        }
}

AAIIRWaveshapers::~AAIIRWaveshapers() = default;

void AAIIRWaveshapers::segmentIntegrals (double a, double b, Complex* perPole) const noexcept
{
    if (std::abs (b) < threshold)
    {
        const auto value = shape (a);

        for (size_t k = 0; k < (size_t) numPoles; ++k)
            perPole[k] = value * poles[k].constantTerm;

        return;
    }

    std::array<double, quadratureNodes> values;

    // The shaped values do not depend on the pole, so eight evaluations serve all poles.
    for (size_t i = 0; i < (size_t) quadratureNodes; ++i)
        values[i] = shape (a + b * nodes[i]);

    for (size_t k = 0; k < (size_t) numPoles; ++k)
    {
        Complex sum = 0.0;

        for (size_t i = 0; i < (size_t) quadratureNodes; ++i)
            sum += nodeWeights[k][i] * values[i];

        perPole[k] = sum;
    }
}

void AAIIRWaveshapers::initLookupTable (int type, int pointCount, float lower, float upper)
{
    // Cleared first, so that refused arguments or an invalid table leave shape on the direct
    // function. The negated comparison also refuses NaN limits.
    tableInUse = false;

    if (pointCount <= 1 || type < 0 || type > 3 || ! (lower < upper))
        return;

    // Only the table's f is used: the integration constants do not matter.
    table = std::make_unique<AntiderivativeLookupTable>();
    table->buildForType (type, pointCount, (double) lower, (double) upper,
                         [this] (double x) { return nonlinearFunction (x); },
                         [this] (double x) { return firstDerivative (x); },
                         [this] (double x) { return secondDerivative (x); }, 0.0, 0.0);
    tableInUse = table->isValid();
}

// Both arguments are ignored: the poles are in radians per sample, so nothing here depends on the
// sample rate.
void AAIIRWaveshapers::prepare (double, int)
{
    previousInput.assign ((size_t) maximumChannels, 0.0);
    states.assign ((size_t) maximumChannels, {});
    reset();
}

void AAIIRWaveshapers::reset()
{
    // A constant input c keeps each pole at -r f(c) / p.
    const auto atZero = shape (0.0);

    for (size_t channel = 0; channel < states.size(); ++channel)
    {
        previousInput[channel] = 0.0;

        // With a DC gain of 1 these states add up to the shape's value at 0, so silence after a
        // reset starts without a transient.
        for (size_t k = 0; k < (size_t) numPoles; ++k)
            states[channel][k] = -poles[k].residue * atZero / poles[k].pole;
    }
}

double AAIIRWaveshapers::shape (double x) const noexcept
{
    return tableInUse ? table->evaluate<0> (x) : nonlinearFunction (x);
}

void AAIIRWaveshapers::process (juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto channels = std::min (block.getNumChannels(), states.size());
    std::array<Complex, numPoles> integrals;

    for (size_t channel = 0; channel < channels; ++channel)
    {
        auto* samples = block.getChannelPointer (channel);
        auto& state = states[channel];
        auto previous = previousInput[channel];

        for (size_t n = 0; n < block.getNumSamples(); ++n)
        {
            const auto x = (double) samples[n];
            // previousInput carries the segment's start across block boundaries, so the output
            // does not depend on how a stream is cut into blocks.
            segmentIntegrals (previous, x - previous, integrals.data());

            double y = 0.0;

            for (size_t k = 0; k < (size_t) numPoles; ++k)
            {
                state[k] = poles[k].decay * state[k] + poles[k].residue * integrals[k];
                // The conjugate pole's state is the conjugate of this one.
                y += 2.0 * state[k].real();
            }

            previous = x;
            samples[n] = (float) y;
        }

        previousInput[channel] = previous;
    }
}

//==============================================================================
double AAIIRAtan::nonlinearFunction (double x) const { return std::atan (x); }
// The derivatives serve initLookupTable, which hands them to the table builder.
double AAIIRAtan::firstDerivative (double x) const { return 1.0 / (1.0 + x * x); }

double AAIIRAtan::secondDerivative (double x) const
{
    const auto q = 1.0 + x * x;
    return -2.0 * x / (q * q);
}

double AAIIRErf::nonlinearFunction (double x) const { return std::erf (x); }
double AAIIRErf::firstDerivative (double x) const { return SpecialFunctions::erfDerivative (x); }
double AAIIRErf::secondDerivative (double x) const { return SpecialFunctions::erfSecondDerivative (x); }

double AAIIRTanh::nonlinearFunction (double x) const { return std::tanh (x); }

double AAIIRTanh::firstDerivative (double x) const { return SpecialFunctions::tanhDerivative (x); }
double AAIIRTanh::secondDerivative (double x) const { return SpecialFunctions::tanhSecondDerivative (x); }

//==============================================================================
void AAIIRHardClipper::segmentIntegrals (double a, double b, Complex* perPole) const noexcept
{
    // A clipped straight line is constant or linear in pieces, so each piece has an exact
    // integral. Neither shape nor its table is consulted.
    const auto end = a + b;

    for (int k = 0; k < numPoles; ++k)
    {
        const auto& pole = getPole (k);

        if (std::abs (b) < getThreshold())
        {
            perPole[k] = std::clamp (a, -1.0, 1.0) * pole.constantTerm;
        }
        else if (std::abs (a) <= 1.0 && std::abs (end) <= 1.0)
        {
            perPole[k] = a * pole.constantTerm + b * pole.linearTerm;
        }
        else if (std::min (a, end) >= 1.0 || std::max (a, end) <= -1.0)
        {
            // The whole segment lies at or beyond one clipping level, and the sign of a tells
            // which.
            perPole[k] = a > 0.0 ? pole.constantTerm : -pole.constantTerm;
        }
        else
        {
            // The segment crosses a clipping level: split it where it meets +1 and -1 and
            // integrate the constant and the linear pieces separately.
            auto t1 = std::clamp ((1.0 - a) / b, 0.0, 1.0);
            // For a = 0.5 and b = 1.5 the line meets +1 at t = 1/3 and -1 at t = -1, which clamps
            // to 0. After the swap the bounds are 0, 0, 1/3, 1: an empty piece, a linear one, then
            // a constant one at +1.
            auto t2 = std::clamp ((-1.0 - a) / b, 0.0, 1.0);

            if (t1 > t2)
                std::swap (t1, t2);

            const double bounds[] = { 0.0, t1, t2, 1.0 };
            Complex sum = 0.0;

            for (int piece = 0; piece < 3; ++piece)
            {
                const auto from = bounds[piece], to = bounds[piece + 1];

                if (! (to > from))
                    continue;

                // The midpoint picks the region because the ends of a piece may lie exactly on a
                // clipping level, where rounding could tip the test either way.
                const auto middle = a + b * (from + to) / 2.0;

                if (middle >= 1.0)
                    sum += linearPieceIntegral (pole.pole, from, to, 1.0, 0.0);
                else if (middle <= -1.0)
                    sum += linearPieceIntegral (pole.pole, from, to, -1.0, 0.0);
                else
                    sum += linearPieceIntegral (pole.pole, from, to, a, b);
            }

            perPole[k] = sum;
        }
    }
}

double AAIIRHardClipper::nonlinearFunction (double x) const { return std::clamp (x, -1.0, 1.0); }
// The corners at +1 and -1 count as part of the linear range.
double AAIIRHardClipper::firstDerivative (double x) const { return std::abs (x) <= 1.0 ? 1.0 : 0.0; }
double AAIIRHardClipper::secondDerivative (double) const { return 0.0; }
} // namespace juce::tavo
