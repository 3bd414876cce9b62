/*
 * Checks the dilogarithm, ln cosh and the integral of ln cosh against closed forms, reference
 * values and identities. Points on both sides of each branch boundary catch an error in a single
 * branch, and neighbouring doubles at the boundaries catch a jump between two branches. The cases
 * share no state, so they can run in any order.
 */
#include "dsp/saturation/SpecialFunctions.h"

#include <catch2/catch.hpp>

#include <cmath>

namespace sf = juce::tavo::SpecialFunctions;

namespace
{
constexpr double pi = 3.141592653589793238462643383279502884;

bool closeTo (double actual, double expected, double relative = 1.0e-14)
{
    // The small absolute term keeps the bound above zero when expected is 0, where the relative
    // part vanishes.
    return std::abs (actual - expected) <= relative * std::abs (expected) + 1.0e-18;
}
} // namespace

TEST_CASE ("The dilogarithm has its closed-form values and matches references on every branch", "[dsp][saturation]")
{
    CHECK (sf::dilogarithm (-1.0) == Approx (-pi * pi / 12.0).epsilon (1.0e-15));
    CHECK (sf::dilogarithm (0.0) == 0.0);
    CHECK (sf::dilogarithm (1.0) == Approx (pi * pi / 6.0).epsilon (1.0e-15));
    CHECK (sf::dilogarithm (0.5) == Approx (pi * pi / 12.0 - std::log (2.0) * std::log (2.0) / 2.0).epsilon (1.0e-15));

    // References to 20 digits; above 1 the real part of the complex value.
    struct Case { double x, li2; };
    // The arguments fall below -1, between -1 and 0, on both sides of 0.5, and above 1, so each
    // interval between the edges of the continuity test has a reference.
    const Case cases[] = {
        { -5.0, -2.74927912606080829 },   { -2.0, -1.4367463668836809464 }, { -0.5, -0.44841420692364620244 },
        { 0.25, 0.26765263908273260692 }, { 0.7, 0.88937762428603866222 },  { 0.9, 1.299714723004958782 },
        { 1.5, 2.3743952702724802007 },   { 2.0, 2.4674011002723396547 },   { 3.0, 2.3201804233130983964 },
        { 10.0, 0.53630128735786273655 }
    };

    for (const auto& c : cases)
    {
        INFO ("x = " << c.x);
        CHECK (closeTo (sf::dilogarithm (c.x), c.li2));
    }
}

TEST_CASE ("Above 1 the dilogarithm returns its real part, pi^2/3 - ln^2 x / 2 - Li2(1/x)", "[dsp][saturation]")
{
    // The inversion formula for negative arguments applied above 1 gives -pi^2/6 - ln^2 x / 2
    // - Li2(1/x), which is pi^2/2 lower; Li2(2) is exactly pi^2/4.
    CHECK (sf::dilogarithm (2.0) == Approx (pi * pi / 4.0).epsilon (1.0e-15));

    for (const auto x : { 1.0000001, 1.2, 2.5, 7.0, 1.0e3, 1.0e9 })
    {
        const auto l = std::log (x);
        INFO ("x = " << x);
        // The right side needs the function only inside (0, 1), so this ties the two ranges
        // together. At x = 2 the ln^2 2 / 2 terms cancel and pi^2/3 - pi^2/12 leaves pi^2/4, the
        // value checked above.
        CHECK (closeTo (sf::dilogarithm (x), pi * pi / 3.0 - l * l / 2.0 - sf::dilogarithm (1.0 / x)));
    }

    // The real part is continuous at 1.
    CHECK (std::abs (sf::dilogarithm (1.0 + 1.0e-12) - pi * pi / 6.0) < 1.0e-9);
}

TEST_CASE ("The dilogarithm is continuous where its argument reductions meet", "[dsp][saturation]")
{
    for (const auto edge : { -1.0, 0.0, 0.5, 1.0 })
    {
        INFO ("at " << edge);
        // These arguments are the doubles next to the edge, so the true function changes far less
        // than 1e-12 between them, and a larger gap means that two branches disagree.
        const auto below = sf::dilogarithm (std::nextafter (edge, -10.0));
        const auto above = sf::dilogarithm (std::nextafter (edge, 10.0));
        CHECK (std::abs (above - below) < 1.0e-12);
    }
}

TEST_CASE ("ln cosh and its integral match references on both sides of the series switch", "[dsp][saturation]")
{
    // The integral runs from 0 to x, so it is odd while ln cosh is even, hence the negative value
    // at -2. The arguments 0.2 and 0.3 lie on either side of the switch at 0.25.
    struct Case { double x, logCosh, integral; };
    const Case cases[] = {
        { 0.1, 0.004991688821646530821, 0.00016650031671274087595 },
        { 0.2, 0.019868071840007316442, 0.0013280402551720960717 },
        { 0.3, 0.0443407699259403138, 0.0044601798755155467979 },
        { 1.0, 0.43378083048302718703, 0.15258009379489941407 },
        { 3.0, 2.3093285045777851401, 2.8305533661254995431 },
        { -2.0, 1.3250027473578644309, -1.0158229311071744774 },
        { 20.0, 19.306852819440054695, 186.54828990551315042 }
    };

    for (const auto& c : cases)
    {
        INFO ("x = " << c.x);
        CHECK (closeTo (sf::logCosh (c.x), c.logCosh, 1.0e-13));
        CHECK (closeTo (sf::logCoshIntegral (c.x), c.integral, 1.0e-13));
    }

    // No overflow where cosh itself overflows.
    CHECK (closeTo (sf::logCosh (1000.0), 1000.0 - std::log (2.0)));

    // Seven terms of the series reach about 1e-12 at the switch.
    for (const auto edge : { -0.25, 0.25 })
    {
        // For -0.25, below has the larger magnitude; for 0.25, above has. Either way one argument
        // lies on each side of the switch, whichever branch takes the edge itself.
        const auto below = std::nextafter (edge, -1.0), above = std::nextafter (edge, 1.0);
        CHECK (closeTo (sf::logCosh (below), sf::logCosh (above), 2.0e-12));
        CHECK (closeTo (sf::logCoshIntegral (below), sf::logCoshIntegral (above), 2.0e-12));
    }
}
