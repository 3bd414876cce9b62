/*
 * Designs small digital filters and evaluates their magnitude at a given frequency. The design
 * methods replace the coefficients in closed form, the two shelves through one shared formula, and
 * getMagnitudeForFrequency reads them back. Since the leading denominator coefficient is always 1,
 * it is not stored.
 */
#include "editor/display/ResponseCurveFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>

ResponseCurveFilter::ResponseCurveFilter()
{
    makeUnity();
}

ResponseCurveFilter::ResponseCurveFilter (const ResponseCurveFilter& other)
{
    *this = other;
}

ResponseCurveFilter& ResponseCurveFilter::operator= (const ResponseCurveFilter& other)
{
    // Needed because setFromArrays clears the numerator before reading its argument, so
    // self-assignment would lose it. The implied leading 1 is put back for the copy, as
    // setFromArrays divides by the first entry and drops it.
    if (this != &other)
    {
        std::vector<double> fullDenominator { 1.0 };
        fullDenominator.insert (fullDenominator.end(), other.denominator.begin(), other.denominator.end());
        setFromArrays (other.numerator, fullDenominator);
    }

    return *this;
}

void ResponseCurveFilter::makeUnity()
{
    numerator = { 1.0 };
    denominator.clear();
}

void ResponseCurveFilter::setCoefficients (double b0, double b1, double b2, double a0, double a1, double a2)
{
    // a0 must not be zero.
    numerator = { b0 / a0, b1 / a0, b2 / a0 };
    denominator = { a1 / a0, a2 / a0 };
}

void ResponseCurveFilter::setFromArrays (const std::vector<double>& newNumerator, const std::vector<double>& newDenominator)
{
    // An empty denominator counts as 1, leaving the numerator unscaled.
    const auto lead = newDenominator.empty() ? 1.0 : newDenominator.front();
    numerator.clear();
    denominator.clear();

    for (auto b : newNumerator)
        numerator.push_back (b / lead);

    for (size_t k = 1; k < newDenominator.size(); ++k)
        denominator.push_back (newDenominator[k] / lead);
}

void ResponseCurveFilter::makeHighPass (double sampleRate, double frequency, double q)
{
    const auto pi = 3.14159265358979323846;
    // The tangent offsets the bilinear transform's frequency warping, so the corner falls exactly
    // on frequency, which must lie below half the sample rate.
    const auto n = std::tan (pi * frequency / sampleRate);
    const auto c = 1.0 / (1.0 + n / q + n * n);
    numerator = { c, -2.0 * c, c };
    denominator = { 2.0 * c * (n * n - 1.0), c * (1.0 - n / q + n * n) };
}

void ResponseCurveFilter::makeHighShelf (double sampleRate, double frequency, double q, double gain)
{
    const auto a = std::max (0.0, std::sqrt (gain));
    makeShelf (sampleRate, frequency, q, a, a);
}

void ResponseCurveFilter::makeTiltShelf (double sampleRate, double frequency, double q, double gain)
{
    const auto root = std::max (0.0, std::sqrt (gain));
    // makeShelf runs from numeratorFactor / a at 0 Hz to numeratorFactor * a at Nyquist. A gain of
    // 4 here gives 0.25 to 4; makeHighShelf passes 2 and 2, giving 1 to 4.
    makeShelf (sampleRate, frequency, q, root * root, 1.0);
}

void ResponseCurveFilter::makeShelf (double sampleRate, double frequency, double q, double a, double numeratorFactor)
{
    const auto pi = 3.14159265358979323846;
    const auto w = 2.0 * pi * std::max (frequency, 2.0) / sampleRate;
    const auto cosW = std::cos (w);
    const auto beta = std::sin (w) * std::sqrt (a) / q;

    setCoefficients (numeratorFactor * ((a + 1.0) + (a - 1.0) * cosW + beta),
                     numeratorFactor * -2.0 * ((a - 1.0) + (a + 1.0) * cosW),
                     numeratorFactor * ((a + 1.0) + (a - 1.0) * cosW - beta),
                     (a + 1.0) - (a - 1.0) * cosW + beta,
                     2.0 * ((a - 1.0) - (a + 1.0) * cosW),
                     (a + 1.0) - (a - 1.0) * cosW - beta);
}

double ResponseCurveFilter::getMagnitudeForFrequency (double frequency, double sampleRate) const noexcept
{
    const auto pi = 3.14159265358979323846;
    // One sample of delay at this frequency; its powers weight the successive coefficients.
    const auto z = std::polar (1.0, -2.0 * pi * frequency / sampleRate);

    std::complex<double> top, power (1.0, 0.0);

    for (auto b : numerator)
    {
        top += b * power;
        power *= z;
    }

    std::complex<double> bottom (1.0, 0.0);
    // Starts at one delay, because the first stored denominator entry is a1.
    power = z;

    for (auto a : denominator)
    {
        bottom += a * power;
        power *= z;
    }

    return std::abs (top / bottom);
}
