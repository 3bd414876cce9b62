#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace zendro::test
{
/** Starts JUCE's message manager once for the whole test binary; call at the top of any test
    that needs the message thread (the calling thread becomes it). */
namespace detail
{
    inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI>& juceInitialiser()
    {
        static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
        return initialiser;
    }
} // namespace detail

inline void initialiseJuce()
{
    auto& initialiser = detail::juceInitialiser();

    if (initialiser == nullptr)
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
}

/** Shuts JUCE down at the end of the test run (from main, not from a static destructor, which
    would race the destruction of JUCE's own statics). */
inline void shutdownJuce()
{
    detail::juceInitialiser().reset();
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

/** Runs the message loop until done() holds or timeoutMs have passed (a loaded machine, a
    sanitizer build) and returns done(). */
template <typename Condition>
bool pumpMessagesUntil (Condition&& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done() && juce::Time::getMillisecondCounter() < end)
        pumpMessages (5);

    return done();
}
} // namespace zendro::test
