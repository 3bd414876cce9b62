/*
 * Hides a BackgroundMessageQueue behind a pimpl and ties its thread's life to the owner's.
 */
#include "dsp/convolution/ConvolutionMessageQueue.h"

#include "dsp/convolution/BackgroundMessageQueue.h"

namespace juce::tavo
{
struct ConvolutionMessageQueue::Impl : public BackgroundMessageQueue
{
    using BackgroundMessageQueue::BackgroundMessageQueue;
};

ConvolutionMessageQueue::ConvolutionMessageQueue()
    : ConvolutionMessageQueue (1000)
{
}

ConvolutionMessageQueue::ConvolutionMessageQueue (int numSlots)
    : pimpl (std::make_unique<Impl> (numSlots))
{
    pimpl->startThread();
}

ConvolutionMessageQueue::~ConvolutionMessageQueue() noexcept
{
    // The thread has to end before pimpl frees the queue it works on.
    pimpl->stopThread (10000);
}

BackgroundMessageQueue& ConvolutionMessageQueue::getQueue() noexcept
{
    return *pimpl;
}
} // namespace juce::tavo
