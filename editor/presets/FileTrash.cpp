#include "editor/presets/FileTrash.h"

#include "core/PresetFileNames.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <climits>
 #include <cstdlib>
 #include <cstring>
 #include <fcntl.h>
 #include <optional>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace tolvan::FileTrash
{
juce::String escapeTrashInfoPath (const juce::String& path)
{
    static const char* const hexDigits = "0123456789ABCDEF";
    std::string escaped;

    for (const auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;

        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 0x80)
            escaped += (char) c;
        else if (c == '-' || c == '_' || c == '.' || c == '~' || c == '/')
            escaped += (char) c;
        else
        {
            escaped += '%';
            escaped += hexDigits[c >> 4];
            escaped += hexDigits[c & 0x0F];
        }
    }

    return juce::String (escaped);
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
const char* pathOf (const juce::File& file)
{
    return file.getFullPathName().toRawUTF8();
}

juce::File homeDataFolder()
{
    const auto xdgDataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    if (juce::File::isAbsolutePath (xdgDataHome))
        return juce::File (xdgDataHome);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
}

/** Creates folder and its missing parents, each readable by the user alone. */
bool makeFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;

    const auto parent = folder.getParentDirectory();

    if (parent != folder && ! makeFolder (parent))
        return false;

    return ::mkdir (pathOf (folder), 0700) == 0 || (errno == EEXIST && folder.isDirectory());
}

bool makeTrashFolders (const juce::File& trash)
{
    return makeFolder (trash.getChildFile ("files")) && makeFolder (trash.getChildFile ("info"));
}

/** The device of path, or of its nearest existing parent (a trash not created yet). */
std::optional<dev_t> deviceOf (juce::File path)
{
    for (;;)
    {
        struct stat info {};

        if (::stat (pathOf (path), &info) == 0)
            return info.st_dev;

        const auto parent = path.getParentDirectory();

        if (parent == path)
            return std::nullopt;

        path = parent;
    }
}

/** The file as the system finds it: its folder with every symbolic link resolved, then its
    own name (a link itself is trashed, not what it points to). */
std::optional<juce::File> resolvedPath (const juce::File& file)
{
    char resolved[PATH_MAX] {};

    if (::realpath (pathOf (file.getParentDirectory()), resolved) == nullptr)
        return std::nullopt;

    return PresetFileNames::childFile (juce::File (juce::String::fromUTF8 (resolved)), file.getFileName());
}

/** The top folder of the mount that holds file, found on its resolved path. */
juce::File findTopFolder (const juce::File& file, dev_t device)
{
    auto folder = file.getParentDirectory();

    for (;;)
    {
        const auto parent = folder.getParentDirectory();
        struct stat info {};

        if (parent == folder || ::stat (pathOf (parent), &info) != 0 || info.st_dev != device)
            return folder;

        folder = parent;
    }
}

/** The trash of another volume: $topdir/.Trash/$uid when $topdir/.Trash is a real folder with
    the sticky bit, else $topdir/.Trash-$uid. */
std::optional<juce::File> findTopFolderTrash (const juce::File& topFolder)
{
    const auto uid = juce::String ((juce::uint64) ::getuid());
    const auto shared = topFolder.getChildFile (".Trash");
    struct stat info {};

    if (::lstat (pathOf (shared), &info) == 0 && S_ISDIR (info.st_mode) && (info.st_mode & S_ISVTX) != 0)
    {
        const auto own = shared.getChildFile (uid);

        if (makeTrashFolders (own))
            return own;
    }

    const auto own = topFolder.getChildFile (".Trash-" + uid);

    if (makeTrashFolders (own))
        return own;

    return std::nullopt;
}

bool writeAll (int fd, const juce::String& text)
{
    const auto* data = text.toRawUTF8();
    auto remaining = text.getNumBytesAsUTF8();

    while (remaining > 0)
    {
        const auto written = ::write (fd, data, remaining);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        data += written;
        remaining -= (size_t) written;
    }

    return true;
}

/** Writes the restore record first (created exclusively, so two deletions never share a name),
    then moves the file; a failed move takes the record away again. */
bool moveIntoTrash (const juce::File& file, const juce::File& trash, const juce::String& pathValue)
{
    const auto extension = file.getFileExtension();
    // The record's name adds ".trashinfo" and a second deletion of one name a number: the name
    // in the trash is cut to leave room for both (the record keeps the whole original path).
    const auto roomForStem = PresetFileNames::maximumFileNameBytes - (int) std::strlen (".trashinfo") - 6
                           - (int) extension.getNumBytesAsUTF8();
    const auto stem = PresetFileNames::cutToBytes (file.getFileNameWithoutExtension(), roomForStem);
    const auto record = "[Trash Info]\nPath=" + pathValue
                      + "\nDeletionDate=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";

    for (int n = 1; n < 10000; ++n)
    {
        const auto name = n == 1 ? stem + extension : stem + " " + juce::String (n) + extension;
        // Names are plain names here ("~root.tln" is no home folder).
        const auto target = PresetFileNames::childFile (trash.getChildFile ("files"), name);
        const auto info = PresetFileNames::childFile (trash.getChildFile ("info"), name + ".trashinfo");

        if (target.exists())
            continue;

        const auto fd = ::open (pathOf (info), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;

            return false;
        }

        const auto written = writeAll (fd, record);

        if (::close (fd) != 0 || ! written)
        {
            ::unlink (pathOf (info));
            return false;
        }

        if (::rename (pathOf (file), pathOf (target)) == 0)
            return true;

        ::unlink (pathOf (info));
        return false;
    }

    return false;
}
} // namespace

bool moveToTrash (const juce::File& file)
{
    struct stat fileInfo {};

    if (::lstat (pathOf (file), &fileInfo) != 0)
        return false;

    const auto homeTrash = homeDataFolder().getChildFile ("Trash");

    if (deviceOf (homeTrash) == fileInfo.st_dev)
        return makeTrashFolders (homeTrash) && moveIntoTrash (file, homeTrash, escapeTrashInfoPath (file.getFullPathName()));

    // Another volume keeps its own trash, and its records name files relative to its top folder.
    // Both are found on the resolved path: through a symbolic link (a presets folder linked to
    // another disk) the path as written would put the top folder, and the trash, inside it.
    const auto resolved = resolvedPath (file);

    if (! resolved)
        return false;

    const auto topFolder = findTopFolder (*resolved, fileInfo.st_dev);

    if (const auto trash = findTopFolderTrash (topFolder))
        return moveIntoTrash (*resolved, *trash, escapeTrashInfoPath (resolved->getRelativePathFrom (topFolder)));

    return false;
}
#else
bool moveToTrash (const juce::File& file)
{
    // JUCE's own move reports success for a file that is not there.
    return file.exists() && file.moveToTrash();
}
#endif
} // namespace tolvan::FileTrash
