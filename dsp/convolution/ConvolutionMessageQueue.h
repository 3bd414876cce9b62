#pragma once

#include <memory>

namespace juce::tavo
{
class BackgroundMessageQueue;

/** The loader queue of one convolution: a BackgroundMessageQueue whose thread, "Convolution
    background loader", starts in the constructor (normal priority) and is stopped in the
    destructor, waiting up to 10000 ms for a command that is running. The constructor allocates
    every slot; nothing after it allocates.
*/
class ConvolutionMessageQueue
{
public:
    /** A queue of 1000 slots (at most 999 waiting commands). */
    ConvolutionMessageQueue();
    explicit ConvolutionMessageQueue (int numSlots);
    ~ConvolutionMessageQueue() noexcept;

    ConvolutionMessageQueue (const ConvolutionMessageQueue&) = delete;
    ConvolutionMessageQueue& operator= (const ConvolutionMessageQueue&) = delete;

    BackgroundMessageQueue& getQueue() noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> pimpl;
};
} // namespace juce::tavo
