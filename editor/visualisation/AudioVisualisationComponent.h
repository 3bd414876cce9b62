#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace juce::tavo
{
class AudioVisualisationMasterClock;

/** Base of live audio displays: the audio thread pushes samples into per-channel rings, and a
    refresh (its own high-resolution timer, or an AudioVisualisationMasterClock) analyses the
    latest frame on the message thread and repaints.

    Life: prepare (rings of 8 frames of the input length) -> prepareDisplay (the analysed data's
    rings) -> startDrawing (starts the refresh) -> pushSamples from the audio thread, refreshes
    and paints -> stopDrawing, releaseDisplay, releaseInput. resized stops and restarts drawing
    around the new size.

    Threading: everything but pushSamples runs on the message thread. pushSamples is the only
    writer of the input rings and takes no lock: it only try-locks the spin lock the message
    thread holds while it replaces the rings, and drops a block that meets a replacement. The
    settings, the input data, the display data and the drawing each have their own critical
    section; the refresh reads the input under the input lock. The destructor stops the timer and
    cancels a pending refresh before anything else is torn down, and leaves its master clock. The
    timer thread only reads an atomic copy of the visibility and posts the refresh.
*/
class AudioVisualisationComponent : public juce::Component,
                                    public juce::HighResolutionTimer,
                                    public juce::AsyncUpdater
{
public:
    /** One ring of one channel: 8 frames of frameLength values. */
    struct Ring
    {
        int size = 0, frameLength = 0;
        std::atomic<int> readMarker { 0 }, writePosition { 0 };
    };

    AudioVisualisationComponent();
    ~AudioVisualisationComponent() override;

    //==============================================================================
    virtual void prepare (double sampleRate, int blockSize, bool clear);
    virtual void resetInputFifos();
    virtual void releaseInput();
    virtual void prepareDisplay();
    virtual void resetDisplayFifos();
    virtual void releaseDisplay();
    virtual void startDrawing();
    virtual void resetDrawing() {}
    virtual void stopDrawing();

    /** Audio thread: adds numSourceChannels channels from startSample into ring targetRing, at
        most 7 frames less one sample per call (the rest is dropped), scaled so that the ring
        receives gain times their mean. */
    virtual void pushSamples (const float* const* channelData, int numSourceChannels, int startSample, int numSamples,
                              int targetRing, float gain);

    /** The refresh's analysis; the base re-prepares the display when the input length changed. */
    virtual void updateVisualisation();
    virtual void paintVisualisation (juce::Graphics&) {}
    virtual void allocateInputFifos();
    virtual void allocateDisplayFifos();
    virtual void startRefreshTimer();

    //==============================================================================
    /** Settings (message thread). */
    void setRefreshRate (int framesPerSecond);
    void setInputLength (double length, bool inMilliseconds);
    void setDisplayLength (double length, bool inMilliseconds);
    void setBallisticsTimes (float attackMs, float releaseMs);
    void setNumChannels (int channels);
    void setVisualisationEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    void setProcessingEnabled (bool shouldBeEnabled) noexcept { processingEnabled = shouldBeEnabled; }

    int getRefreshRate() const;
    int getRefreshPeriodMs() const;
    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getInputFrameLength (int channel = 0) const;
    int getDisplayFrameLength (int channel = 0) const;

    bool isPrepared() const noexcept { return prepared; }
    bool isDisplayReady() const noexcept { return displayReady; }
    bool isDrawingActive() const noexcept { return drawingActive; }
    bool isProcessingEnabled() const noexcept { return processingEnabled; }
    bool isVisualisationEnabled() const noexcept { return enabled; }

    /** The input ring's latest frameLength samples of a channel, oldest first. */
    void copyLatestInput (int channel, float* destination, int frameLength) const;

    /** Starts and stops the refresh timer, and whether it runs. */
    void startRefreshing (int periodMs) { refreshTimer.startTimer (periodMs); }
    void stopRefreshTimer() { refreshTimer.stopTimer(); }
    bool isRefreshTimerRunning() const { return refreshTimer.isTimerRunning(); }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void hiResTimerCallback() override;
    void handleAsyncUpdate() override;

protected:
    /** Stops the refresh and cancels a pending one; called first by every destructor of the
        family, so no refresh reaches a half-destroyed object. */
    void stopRefreshing();

    /** Replaces a set of rings with numChannels rings of 8 frames of frameLength. */
    void allocateRings (std::vector<std::unique_ptr<Ring>>& rings, juce::AudioBuffer<float>& buffer, int frameLength);

    /** The settings' length in samples. */
    int lengthInSamples (double length, bool inMilliseconds) const;

    /** Writes one frame into ring channel of a set, advancing its write position. */
    static void writeFrame (Ring& ring, juce::AudioBuffer<float>& buffer, int channel, const float* frame);

    /** The most recent frame of a ring. */
    static const float* latestFrame (const Ring& ring, const juce::AudioBuffer<float>& buffer, int channel);

    double sampleRate = 44100.0;
    int blockSize = 0;
    int numChannels = 1;

    std::vector<std::unique_ptr<Ring>> inputRings, displayRings;
    juce::AudioBuffer<float> inputBuffer, displayBuffer;

    std::atomic<bool> prepared { false }, processingEnabled { true }, displayReady { false }, drawingActive { false },
        enabled { true }, displayDirty { false }, visibleForTimer { false };
    std::atomic<int> componentWidth { 0 }, componentHeight { 0 };

    // Settings, under settingsLock.
    int refreshRate = 30;
    double inputLength = 2048.0, displayLength = 2048.0;
    bool inputInMilliseconds = false, displayInMilliseconds = false;
    float attackMs = 0.0f, releaseMs = 300.0f;

    juce::CriticalSection inputLock, displayLock, drawingLock, settingsLock;
    // Held by the message thread while the input rings are replaced; pushSamples only tries it.
    juce::SpinLock ringLock;

private:
    /** The timer that drives the refresh. A member rather than the timer base itself: its thread
        then never makes a virtual call on a component whose destructors are running, and it
        only reads an atomic and posts (refreshTick). */
    struct RefreshTimer : juce::HighResolutionTimer
    {
        explicit RefreshTimer (AudioVisualisationComponent& o) : owner (o) {}
        void hiResTimerCallback() override { owner.refreshTick(); }
        AudioVisualisationComponent& owner;
    };

    void refreshTick();

    friend class AudioVisualisationMasterClock;
    AudioVisualisationMasterClock* masterClock = nullptr;
    RefreshTimer refreshTimer { *this };

    JUCE_DECLARE_NON_COPYABLE (AudioVisualisationComponent)
};
} // namespace juce::tavo
