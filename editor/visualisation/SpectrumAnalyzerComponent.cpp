/*
 * Turns the latest input of each channel into a decibel spectrum and draws it as smoothed,
 * logarithmically spaced points. updateVisualisation windows and transforms the input and writes a
 * frame to the display rings; paintVisualisation has computeDisplay reduce the newest frame to
 * points and then calls drawSpectrum. displayLock keeps the FFT buffers and rings whole between
 * the two. allocateDisplayFifos must run before startRefreshTimer, which sizes the per-bin and
 * per-point vectors from fftSize and numPoints.
 */
#include "editor/visualisation/SpectrumAnalyzerComponent.h"

#include <cmath>

namespace juce::tavo
{
namespace
{
// silenceDb fills rings and display values that have had no frame yet; floorDb is the lowest value
// an analysed bin can get, so the two states stay distinct.
constexpr float silenceDb = -300.0f;
constexpr float floorDb = -160.0f;
} // namespace

SpectrumAnalyzerComponent::SpectrumAnalyzerComponent() = default;

SpectrumAnalyzerComponent::~SpectrumAnalyzerComponent()
{
    // Before this class's FFT and buffers go, not only in the base.
    stopRefreshing();
}

void SpectrumAnalyzerComponent::setDisplayPoints (int points, float lowest, float highest)
{
    const juce::ScopedLock sl (settingsLock);
    // computeDisplay divides by numPoints - 1, hence at least two points. It also takes the
    // logarithm of highestHz / lowestHz, hence a positive lowest frequency and a highest one
    // strictly above it.
    numPoints = juce::jmax (2, points);
    lowestHz = juce::jmax (lowest, 1.0e-3f);
    highestHz = juce::jmax (highest, lowestHz * 1.0001f);
}

void SpectrumAnalyzerComponent::setDisplayStyle (const DisplayStyle& newStyle)
{
    const juce::ScopedLock sl (styleLock);
    style = newStyle;
}

SpectrumAnalyzerComponent::DisplayStyle SpectrumAnalyzerComponent::getDisplayStyle() const
{
    const juce::ScopedLock sl (styleLock);
    return style;
}

void SpectrumAnalyzerComponent::allocateDisplayFifos()
{
    const auto frameLength = juce::jmax (getInputFrameLength(), 1);
    const auto size = juce::nextPowerOfTwo (frameLength);

    const juce::ScopedLock sl (displayLock);

    // The transform and window depend on the size alone, so they are rebuilt just when it changes.
    // A frame of 1000 samples gives a size of 1024, order 10 and 513 bins.
    if (size != fftSize)
    {
        fftSize = size;
        // The real-only transform works in place and needs room for twice its size in floats.
        fftBuffer.assign ((size_t) (2 * fftSize), 0.0f);
        fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 ((double) fftSize)));
        window.assign ((size_t) fftSize, 0.0f);
        juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) fftSize,
                                                                  juce::dsp::WindowingFunction<float>::hann, true);
    }

    allocateRings (displayRings, displayBuffer, fftSize / 2 + 1);
}

