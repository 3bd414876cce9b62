/*
 * Keeps a list of preset paths in step with one line-separated text value in an XML properties
 * file. Construction picks the file and loads it; lookups then read only the list in memory, while
 * a toggle reloads, edits the list and writes it back. Lookups and toggles normalise their
 * argument the same way before comparing.
 */
#include "core/FavouritesStore.h"

namespace tolvan
{
namespace
{
juce::File fileFor (const juce::String& filePath)
{
    // Runs in the initialiser list, before the members exist, so it may use static functions only.
    // A given path must be absolute, as juce::File expects.
    return filePath.isNotEmpty() ? juce::File (filePath) : FavouritesStore::getDefaultFile();
}
} // namespace

FavouritesStore::FavouritesStore (const juce::String& filePath)
    : propertiesFile (fileFor (filePath), getFavouritesOptions())
{
    propertiesFile.getFile().getParentDirectory().createDirectory();
    reload();
}

juce::PropertiesFile::Options FavouritesStore::getFavouritesOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "PresetFavourites";
    options.filenameSuffix = "xml";
    options.folderName = "Tolvan Audio";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // A negative delay turns off JUCE's automatic saving on a change, so toggleFavourite has to
    // call saveIfNeeded itself.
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
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    // A relative value fails this test just as an unset one does, and the home folder is used.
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
    // For example, "Bass\Deep.tln" becomes "bass/deep.tln".
    return path.isEmpty() ? juce::String() : path.replaceCharacter ('\\', '/').toLowerCase();
}

void FavouritesStore::reload()
{
    const auto file = propertiesFile.getFile();

    // A missing file is no failure: the list is then rebuilt from the values propertiesFile
    // already holds.
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile() && ! propertiesFile.reload())
        return;

    paths.clear();
    juce::StringArray lines;
    lines.addLines (propertiesFile.getValue (pathsKey));

    for (const auto& line : lines)
        if (! line.trim().isEmpty())
            paths.add (line);
}

bool FavouritesStore::isFavourite (const juce::String& presetPath) const
{
    const auto normalised = normalisePresetPath (presetPath);
    return normalised.isNotEmpty() && paths.contains (normalised);
}

void FavouritesStore::toggleFavourite (const juce::String& presetPath)
{
    const auto normalised = normalisePresetPath (presetPath);

    if (normalised.isEmpty())
        return;

    reload();

    // removeString takes out every copy, so a path listed twice is gone after one toggle.
    if (! paths.contains (normalised))
        paths.add (normalised);
    else
        paths.removeString (normalised);

    propertiesFile.setValue (pathsKey, paths.joinIntoString ("\n"));
    propertiesFile.saveIfNeeded();
}
} // namespace tolvan
