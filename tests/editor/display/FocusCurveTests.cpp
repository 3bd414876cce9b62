// The Focus curve of the frequency display, and the display filters it is made of.

#include "editor/EditorTestHelpers.h"
#include "editor/display/ResponseCurveFilter.h"

#include <catch2/catch.hpp>

#include <cmath>

namespace
{
// Puts Nyquist at 44.1 kHz, so the checks at sr / 2 lie well above the 25 kHz end of the graph.
constexpr double sr = 88200.0;

// Takes an amplitude ratio. A gain of 0 gives minus infinity, which is why the high-pass is
// checked at DC on the plain magnitude.
double dB (double gain) { return 20.0 * std::log10 (gain); }

/** The curve's value at the column nearest to frequency. */
float curveAt (GraphComponent& graph, float frequency)
{
    const auto& frequencies = graph.getColumnFrequencies();
    // Scales by the last index, not by the size: with 601 columns, 0.5 gives column 300 and the
    // top frequency column 600, still inside the vector. Rounding can land up to half a column
    // away from the frequency, which the callers' tolerances absorb.
    const auto column = juce::roundToInt (graph.getFrequencyRange().convertTo0to1 (frequency) * (float) (frequencies.size() - 1));
    return graph.getCurveDecibels()[(size_t) column];
}
} // namespace

TEST_CASE ("The display filters have the gains their designs promise", "[editor][curve]")
{
    ResponseCurveFilter filter;
    // Before any make or set call the filter passes everything unchanged.
    CHECK (filter.getMagnitudeForFrequency (1000.0, sr) == Approx (1.0));

    SECTION ("high-pass: -inf at DC, Q at the corner, unity far above")
    {
        filter.makeHighPass (sr, 40.0, 0.5657);
        // Approx's default tolerance is relative to the expected value, so an expected 0 needs an
        // absolute margin.
        CHECK (filter.getMagnitudeForFrequency (0.0, sr) == Approx (0.0).margin (1e-9));
        CHECK (filter.getMagnitudeForFrequency (40.0, sr) == Approx (0.5657).epsilon (1e-3));
        CHECK (filter.getMagnitudeForFrequency (5000.0, sr) == Approx (1.0).epsilon (1e-3));
    }

    SECTION ("high shelf: unity below, the gain above, half the gain in dB at the corner")
    {
        // 2 dB is a gain of about 1.259. Half of it in dB is the square root, about 1.122, hence 1
        // dB at the corner.
        const auto gain = std::pow (10.0, 2.0 / 20.0);
        filter.makeHighShelf (sr, 5000.0, 1.0 / std::sqrt (2.0), gain);
        CHECK (dB (filter.getMagnitudeForFrequency (0.0, sr)) == Approx (0.0).margin (1e-9));
        CHECK (dB (filter.getMagnitudeForFrequency (5000.0, sr)) == Approx (1.0).margin (1e-6));
        CHECK (dB (filter.getMagnitudeForFrequency (sr / 2.0, sr)) == Approx (2.0).margin (1e-6));
    }

    SECTION ("tilt: 1 / gain at DC, gain at Nyquist, unity at the corner")
    {
        // 6 dB is a gain of about 1.995, so DC sits near 0.501 and the two ends are 12 dB apart.
        const auto gain = std::pow (10.0, 6.0 / 20.0);
        filter.makeTiltShelf (sr, 575.0, 1.0 / std::sqrt (2.0), gain);
        CHECK (dB (filter.getMagnitudeForFrequency (0.0, sr)) == Approx (-6.0).margin (1e-6));
        CHECK (dB (filter.getMagnitudeForFrequency (575.0, sr)) == Approx (0.0).margin (1e-6));
        CHECK (dB (filter.getMagnitudeForFrequency (sr / 2.0, sr)) == Approx (6.0).margin (1e-6));
    }

    SECTION ("a copy normalises by the leading denominator coefficient and keeps the response")
    {
        // Numerator first, then denominator. Dividing by the leading 2.0 turns 2, 1, 0.5 into 1,
        // 0.5, 0.25 and -0.5, 0.25 into -0.25, 0.125; the leading 1 itself is not stored.
        filter.setCoefficients (2.0, 1.0, 0.5, 2.0, -0.5, 0.25);
        ResponseCurveFilter copy;
        copy = filter;
        CHECK (copy.getNumerator() == std::vector<double> { 1.0, 0.5, 0.25 });
        CHECK (copy.getDenominator() == std::vector<double> { -0.25, 0.125 });
        CHECK (copy.getMagnitudeForFrequency (3000.0, sr) == Approx (filter.getMagnitudeForFrequency (3000.0, sr)));
    }
}