void SpectrumAnalyzerComponent::resetDisplayFifos()
{
    const juce::ScopedLock sl (displayLock);

    for (auto& ring : displayRings)
    {
        ring->readMarker = 0;
        ring->writePosition = 0;
    }

    for (int c = 0; c < displayBuffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (displayBuffer.getWritePointer (c), silenceDb, displayBuffer.getNumSamples());
}

void SpectrumAnalyzerComponent::startRefreshTimer()
{
    AudioVisualisationComponent::startRefreshTimer();

    float attack, release;
    int rate;

    {
        // The settings are copied under the lock, so the allocations below do not hold it.
        const juce::ScopedLock sl (settingsLock);
        attack = attackMs;
        release = releaseMs;
        rate = refreshRate;
    }

    const auto bins = (size_t) (fftSize / 2 + 1);
    spectrum.assign (bins, 0.0f);
    slopes.assign (bins, 0.0f);

    ballistics.resize ((size_t) numPoints);

    for (auto& b : ballistics)
    {
        // An attack of 0 ms becomes 0.001 ms, whose coefficient is still zero at ordinary refresh
        // rates, so rises are followed at once.
        b.setTimes (juce::jlimit (0.001f, 10000.0f, attack), juce::jlimit (10.0f, 500000.0f, release));
        // The order matters: prepare computes the coefficients from the times just set and zeroes
        // the states, and fill then lowers them to silence. Without the fill the curve would start
        // at 0 dB and sink.
        b.prepare ((double) rate, numChannels);
        b.fill (silenceDb);
    }

    displayValues.assign ((size_t) numChannels, std::vector<float> ((size_t) numPoints, silenceDb));
    xPositions.assign ((size_t) numPoints, 0.0f);
}

void SpectrumAnalyzerComponent::resetDrawing()
{
    for (auto& values : displayValues)
        std::fill (values.begin(), values.end(), silenceDb);

    for (auto& b : ballistics)
        b.fill (silenceDb);
}

void SpectrumAnalyzerComponent::updateVisualisation()
{
    AudioVisualisationComponent::updateVisualisation();

    const juce::ScopedLock sl (displayLock);

    // Nothing can be transformed before allocateDisplayFifos has run, and the loop below indexes
    // displayRings by input channel.
    if (fft == nullptr || displayRings.size() < inputRings.size())
        return;

    const auto n = fftSize;
    const auto bins = n / 2 + 1;
    frame.resize ((size_t) bins);

    for (int channel = 0; channel < (int) inputRings.size(); ++channel)
    {
        const auto length = juce::jmin (inputRings[(size_t) channel]->frameLength, n);
        // The buffer still holds the previous channel's transform. Clearing it also zero-pads an
        // input shorter than n.
        std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
        copyLatestInput (channel, fftBuffer.data(), length);
        juce::FloatVectorOperations::multiply (fftBuffer.data(), window.data(), juce::jmin ((int) window.size(), n));
        fft->performRealOnlyForwardTransform (fftBuffer.data());

        // The normalised window has an average of 1, so a sine of amplitude 1 centred on a bin has
        // magnitude n / 2. Its power n * n / 4 times this scale is 1, which reads 0 dB.
        const auto scale = 4.0f / ((float) n * (float) n);

        for (int k = 0; k < bins; ++k)
        {
            const auto re = fftBuffer[(size_t) (2 * k)], im = fftBuffer[(size_t) (2 * k + 1)];
            const auto power = scale * (re * re + im * im);
            frame[(size_t) k] = power > 0.0f ? juce::jmax (floorDb, 10.0f * std::log10 (power)) : floorDb;
        }

        writeFrame (*displayRings[(size_t) channel], displayBuffer, channel, frame.data());
    }
}

const float* SpectrumAnalyzerComponent::getLatestSpectrum (int channel) const
{
    return latestFrame (*displayRings[(size_t) channel], displayBuffer, channel);
}

void SpectrumAnalyzerComponent::computeDisplay()
{
    const juce::ScopedLock sl (displayLock);

    // When setDisplayPoints changes the count, the sizes disagree and the old display values stay
    // until startRefreshTimer resizes the vectors.
    if (fftSize == 0 || spectrum.size() != (size_t) (fftSize / 2 + 1) || ballistics.size() != (size_t) numPoints)
        return;

    const auto half = fftSize / 2;
    // Frequency ratio between neighbouring points: 20 to 20000 Hz over 64 points gives
    // 1000^(1/63), about 1.116. A point covers half a step to either side, so its upper edge is
    // the next point's lower edge.
    const auto ratio = std::pow (10.0, std::log10 ((double) highestHz / (double) lowestHz) / (numPoints - 1));
    const auto halfStepDown = std::pow (ratio, -0.5), halfStepUp = std::pow (ratio, 0.5);

    for (int channel = 0; channel < (int) displayValues.size() && channel < (int) displayRings.size(); ++channel)
    {
        const auto* latest = getLatestSpectrum (channel);
        std::copy (latest, latest + half + 1, spectrum.begin());

        // The end bins lack a neighbour on one side, so their slope is taken as flat.
        slopes[0] = slopes[(size_t) half] = 0.0f;

        for (int k = 1; k < half; ++k)
            slopes[(size_t) k] = (spectrum[(size_t) k + 1] - spectrum[(size_t) k - 1]) / 2.0f;

        // Positions are in bins, not Hz: 20 Hz at 48000 Hz with an FFT of 1024 is bin 0.427.
        auto position = (double) fftSize * lowestHz / sampleRate;

        for (int j = 0; j < numPoints; ++j, position *= ratio)
        {
            auto lo = (int) std::floor (position * halfStepDown);
            const auto hi = (int) std::floor (position * halfStepUp);
            float value;

            // Chooses by how many bins the point's range holds. With the ratio above, position
            // 0.427 has lo = hi = 0 and is interpolated, while position 100 has lo = 94 and hi =
            // 105 and takes the loudest of bins 95 to 105.
            if (hi <= lo + 1)
            {
                // Cubic Hermite between two bins. A point at or above Nyquist reads the last bin:
                // the segment is limited to the last pair of bins.
                const auto at = juce::jmin (position, (double) half);
                lo = juce::jlimit (0, half - 1, lo);
                // lo comes from the lower edge of the range, so at - lo can pass 1: position 10.05
                // gives lo = 9, and the limit makes it read bin 10.
                const auto t = (float) juce::jlimit (0.0, 1.0, at - lo);
                const auto s0 = spectrum[(size_t) lo], s1 = spectrum[(size_t) lo + 1];
                const auto d0 = slopes[(size_t) lo], d1 = slopes[(size_t) lo + 1];
                const auto d = s1 - s0;
                // At t = 0 this yields s0 and at t = 1 it yields s1, so neighbouring segments join
                // without a jump.
                value = s0 + t * (d0 + t * (3.0f * d - 2.0f * d0 - d1 + t * (d0 + d1 - 2.0f * d)));
            }
            else
            {
                value = silenceDb;

                for (int k = lo + 1; k <= juce::jmin (hi, half); ++k)
                    value = juce::jmax (value, spectrum[(size_t) k]);
            }

            auto& b = ballistics[(size_t) j];
            // Advances the smoothing by one step per call. The coefficients assume one call per
            // refresh, so extra calls of computeDisplay make the display settle faster.
            value = b.process (channel, value);

            // Decaying states are snapped to zero before they become denormal numbers, which many
            // processors handle slowly.
            for (auto* states : { &b.output, &b.fast, &b.slow })
                for (auto& v : *states)
                    if (v > -1.0e-8f && v < 1.0e-8f)
                        v = 0.0f;

            // The positions are shared by the channels. Even steps from 0 to 1 form a logarithmic
            // axis because the frequency grows by a constant ratio.
            if (channel == 0)
                xPositions[(size_t) j] = (float) j / (float) (numPoints - 1);

            displayValues[(size_t) channel][(size_t) j] = b.output[(size_t) channel];
        }
    }
}

void SpectrumAnalyzerComponent::paintVisualisation (juce::Graphics& g)
{
    computeDisplay();
    drawSpectrum (g);
}

float SpectrumAnalyzerComponent::yFor (float valueDb, const DisplayStyle& s, float height) noexcept
{
    const auto range = s.highestDb - s.lowestDb;
    const auto v = juce::jlimit (-200.0f, 60.0f, valueDb);
    // With a range of -100 to 0 dB and a height of 200, -25 dB lands at y = 50. Values outside the
    // range give a y outside the component, and an empty range puts everything at the bottom.
    return range != 0.0f ? (1.0f - (v - s.lowestDb) / range) * height : height;
}

void SpectrumAnalyzerComponent::drawSpectrumCurve (juce::Graphics& g, int channel)
{
    const auto s = getDisplayStyle();
    const auto width = (float) componentWidth.load(), height = (float) componentHeight.load();
    const auto& values = displayValues[(size_t) channel];

    juce::Path curve;

    for (size_t j = 0; j < values.size(); ++j)
    {
        const juce::Point<float> p (xPositions[j] * width, yFor (values[j], s, height));

        if (j == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
    }

    // Closes the outline one pixel below the component, so the fill reaches the bottom while the
    // stroke's lower edge stays out of view.
    curve.lineTo (width + 1.0f, height + 1.0f);
    curve.lineTo (0.0f, height + 1.0f);
    curve.closeSubPath();

    if (s.fill.getAlpha() > 0)
    {
        g.setColour (s.fill);
        g.fillPath (curve);
    }

    if (s.stroke.getAlpha() > 0)
    {
        g.setColour (s.stroke);
        g.strokePath (curve, juce::PathStrokeType (1.0f));
    }
}

void SpectrumAnalyzerComponent::drawSpectrumBars (juce::Graphics& g, int channel)
{
    const auto s = getDisplayStyle();
    const auto width = (float) componentWidth.load(), height = (float) componentHeight.load();
    const auto& values = displayValues[(size_t) channel];
    const auto points = (float) values.size();

    for (size_t j = 0; j < values.size(); ++j)
    {
        // Works out as j * (width + 1) / points. With a width of 639 and 64 points, a slot is 10
        // pixels, bar 3 starts at x = 30, and the bars are 9 wide with a gap of 1.
        const auto x = xPositions[j] * (width + 1.0f) * (points - 1.0f) / points;
        const auto y = yFor (values[j], s, height);
        const juce::Rectangle<float> bar (x, y, (width + 1.0f) / points - 1.0f, height - y);

        if (s.fill.getAlpha() > 0)
        {
            g.setColour (s.fill);
            g.fillRect (bar);
        }

        if (s.stroke.getAlpha() > 0)
        {
            g.setColour (s.stroke);
            g.drawRect (bar, 1.0f);
        }
    }
}
} // namespace juce::tavo
