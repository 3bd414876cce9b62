#pragma once

#include "dsp/convolution/Convolution.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace juce::tavo
{
/** Hand-over slot for a finished FIR from the builder thread to the audio thread. The builder
    locks it to store; the audio thread only try-locks it. */
struct PendingImpulseResponse
{
    /** Builder thread: swaps the buffer in, so the lock is held only for a moment. */
    void store (AudioBuffer<float>& newBuffer, double newSampleRate)
    {
        const SpinLock::ScopedLockType sl (lock);
        std::swap (buffer, newBuffer);
        sampleRate = newSampleRate;
        hasNewImpulseResponse = true;
    }

    AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    bool hasNewImpulseResponse = false;
    SpinLock lock;
};

//==============================================================================
/**
    Runs a filter chain either live (its own recursive filters, no latency) or as a linear-phase
    FIR: the zero-phase, Hamming-windowed impulse response of the same chain, convolved by a
    partitioned Convolution. Switching between the two forms runs the unheard form for a pre-roll
    and then crossfades, so neither switch clicks.

    A subclass supplies the chain twice: the live copy (prepareFilterChain, resetFilterChain,
    processFilterChain, audio thread) and an impulse-response copy (prepareImpulseResponseChain,
    resetImpulseResponseChain, processImpulseResponseChain) that the "Linear-phase IR builder"
    thread (named "LinPhase IR" in the system's thread list, which keeps 15 characters on
    Linux) renders a unit impulse through. resetImpulseResponseChain starts every build and must
    take the settings that build uses. Whenever a setting that shapes the response changes, the
    subclass calls requestImpulseResponseUpdate. Its destructor must call
    stopImpulseResponseWorker before its filters go.

    While linear phase is enabled the latency is getCurrentImpulseResponseLength() / 2 samples
    (1024 at the length 2048); it follows a new length as soon as the FIR reaches the convolution.

    Call order: setters at any time; prepare (keeps the builder out of the impulse-response chain
    meanwhile, allocates, builds the first FIR at once when linear phase is on); then reset /
    process on the audio thread. The first prepare starts the builder; later ones, which may run
    on the audio thread when the owner re-prepares, start and stop no thread: the builder lives
    until the destructor. A prepare waits only when it meets a build under way, and then for one
    piece of it (the build gives up and starts again afterwards).

    Threading: process and reset run on the audio thread and never wait, except offline when
    asked to (setWaitsForImpulseResponses). Finished FIRs arrive
    through a try-locked slot (a held lock defers them to the next block); installing one moves
    its taps into the convolution's load request, so it allocates nothing. The builder and the audio thread share
    only atomics, the slot, and plain fields one side writes while irPending tells the other side
    to keep off. Waking the builder takes the event's internal lock for a moment.
*/
class FIRLinearPhaseFilterProcessor
{
public:
    FIRLinearPhaseFilterProcessor();
    virtual ~FIRLinearPhaseFilterProcessor();

    FIRLinearPhaseFilterProcessor (const FIRLinearPhaseFilterProcessor&) = delete;
    FIRLinearPhaseFilterProcessor& operator= (const FIRLinearPhaseFilterProcessor&) = delete;

    //==============================================================================
    /** Switches between the live chain and the FIR; the switch itself happens over the next
        blocks (pre-roll, then crossfade). Switching on waits until an FIR built for every
        request made so far has reached the convolution; the next block (or prepare) sets the
        builder to work on it. */
    void setLinearPhaseEnabled (bool shouldBeEnabled) noexcept;
    bool isLinearPhaseEnabled() const noexcept { return linearPhaseEnabled.load(); }

    /** Length n of the FIR to build (n + 1 taps), stored clamped (clampImpulseResponseLength). */
    void setImpulseResponseLength (int newLength) noexcept;

    /** Audio thread: the form heard in steady state, and whether a switch is still running. */
    bool isLinearPhaseActive() const noexcept { return linearPhaseActive; }
    bool isSwitching() const noexcept { return transitionState != steady; }

    /** Length of the FIR last handed to the convolution; half of it is the latency. */
    int getCurrentImpulseResponseLength() const noexcept { return currentIRLength.load(); }

    /** Crossfade between the live and the linear-phase output (at least 0.1 ms). */
    void setCrossfadeTime (double seconds) noexcept;
    int getCrossfadeLengthInSamples() const noexcept;

    /** Asks the builder for a new FIR; call after every change that shapes the response. */
    void requestImpulseResponseUpdate() noexcept;

    /** For offline rendering: while the linear-phase form plays, a block processed after a
        change waits on the calling thread until the builder has built the FIR for it and the
        convolution has taken it (at most offlineWaitLimitMs), so a render does not depend on how
        fast the other threads ran. Off (real time, never waiting) by default. */
    void setWaitsForImpulseResponses (bool shouldWait) noexcept { waitsForImpulseResponses.store (shouldWait); }
    bool getWaitsForImpulseResponses() const noexcept { return waitsForImpulseResponses.load(); }

    static constexpr int offlineWaitLimitMs = 10000;

    /** 64 to 1048576, odd lengths raised to the next even one. */
    static int clampImpulseResponseLength (int length) noexcept;

    //==============================================================================
    void prepare (double sampleRate, uint32 maximumBlockSize);
    void reset() noexcept;

    /** In place; at most two channels and at most the prepared maximum block size. */
    void process (const dsp::AudioBlock<float>& block) noexcept;

    /** Renders the chain's zero-phase windowed FIR of the clamped length into out (1 channel,
        n + 1 taps). Returns false when stoppable and the builder was told to exit. */
    bool buildLinearPhaseImpulseResponse (int length, AudioBuffer<float>& out, bool stoppable);

protected:
    virtual void prepareFilterChain (const dsp::ProcessSpec& spec) = 0;
    virtual void resetFilterChain() = 0;
    virtual void processFilterChain (dsp::AudioBlock<float>& block) = 0;
    virtual void prepareImpulseResponseChain (double sampleRate, int blockSize) = 0;
    virtual void resetImpulseResponseChain() = 0;
    virtual void processImpulseResponseChain (dsp::AudioBlock<float>& block) = 0;

    /** FFT size the build needs at least: max (4 n + 4, 2048). */
    virtual int getFFTSize (int irLength) const;

    /** Stops the builder (waiting up to 2 s). A subclass calls it first in its destructor: the
        builder runs the impulse-response hooks, which must not outlive the subclass's filters. */
    void stopImpulseResponseWorker();

private:
    class IRWorker : public Thread
    {
    public:
        explicit IRWorker (FIRLinearPhaseFilterProcessor& ownerToUse)
            : Thread ("Linear-phase IR builder"), owner (ownerToUse) {}

        void run() override { owner.runImpulseResponseWorker(); }

    private:
        FIRLinearPhaseFilterProcessor& owner;
    };

    enum TransitionState
    {
        steady = 0,
        preRollOn = 1,
        preRollOff = 2,
        crossfading = 3
    };

    void installPendingImpulseResponse() noexcept;
    void awaitCurrentImpulseResponse() noexcept;
    void updateLinearPhaseTransition() noexcept;
    void runImpulseResponseWorker();
    void wakeWorker() noexcept { workerEvent.signal(); }
    bool isConvolutionBusy() const noexcept;
    bool shouldWorkerExit() const noexcept { return worker.threadShouldExit(); }
    /** Builder thread: told to exit, or a prepare is waiting to take the chain. */
    bool shouldBuildStop() const noexcept { return shouldWorkerExit() || preparePending.load(); }
    void stopConvolution() noexcept;
    void setSteadyGain (bool active) noexcept;
    void startCrossfade (float fromGain, float toGain) noexcept;
    void loadIntoConvolution (AudioBuffer<float>& ir, int length) noexcept;
    double getLoadSampleRate() const noexcept;

    dsp::ProcessSpec spec { 0.0, 0, 0 };
    bool prepared = false;
    Convolution convolution { 2048, 0, 1 };
    PendingImpulseResponse pending;
    AudioBuffer<float> scratch;

    float crossfadeGain = 1.0f, crossfadeTarget = 1.0f, crossfadeStep = 0.0f;
    int crossfadeSamplesLeft = 0;
    int transitionState = steady;
    bool linearPhaseActive = true;
    bool targetLinearPhase = true;
    int preRollSamplesLeft = 0;

    // The convolution only takes a new engine while it processes. Before switching on it runs
    // one unheard block, so the pre-roll starts on the new FIR rather than on whatever response
    // it held before (the reset at the switch then ends that engine change at once).
    bool convolutionPrimed = false;

    std::atomic<int> irLength { 4096 };
    std::atomic<int> currentIRLength { 4096 };
    std::atomic<bool> linearPhaseEnabled { true };
    std::atomic<uint64> requiredRequest { 1 };
    double engineCrossfadeSeconds = 0.075;
    std::atomic<double> crossfadeSeconds { 0.05 };
    std::atomic<uint64> requestCounter { 1 };
    uint64 installedRequest = 0;
    std::atomic<bool> irPending { false };
    int pendingLength = 4096;
    uint64 pendingRequest = 0;

    std::atomic<bool> waitsForImpulseResponses { false };

    // Held by the builder while it uses the impulse-response chain and the hand-over state, and
    // by prepare. A prepare raises preparePending while it runs, which makes a running build give
    // up at its next piece and keeps the builder off the lock.
    SpinLock builderLock;
    std::atomic<bool> preparePending { false };
    std::atomic<bool> wakeOnNextBlock { false };
    // Under builderLock: the request of the FIR the builder last handed over, or the one a
    // prepare installed since, so the builder starts afresh from that.
    uint64 builderLastBuilt = 0;

    static constexpr const char* workerSystemName = "LinPhase IR";

    IRWorker worker { *this };
    WaitableEvent workerEvent, firStoredEvent;
};
} // namespace juce::tavo
