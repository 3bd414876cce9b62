#pragma once

#include <juce_core/juce_core.h>

namespace tolvan
{
/** Replaces the content of target by the given bytes without ever leaving it damaged.

    The bytes go to a temporary file beside target (named "." + its name + ".part", which no
    scan of ours matches), are read back and compared, and only a complete copy is renamed over
    target in one step: at every moment either the old file or the complete new one exists. On
    any failure (a full disk, a file size limit, no write access) target is left as it was, the
    temporary file is removed and the result is false. The folder must exist.

    Any thread; blocking file I/O.
*/
bool replaceFileContents (const juce::File& target, const void* data, size_t size, int bufferSize = 16384);
} // namespace tolvan
