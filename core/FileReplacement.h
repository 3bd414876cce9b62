#pragma once

#include <juce_core/juce_core.h>

#include <string>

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

/** Ends the name of replaceFileContents' temporary file ("." + the target's name + this). */
inline constexpr const char* temporaryFileSuffix = ".part";

/** How many bytes longer the temporary file's name is than the target's: a target name longer
    than maximum - this cannot be replaced on a file system whose names hold maximum bytes. */
inline constexpr int temporaryNameExtraBytes = 1 + (int) std::char_traits<char>::length (temporaryFileSuffix);
} // namespace tolvan
