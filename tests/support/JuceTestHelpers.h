#pragma once

#include <juce_events/juce_events.h>

namespace zendro::test
{
/** Starts JUCE's message manager once for the whole test binary; call at the top of any test
    that needs the message thread (the calling thread becomes it). */
inline void initialiseJuce()
{
    static juce::ScopedJuceInitialiser_GUI initialiser;
}

/** Runs the message loop for a while, so posted calls and async updates are delivered. */
inline void pumpMessages (int milliseconds = 20)
{
    initialiseJuce();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace zendro::test
