#include "dsp/filters/FIRLinearPhaseFilterProcessor.h"

#include "dsp/convolution/ImpulseResponsePreparation.h"

#include <cmath>

namespace juce::tavo
{
namespace
{
constexpr int minimumImpulseResponseLength = 64;
constexpr int maximumImpulseResponseLength = 1048576;
constexpr int workerStopTimeoutMs = 2000;
constexpr int workerBusyWaitMs = 5;

// Settling time of the live filters before they are faded back in.
constexpr double liveFilterPreRollSeconds = 0.01;

// The build renders the impulse in pieces of the prepared block size; with none prepared it
// still has to advance.
constexpr int fallbackBuildBlockSize = 512;

int roundedSamples (double seconds, double sampleRate) noexcept
{
    return jmax (1, (int) std::lround (seconds * sampleRate));
}
} // namespace

FIRLinearPhaseFilterProcessor::FIRLinearPhaseFilterProcessor() = default;

FIRLinearPhaseFilterProcessor::~FIRLinearPhaseFilterProcessor()
{
    stopImpulseResponseWorker();
}

//==============================================================================
void FIRLinearPhaseFilterProcessor::setLinearPhaseEnabled (bool shouldBeEnabled) noexcept
{
    const auto wasEnabled = linearPhaseEnabled.exchange (shouldBeEnabled);

    // The builder is woken by the next block, not here: an owner that prepares right after the
    // switch (the chain's re-prepare on the audio thread) would otherwise find it in the middle of
    // a build that the prepare makes at once anyway, and wait for it to give up.
    if (shouldBeEnabled && ! wasEnabled)
    {
        requiredRequest.store (requestCounter.load());
        wakeOnNextBlock = true;
    }
}

void FIRLinearPhaseFilterProcessor::setImpulseResponseLength (int newLength) noexcept
{
    // Clamped here already, so the latency (half the stored length) always sits on the centre
    // tap of the FIR actually built, odd or out-of-range requests included.
    newLength = clampImpulseResponseLength (newLength);

    if (irLength.exchange (newLength) != newLength)
    {
        ++requestCounter;

        if (linearPhaseEnabled.load())
            wakeWorker();
    }
}

void FIRLinearPhaseFilterProcessor::setCrossfadeTime (double seconds) noexcept
{
    crossfadeSeconds.store (jmax (0.0001, seconds));
}

int FIRLinearPhaseFilterProcessor::getCrossfadeLengthInSamples() const noexcept
{
    return roundedSamples (crossfadeSeconds.load(), spec.sampleRate);
}

void FIRLinearPhaseFilterProcessor::requestImpulseResponseUpdate() noexcept
{
    ++requestCounter;

    if (linearPhaseEnabled.load())
        wakeWorker();
}

int FIRLinearPhaseFilterProcessor::clampImpulseResponseLength (int length) noexcept
{
    auto n = jlimit (minimumImpulseResponseLength, maximumImpulseResponseLength, length);

    if ((n & 1) != 0)
        n = jmin (n + 1, maximumImpulseResponseLength);

    return n;
}

int FIRLinearPhaseFilterProcessor::getFFTSize (int length) const
{
    return jmax (4 * length + 4, 2048);
}

//==============================================================================
void FIRLinearPhaseFilterProcessor::prepare (double sampleRate, uint32 maximumBlockSize)
{
    // The builder stays alive across prepares: a prepare can run on the audio thread (a chain
    // that re-prepares for a new setting), where no thread may be started or stopped. The builder
    // is only kept out of the impulse-response chain and the hand-over state meanwhile. When it is
    // idle that costs nothing; a build under way gives up at its next piece.
    // preparePending stays raised until the end, so the builder checks its event once a
    // millisecond meanwhile rather than contending for the lock.
    preparePending = true;
    wakeOnNextBlock = false;
    wakeWorker();
    const SpinLock::ScopedLockType builderOut (builderLock);

    prepared = false;
    spec = { sampleRate, maximumBlockSize, 2 };

    if (scratch.getNumChannels() != 2 || scratch.getNumSamples() != (int) maximumBlockSize)
        scratch.setSize (2, (int) maximumBlockSize);

    prepareFilterChain (spec);
    prepareImpulseResponseChain (sampleRate, maximumBlockSize > 0 ? (int) maximumBlockSize : fallbackBuildBlockSize);

    const auto request = requestCounter.load();
    const auto length = irLength.load();
    const auto on = linearPhaseEnabled.load();
    irPending = false;
    pendingLength = length;
    pendingRequest = 0;

    // The first FIR is loaded before the convolution is prepared, so that prepare builds its
    // engine from it: loaded afterwards, the response stored before would play until the loader
    // delivered the new one, while the new latency is already reported.
    if (on)
    {
        AudioBuffer<float> fir;
        buildLinearPhaseImpulseResponse (length, fir, false);
        loadIntoConvolution (fir, length);
        installedRequest = request;
        pendingRequest = request;
        requiredRequest = request;
    }
    else
    {
        currentIRLength = length;
        installedRequest = 0;
        requiredRequest = request;
    }

    // The builder starts afresh from what this prepare installed.
    builderLastBuilt = installedRequest;

    convolution.prepare (spec);
    resetFilterChain();
    convolution.reset();
    convolutionPrimed = on;

    linearPhaseActive = targetLinearPhase = on;
    transitionState = steady;
    preRollSamplesLeft = 0;
    setSteadyGain (on);

    prepared = true;

    // Started once, by the first prepare (the host's, off the audio thread).
    if (! worker.isThreadRunning())
        worker.startThread();

    preparePending = false;

    if (on && requestCounter.load() != request)
        wakeWorker();
}

void FIRLinearPhaseFilterProcessor::reset() noexcept
{
    if (! prepared)
        return;

    // Only a convolution that already holds the FIR may be heard at once; otherwise the switch
    // goes the usual way, so the response it held before is never played.
    const auto convolutionHoldsFir = linearPhaseActive || convolutionPrimed;

    resetFilterChain();
    convolution.reset();

    const auto on = linearPhaseEnabled.load();
    linearPhaseActive = targetLinearPhase = on && installedRequest != 0 && installedRequest >= requiredRequest.load()
                                            && convolutionHoldsFir;
    transitionState = steady;
    preRollSamplesLeft = 0;
    setSteadyGain (linearPhaseActive);

    if (on && ! linearPhaseActive)
        wakeWorker();
}

//==============================================================================
void FIRLinearPhaseFilterProcessor::process (const dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = block.getNumChannels();
    const auto numSamples = block.getNumSamples();

    if (! prepared || numSamples == 0 || numChannels == 0)
        return;

    jassert (numChannels <= 2 && numSamples <= spec.maximumBlockSize);

    if (wakeOnNextBlock.exchange (false))
        wakeWorker();

    if (waitsForImpulseResponses.load())
        awaitCurrentImpulseResponse();

    installPendingImpulseResponse();
    updateLinearPhaseTransition();

    scratch.setNotClear();
    auto scratchBlock = dsp::AudioBlock<float> (scratch).getSubsetChannelBlock (0, numChannels).getSubBlock (0, numSamples);
    auto audio = block;

    switch (transitionState)
    {
        case steady:
            if (linearPhaseActive)
            {
                convolution.process (audio);
            }
            else
            {
                processFilterChain (audio);

                // Let the convolution take its new engine unheard while switching on is due; the
                // reset ends the engine change at once instead of leaving it half done.
                if (linearPhaseEnabled.load() && ! convolutionPrimed && installedRequest != 0
                    && installedRequest >= requiredRequest.load() && ! convolution.isLoaderBusy())
                {
                    scratchBlock.clear();
                    convolution.process (scratchBlock);
                    convolution.reset();
                    convolutionPrimed = true;
                }
            }
            break;

        case preRollOn:
            scratchBlock.copyFrom (audio);
            processFilterChain (audio);
            convolution.process (scratchBlock);
            preRollSamplesLeft -= (int) numSamples;

            if (preRollSamplesLeft <= 0)
            {
                preRollSamplesLeft = 0;
                startCrossfade (0.0f, 1.0f);
            }
            break;

        case preRollOff:
            scratchBlock.copyFrom (audio);
            processFilterChain (scratchBlock);
            convolution.process (audio);
            preRollSamplesLeft -= (int) numSamples;

            if (preRollSamplesLeft <= 0)
            {
                preRollSamplesLeft = 0;
                startCrossfade (1.0f, 0.0f);
            }
            break;

        case crossfading:
        {
            scratchBlock.copyFrom (audio);
            processFilterChain (audio);
            convolution.process (scratchBlock);

            for (size_t i = 0; i < numSamples; ++i)
            {
                const auto g = crossfadeGain;

                for (size_t ch = 0; ch < numChannels; ++ch)
                {
                    auto* live = audio.getChannelPointer (ch);
                    live[i] = g * scratchBlock.getSample ((int) ch, (int) i) + (1.0f - g) * live[i];
                }

                if (crossfadeSamplesLeft > 0)
                {
                    if (--crossfadeSamplesLeft == 0)
                    {
                        crossfadeGain = crossfadeTarget;
                        crossfadeStep = 0.0f;
                    }
                    else
                    {
                        crossfadeGain += crossfadeStep;
                    }
                }
            }

            if (crossfadeSamplesLeft <= 0)
            {
                linearPhaseActive = targetLinearPhase;
                setSteadyGain (linearPhaseActive);
                transitionState = steady;
                preRollSamplesLeft = 0;

                if (! linearPhaseActive)
                    stopConvolution();
            }
            break;
        }

        default:
            break;
    }
}

//==============================================================================
bool FIRLinearPhaseFilterProcessor::buildLinearPhaseImpulseResponse (int length, AudioBuffer<float>& out, bool stoppable)
{
    const auto n = clampImpulseResponseLength (length);
    const auto fftSize = (int) nextPowerOfTwo (jmax (n + 1, getFFTSize (n)));
    const auto order = roundToInt (std::log2 ((double) fftSize));

    AudioBuffer<float> impulse (1, 2 * fftSize);
    impulse.clear();
    auto* h = impulse.getWritePointer (0);
    h[0] = 1.0f;

    resetImpulseResponseChain();

    const auto blockSize = spec.maximumBlockSize > 0 ? (int) spec.maximumBlockSize : fallbackBuildBlockSize;

    for (int p = 0; p < fftSize;)
    {
        if (stoppable && shouldBuildStop())
            return false;

        const auto c = jmin (fftSize - p, blockSize);
        auto piece = dsp::AudioBlock<float> (impulse).getSubBlock ((size_t) p, (size_t) c);
        processImpulseResponseChain (piece);
        p += c;
    }

    if (stoppable && shouldBuildStop())
        return false;

    // Keeping only the magnitude makes the response symmetric about sample 0.
    dsp::FFT fft (order);
    fft.performRealOnlyForwardTransform (h, true);

    for (int k = 0; k <= fftSize / 2; ++k)
    {
        h[2 * k] = std::hypot (h[2 * k], h[2 * k + 1]);
        h[2 * k + 1] = 0.0f;
    }

    fft.performRealOnlyInverseTransform (h);

    if (stoppable && shouldBuildStop())
        return false;

    if (out.getNumChannels() != 1 || out.getNumSamples() != n + 1)
        out.setSize (1, n + 1);

    auto* taps = out.getWritePointer (0);

    for (int i = 0; i <= n; ++i)
    {
        const auto window = (float) (0.54 - 0.46 * std::cos (2.0 * MathConstants<double>::pi * i / n));
        const auto index = ((i - n / 2) % fftSize + fftSize) % fftSize;
        taps[i] = window * h[index];
    }

    return true;
}

//==============================================================================
void FIRLinearPhaseFilterProcessor::installPendingImpulseResponse() noexcept
{
    if (! (linearPhaseEnabled.load() || linearPhaseActive || transitionState != steady) || ! irPending.load())
        return;

    // Waiting to switch on with a recent enough FIR in place: newer ones wait until the
    // convolution runs. Each one would keep the loader busy and restart the wait, so settings
    // that keep moving could hold the switch off for good.
    if (transitionState == steady && ! linearPhaseActive && installedRequest != 0
        && installedRequest >= requiredRequest.load())
        return;

    {
        const SpinLock::ScopedTryLockType sl (pending.lock);

        if (! sl.isLocked() || ! pending.hasNewImpulseResponse)
            return;

        loadIntoConvolution (pending.buffer, pendingLength);
        installedRequest = pendingRequest;
        pending.hasNewImpulseResponse = false;
    }

    convolutionPrimed = false;
    irPending = false;
    wakeWorker();
}

void FIRLinearPhaseFilterProcessor::awaitCurrentImpulseResponse() noexcept
{
    // Only the steady linear-phase form takes a new FIR. Switches and engine crossfades run
    // their course first: they advance by samples, so they end at the same block in every
    // render, and the next block waits.
    if (! linearPhaseEnabled.load() || ! linearPhaseActive || transitionState != steady || convolution.isCrossfading())
        return;

    const auto wanted = requestCounter.load();
    const auto deadline = Time::getMillisecondCounterHiRes() + offlineWaitLimitMs;
    auto timedOut = [deadline] { return Time::getMillisecondCounterHiRes() > deadline; };

    while (installedRequest < wanted)
    {
        if (irPending.load())
        {
            if (pendingRequest >= wanted)
            {
                installPendingImpulseResponse();
                continue;
            }

            // Built before the latest change: dropped, so the builder goes on to the one due.
            {
                const SpinLock::ScopedLockType sl (pending.lock);
                pending.hasNewImpulseResponse = false;
            }

            irPending = false;
            wakeWorker();
        }

        if (timedOut())
            return;

        firStoredEvent.wait (1);
    }

    // The convolution takes the new engine in this block once its loader has built it.
    while (convolution.isLoaderBusy() && ! timedOut())
        Thread::sleep (1);
}

void FIRLinearPhaseFilterProcessor::loadIntoConvolution (AudioBuffer<float>& ir, int length) noexcept
{
    // The old engine keeps full weight for the new FIR's latency, so the new one is heard only
    // once its delay line carries signal. The hold is counted at the processing rate.
    convolution.setCrossfadeParameters (engineCrossfadeSeconds, length * 0.5 / spec.sampleRate);

    // The taps move into the load request rather than being copied, so installing a FIR on the
    // audio thread allocates nothing; the builder fills a fresh buffer next time.
    ImpulseResponseLoadRequest request;
    request.buffer = std::move (ir);

    // Handed over at the rate the convolution prepares responses for, so it is never resampled:
    // below 11025 Hz resampling would stretch the FIR and move its centre off the latency.
    request.sampleRate = getLoadSampleRate();
    request.trim = 0;
    request.size = 0;
    request.normalisation = 0;
    request.minimumPhase = 0;
    request.resamplingQuality = 2;
    convolution.loadImpulseResponse (std::move (request));
    currentIRLength = length;
}

double FIRLinearPhaseFilterProcessor::getLoadSampleRate() const noexcept
{
    return ImpulseResponsePreparation::getTargetRate (spec.sampleRate);
}

bool FIRLinearPhaseFilterProcessor::isConvolutionBusy() const noexcept
{
    return convolution.isLoaderBusy() || convolution.isCrossfading();
}

void FIRLinearPhaseFilterProcessor::stopConvolution() noexcept
{
    // The convolution only runs an engine change while it processes, and the builder waits for
    // engine changes to end before it hands over the next FIR: left half done while the live
    // chain plays, the change would hold back every later FIR, and with them switching on.
    convolution.reset();
    convolutionPrimed = false;
}

void FIRLinearPhaseFilterProcessor::setSteadyGain (bool active) noexcept
{
    crossfadeGain = crossfadeTarget = active ? 1.0f : 0.0f;
    crossfadeStep = 0.0f;
    crossfadeSamplesLeft = 0;
}

void FIRLinearPhaseFilterProcessor::startCrossfade (float fromGain, float toGain) noexcept
{
    const auto length = getCrossfadeLengthInSamples();
    crossfadeGain = fromGain;
    crossfadeTarget = toGain;
    crossfadeSamplesLeft = length;
    crossfadeStep = (toGain - fromGain) / (float) length;
    transitionState = crossfading;
}

void FIRLinearPhaseFilterProcessor::updateLinearPhaseTransition() noexcept
{
    const auto on = linearPhaseEnabled.load();

    switch (transitionState)
    {
        case crossfading:
            if (on != targetLinearPhase)
            {
                targetLinearPhase = on;
                crossfadeTarget = on ? 1.0f : 0.0f;
                crossfadeSamplesLeft = getCrossfadeLengthInSamples();
                crossfadeStep = (crossfadeTarget - crossfadeGain) / (float) crossfadeSamplesLeft;
            }
            break;

        case preRollOn:
        case preRollOff:
            if (on == linearPhaseActive)
            {
                transitionState = steady;
                targetLinearPhase = linearPhaseActive;
                preRollSamplesLeft = 0;
                setSteadyGain (linearPhaseActive);

                if (! linearPhaseActive)
                    stopConvolution();
            }
            break;

        case steady:
        default:
            if (on == linearPhaseActive)
                break;

            if (on)
            {
                if (installedRequest == 0 || installedRequest < requiredRequest.load()
                    || convolution.isLoaderBusy() || ! convolutionPrimed)
                    break;

                targetLinearPhase = true;
                convolution.reset();
                preRollSamplesLeft = jmax (1, currentIRLength.load() / 2);
                transitionState = preRollOn;
            }
            else
            {
                targetLinearPhase = false;
                resetFilterChain();
                preRollSamplesLeft = roundedSamples (liveFilterPreRollSeconds, spec.sampleRate);
                transitionState = preRollOff;
            }

            setSteadyGain (linearPhaseActive);
            break;
    }
}

//==============================================================================
void FIRLinearPhaseFilterProcessor::runImpulseResponseWorker()
{
    // Linux keeps at most 15 characters of a thread's name; the longer name stays the JUCE one.
    Thread::setCurrentThreadName (workerSystemName);

    AudioBuffer<float> fir;

    while (! shouldWorkerExit())
    {
        // Leaves the lock to a prepare that is waiting for it.
        if (preparePending.load())
        {
            workerEvent.wait (1);
            continue;
        }

        bool idle = false;

        {
            const SpinLock::ScopedLockType sl (builderLock);

            if (! linearPhaseEnabled.load() || requestCounter.load() == builderLastBuilt)
            {
                idle = true;
            }
            else
            {
                const auto request = requestCounter.load();
                const auto length = irLength.load();

                if (! buildLinearPhaseImpulseResponse (length, fir, true) || ! linearPhaseEnabled.load())
                    continue;

                while (! shouldBuildStop() && linearPhaseEnabled.load() && (irPending.load() || isConvolutionBusy()))
                    workerEvent.wait (workerBusyWaitMs);

                if (! shouldBuildStop() && linearPhaseEnabled.load())
                {
                    pendingLength = length;
                    pendingRequest = request;
                    pending.store (fir, spec.sampleRate);
                    irPending = true;
                    builderLastBuilt = request;
                    firStoredEvent.signal();
                }
            }
        }

        // Waits with the builder's lock free, so a prepare never waits for an idle builder.
        if (idle && ! shouldWorkerExit())
            workerEvent.wait (-1);
    }
}

void FIRLinearPhaseFilterProcessor::stopImpulseResponseWorker()
{
    if (! worker.isThreadRunning())
        return;

    worker.signalThreadShouldExit();
    wakeWorker();
    worker.stopThread (workerStopTimeoutMs);
}
} // namespace juce::tavo
