#pragma once

#include "processing/SaturationProcessing.h"

#include <juce_core/juce_core.h>

/** A thread that prepares one saturation stage when asked, so that the chain prepares its stages
    side by side (each measures its compensation curves at a new main rate, a few hundred ms at
    384 kHz) without starting or joining a thread in a prepare: the chain re-prepares on the audio
    thread when "Quality" changes.

    Call order: start (off the audio thread; the chain's first prepare, the host's), then any
    number of begin / finish pairs; the destructor stops the thread.

    Threading: start and the destructor on the owner's thread; begin and finish on the thread that
    prepares the chain, one stage at a time. finish waits for the helper's work.
*/
class StagePrepareHelper : private juce::Thread
{
public:
    StagePrepareHelper();
    ~StagePrepareHelper() override;

    /** Starts the thread unless it runs; false when it cannot run. */
    bool start();

    /** Hands the stage over to be prepared; false (nothing handed over) when the helper does not
        run, and the caller then prepares the stage itself. */
    bool begin (SaturationProcessing& stage, double sampleRate, int blockSize) noexcept;

    /** Waits until the stage handed over by the last begin is prepared. */
    void finish() noexcept;

private:
    void run() override;

    SaturationProcessing* stage = nullptr;
    double sampleRate = 0.0;
    int blockSize = 0;
    juce::WaitableEvent jobReady, jobDone;
};
