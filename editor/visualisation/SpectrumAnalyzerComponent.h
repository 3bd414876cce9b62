#pragma once

#include "editor/visualisation/AudioVisualisationComponent.h"
#include "editor/visualisation/SpectrumBallistics.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace juce::tavo
{
/** Spectrum analyser on the visualisation base: each refresh transforms the latest input frame
    (Hann window, FFT of the smallest power of two not below the frame length) into decibels per
    bin; each paint reduces the latest spectrum to P display points spaced logarithmically from
    fMin to fMax (interpolating between bins where points are denser than bins, taking the
    loudest bin where they are sparser), smooths each point with its ballistics and hands the
    result to drawSpectrum, which a concrete analyser implements (drawSpectrumCurve and
    drawSpectrumBars help). Points above Nyquist read the last bin.

    Threading as the base; the display style has its own lock. */
class SpectrumAnalyzerComponent : public AudioVisualisationComponent
{
public:
    struct DisplayStyle
    {
        float lowestDb = -100.0f, highestDb = 0.0f;
        juce::Colour fill { juce::Colours::transparentBlack }, stroke { juce::Colours::white };
    };

    SpectrumAnalyzerComponent();
    ~SpectrumAnalyzerComponent() override;

    /** Display points and their frequency range (Hz); takes effect at the next startDrawing. */
    void setDisplayPoints (int numPoints, float lowestHz, float highestHz);
    void setDisplayStyle (const DisplayStyle& style);
    DisplayStyle getDisplayStyle() const;

    int getFFTSize() const noexcept { return fftSize; }
    int getNumPoints() const noexcept { return numPoints; }
    const std::vector<float>& getDisplayValues (int channel) const { return displayValues[(size_t) channel]; }
    const std::vector<float>& getXPositions() const noexcept { return xPositions; }
    const SpectrumBallistics& getBallistics (int point) const { return ballistics[(size_t) point]; }

    /** The latest spectrum frame of a channel (fftSize / 2 + 1 values in dB). */
    const float* getLatestSpectrum (int channel) const;

    /** Runs the display computation: display values and x positions from the latest spectra. */
    void computeDisplay();

    virtual void drawSpectrum (juce::Graphics& g) = 0;

    void resetDisplayFifos() override;
    void resetDrawing() override;
    void updateVisualisation() override;
    void paintVisualisation (juce::Graphics& g) override;
    void allocateDisplayFifos() override;
    void startRefreshTimer() override;

protected:
    /** A point's y for a value in dB, with the style's range over height. */
    static float yFor (float valueDb, const DisplayStyle& style, float height) noexcept;

    void drawSpectrumCurve (juce::Graphics& g, int channel);
    void drawSpectrumBars (juce::Graphics& g, int channel);

private:
    int fftSize = 0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> window, fftBuffer, frame, spectrum, slopes;
    int numPoints = 64;
    float lowestHz = 20.0f, highestHz = 20000.0f;
    std::vector<SpectrumBallistics> ballistics;
    std::vector<std::vector<float>> displayValues;
    std::vector<float> xPositions;
    DisplayStyle style;
    juce::CriticalSection styleLock;
};
} // namespace juce::tavo
