#pragma once

#include <juce_core/juce_core.h>

namespace tolvan
{
/** A ring of parameter IDs from one writer to one reader.

    The 2048 slots are filled with empty strings at construction, so pushing and popping only
    exchange reference-counted strings and never allocate. The FIFO keeps one slot free: at most
    2047 IDs wait; an ID pushed into a full queue is dropped.
*/
class ParameterIdQueue
{
public:
    static constexpr int capacity = 2048;

    ParameterIdQueue();

    /** Appends an ID; returns false (and drops it) when the queue is full. */
    bool push (const juce::String& parameterID) noexcept;

    /** Copies out the oldest ID; returns false when the queue is empty. */
    bool pop (juce::String& parameterID) noexcept;

    /** True when no ID waits. */
    bool isEmpty() const noexcept { return fifo.getNumReady() == 0; }

private:
    juce::AbstractFifo fifo { capacity };
    juce::StringArray slots;

    JUCE_DECLARE_NON_COPYABLE (ParameterIdQueue)
};
} // namespace tolvan