TEST_CASE ("The Focus curve at 0, 50 and 100 % follows the focus network, doubled in dB", "[editor][curve]")
{
    zendro::test::OpenEditor f;
    auto& graph = f.main().getGraph();
    REQUIRE (graph.getWidth() == 600);
    // One column per pixel edge, both ends included. The snapshot test below relies on the same
    // width when it multiplies by 600.
    REQUIRE (graph.getColumnFrequencies().size() == 601);
    CHECK (graph.getColumnFrequencies().front() == Approx (16.0f));
    CHECK (graph.getColumnFrequencies().back() == Approx (25000.0f).epsilon (1e-4));

    struct Point { float frequency, decibels, tolerance; };
    struct Case { float focus; std::vector<Point> points; };

    // Tilt around 350 Hz (+5 dB at the bottom, -5 at the top) over a 30 Hz high-pass (Q 0.8839
    // lifts 100 Hz by a quarter of a dB); flat with +2 dB above 5 kHz over a 25 Hz high-pass (Q
    // 0.7248 gives -2.8 dB at 25 Hz); tilt around 575 Hz (-6 / +6 dB) over a 40 Hz high-pass
    // (Q 0.5657 gives -4.95 dB at 40 Hz).
    const auto c = GENERATE (values<Case> ({
        { 0.0f, { { 350.0f, 0.0f, 0.15f }, { 5000.0f, -5.0f, 0.1f }, { 20000.0f, -5.0f, 0.1f }, { 100.0f, 5.15f, 0.2f } } },
        { 0.5f, { { 300.0f, 0.0f, 0.05f }, { 1000.0f, 0.0f, 0.05f }, { 5000.0f, 1.0f, 0.15f }, { 20000.0f, 2.0f, 0.05f },
                  { 25.0f, -2.8f, 0.2f } } },
        { 1.0f, { { 575.0f, 0.0f, 0.15f }, { 5000.0f, 6.0f, 0.1f }, { 20000.0f, 6.0f, 0.1f }, { 40.0f, -4.95f - 6.0f, 0.3f } } },
    }));
    CAPTURE (c.focus);

    graph.setFocus (c.focus);
    // Nothing paints here, so the curve has to be recomputed by hand before curveAt reads it.
    graph.updateResponseCurve();

    for (const auto& p : c.points)
    {
        CAPTURE (p.frequency);
        CHECK (curveAt (graph, p.frequency) == Approx (p.decibels).margin (p.tolerance));
    }

    // Drawn where the curve mapping puts it: +24 dB at -1, 0 dB at 85.5, -24 dB at 172.
    CHECK (graph.decibelsToY (24.0f) == Approx (-1.0f));
    // Halfway between -1 and 172. A straight line through these points falls 173 px over 48 dB,
    // about 3.6 px per dB.
    CHECK (graph.decibelsToY (0.0f) == Approx (85.5f));
    CHECK (graph.decibelsToY (-24.0f) == Approx (172.0f));
    // Levels below the range stay on its bottom edge instead of running further down.
    CHECK (graph.decibelsToY (-100.0f) == Approx (172.0f));
}

TEST_CASE ("Moving the FOCUS value redraws the curve at the next paint", "[editor][curve][rendering]")
{
    zendro::test::OpenEditor f;
    auto& graph = f.main().getGraph();

    auto columnTop = [&] (float frequency)
    {
        // Taking the snapshot paints the graph, and that paint alone must bring the curve up to
        // date: this test never calls updateResponseCurve.
        const auto image = graph.createComponentSnapshot (graph.getLocalBounds(), false);
        const auto x = juce::roundToInt (graph.getFrequencyRange().convertTo0to1 (frequency) * 600.0f);

        // Scans downwards, so the first pixel with enough green is the upper edge of the line.
        for (int y = 0; y < 171; ++y)
            if (image.getPixelAt (x, y).getGreen() > 0x60)
                return y;

        // No bright pixel in the column. -1 is the height of +24 dB, so it cannot pass for one of
        // the levels checked below.
        return -1;
    };

    // At 15 kHz: +6 dB at focus 100 %, +2 dB at 50 %, -5 dB at 0 %.
    for (auto [value, decibels] : { std::pair { 1.0f, 6.0f }, { 0.5f, 2.0f }, { 0.0f, -5.0f } })
    {
        CAPTURE (value);
        graph.setFocus (value);
        // The scan gives whole rows while the mapping gives fractions, hence a margin of one
        // pixel.
        CHECK (columnTop (15000.0f) == Approx (graph.decibelsToY (decibels)).margin (1.0));
    }
}
