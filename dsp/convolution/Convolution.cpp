/*
 * Convolves audio with engines that are built on a loader thread and crossfades from one to the
 * next. process cuts a block into pieces of at most the prepared size and sends each through the
 * Mixer, which fades between dry and wet for bypass, and from there to Impl. Impl collects a
 * finished engine from engineQueue, runs the old and new engines through the crossover, and
 * returns the old one to the loader's queue to be freed. Loads may be posted before prepare, but
 * process does nothing until prepare has run.
 */
#include "dsp/convolution/Convolution.h"

#include "dsp/convolution/BackgroundMessageQueue.h"
#include "dsp/convolution/ConvolutionEngineQueue.h"
#include "dsp/convolution/ConvolutionMessageQueue.h"
#include "dsp/convolution/CrossoverMixer.h"

namespace juce::tavo
{
// Holds the two engines of a crossfade. previousEngine is also the gate for new ones: while it is
// set, processSamples installs nothing.
class Convolution::Impl
{
public:
    Impl (int requiredLatency, int requiredHeadSize, int engineMode)
        : messageQueue (std::make_unique<ConvolutionMessageQueue>()),
          engineQueue (std::make_shared<ConvolutionEngineQueue> (messageQueue->getQueue(), requiredLatency,
                                                                 requiredHeadSize, engineMode))
    {
    }

    ~Impl()
    {
        // Engines first, then the engine queue (a running load may keep it alive a moment longer),
        // then the loader, which waits for that load to end.
        previousEngine.reset();
        currentEngine.reset();
        engineQueue.reset();
        messageQueue.reset();
    }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        // Loads posted before prepare take effect in the engine built here, including one that
        // found the loader's queue full.
        auto& queue = messageQueue->getQueue();
        // The first pass empties the queue so that the pending load finds a free slot, and the
        // second runs that load on this thread. Both come before engineQueue->prepare so that its
        // engine already uses the new response.
        queue.popAll();
        engineQueue->postPendingCommand();
        queue.popAll();

        sampleRate = spec.sampleRate;
        crossover.prepare (spec.sampleRate, (int) spec.maximumBlockSize, (int) spec.numChannels);
        crossover.setParameters (crossfadeSeconds.load(), latencySeconds.load());

        engineQueue->prepare (spec);

        // The loader has nothing to store now, so the slot is free unless it is between two
        // commands; prepare may wait for that.
        for (;;)
        {
            // Null only means try again. Going on without a new engine would leave the old one,
            // built for the previous spec, to process blocks of the new size.
            if (auto engine = engineQueue->getEngine())
            {
                currentEngine = std::move (engine);
                break;
            }

            juce::Thread::yield();
        }

        // Freed directly rather than through the loader, since prepare may wait and allocate
        // anyway.
        previousEngine.reset();
        lastLoadTimeMs.store (juce::Time::getMillisecondCounterHiRes());
    }

    void reset() noexcept
    {
        crossover.reset();

        if (currentEngine != nullptr)
            currentEngine->reset();

        // Clearing previousEngine also lets the next processSamples install an engine that is
        // waiting.
        destroyPreviousEngine();
    }

    void processSamples (const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output) noexcept
    {
        // Repeated for every block, so a load that found the loader's queue full gets another
        // chance here.
        engineQueue->postPendingCommand();

        // A new engine waits until the running crossfade has finished.
        if (previousEngine == nullptr)
            installPendingEngine();

        // The callbacks are the current engine, the outgoing engine and the clean-up after the
        // fade. Where an engine is absent, its callback passes the input through.
        crossover.processSamples (input, output,
                                  [this] (const juce::dsp::AudioBlock<const float>& in, juce::dsp::AudioBlock<float>& out)
                                  {
                                      if (currentEngine != nullptr)
                                          currentEngine->processSamples (in, out);
                                      else
                                          copyIfDifferent (in, out);
                                  },
                                  [this] (const juce::dsp::AudioBlock<const float>& in, juce::dsp::AudioBlock<float>& out)
                                  {
                                      if (previousEngine != nullptr)
                                          previousEngine->processSamples (in, out);
                                      else
                                          out.copyFrom (in);
                                  },
                                  [this] { destroyPreviousEngine(); });
    }

    void loadImpulseResponse (ImpulseResponseLoadRequest request)
    {
        engineQueue->loadImpulseResponse (std::move (request));
        lastLoadTimeMs.store (juce::Time::getMillisecondCounterHiRes());
    }

    void setCrossfadeParameters (double newCrossfadeSeconds, double newLatencySeconds) noexcept
    {
        // Stored as well as passed on, so that prepare can apply the same values after it has set
        // up the crossover.
        crossfadeSeconds.store (newCrossfadeSeconds);
        latencySeconds.store (newLatencySeconds);
        crossover.setParameters (newCrossfadeSeconds, newLatencySeconds);
    }

