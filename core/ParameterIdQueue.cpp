/*
 * Hands parameter IDs over through a ring of ready-made slots; push and pop return false at once
 * instead of waiting.
 */
#include "core/ParameterIdQueue.h"

namespace tolvan
{
ParameterIdQueue::ParameterIdQueue()
{
    slots.ensureStorageAllocated (capacity);

    // getReference needs existing elements, which reserved storage alone does not provide.
    for (int i = 0; i < capacity; ++i)
        slots.add (juce::String());
}

bool ParameterIdQueue::push (const juce::String& parameterID) noexcept
{
    if (fifo.getFreeSpace() < 1)
        return false;

    // The scope publishes the slot when it is destroyed, after the ID has been stored.
    const auto scope = fifo.write (1);

    if (scope.blockSize1 > 0)
        slots.getReference (scope.startIndex1) = parameterID;
    else
        slots.getReference (scope.startIndex2) = parameterID;

    return true;
}

bool ParameterIdQueue::pop (juce::String& parameterID) noexcept
{
    if (fifo.getNumReady() < 1)
        return false;

    const auto scope = fifo.read (1);
    auto& slot = slots.getReference (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2);
    parameterID = slot;
    // Leave the shared empty string behind, so the slot holds no reference to the ID.
    slot = juce::String();
    return true;
}
} // namespace tolvan
