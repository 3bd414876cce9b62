#include "core/FileReplacement.h"

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <cstdio>
#endif

#include <cstring>

namespace tolvan
{
namespace
{
/** Replaces target by source in one step. */
bool renameOver (const juce::File& source, const juce::File& target)
{
   #if JUCE_WINDOWS
    return MoveFileExW (source.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
   #else
    return std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
   #endif
}
} // namespace

bool replaceFileContents (const juce::File& target, const void* data, size_t size, int bufferSize)
{
    const auto folder = target.getParentDirectory();

    if (target.isDirectory() || ! folder.isDirectory())
        return false;

    const auto temporary = folder.getNonexistentChildFile ("." + target.getFileName(), temporaryFileSuffix, false);
    bool written = false;

    {
        juce::FileOutputStream stream (temporary, (size_t) bufferSize);

        if (stream.openedOk())
        {
            written = stream.write (data, size);
            stream.flush();
            written = written && stream.getStatus().wasOk();
        }
    }

    // A short write (a full disk, a file size limit) can leave the stream's status clean: the
    // copy on disk is what counts.
    if (written)
    {
        juce::MemoryBlock readBack;
        written = temporary.loadFileAsData (readBack) && readBack.getSize() == size
                  && (size == 0 || std::memcmp (readBack.getData(), data, size) == 0);
    }

    if (! written || ! renameOver (temporary, target))
    {
        temporary.deleteFile();
        return false;
    }

    return true;
}
} // namespace tolvan
