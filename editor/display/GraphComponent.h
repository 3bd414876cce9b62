#pragma once

#include "editor/display/FFTComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <vector>

class TolvanAudioProcessor;

/** The frequency display: the live spectra of the chain's input and output, a logarithmic grid
    with labels, a baseline and the response curve of the Focus setting, over a dark red ground.

    The spectra and the curve share the top 171 pixels; the labels sit below the baseline. The
    curve follows the chain's focus network (low cut, air, body) with every gain doubled in dB, so
    it exaggerates the audible change; it is recomputed lazily, at the next paint after setFocus
    or a layout, which also repaint the display. The spectra repaint the display whenever their
    outlines move. paint composes the ground, both spectra and the grid and curve over them in
    one image of the window's pixels (the grid and curve drawn once per layout, curve and scale);
    the baseline and labels are painted over it.

    Threading: setFocus may be called from any thread (atomics); everything else runs on the
    message thread. Each spectrum owns its analysis thread (see FFTComponent).
*/
class GraphComponent : public juce::Component,
                       public juce::AsyncUpdater,
                       public juce::SettableTooltipClient
{
public:
    explicit GraphComponent (TolvanAudioProcessor& processor);
    ~GraphComponent() override;

    /** Focus as 0..1 (the slider's percent times 0.01). */
    void setFocus (float newFocus);

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void handleAsyncUpdate() override;

    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}

    /** Recomputes the curve of the current focus (runs only once the display has a width). */
    void updateResponseCurve();

    /** Curve decibels to a y position in the curve area: +24 dB at -1, -24 dB at height + 1. */
    float decibelsToY (float decibels) const noexcept;

    /** The curve's value at each pixel column, in dB (width + 1 entries). */
    const std::vector<float>& getCurveDecibels() const noexcept { return curveDecibels; }
    const std::vector<float>& getColumnFrequencies() const noexcept { return columnFrequencies; }
    const juce::NormalisableRange<float>& getFrequencyRange() const noexcept { return frequencyRange; }

    FFTComponent& getInputSpectrum() noexcept  { return inputSpectrum; }
    FFTComponent& getOutputSpectrum() noexcept { return outputSpectrum; }

    static constexpr float spectrumHeight = 171.0f;
    static constexpr double curveSampleRate = 88200.0;

private:
    float frequencyToX (float frequency) const noexcept;
    void drawOverlay (float scale, juce::Point<float> offset);
    void rebuildGrid();

    // The processor is needed only at construction, for the chain and its FIFOs.
    FFTComponent inputSpectrum;
    FFTComponent outputSpectrum;

    juce::ColourGradient curveGradient;
    juce::NormalisableRange<float> frequencyRange;
    juce::NormalisableRange<float> decibelRange { -80.0f, 0.0f, 0.01f, 1.0f };
    juce::NormalisableRange<float> curveRange { -24.0f, 24.0f, 0.01f, 1.0f };
    std::vector<float> gridFrequencies;
    std::vector<float> curveDecibels;
    std::vector<float> columnFrequencies;
    juce::Rectangle<float> curveArea;
    juce::Path curvePath;
    std::atomic<bool> curveDirty { true };
    std::atomic<float> focus { 0.5f };

    // The spectra over the ground, in the window's pixels (message thread).
    juce::Image spectraImage;

    // Built at layout, drawn every frame.
    juce::Path gridPath, baselinePath;
    // The grid and the curve in the spectra image's pixels, for the scale and offset they were
    // drawn at; remade when the layout or the curve changes.
    juce::Image overlayImage;
    bool overlayDirty = true;
    float overlayScale = 0.0f;
    juce::Point<float> overlayOffset;
    juce::StringArray gridLabels;
    juce::Array<int> gridLabelX;
    juce::ColourGradient gridGradient;
    juce::Font labelFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphComponent)
};
