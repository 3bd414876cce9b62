#pragma once

namespace zendro::test
{
/** The damped Newton solver of juce::tavo::DiodeClipper's fast evaluation as it was before it
    started from a fitted root: every sample starts from the previous sample's output, and
    o = G (x - s) + s. Kept as the previous evaluation that the table start is compared with.

    One channel in scalar double, with the operations of the vector lanes in the same order, so
    it gives their results to the bit.
*/
class PreviousDampedDiodeSolver
{
public:
    /** h = Is R G, c = 1 / (n Vt); circuit 0 to 3 as in DiodeClipper. */
    PreviousDampedDiodeSolver (int circuit, double G, double h, double c, double stepLimit) noexcept
        : circuit (circuit), G (G), h (h), c (c), stepLimit (stepLimit)
    {
    }

    /** One sample in, one out (rounded to float, as the clipper writes it). */
    float process (float x) noexcept;

    /** The last sample's output before rounding. */
    double getOutputVoltage() const noexcept { return v; }

private:
    double newtonStep (double o, double u) const noexcept;

    int circuit;
    double G, h, c, stepLimit;
    double s = 0.0, v = 0.0;
};
} // namespace zendro::test
