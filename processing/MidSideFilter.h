#pragma once

#include "dsp/filters/MultiModeSVF.h"
#include "dsp/gain/SmoothedGain.h"

#include <juce_dsp/juce_dsp.h>

/**
    The "Dimension" stage: encodes a stereo block into mid (sum) and side (difference), tilts,
    lowers and slightly dips the side signal as the dimension rises, and decodes back to left and
    right. The mid signal is never filtered; at dimension 0 the stage is transparent.

    Call order: prepare() at the main rate (which also resets), then setDimension() whenever the
    setting changes and process() on every block. A dimension change glides over 0.05 s (the side
    gain and the coefficients of both side filters).

    Threading: audio thread only. prepare() allocates (the work buffer, when it grows, and the
    filter states); setDimension(), update(), reset() and process() do not.
*/
class MidSideFilter
{
public:
    MidSideFilter();

    //==============================================================================
    /** Sets the dimension (the chain passes values from 0 to 1) and recomputes the side filters. */
    void setDimension (float newDimension) noexcept;
    float getDimension() const noexcept { return dimension; }

    //==============================================================================
    /** Stores the rate, prepares the side filters for one channel and sizes the work buffer for
        blocks of up to maxBlockSize samples (it only ever grows), then update() and reset(). */
    void prepare (double newSampleRate, int maxBlockSize);

    /** Clears the side filters and snaps every glide to its target. */
    void reset() noexcept;

    /** Recomputes both side filters from the dimension and the width shape. */
    void update() noexcept;

    //==============================================================================
    /** Processes a stereo block in place; blocks with any other channel count pass unchanged. */
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

private:
    void processChunk (const juce::dsp::AudioBlock<float>& block) noexcept;

    juce::tavo::MultiModeSVF sideTilt, sideBell;
    juce::tavo::SmoothedGain sideGain;
    juce::AudioBuffer<float> workBuffer;

    // The width shape fixes where and how the side tilt and bell sit; 0.5 and 0.5 put the tilt
    // at 244 Hz.
    const float widthShapeA = 0.5f, widthShapeB = 0.5f;
    float dimension = 0.0f;
    double sampleRate = 44100.0;
};
