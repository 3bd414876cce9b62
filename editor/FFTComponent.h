#pragma once

#include "processing/DisplayFifo.h"
#include "processing/Effect.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <vector>

/** One live spectrum: a smoothed 8192-point magnitude spectrum of the mono signal the audio
    thread pushes into a DisplayFifo, drawn as an outline over a filled area.

    An own analysis thread ("FFT Thread") drains the FIFO about 60 times a second, transforms the
    newest 8192 samples, smooths the result over time and builds the two paths; the component
    repaints every 16 ms and draws whatever paths were handed over last.

    Threading: the audio thread is the FIFO's only producer, the analysis thread its only
    consumer. The analysis thread and the message thread share data only under two spin locks:
    pathLock guards the published paths and the analysis bounds (the thread swaps finished paths
    in, paint draws them, resized stores the bounds); rangeLock guards the frequency and decibel
    ranges. Neither lock is held during a transform, and the thread never holds both. The work
    paths' storage is reserved once, so steady analysis does not allocate. The thread starts at the
    end of construction and is stopped before any member it uses is released.
*/
class FFTComponent : public juce::Component,
                     private juce::Timer
{
public:
    FFTComponent (Effect& effect, DisplayFifo& fifo);
    ~FFTComponent() override;

    void setFrequencyRange (juce::NormalisableRange<float> range);
    void setDecibelRange (juce::NormalisableRange<float> range);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Set by the owner; call resized afterwards (when there is a height) to rebuild the fill. */
    juce::Colour strokeColour { 0xFF808080 };
    juce::Colour fillTopColour { juce::Colours::transparentBlack };
    juce::Colour fillBottomColour { juce::Colours::transparentBlack };

    static constexpr int fftOrder = 13;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int binCount = fftSize / 2;

    /** Vertical position of a linear magnitude within a component of the given height. */
    static float magnitudeToY (float magnitude, float height, const juce::NormalisableRange<float>& decibels) noexcept;

    /** The published outline, for tests. Message thread. */
    juce::Path getStrokePath() const;

    /** Runs one analysis pass on the calling thread (what the analysis thread does each time it
        wakes); false when the pass was skipped. For tests, with the thread stopped. */
    bool runAnalysisPass();

    /** Stops the analysis thread early (the destructor does it anyway). For tests. */
    void stopAnalysis();

private:
    class FFTThread : public juce::Thread
    {
    public:
        explicit FFTThread (FFTComponent& ownerToUse);
        ~FFTThread() override;
        void run() override;

    private:
        FFTComponent& owner;
    };

    void timerCallback() override;
    void enablementChanged() override;
    void pullNewestSamples (int count) noexcept;
    void rebuildPaths();

    Effect& effect;
    static constexpr int analysisRate = 60;
    double smoothingRate = 60.0;
    double smoothingCoefficient = 0.0;
    std::vector<float> previousMagnitudes, smoothedMagnitudes;

    juce::ColourGradient fillGradient;
    juce::Path strokePath, fillPath;
    juce::Path workStrokePath, workFillPath;

    DisplayFifo& fifo;
    juce::Rectangle<float> analysisBounds;
    juce::dsp::FFT fft { fftOrder };
    static constexpr float margin = 1.0f;
    std::array<float, 2 * fftSize> fftData {};
    std::array<float, binCount> magnitudes {};

    juce::SpinLock pathLock, rangeLock;
    juce::NormalisableRange<float> frequencyRange;
    juce::NormalisableRange<float> decibelRange { -80.0f, 0.0f, 0.01f, 1.0f };
    std::array<float, fftSize> window {};
    std::vector<float> history;
    int writePosition = 0;
    // The analysis thread skips its passes while the component or an ancestor is disabled; it
    // reads this copy, kept by the message thread, instead of the component hierarchy.
    std::atomic<bool> analysisEnabled { true };

    // Last: started at the end of construction, stopped first in the destructor.
    FFTThread thread { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTComponent)
};