    bool isLoaderBusy() const noexcept      { return messageQueue->getQueue().isBusy(); }
    bool isCrossfading() const noexcept     { return crossover.isFading(); }
    double getLastLoadTimeMs() const noexcept { return lastLoadTimeMs.load(); }
    // During a crossfade this is the size of the incoming engine, which is already current.
    int getCurrentIRSize() const noexcept   { return currentEngine != nullptr ? currentEngine->getIRSize() : 0; }

private:
    // In-place calls share channel pointers between input and output, and those channels need no
    // copy. Output channels beyond the input's count stay as they are.
    static void copyIfDifferent (const juce::dsp::AudioBlock<const float>& in, juce::dsp::AudioBlock<float>& out) noexcept
    {
        for (size_t ch = 0; ch < juce::jmin (in.getNumChannels(), out.getNumChannels()); ++ch)
            if (in.getChannelPointer (ch) != out.getChannelPointer (ch))
                out.getSingleChannelBlock (ch).copyFrom (in.getSingleChannelBlock (ch));
    }

    void destroyPreviousEngine() noexcept
    {
        // Moving the engine into the command makes previousEngine null at once, although the
        // engine itself lives on until the loader runs the command.
        if (previousEngine == nullptr)
            return;

        // When the loader's queue is full the command, and with it the engine, dies right here.
        BackgroundMessageQueue::IncomingCommand command = [engine = std::move (previousEngine)]() mutable { engine.reset(); };
        messageQueue->getQueue().push (command);
    }

    void installPendingEngine() noexcept
    {
        auto engine = engineQueue->getEngine();

        // Nothing is ready or the slot could not be locked; the next block asks again.
        if (engine == nullptr)
            return;

        destroyPreviousEngine();
        // The order matters: assigning the new engine first would delete the running one on this
        // thread and leave the fade nothing to fade from. The transition begins once both pointers
        // are in place.
        previousEngine = std::move (currentEngine);
        currentEngine = std::move (engine);
        crossover.beginTransition();
        lastLoadTimeMs.store (juce::Time::getMillisecondCounterHiRes());
    }

    // Declared before engineQueue because members are initialised in this order and engineQueue is
    // constructed with this object's queue.
    std::unique_ptr<ConvolutionMessageQueue> messageQueue;
    std::shared_ptr<ConvolutionEngineQueue> engineQueue;
    std::unique_ptr<MultichannelEngine> previousEngine, currentEngine;
    CrossoverMixer crossover;
    std::atomic<double> crossfadeSeconds { 0.05 }, latencySeconds { 0.0 };
    double sampleRate = 44100.0;
    // A point in time, not a duration: set by prepare, by each load request and by each engine
    // installed during processing.
    std::atomic<double> lastLoadTimeMs { 0.0 };
};

//==============================================================================
void Convolution::Mixer::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto numChannels = (size_t) spec.numChannels;
    volumeDry.resize (numChannels);
    volumeWet.resize (numChannels);

    // Each channel has its own ramp, because applyGain advances the ramp it is called on. At 48000
    // a ramp takes 2400 samples.
    for (auto& dry : volumeDry)
        dry.reset (spec.sampleRate, 0.05);

    for (auto& wet : volumeWet)
        wet.reset (spec.sampleRate, 0.05);

    sampleRate = spec.sampleRate;
    // The storage is allocated here so that a bypass fade can copy the dry signal without
    // allocating.
    dryBlock = juce::dsp::AudioBlock<float> (dryBlockStorage, numChannels, spec.maximumBlockSize);
    dryBlock.clear();
}

void Convolution::Mixer::reset() noexcept
{
    dryBlock.clear();
}

