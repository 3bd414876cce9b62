/*
 * Checks the erf, tanh and polynomial soft clipper shapers as plain functions, as lookup tables
 * and as processors. The list from shapers() drives three of the tests, which build fresh objects
 * from its factories and compare f and its antiderivatives with central differences, with table
 * values or with a second object. The other two tests use fixed reference values and fixed table
 * ranges. The streaming test runs two objects side by side, because a shaper carries input history
 * from call to call.
 */
#include "dsp/saturation/ADAAPolynomialSoftClipper.h"
#include "dsp/saturation/ADAASigmoids.h"
#include "dsp/saturation/ShaperTestHelpers.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using juce::tavo::ADAAErf;
using juce::tavo::ADAAPolynomialSoftClipper;
using juce::tavo::ADAATanh;
using juce::tavo::ADAAWaveshapers;
using zendro::test::shape;

namespace
{
// Pairs a label for failure messages with a factory. Tests build their own objects, so a table or
// history left by one cannot reach another.
struct Named
{
    const char* name;
    std::function<std::unique_ptr<ADAAWaveshapers>()> make;
};

const std::vector<Named>& shapers()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. The last entry has limits 0.3 + 0.9 = 1.2 and -(0.0 + 0.4) = -0.4, which exposes sign
    // mistakes that a symmetric curve would hide.
    static const std::vector<Named> all {
        { "erf", [] { return std::make_unique<ADAAErf>(); } },
        { "tanh", [] { return std::make_unique<ADAATanh>(); } },
        { "soft clipper", [] { return std::make_unique<ADAAPolynomialSoftClipper>(); } },
        { "asymmetric soft clipper", [] { return std::make_unique<ADAAPolynomialSoftClipper> (0.3, 0.9, 0.0, 0.4); } },
    };
    return all;
}

/** Central difference of g at x. */
double derivative (const std::function<double (double)>& g, double x, double h = 1.0e-5)
{
    // The step is a compromise: truncation error shrinks with h squared, while rounding error
    // grows as 1 / h.
    return (g (x + h) - g (x - h)) / (2.0 * h);
}

} // namespace

TEST_CASE ("Each new shaper's antiderivatives and derivatives belong to its f", "[dsp][saturation]")
{
    for (const auto& named : shapers())
    {
        INFO (named.name);
        const auto shaper = named.make();
        const auto& s = *shaper;
        const auto f = [&s] (double x) { return s.nonlinearFunction (x); };
        const auto first = [&s] (double x) { return s.firstAntiderivative (x); };
        const auto second = [&s] (double x) { return s.secondAntiderivative (x); };
        const auto slope = [&s] (double x) { return s.firstDerivative (x); };

        // Starting at -3.05 keeps the points half a step away from multiples of 0.1, so no
        // difference straddles a joint of the asymmetric clipper such as 0.3 or 1.2.
        for (double x = -3.05; x < 3.1; x += 0.1)
        {
            INFO ("x = " << x);
            // Approx passes when either its margin or its default relative epsilon is met, so the
            // margin decides where the expected value is close to zero.
            CHECK (derivative (first, x) == Approx (f (x)).margin (1.0e-8));
            CHECK (derivative (second, x) == Approx (first (x)).margin (1.0e-8));
            CHECK (derivative (f, x) == Approx (slope (x)).margin (1.0e-7));
            CHECK (derivative (slope, x) == Approx (s.secondDerivative (x)).margin (1.0e-6));
        }
    }
}

