#pragma once

#include <juce_events/juce_events.h>

namespace zendro::test
{
/** Starts JUCE's message manager once for the whole test binary; call at the top of any test
    that needs the message thread (the calling thread becomes it). */
inline void initialiseJuce()
{
    // Kept alive until the process ends: shutting JUCE down from a static destructor would race
    // the destruction of JUCE's own statics.
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (initialiser);
}

/** A first base of fixtures whose members need JUCE's message manager as they are built. */
struct JuceInitialised
{
    JuceInitialised() { initialiseJuce(); }
};

/** Runs the message loop for a while, so posted calls and async updates are delivered. */
inline void pumpMessages (int milliseconds = 20)
{
    initialiseJuce();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace zendro::test
