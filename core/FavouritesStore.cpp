/*
 * Keeps a list of favourite preset paths in memory and in step with one XML file. A query
 * normalises its path and looks it up in memory without touching the disk. A change first calls
 * reload(), which compares stamps and re-reads the file only if they differ, then edits the list
 * and its lookup together, then calls save(). Saving puts the paths back among the other values
 * last read, so those survive the rewrite.
 */
#include "core/FavouritesStore.h"

#include "core/FileReplacement.h"
#include "core/PropertiesXml.h"
#include "core/RegularFileRead.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace tolvan
{
namespace
{
juce::File fileFor (const juce::String& filePath)
{
    return filePath.isNotEmpty() ? juce::File (filePath) : FavouritesStore::getDefaultFile();
}
} // namespace

FavouritesStore::FavouritesStore (const juce::String& filePath)
    : file (fileFor (filePath))
{
    // The folder has to exist before any save, because replaceFileContents() returns false without
    // it.
    file.getParentDirectory().createDirectory();
    reload();
}

juce::PropertiesFile::Options FavouritesStore::getFavouritesOptions()
{
    // Within this class the options only name and place the file; reading and writing go through
    // PropertiesXml and replaceFileContents().
    juce::PropertiesFile::Options options;
    options.applicationName = "PresetFavourites";
    options.filenameSuffix = "xml";
    options.folderName = "Tolvan Audio";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File FavouritesStore::getDefaultFile()
{
   #if JUCE_LINUX || JUCE_BSD
    // JUCE would put the folder directly in the home folder; per-user settings belong under
    // $XDG_CONFIG_HOME (default ~/.config).
    const auto options = getFavouritesOptions();
    // An unset or relative XDG_CONFIG_HOME fails the absolute-path test below and falls back to
    // .config in the home folder.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto root = juce::File::isAbsolutePath (configHome)
                          ? juce::File (configHome)
                          : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");
    return root.getChildFile (options.folderName).getChildFile (options.applicationName + "." + options.filenameSuffix);
   #else
    return getFavouritesOptions().getDefaultFile();
   #endif
}

juce::String FavouritesStore::normalisePresetPath (const juce::String& path)
{
    // For example, "C:\Presets\Lead.tln" becomes "c:/presets/lead.tln".
    return path.isEmpty() ? juce::String() : path.replaceCharacter ('\\', '/').toLowerCase();
}

FavouritesStore::Stamp FavouritesStore::stampOf() const
{
    Stamp stamp;

    if (file.getFullPathName().isEmpty())
        return stamp;

   #if JUCE_WINDOWS
    stamp.exists = file.exists();
    stamp.size = file.getSize();
    stamp.modified = file.getLastModificationTime().toMilliseconds();
    stamp.identity = file.getFileIdentifier();
   #else
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return stamp;

    stamp.exists = true;
    stamp.size = (juce::int64) info.st_size;
    // Nanoseconds here, milliseconds on Windows: stamps are only compared for equality on one
    // machine, so the unit does not matter.
    stamp.modified = (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
    // The mode is mixed in so that a change of permissions alone, which leaves size and
    // modification time as they were, still triggers a new read.
    stamp.identity = ((juce::uint64) info.st_dev << 32) ^ (juce::uint64) info.st_ino ^ ((juce::uint64) info.st_mode << 48);
   #endif

    return stamp;
}

void FavouritesStore::reload()
{
    const auto stamp = stampOf();

    if (stamp == lastRead)
        return;

    // Stored before the read: if another instance replaces the file meanwhile, the next stamp
    // differs and the file is read again. It also means a damaged file is not parsed again until
    // it changes.
    lastRead = stamp;

    if (stamp.exists)
    {
        juce::MemoryBlock content;
        // Parsed into a local, so a failed read leaves values untouched.
        PropertiesXml::Values read;

        if (! readRegularFile (file, maximumFileSize, content)
            || ! PropertiesXml::read (static_cast<const char*> (content.getData()), content.getSize(), read))
        {
            unreadable = true;
            return;
        }

        values = std::move (read);
    }

    // A missing file gives the values last read (none at first); the next save writes them.
    unreadable = false;
    juce::String joined;

    // With several entries under pathsKey, the last one wins.
    for (const auto& [name, value] : values)
        if (name == pathsKey)
            joined = value;

    setPaths (joined);
}

void FavouritesStore::setPaths (const juce::String& joined)
{
    paths.clear();
    lookup.clear();
    juce::StringArray lines;
    lines.addLines (joined);

    for (const auto& line : lines)
        if (! line.trim().isEmpty())
            addPath (line);
}

void FavouritesStore::addPath (const juce::String& path)
{
    paths.add (path);
    lookup.insert (path);
}

void FavouritesStore::removePath (const juce::String& path)
{
    paths.removeString (path);
    // The lookup holds a path once however often paths lists it, so a single erase matches the
    // removal of all duplicates above.
    lookup.erase (path);
}

bool FavouritesStore::holds (const juce::String& normalised) const
{
    return lookup.count (normalised) != 0;
}

bool FavouritesStore::isFavourite (const juce::String& presetPath) const
{
    const auto normalised = normalisePresetPath (presetPath);
    return normalised.isNotEmpty() && holds (normalised);
}

void FavouritesStore::toggleFavourite (const juce::String& presetPath)
{
    const auto normalised = normalisePresetPath (presetPath);

    if (normalised.isEmpty())
        return;

    // Without this, a path that another instance has saved since our last read would be lost when
    // save() writes our older list.
    reload();

    if (! holds (normalised))
        addPath (normalised);
    else
        removePath (normalised);

    save();
}

void FavouritesStore::removeFavourite (const juce::String& presetPath)
{
    const auto normalised = normalisePresetPath (presetPath);

    if (normalised.isEmpty())
        return;

    reload();

    // Returning here spares the file a rewrite that would change nothing.
    if (! holds (normalised))
        return;

    removePath (normalised);
    save();
}

void FavouritesStore::save()
{
    if (file.getFullPathName().isEmpty() || file.isDirectory())
        return;

    // The user's favourites in a file we could not read are kept, never overwritten.
    if (unreadable && lastRead.exists)
    {
        // The "./" keeps a file name that starts with "~" from being taken as an absolute path. If
        // the ".bad" name is already taken, a number is appended, so earlier backups stay.
        const auto backup = file.getParentDirectory().getNonexistentChildFile ("./" + file.getFileName() + backupSuffix, {}, false);

        if (! file.moveFileTo (backup))
            return;

        unreadable = false;
        // These values come from an earlier good read, not from the file just moved away; the new
        // file starts with the paths alone.
        values.clear();
    }

    bool stored = false;

    // Every entry under pathsKey gets the current list, so whichever one reload() picks is up to
    // date.
    for (auto& [name, value] : values)
    {
        if (name == pathsKey)
        {
            value = paths.joinIntoString ("\n");
            stored = true;
        }
    }

    if (! stored)
        values.emplace_back (pathsKey, paths.joinIntoString ("\n"));

    const auto content = PropertiesXml::write (values);

    // A failed save is not reported: the list in memory keeps the change until the next read.
    if (replaceFileContents (file, content.getData(), content.getSize()))
        lastRead = stampOf();
}
} // namespace tolvan
