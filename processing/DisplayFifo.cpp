/*
 * Passes samples through a ring: push advances one wrapping index, pop the other, and their
 * wrapped difference is the fill level.
 */
#include "processing/DisplayFifo.h"

#include <algorithm>
#include <cstring>

void DisplayFifo::push (float sample) noexcept
{
    const auto write = writeIndex.load();
    const auto read = readIndex.load();
    const auto freeSlots = read - write + (write >= read ? bufferSize : 0);

    // Equal indices mean empty, so filling the last slot would make a full ring look empty.
    if (freeSlots - 1 < 1)
        return;

    storage[(size_t) write] = sample;
    writeIndex.store (write + 1 == bufferSize ? 0 : write + 1);
}

int DisplayFifo::getNumReady() const noexcept
{
    const auto difference = writeIndex.load() - readIndex.load();
    return difference < 0 ? difference + bufferSize : difference;
}

void DisplayFifo::pop (float* destination, int count) noexcept
{
    // On a short read the rest of destination stays untouched.
    const auto numToRead = std::min (count, getNumReady());

    if (numToRead <= 0 || destination == nullptr)
        return;

    const auto read = readIndex.load();
    // From index 16380, ten samples copy as 4, then 6 from the start.
    const auto firstPart = std::min (numToRead, bufferSize - read);

    std::memcpy (destination, storage.data() + read, (size_t) firstPart * sizeof (float));
    std::memcpy (destination + firstPart, storage.data(), (size_t) (numToRead - firstPart) * sizeof (float));

    const auto newRead = read + numToRead;
    // Stored after the copies, so push cannot overwrite slots still being read.
    readIndex.store (newRead >= bufferSize ? newRead - bufferSize : newRead);
}
