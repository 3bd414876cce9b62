#pragma once

#include <vector>

/** A display filter: a transfer function whose magnitude the frequency display draws. It never
    processes audio. Numerator b0..bN and denominator a1..aN are stored normalised (a0 = 1). */
class ResponseCurveFilter
{
public:
    ResponseCurveFilter();
    ResponseCurveFilter (const ResponseCurveFilter& other);
    ResponseCurveFilter& operator= (const ResponseCurveFilter& other);

    /** |H| = 1 at every frequency. */
    void makeUnity();

    void setCoefficients (double b0, double b1, double b2, double a0, double a1, double a2);

    /** Takes a numerator and a denominator that includes its leading coefficient; both are
        normalised by that coefficient. */
    void setFromArrays (const std::vector<double>& numerator, const std::vector<double>& denominator);

    void makeHighPass (double sampleRate, double frequency, double q);
    /** Unity below the corner, gain (linear) above it. */
    void makeHighShelf (double sampleRate, double frequency, double q, double gain);
    /** A tilt around the corner: 1 / gain at 0 Hz, gain at the Nyquist frequency. */
    void makeTiltShelf (double sampleRate, double frequency, double q, double gain);

    double getMagnitudeForFrequency (double frequency, double sampleRate) const noexcept;

    const std::vector<double>& getNumerator() const noexcept   { return numerator; }
    const std::vector<double>& getDenominator() const noexcept { return denominator; }

private:
    void makeShelf (double sampleRate, double frequency, double q, double shelfGain, double numeratorFactor);

    std::vector<double> numerator;
    std::vector<double> denominator;
};
