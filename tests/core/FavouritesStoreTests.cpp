/*
 * Exercises the favourites list both through the store and through the properties file behind it.
 * The file keeps all paths in one text value, a path per line, and toggling writes the normalised
 * spelling there at once. Reading the file separately from the store shows what was really saved,
 * and writing it directly sets up content that a store would not produce itself. Each SECTION
 * reruns its test case from the top, with a new folder.
 */
#include "core/FavouritesStore.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

using tolvan::FavouritesStore;

namespace
{
/** A favourites file in a folder of its own, removed afterwards. */
struct FavouritesFile
{
    FavouritesFile()
    {
        // Picks a name not yet in use, so the recursive delete in the destructor removes only what
        // the test made. The folder is not created here, which lets a test check that the store
        // does it.
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("zendro-favourites", {}, false);
        file = folder.getChildFile ("PresetFavourites.xml");
    }

    ~FavouritesFile() { folder.deleteRecursively(); }

    juce::String stored() const
    {
        // Opens the file anew on every call, so the result comes from disk and not from a store's
        // memory. The store's own options keep the format the same.
        juce::PropertiesFile properties (file, FavouritesStore::getFavouritesOptions());
        return properties.getValue ("favouritePresetPaths");
    }

    void store (const juce::String& value) const
    {
        juce::PropertiesFile properties (file, FavouritesStore::getFavouritesOptions());
        properties.setValue ("favouritePresetPaths", value);
        // The options switch off delayed saving (-1), so the value is written explicitly before a
        // store opens the file.
        properties.saveIfNeeded();
    }

    juce::File folder, file;
};
} // namespace

TEST_CASE ("A favourite is the same whatever its separators and letter case", "[core][favourites]")
{
    FavouritesFile f;
    FavouritesStore store (f.file.getFullPathName());
    // Constructing a store creates the folder, but the file appears only with the first change.
    CHECK (f.folder.isDirectory());
    CHECK_FALSE (f.file.exists());

    store.toggleFavourite ("C:\\Presets\\User\\Warm Master.tln");
    CHECK (f.stored() == "c:/presets/user/warm master.tln");

    struct Case
    {
        const char* path;
        bool favourite;
    };

    // The name ending in 2 shows that whole paths are compared, not beginnings. The empty path is
    // never a favourite.
    for (const auto& c : { Case { "C:\\Presets\\User\\Warm Master.tln", true }, Case { "c:/presets/user/warm master.tln", true },
                           Case { "C:/PRESETS/User\\Warm MASTER.tln", true }, Case { "C:/Presets/User/Warm Master 2.tln", false },
                           Case { "", false } })
    {
        INFO (c.path);
        CHECK (store.isFavourite (c.path) == c.favourite);
    }

    SECTION ("toggling another spelling removes it")
    {
        store.toggleFavourite ("c:/PRESETS/user/Warm Master.tln");
        CHECK_FALSE (store.isFavourite ("C:\\Presets\\User\\Warm Master.tln"));
        CHECK (f.stored().isEmpty());
    }

    SECTION ("an empty path changes nothing")
    {
        store.toggleFavourite ("");
        CHECK (store.paths == juce::StringArray ("c:/presets/user/warm master.tln"));
    }

    SECTION ("toggling a favourite twice moves it to the end; a new one twice leaves the value")
    {
        store.toggleFavourite ("/p/B.tln");
        // With b added the list is master, b. This toggle removes master and the next one appends
        // it again, giving b, master.
        store.toggleFavourite ("C:/Presets/User/Warm Master.tln");
        store.toggleFavourite ("C:/Presets/User/Warm Master.tln");
        CHECK (f.stored() == "/p/b.tln\nc:/presets/user/warm master.tln");

        store.toggleFavourite ("/p/New.tln");
        store.toggleFavourite ("/p/New.tln");
        CHECK (f.stored() == "/p/b.tln\nc:/presets/user/warm master.tln");
    }
}

TEST_CASE ("Two stores on one file that toggle in turn both keep their changes", "[core][favourites]")
{
    FavouritesFile f;
    FavouritesStore first (f.file.getFullPathName());
    // Opened before either store has changed anything, so both start from an empty list.
    FavouritesStore second (f.file.getFullPathName());

    first.toggleFavourite ("/p/A.tln");
    second.toggleFavourite ("/p/B.tln");
    first.toggleFavourite ("/p/C.tln");
    // The file goes from a to a, b to a, b, c, and this toggle removes a. That works only if a
    // toggle takes in the file's current content first; writing back a list read earlier would
    // drop the other store's changes.
    second.toggleFavourite ("/p/A.tln");

    CHECK (f.stored() == "/p/b.tln\n/p/c.tln");

    // The second store's last toggle came after the first store's last one, so the first has to
    // read the file again to see it.
    first.reload();
    CHECK (first.paths == juce::StringArray ("/p/b.tln", "/p/c.tln"));
    CHECK (first.isFavourite ("/p/C.tln"));
    CHECK_FALSE (first.isFavourite ("/p/A.tln"));
}

TEST_CASE ("Stored favourites are read line by line, as they were written", "[core][favourites]")
{
    FavouritesFile f;
    f.folder.createDirectory();
    // Mixes CR LF, LF and CR as line ends, with a blank line and an empty one between. All three
    // split lines, the blank ones are dropped, and upper case and backslashes stay as stored.
    f.store ("/p/a.tln\r\n   \n\n/P/Upper.tln\rC:\\win\\b.tln\n");

    FavouritesStore store (f.file.getFullPathName());
    CHECK (store.paths == juce::StringArray ("/p/a.tln", "/P/Upper.tln", "C:\\win\\b.tln"));

    // A line that is not normalised never matches; toggling that preset adds a normalised one.
    CHECK_FALSE (store.isFavourite ("/P/Upper.tln"));
    store.toggleFavourite ("/P/Upper.tln");
    CHECK (store.paths == juce::StringArray ("/p/a.tln", "/P/Upper.tln", "C:\\win\\b.tln", "/p/upper.tln"));

    SECTION ("a damaged file leaves the list as it was")
    {
        f.file.replaceWithText ("<not a properties file");
        store.reload();
        // Four entries are the three read from the file plus the one added by the toggle above;
        // the failed reload must not empty them.
        CHECK (store.paths.size() == 4);
    }
}

TEST_CASE ("The default favourites file lies in the user's settings folder", "[core][favourites]")
{
    const auto options = FavouritesStore::getFavouritesOptions();
    CHECK (options.applicationName == "PresetFavourites");
    CHECK (options.folderName == "Tolvan Audio");
    CHECK (options.millisecondsBeforeSaving == -1);

    const auto file = FavouritesStore::getDefaultFile();
    CHECK (file.getFileName() == "PresetFavourites.xml");
    CHECK (file.getParentDirectory().getFileName() == "Tolvan Audio");

   #if JUCE_LINUX || JUCE_BSD
    // The fallback applies when the variable is not set. isAChildOf accepts any depth, so folders
    // in between do not matter.
    CHECK (file.isAChildOf (juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", "~/.config"))));
   #endif

    // This store works on the user's real file, so the test only constructs it and toggles
    // nothing. Construction must come before the folder check below, as it creates the folder.
    FavouritesStore store;
    CHECK (store.propertiesFile.getFile() == file);
    CHECK (file.getParentDirectory().isDirectory());
}
