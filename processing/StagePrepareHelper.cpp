/*
 * Parks one long-lived thread on jobReady and hands it one stage at a time through plain member
 * fields; jobDone then tells the caller that the prepare has returned.
 */
#include "processing/StagePrepareHelper.h"

namespace
{
constexpr int stopTimeoutMs = 10000;
} // namespace

// Linux keeps 15 characters of a thread's name.
StagePrepareHelper::StagePrepareHelper() : juce::Thread ("Stage prepare") {}

StagePrepareHelper::~StagePrepareHelper()
{
    signalThreadShouldExit();
    // run sleeps on jobReady without a timeout, so the exit flag must be set before this signal
    // wakes it to look.
    jobReady.signal();
    stopThread (stopTimeoutMs);
}

bool StagePrepareHelper::start()
{
    return isThreadRunning() || startThread();
}

bool StagePrepareHelper::begin (SaturationProcessing& stageToPrepare, double rate, int block) noexcept
{
    if (! isThreadRunning())
        return false;

    stage = &stageToPrepare;
    sampleRate = rate;
    blockSize = block;
    jobReady.signal();
    return true;
}

void StagePrepareHelper::finish() noexcept
{
    jobDone.wait (-1);
}

void StagePrepareHelper::run()
{
    for (;;)
    {
        jobReady.wait (-1);

        if (threadShouldExit())
            return;

        // The event's lock orders these fields after begin's writes.
        stage->prepare (sampleRate, blockSize, 2);
        jobDone.signal();
    }
}
