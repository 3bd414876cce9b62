#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tolvan
{
/** The user's favourite presets: normalised preset file paths in a small properties file shared
    by every instance of the plug-in.

    Paths are stored and compared normalised (backslashes turned into "/", lower case), so two
    spellings of one path are the same favourite. Every toggle re-reads the file before changing
    it and writes it at once, so stores of several instances on one file keep each other's
    changes. Message thread only.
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

    /** Re-reads the file into paths; an unreadable file leaves paths as they were. */
    void reload();

    bool isFavourite (const juce::String& presetPath) const;

    /** Adds or removes one preset and saves the file. */
    void toggleFavourite (const juce::String& presetPath);

    juce::PropertiesFile propertiesFile;
    /** The normalised favourite paths, in stored order. */
    juce::StringArray paths;

    /** The key under which the file holds the paths, joined with line feeds. */
    static constexpr const char* pathsKey = "favouritePresetPaths";

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FavouritesStore)
};
} // namespace tolvan
