#pragma once

#include <juce_core/juce_core.h>

namespace tolvan
{
/** Reads the whole content of file when it is a regular file of at most maxBytes; false
    otherwise, also when reading fails or the file grows past the bound while it is read.

    Never waits on a FIFO or a device: on Linux the file is opened without blocking and its type
    taken from the open descriptor. Read into memory rather than mapped, so a file cut short
    meanwhile cannot fault. On failure content may hold part of the file.

    Any thread; blocking file I/O.
*/
bool readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& content);
} // namespace tolvan
