#pragma once

#include "dsp/convolution/BackgroundMessageQueue.h"
#include "dsp/convolution/ConvolutionEngineFactory.h"

#include <memory>

namespace juce::tavo
{
/** Where loads go and built engines come back: posts impulse-response loads to the loader queue as
    commands that build an engine in the factory, and hands built engines to the audio thread.

    Must be owned by a std::shared_ptr: each command holds a weak reference, so a command that runs
    after the queue has gone does nothing. Only the newest load that found the loader queue full is
    kept (pendingCommand) and retried by postPendingCommand.

    Threading: loadImpulseResponse, postPendingCommand and getEngine on the audio thread (or the
    preparing thread, never both at once); they never wait. loadImpulseResponse's request copy is
    the caller's allocation; posting allocates nothing.
*/
class ConvolutionEngineQueue : public std::enable_shared_from_this<ConvolutionEngineQueue>
{
public:
    ConvolutionEngineQueue (BackgroundMessageQueue& queue, int requiredLatency, int requiredHeadSize, int engineMode);

    /** Makes the load the pending command (dropping an older unsent one) and tries to post it. */
    void loadImpulseResponse (ImpulseResponseLoadRequest request);

    /** Posts the command that found the loader queue full, when there is one. */
    void postPendingCommand() noexcept;

    bool hasPendingCommand() const noexcept { return pendingCommand != nullptr; }

    /** Stores the processing settings and builds an engine for them at once, on the calling thread. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** The newest built engine, or nullptr (none built, or the loader is storing one right now). */
    std::unique_ptr<MultichannelEngine> getEngine() noexcept  { return factory.getEngine(); }

    ConvolutionEngineFactory& getFactory() noexcept           { return factory; }

private:
    BackgroundMessageQueue& messageQueue;
    ConvolutionEngineFactory factory;
    BackgroundMessageQueue::IncomingCommand pendingCommand;
};
} // namespace juce::tavo
