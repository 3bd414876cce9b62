#pragma once

#include "core/MessageThreadPoll.h"
#include "dsp/fft/FFT.h"
#include "editor/display/NativeWindowState.h"
#include "editor/display/SpectrumRaster.h"
#include "processing/DisplayFifo.h"
#include "processing/Effect.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <vector>

/** One live spectrum: a smoothed 8192-point magnitude spectrum of the mono signal the audio
    thread pushes into a DisplayFifo, drawn as an outline over a filled area. The component
    paints nothing itself: its display draws the outline into its own pixels (drawOutline), so
    the display's spectra are composed in one image.

    An own analysis thread ("FFT Thread") drains the FIFO about 60 times a second, transforms the
    newest 8192 samples, smooths the result over time and builds the outline's points.
    Each tick of the shared 60 Hz poll on the message thread (tolvan::MessageThreadPoll, the one
    the widgets use) takes the newest outline and repaints only when it differs from the one on
    screen, so a spectrum that does not move (silence, a stopped host) costs no drawing. While
    the window is not showing (hidden, minimised, or its native window unmapped, as a host that
    hides rather than closes its plug-in window does) the thread sleeps without work; the poll
    wakes it when the window shows again.

    Passes over silence skip the transform: when every sample of the history is too small for any
    bin to reach the bottom of the decibel range, the transform's result is known to lie below
    the floor and the smoothing alone decays the previous spectrum; once that has reached the floor
    too, the outline no longer changes and is not rebuilt. Then, and while no samples come at all
    (a stopped host), the thread looks only 20 times a second until sound returns: a spectrum
    rising from the floor lags by at most that much more.

    Threading: the audio thread is the FIFO's only producer, the analysis thread its only
    consumer. The analysis thread and the message thread share data only under two spin locks:
    pathLock guards the hand-over slot (pendingOutline, outlinePending) and the analysis bounds:
    the thread swaps a finished outline into the slot, the poll swaps it out into the one drawn,
    which belongs to the message thread alone (so drawing holds no lock the thread needs);
    resized stores the bounds. rangeLock guards the frequency and decibel ranges. Neither lock is
    held during a transform, and the thread never holds both. The points' storage is reserved
    once and only swapped, so steady analysis does not allocate. The thread starts at the end of
    construction and is stopped before any member it uses is released.
*/
class FFTComponent : public juce::Component,
                     private tolvan::MessageThreadPoll::Client
{
public:
    FFTComponent (Effect& effect, DisplayFifo& fifo);
    ~FFTComponent() override;

    void setFrequencyRange (juce::NormalisableRange<float> range);
    void setDecibelRange (juce::NormalisableRange<float> range);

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

    /** Draws the outline on screen into an opaque ARGB image: its 1-unit stroke with round
        joints, under the area below it filled from fillTopColour at the top to fillBottomColour
        at the bottom edge. Points map to pixels as point * scale + offset; only pixels inside
        area are written. The display composes both spectra this way; the component itself
        paints nothing. Message thread. */
    void drawOutline (juce::Image::BitmapData& image, juce::Rectangle<int> area, float scale, juce::Point<float> offset);

    /** The published outline as a path through its points, for tests. Message thread. */
    juce::Path getStrokePath() const;

    /** Runs one analysis pass on the calling thread (what the analysis thread does each time it
        wakes); false when the pass was skipped. For tests, with the thread stopped. */
    bool runAnalysisPass();

    /** Puts the newest outline the analysis built on screen (what each tick of the poll does)
        and returns the area to repaint, empty when it had not changed. Message thread. */
    juce::Rectangle<int> takeNewestOutline();

    /** Stops the analysis thread early (the destructor does it anyway). For tests. */
    void stopAnalysis();

    /** Passes that ran a transform since construction. Any thread; for tests and measurements. */
    int getTransformCount() const noexcept { return transformCount.load(); }

    /** Whether the last pass found nothing that could change the outline (no samples came, or
        silence with the outline already on the floor), so the thread looks less often. Any
        thread; for tests. */
    bool isResting() const noexcept { return resting.load(); }

    /** Whether the analysis thread is allowed to work (the window shows). For tests. */
    bool isAnalysisWanted() const noexcept { return analysisWanted.load(); }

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

    void deliverPending() override;
    void enablementChanged() override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;
    /** Returns the largest magnitude among the samples taken. */
    float pullNewestSamples (int count) noexcept;
    void rebuildOutline();
    bool isWindowShowing();

    Effect& effect;
    static constexpr int analysisRate = 60;
    /** Passes per second while the outline rests on the floor over silence. */
    static constexpr int restingAnalysisRate = 20;
    double smoothingRate = 60.0;
    double smoothingCoefficient = 0.0;
    std::vector<float> previousMagnitudes, smoothedMagnitudes;

    // The outline's points: on screen (message thread), handed over (pathLock), being built
    // (analysis thread).
    std::vector<juce::Point<float>> outline, pendingOutline, workOutline;
    bool outlinePending = false;
    // The pixel column of each bin, for the layout (generation, sample rate) it was made for.
    std::vector<int> binColumns;
    int binColumnsGeneration = -1;
    double binColumnsSampleRate = 0.0;
    int binColumnsLast = 0;
    SpectrumRaster raster;

    DisplayFifo& fifo;
    juce::Rectangle<float> analysisBounds;
    juce::tavo::FFT fft { fftOrder };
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
    // Written on the message thread by the poll: false while the window does not show.
    std::atomic<bool> analysisWanted { true };
    std::atomic<int> transformCount { 0 };
    std::atomic<bool> resting { false };
    // Bumped whenever the bounds or ranges change, so a floor outline built for other ones is
    // rebuilt. The analysis thread keeps the generation of the floor outline it last published.
    std::atomic<int> layoutGeneration { 0 };
    int floorOutlineGeneration = -1;
    // Samples since the last one that could lift a bin to the floor (analysis thread).
    int quietSamples = 0;
    float windowSum = 0.0f;
    int pollTicks = 0;
    NativeWindowState windowState;
    juce::SharedResourcePointer<tolvan::MessageThreadPoll> poll;

    // Last: started at the end of construction, stopped first in the destructor.
    FFTThread thread { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTComponent)
};