TEST_CASE ("The new shapers have the analytic values at their reference points", "[dsp][saturation]")
{
    ADAAErf erf;
    CHECK (erf.nonlinearFunction (1.0) == Approx (0.8427007929497149).epsilon (1.0e-14));
    CHECK (erf.firstAntiderivative (0.0) == Approx (1.0 / std::sqrt (3.141592653589793)).epsilon (1.0e-15));
    CHECK (erf.secondAntiderivative (0.0) == 0.0);
    // x erf(x) + exp(-x^2)/sqrt(pi) tends to |x| and F2 to x^2/2 + 1/4 far out.
    CHECK (erf.firstAntiderivative (8.0) == Approx (8.0).epsilon (1.0e-15));
    CHECK (erf.secondAntiderivative (8.0) == Approx (32.25).epsilon (1.0e-15));

    ADAATanh tanh;
    // F1 of tanh is ln(cosh(x)), and ln(cosh(1)) is 0.43378. F2 is odd, so its value at -1 is the
    // negated value at 1.
    CHECK (tanh.firstAntiderivative (1.0) == Approx (0.43378083048302718703).epsilon (1.0e-14));
    CHECK (tanh.secondAntiderivative (1.0) == Approx (0.15258009379489941407).epsilon (1.0e-14));
    CHECK (tanh.secondAntiderivative (-1.0) == Approx (-0.15258009379489941407).epsilon (1.0e-14));

    // The upper knee starts at 0.5 and is 0.5 wide, giving the limit 1.0. The lower one starts at
    // -0.2 and is 0.6 wide, giving -0.8.
    ADAAPolynomialSoftClipper clipper (0.5, 0.5, 0.2, 0.6);
    CHECK (clipper.getUpperLimit() == 1.0);
    CHECK (clipper.getLowerLimit() == Approx (-0.8));
    CHECK (clipper.nonlinearFunction (0.4) == 0.4);
    CHECK (clipper.nonlinearFunction (-0.2) == Approx (-0.2));
    // The position in the knee is u = (0.75 - 0.5) / 0.5 = 0.5, and u + 4u^3 - 7u^4 + 3u^5 =
    // 0.65625, so f is 0.5 + 0.5 * 0.65625 = 0.828125.
    CHECK (clipper.nonlinearFunction (0.75) == Approx (0.5 + 0.5 * (0.5 + 4 * 0.125 - 7 * 0.0625 + 3 * 0.03125)));
    CHECK (clipper.nonlinearFunction (7.0) == 1.0);
    CHECK (clipper.nonlinearFunction (-7.0) == Approx (-0.8));
    // Above the ceiling: F1(L) + L (x - L) and F2(L) + F1(L)(x - L) + L (x - L)^2 / 2.
    const auto firstAtL = clipper.firstAntiderivative (1.0), secondAtL = clipper.secondAntiderivative (1.0);
    // With L = 1 and x - L = 2, F1 gains 1 * 2, and F2 gains 2 * F1(L) plus 2^2 / 2.
    CHECK (clipper.firstAntiderivative (3.0) == Approx (firstAtL + 2.0));
    CHECK (clipper.secondAntiderivative (3.0) == Approx (secondAtL + 2.0 * firstAtL + 2.0));

    // f' and f'' reach 0 continuously at the ceiling and start from 1 and 0 at the knee.
    for (const auto edge : { 0.5, 1.0, -0.2, -0.8 })
    {
        INFO ("edge " << edge);
        // Probing 1e-9 to either side makes the two sides use different pieces of the curve, so a
        // wrong joint or integration constant shows up as a jump.
        CHECK (clipper.firstDerivative (edge - 1.0e-9) == Approx (clipper.firstDerivative (edge + 1.0e-9)).margin (1.0e-7));
        CHECK (clipper.secondDerivative (edge - 1.0e-9) == Approx (clipper.secondDerivative (edge + 1.0e-9)).margin (1.0e-6));
        CHECK (clipper.secondAntiderivative (edge - 1.0e-9) == Approx (clipper.secondAntiderivative (edge + 1.0e-9)).margin (1.0e-8));
    }

    // A knee of width 0 is a hard corner at its start.
    ADAAPolynomialSoftClipper corner (0.7, 0.0, 0.7, 0.0);
    CHECK (corner.nonlinearFunction (0.9) == 0.7);
    // F1 is 0.7^2 / 2 = 0.245 at the corner and then grows by 0.7 for each unit of x, here over
    // 0.2.
    CHECK (corner.firstAntiderivative (0.9) == Approx (0.245 + 0.7 * 0.2));
}

