#pragma once

#include "core/TolvanAudioProcessor.h"
#include "fuzz/FuzzEntry.h"

#include <cstddef>
#include <cstdint>

/** Shared by the fuzz targets: one processor for the whole run, created on the fuzzing thread,
    which is JUCE's message thread, so state restores apply at once. Every check that fails
    aborts, which libFuzzer reports as a finding with the input that caused it. */
namespace zendro::fuzz
{
/** Every parameter ID of the product, hidden ones included. */
extern const char* const parameterIds[16];

TolvanAudioProcessor& getProcessor();

/** The state saved right after setUp(); each input starts from it. */
const juce::MemoryBlock& getBaseline();

/** Puts the processor back into the baseline state. */
void restoreBaseline();

juce::MemoryBlock saveState();

[[noreturn]] void fail (const char* what);

inline void check (bool condition, const char* what)
{
    if (! condition)
        fail (what);
}

/** Fails unless the two states are the same bytes, printing both as XML when they differ. */
void checkSameState (const juce::MemoryBlock& actual, const juce::MemoryBlock& expected, const char* what);

/** Fails unless every value is finite and within its parameter's range. */
void checkValuesInRange();
} // namespace zendro::fuzz
