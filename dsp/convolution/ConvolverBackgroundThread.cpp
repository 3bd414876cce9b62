/*
 * Runs the background steps of the registered engines on one thread. trigger sets an engine's flag
 * and signals wakeEvent; run collects the flagged engines into toRun and calls runBackgroundStep
 * on each in registration order. stepLock covers both collecting and running, so an engine cannot
 * be unregistered between the two.
 */
#include "dsp/convolution/ConvolverBackgroundThread.h"

#include "dsp/convolution/ConvolutionEngine.h"

#include <algorithm>

namespace juce::tavo
{
ConvolverBackgroundThread::ConvolverBackgroundThread()
    : juce::Thread ("Convolution")
{
    startThread (juce::Thread::Priority::highest);
}

ConvolverBackgroundThread::~ConvolverBackgroundThread()
{
    signalThreadShouldExit();
    // run waits without a timeout, so the exit flag alone would go unseen.
    wakeEvent.signal();
    stopThread (1000);

    const juce::ScopedLock steps (stepLock);
    const juce::ScopedLock sl (lock);
    engines.clear();
}

void ConvolverBackgroundThread::registerEngine (ConvolutionEngine* engine)
{
    const juce::ScopedLock steps (stepLock);
    const juce::ScopedLock sl (lock);

    for (auto& r : engines)
        if (r.engine == engine)
            return;

    engines.push_back ({ engine, false });
    // Room for each engine is reserved here so that run's push_back does not allocate.
    toRun.reserve (engines.size());
}

void ConvolverBackgroundThread::unregisterEngine (ConvolutionEngine* engine)
{
    // Taking stepLock also waits for a step that is running right now.
    const juce::ScopedLock steps (stepLock);
    const juce::ScopedLock sl (lock);

    engines.erase (std::remove_if (engines.begin(), engines.end(),
                                   [engine] (const Registration& r) { return r.engine == engine; }),
                   engines.end());
}

void ConvolverBackgroundThread::trigger (ConvolutionEngine* engine)
{
    {
        const juce::ScopedLock sl (lock);

        for (auto& r : engines)
            if (r.engine == engine)
                r.triggered = true;
    }

    wakeEvent.signal();
}

void ConvolverBackgroundThread::wake()
{
    // The flags stay as they are, so only a step that is still flagged will run.
    wakeEvent.signal();
}

void ConvolverBackgroundThread::run()
{
    while (! threadShouldExit())
    {
        wakeEvent.wait (-1);

        if (threadShouldExit())
            break;

        const juce::ScopedLock steps (stepLock);
        toRun.clear();

        {
            const juce::ScopedLock sl (lock);

            for (auto& r : engines)
            {
                if (r.triggered)
                {
                    // Cleared before the step runs, so a trigger that arrives during it is kept
                    // for the next pass.
                    r.triggered = false;
                    toRun.push_back (r.engine);
                }
            }
        }

        for (auto* engine : toRun)
            engine->runBackgroundStep();
    }
}
} // namespace juce::tavo
