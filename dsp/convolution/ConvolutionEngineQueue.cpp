/*
 * Carries loads to the factory as commands for the loader thread, keeping one that could not be
 * posted.
 */
#include "dsp/convolution/ConvolutionEngineQueue.h"

namespace juce::tavo
{
ConvolutionEngineQueue::ConvolutionEngineQueue (BackgroundMessageQueue& queue, int requiredLatency,
                                                int requiredHeadSize, int engineMode)
    : messageQueue (queue), factory (requiredLatency, requiredHeadSize, engineMode)
{
}

void ConvolutionEngineQueue::loadImpulseResponse (ImpulseResponseLoadRequest request)
{
    auto self = weak_from_this();

    // Only ever called on a queue owned by a shared_ptr.
    jassert (! self.expired());

    pendingCommand = [weak = std::move (self), request = std::move (request)]() mutable
    {
        // The locked pointer keeps the queue and its factory alive until the build ends. The
        // request is moved out, so the command can do its work once.
        if (auto queue = weak.lock())
            queue->factory.setImpulseResponse (std::move (request));
    };

    postPendingCommand();
}

void ConvolutionEngineQueue::postPendingCommand() noexcept
{
    if (pendingCommand == nullptr)
        return;

    // Cleared only after a successful push; otherwise the command waits for the next call.
    if (messageQueue.push (pendingCommand))
        pendingCommand = nullptr;
}

void ConvolutionEngineQueue::prepare (const juce::dsp::ProcessSpec& spec)
{
    factory.setProcessSpec (spec);
}
} // namespace juce::tavo
