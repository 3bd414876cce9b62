#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <unordered_set>
#include <utility>
#include <vector>

namespace tolvan
{
/** The user's favourite presets: normalised preset file paths in a small properties file shared
    by every instance of the plug-in.

    Paths are stored and compared normalised (backslashes turned into "/", lower case), so two
    spellings of one path are the same favourite. The file is JUCE's XML properties format, with
    the paths joined by line feeds under pathsKey.

    The file is read when the store is made and again only when it has changed on disk since
    (another instance saved it): reload() costs a look at the file's size, time and identity.
    Only a regular file of at most maximumFileSize bytes is read, by a reader whose time grows
    with the file's size alone, so a device, a FIFO or a huge file never stalls the caller. Every
    toggle reloads before changing and writes at once (a complete copy renamed over the file), so
    stores of several instances on one file keep each other's changes. A file that could not be
    read or parsed is renamed to a backup beside it (its name + backupSuffix) before the first
    write replaces it; when that rename fails nothing is written.

    Message thread only.
*/
class FavouritesStore
{
public:
    /** An empty path opens the default favourites file. */
    explicit FavouritesStore (const juce::String& filePath = {});

    static juce::PropertiesFile::Options getFavouritesOptions();

    /** The file used when none is given. */
    static juce::File getDefaultFile();

    static juce::String normalisePresetPath (const juce::String& path);

    /** Re-reads the file into paths when it changed since it was last read; an unreadable or
        damaged file leaves paths as they were. */
    void reload();

    bool isFavourite (const juce::String& presetPath) const;

    /** Adds or removes one preset and saves the file. */
    void toggleFavourite (const juce::String& presetPath);

    /** Takes a preset out of the favourites (every entry equal to it) and saves the file when
        it was one. */
    void removeFavourite (const juce::String& presetPath);

    juce::File getFile() const { return file; }

    /** The normalised favourite paths, in stored order. Read only: the store keeps a lookup of
        them in step. */
    juce::StringArray paths;

    /** The key under which the file holds the paths, joined with line feeds. */
    static constexpr const char* pathsKey = "favouritePresetPaths";

    /** Larger files are not read. */
    static constexpr juce::int64 maximumFileSize = 4 * 1024 * 1024;

    /** Appended to the file's name for the backup of a file that could not be read. */
    static constexpr const char* backupSuffix = ".bad";

private:
    /** What identifies one version of the file on disk. */
    struct Stamp
    {
        bool exists = false;
        juce::int64 size = 0, modified = 0;
        juce::uint64 identity = 0;

        bool operator== (const Stamp& other) const noexcept
        {
            return exists == other.exists && size == other.size && modified == other.modified && identity == other.identity;
        }
    };

    Stamp stampOf() const;
    void setPaths (const juce::String& joined);
    /** Every entry added to or taken out of paths goes through these, which keep lookup in
        step: addPath appends (a duplicate too), removePath takes out every entry equal to path. */
    void addPath (const juce::String& path);
    void removePath (const juce::String& path);
    bool holds (const juce::String& normalised) const;
    void save();

    juce::File file;
    /** Every value the file held, in its order; the paths are written back under pathsKey. */
    std::vector<std::pair<juce::String, juce::String>> values;
    /** The entries of paths, for isFavourite. */
    std::unordered_set<juce::String> lookup;
    /** Of the file as last read; a missing file has the default stamp, as before any read. */
    Stamp lastRead;
    /** The file on disk could not be read or parsed: it is kept as a backup before a write. */
    bool unreadable = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FavouritesStore)
};
} // namespace tolvan
