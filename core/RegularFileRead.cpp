/*
 * Loads a size-bounded file into memory, by a JUCE stream on Windows and elsewhere by one POSIX
 * descriptor, so that type, size and bytes belong to the same file even if its path is replaced
 * meanwhile.
 */
#include "core/RegularFileRead.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace tolvan
{
bool readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& content)
{
   #if JUCE_WINDOWS
    if (! file.existsAsFile() || file.getSize() > maxBytes)
        return false;

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return false;

    // One byte over the bound tells a file that grew since its size was taken.
    content.reset();
    stream.readIntoMemoryBlock (content, (juce::pointer_sized_int) maxBytes + 1);
    return ! stream.getStatus().failed() && (juce::int64) content.getSize() <= maxBytes;
   #else
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return false;

    struct stat info {};
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maxBytes;

    if (ok)
    {
        // The file can grow meanwhile: never more than the bound.
        content.setSize ((size_t) maxBytes + 1, false);
        size_t got = 0;

        while (got < content.getSize())
        {
            const auto n = ::read (fd, static_cast<char*> (content.getData()) + got, content.getSize() - got);

            // A signal came before any byte was read: try the same offset again.
            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
            {
                // Zero is the end of the file, a negative count a read error.
                ok = n == 0;
                break;
            }

            got += (size_t) n;
        }

        // With maxBytes 10 the block has 11 bytes: a file grown to 12 fills it, got is 11 and the
        // result false.
        ok = ok && (juce::int64) got <= maxBytes;
        // Drops the tail past got, which was never initialised.
        content.setSize (got);
    }

    ::close (fd);
    return ok;
   #endif
}
} // namespace tolvan