template <typename ProcessWet>
void Convolution::Mixer::processSamples (const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output,
                                         bool isBypassed, ProcessWet&& processWet) noexcept
{
    const auto numChannels = juce::jmin (input.getNumChannels(), output.getNumChannels(), volumeDry.size());
    const auto numSamples = juce::jmin (input.getNumSamples(), output.getNumSamples());

    // Channel 0 speaks for the others, whose ramps are started together with it. While a ramp runs
    // isBypassed is not looked at, so a change made meanwhile takes effect only after the ramp has
    // ended.
    if (numChannels > 0 && volumeDry[0].isSmoothing())
    {
        auto dry = dryBlock.getSubsetChannelBlock (0, numChannels).getSubBlock (0, numSamples);
        // Copied before processWet runs, which may overwrite the input when both blocks share
        // memory.
        dry.copyFrom (input);

        for (size_t ch = 0; ch < numChannels; ++ch)
            volumeDry[ch].applyGain (dry.getChannelPointer (ch), (int) numSamples);

        processWet (input, output);

        for (size_t ch = 0; ch < numChannels; ++ch)
        {
            volumeWet[ch].applyGain (output.getChannelPointer (ch), (int) numSamples);
            juce::FloatVectorOperations::add (output.getChannelPointer (ch), dry.getChannelPointer (ch), (int) numSamples);
        }

        return;
    }

    // Tests the old state, not the argument: the block in which bypass changes is still rendered
    // as before, and the fade starts with the next one.
    if (! currentIsBypassed)
    {
        processWet (input, output);
    }
    else
    {
        for (size_t ch = 0; ch < juce::jmin (input.getNumChannels(), output.getNumChannels()); ++ch)
            if (input.getChannelPointer (ch) != output.getChannelPointer (ch))
                output.getSingleChannelBlock (ch).copyFrom (input.getSingleChannelBlock (ch));
    }

    if (isBypassed != currentIsBypassed)
    {
        currentIsBypassed = isBypassed;

        for (size_t ch = 0; ch < volumeDry.size(); ++ch)
        {
            // The first call pins the starting gain and the second starts the ramp. Entering
            // bypass, dry goes from 0 to 1 while wet goes from 1 to 0, so the two gains add up to
            // 1 throughout.
            volumeDry[ch].setCurrentAndTargetValue (isBypassed ? 0.0f : 1.0f);
            volumeDry[ch].setTargetValue (isBypassed ? 1.0f : 0.0f);
            volumeWet[ch].setCurrentAndTargetValue (isBypassed ? 1.0f : 0.0f);
            volumeWet[ch].setTargetValue (isBypassed ? 0.0f : 1.0f);
        }
    }
}

//==============================================================================
Convolution::Convolution (int requiredLatency, int requiredHeadSize, int engineMode)
    : impl (std::make_unique<Impl> (requiredLatency, requiredHeadSize, engineMode))
{
}

Convolution::~Convolution() = default;

void Convolution::prepare (const juce::dsp::ProcessSpec& spec)
{
    mixer.prepare (spec);
    impl->prepare (spec);
    maximumBlockSize = spec.maximumBlockSize;
    isActive = true;
}

void Convolution::reset() noexcept
{
    mixer.reset();
    impl->reset();
}

void Convolution::process (const juce::dsp::AudioBlock<const float>& input, juce::dsp::AudioBlock<float>& output,
                           bool bypassed) noexcept
{
    // Before prepare the output is left untouched, not cleared.
    if (! isActive || maximumBlockSize == 0)
        return;

    const auto numSamples = juce::jmin (input.getNumSamples(), output.getNumSamples());

    // The engines and scratch buffers hold one maximum block; longer blocks go in pieces.
    for (size_t start = 0; start < numSamples; start += maximumBlockSize)
    {
        // With a maximum of 512, a block of 1200 samples goes as 512, 512 and 176. A bypass change
        // is noticed in the first piece, so its fade can begin in the second piece of the same
        // call.
        const auto n = juce::jmin (maximumBlockSize, numSamples - start);
        const auto in = input.getSubBlock (start, n);
        auto out = output.getSubBlock (start, n);

        mixer.processSamples (in, out, bypassed, [this] (const juce::dsp::AudioBlock<const float>& i, juce::dsp::AudioBlock<float>& o)
        {
            impl->processSamples (i, o);
        });
    }
}

void Convolution::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // Copying an AudioBlock copies only its pointers, so this processes the caller's samples in
    // place.
    auto output = block;
    process (juce::dsp::AudioBlock<const float> (block), output);
}

void Convolution::loadImpulseResponse (const juce::AudioBuffer<float>& impulseResponse, double sampleRate)
{
    ImpulseResponseLoadRequest request;
    // Copies the samples, so the caller keeps its own buffer; the copy allocates, which rules this
    // overload out for the audio thread.
    request.buffer = impulseResponse;
    request.sampleRate = sampleRate;
    // The factory trims only when this is 1, so the response keeps its leading and trailing
    // samples.
    request.trim = 0;
    request.size = 0;
    request.normalisation = 0;
    request.minimumPhase = 0;
    request.resamplingQuality = 2;
    request.targetLevel = targetLevel;
    loadImpulseResponse (std::move (request));
}

void Convolution::loadImpulseResponse (ImpulseResponseLoadRequest request)
{
    impl->loadImpulseResponse (std::move (request));
}

void Convolution::setCrossfadeParameters (double crossfadeSeconds, double latencySeconds) noexcept
{
    impl->setCrossfadeParameters (crossfadeSeconds, latencySeconds);
}

bool Convolution::isLoaderBusy() const noexcept           { return impl->isLoaderBusy(); }
bool Convolution::isCrossfading() const noexcept          { return impl->isCrossfading(); }
double Convolution::getLastLoadTimeMs() const noexcept    { return impl->getLastLoadTimeMs(); }
int Convolution::getCurrentIRSize() const noexcept        { return impl->getCurrentIRSize(); }
} // namespace juce::tavo