TEST_CASE ("Tables of the new shapers reproduce f and both antiderivatives", "[dsp][saturation]")
{
    for (const auto& named : shapers())
        for (const auto type : { 1, 2, 3 })
        {
            INFO (named.name << ", table type " << type);
            auto shaper = named.make();
            shaper->initLookupTable (type, 4001, -4.0f, 4.0f);
            // This has to stop the test, because getLookupTable() is dereferenced next and can
            // return null when no table is in use.
            REQUIRE (shaper->isUsingLookupTable());

            const auto& table = *shaper->getLookupTable();
            const auto tolerance = type == 1 ? 5.0e-6 : 1.0e-9;

            for (double x = -6.0; x <= 6.0; x += 0.0137)
            {
                INFO ("x = " << x);
                // Beyond the grid the table holds f at its edge value.
                const auto edge = std::clamp (x, -4.0, 4.0);
                // Inside the grid x equals edge and the added term is 0. For tanh at x = 6 it is
                // tanh(6) - tanh(4), about 6.6e-4.
                const auto margin = tolerance + std::abs (shaper->nonlinearFunction (x) - shaper->nonlinearFunction (edge));
                CHECK (table.evaluate (x, 0) == Approx (shaper->nonlinearFunction (x)).margin (margin));

                // Past the grid the table integrates a constant instead of f, so its
                // antiderivatives drift from the analytic ones for shapers that are still rising
                // there.
                if (std::abs (x) <= 4.0)
                {
                    CHECK (table.first (x) == Approx (shaper->firstAntiderivative (x)).margin (tolerance));
                    CHECK (table.second (x) == Approx (shaper->secondAntiderivative (x)).margin (tolerance));
                }
            }
        }
}

TEST_CASE ("The new shapers settle to f(c) on a constant and agree with their tables on a sine", "[dsp][saturation]")
{
    for (const auto& named : shapers())
    {
        INFO (named.name);
        auto analytic = named.make(), tabled = named.make();
        tabled->initLookupTable (3, 10001, -4.0f, 4.0f);
        analytic->prepare (48000.0, 256);
        tabled->prepare (48000.0, 256);

        const auto constant = shape (*analytic, std::vector<float> (64, 0.8f), true);
        CHECK (constant.back() == Approx (analytic->nonlinearFunction (0.8f)).margin (1.0e-6));

        std::vector<float> sine (512);

        for (size_t n = 0; n < sine.size(); ++n)
            sine[n] = (float) (2.5 * std::sin (0.031 * (double) n));

        // The constant run left 0.8 in the history. Without this reset the two shapers would start
        // the sine from different states.
        analytic->reset();
        const auto a = shape (*analytic, sine, true);
        const auto t = shape (*tabled, sine, false);

        for (size_t n = 0; n < sine.size(); ++n)
            REQUIRE (t[n] == Approx (a[n]).margin (2.0e-5));
    }
}

TEST_CASE ("The soft clipper builds a table only over a range that meets its own", "[dsp][saturation]")
{
    ADAAPolynomialSoftClipper clipper;

    // The default clipper bends only within [-1, 1], so [1.5, 3] and its mirror image share no
    // point with it and no table results.
    clipper.initLookupTable (2, 1001, 1.5f, 3.0f);
    CHECK_FALSE (clipper.isUsingLookupTable());

    clipper.initLookupTable (2, 1001, -3.0f, -1.5f);
    CHECK_FALSE (clipper.isUsingLookupTable());

    // Overlapping: the table spans [-1, 1], where f bends; the constant extension is exact beyond.
    clipper.initLookupTable (2, 1001, -8.0f, 8.0f);
    REQUIRE (clipper.isUsingLookupTable());
    const auto& table = *clipper.getLookupTable();

    // 2.0 and the two values at 7.5 lie past the [-1, 1] that the table covers and go through its
    // extension; the others test the edge and the curved part.
    for (const auto x : { -7.5, -1.0, -0.93, 0.61, 0.999, 2.0, 7.5 })
    {
        INFO ("x = " << x);
        CHECK (table.evaluate (x, 0) == Approx (clipper.nonlinearFunction (x)).margin (1.0e-10));
        CHECK (table.first (x) == Approx (clipper.firstAntiderivative (x)).margin (1.0e-10));
        CHECK (table.second (x) == Approx (clipper.secondAntiderivative (x)).margin (1.0e-10));
    }

    // A miss after a built table only clears the flag.
    clipper.initLookupTable (2, 1001, 2.0f, 3.0f);
    CHECK_FALSE (clipper.isUsingLookupTable());
}
