/*
 * Checks FavouritesStore against real files: how paths are normalised and matched, how toggles
 * reach the disk, and what happens when the file is damaged, too large, a FIFO or changed by
 * another store. Most cases take a private folder from FavouritesFile, open one or more stores on
 * its path, toggle, and compare the list in memory with what a separate juce::PropertiesFile reads
 * back. Construction loads the list, so cases about existing content write the file before they
 * build the store.
 */
#include "core/FavouritesStore.h"
#include "support/JuceTestHelpers.h"
#include "support/PresetTestHelpers.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using tolvan::FavouritesStore;

namespace
{
/** A favourites file in a folder of its own, removed afterwards. */
struct FavouritesFile
{
    // Only picks an unused name under the home folder and creates nothing. Cases that write the
    // file before a store exists therefore call createDirectory themselves.
    FavouritesFile()
    {
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("zendro-favourites", {}, false);
        file = folder.getChildFile ("PresetFavourites.xml");
    }

    ~FavouritesFile() { folder.deleteRecursively(); }

    // Opens a new PropertiesFile on each call, so the result is what lies on disk, not what a
    // store remembers; a missing key gives an empty string.
    juce::String stored() const
    {
        juce::PropertiesFile properties (file, FavouritesStore::getFavouritesOptions());
        return properties.getValue ("favouritePresetPaths");
    }

    void store (const juce::String& value) const
    {
        juce::PropertiesFile properties (file, FavouritesStore::getFavouritesOptions());
        properties.setValue ("favouritePresetPaths", value);
        properties.saveIfNeeded();
    }

    juce::File folder, file;
};
} // namespace

TEST_CASE ("A favourite is the same whatever its separators and letter case", "[core][favourites]")
{
    FavouritesFile f;
    FavouritesStore store (f.file.getFullPathName());
    CHECK (f.folder.isDirectory());
    // Opening a store creates the folder but not the file, which first appears with a toggle.
    CHECK_FALSE (f.file.exists());

    store.toggleFavourite ("C:\\Presets\\User\\Warm Master.tln");
    CHECK (f.stored() == "c:/presets/user/warm master.tln");

    struct Case
    {
        const char* path;
        bool favourite;
    };

    // The last two must not match: a longer name that shares the beginning "Warm Master", and an
    // empty path.
    for (const auto& c : { Case { "C:\\Presets\\User\\Warm Master.tln", true }, Case { "c:/presets/user/warm master.tln", true },
                           Case { "C:/PRESETS/User\\Warm MASTER.tln", true }, Case { "C:/Presets/User/Warm Master 2.tln", false },
                           Case { "", false } })
    {
        INFO (c.path);
        CHECK (store.isFavourite (c.path) == c.favourite);
    }

    // Catch runs the case from the top for each section, so every section begins with a new folder
    // and one favourite.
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
        // The list grows to warm master, b. The next toggle removes warm master and the one after
        // appends it, which leaves b, warm master.
        store.toggleFavourite ("/p/B.tln");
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
    FavouritesStore second (f.file.getFullPathName());

    // Each toggle must build on the file as it stands, not on the list loaded at construction. The
    // file goes from A to A B to A B C; second then removes A and has to keep C, which first wrote
    // in the meantime.
    first.toggleFavourite ("/p/A.tln");
    second.toggleFavourite ("/p/B.tln");
    first.toggleFavourite ("/p/C.tln");
    second.toggleFavourite ("/p/A.tln");

    CHECK (f.stored() == "/p/b.tln\n/p/c.tln");

    // The removal of A came from second, so first has to reload before its own list is compared.
    first.reload();
    CHECK (first.paths == juce::StringArray ("/p/b.tln", "/p/c.tln"));
    CHECK (first.isFavourite ("/p/C.tln"));
    CHECK_FALSE (first.isFavourite ("/p/A.tln"));
}

TEST_CASE ("Stored favourites are read line by line, as they were written", "[core][favourites]")
{
    FavouritesFile f;
    f.folder.createDirectory();
    // Mixes CRLF, LF and a lone CR with an empty line and a line of spaces. Every break splits,
    // blank lines are dropped, and the other three keep their case and separators.
    f.store ("/p/a.tln\r\n   \n\n/P/Upper.tln\rC:\\win\\b.tln\n");

    FavouritesStore store (f.file.getFullPathName());
    CHECK (store.paths == juce::StringArray ("/p/a.tln", "/P/Upper.tln", "C:\\win\\b.tln"));

    // A line that is not normalised never matches; toggling that preset adds a normalised one.
    CHECK_FALSE (store.isFavourite ("/P/Upper.tln"));
    store.toggleFavourite ("/P/Upper.tln");
    CHECK (store.paths == juce::StringArray ("/p/a.tln", "/P/Upper.tln", "C:\\win\\b.tln", "/p/upper.tln"));

    SECTION ("a damaged file leaves the list as it was")
    {
        // This content cannot be parsed, so the reload must keep the four entries from above
        // instead of clearing them.
        f.file.replaceWithText ("<not a properties file");
        store.reload();
        CHECK (store.paths.size() == 4);
    }
}

TEST_CASE ("The default favourites file lies in the user's settings folder", "[core][favourites]")
{
    const auto options = FavouritesStore::getFavouritesOptions();
    CHECK (options.applicationName == "PresetFavourites");
    CHECK (options.folderName == "Tolvan Audio");
    // With a negative delay JUCE starts no save timer, so changes are written on an explicit save
    // or when the object is destroyed.
    CHECK (options.millisecondsBeforeSaving == -1);

    const auto file = FavouritesStore::getDefaultFile();
    CHECK (file.getFileName() == "PresetFavourites.xml");
    CHECK (file.getParentDirectory().getFileName() == "Tolvan Audio");

   #if JUCE_LINUX || JUCE_BSD
    CHECK (file.isAChildOf (juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", "~/.config"))));
   #endif

    // Without a path the store uses getDefaultFile, which is in the real settings folder, so this
    // case toggles nothing.
    FavouritesStore store;
    CHECK (store.getFile() == file);
    CHECK (file.getParentDirectory().isDirectory());
}

TEST_CASE ("A favourites file that is no regular file, larger than the bound or damaged is not read, and is kept as a backup before a star replaces it",
           "[core][favourites]")
{
    FavouritesFile f;
    f.folder.createDirectory();
    const auto backup = f.folder.getChildFile ("PresetFavourites.xml.bad");

    SECTION ("a FIFO")
    {
        REQUIRE (::mkfifo (f.file.getFullPathName().toRawUTF8(), 0600) == 0);

        // Should a reader wait on the FIFO, this writer lets it go, so the test ends either way.
        std::atomic<bool> done { false };
        std::thread releaser ([&]
        {
            while (! done)
            {
                // A non-blocking open for writing fails at once while the FIFO has no reader, so
                // this loop cannot hang itself. If a reader is waiting, the open succeeds and the
                // close gives that reader an end of file.
                const auto fd = ::open (f.file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);

                if (fd >= 0)
                    ::close (fd);

                std::this_thread::sleep_for (std::chrono::milliseconds (200));
            }
        });

        {
            FavouritesStore store (f.file.getFullPathName());
            CHECK (store.paths.isEmpty());
            store.toggleFavourite ("/p/A.tln");
            CHECK (store.paths == juce::StringArray ("/p/a.tln"));
        }

        done = true;
        // Joined ahead of the REQUIRE below, which throws when it fails: destroying a thread that
        // is still joinable would end the whole test program.
        releaser.join();

        struct stat info {};
        // lstat looks at the backup without opening it. It must be the FIFO itself, not a regular
        // file with copied content.
        REQUIRE (::lstat (backup.getFullPathName().toRawUTF8(), &info) == 0);
        CHECK (S_ISFIFO (info.st_mode));
        CHECK (f.stored() == "/p/a.tln");
    }

    SECTION ("damaged or too large")
    {
        juce::String huge ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"favouritePresetPaths\" val=\"/");
        // The path alone has maximumFileSize letters, so with the XML around it the file exceeds
        // the bound although it is well-formed. The third content in the loop is short but lacks
        // its closing tag.
        huge << juce::String::repeatedString ("a", (int) FavouritesStore::maximumFileSize) << ".tln\"/></PROPERTIES>\n";

        for (const auto& content : { juce::String ("<not a properties file"), huge,
                                     juce::String ("<PROPERTIES><VALUE name=\"favouritePresetPaths\" val=\"/p/x.tln\"/>") })
        {
            // The explicit "\n" keeps the bytes as given, where JUCE's default would write CRLF
            // and the backup would no longer equal content.
            REQUIRE (f.file.replaceWithText (content, false, false, "\n"));
            backup.deleteFile();

            FavouritesStore store (f.file.getFullPathName());
            CHECK (store.paths.isEmpty());
            store.toggleFavourite ("/p/A.tln");
            CHECK (backup.loadFileAsString() == content);
            CHECK (f.stored() == "/p/a.tln");

            // The next star writes over the store's own file and keeps the backup as it was.
            store.toggleFavourite ("/p/B.tln");
            CHECK (f.stored() == "/p/a.tln\n/p/b.tln");
            CHECK (backup.loadFileAsString() == content);
            CHECK_FALSE (f.folder.getChildFile ("PresetFavourites.xml.bad2").exists());
        }
    }

    SECTION ("a damaged file whose backup cannot be made is not written over")
    {
        REQUIRE (f.file.replaceWithText ("<damaged"));
        FavouritesStore store (f.file.getFullPathName());
        // Declared after the store, which has loaded by then, and after f, so it is destroyed
        // before f deletes the folder. The toggle still counts in memory while the damaged bytes
        // stay on disk.
        zendro::test::ReadOnlyFolder readOnly (f.folder);
        store.toggleFavourite ("/p/A.tln");
        CHECK (store.paths == juce::StringArray ("/p/a.tln"));
        CHECK (f.file.loadFileAsString() == "<damaged");
    }
}

TEST_CASE ("A large favourites file is read whole, once, and read again only when it changed on disk", "[core][favourites]")
{
    FavouritesFile f;
    f.folder.createDirectory();

    // 100,000 paths: lines joined with "&#10;" in the file, the case JUCE's own XML reader takes
    // time for that grows with the square of.
    juce::StringArray many;

    for (int i = 0; i < 100000; ++i)
        many.add ("/home/u/p/" + juce::String (i) + ".tln");

    f.store (many.joinIntoString ("\n"));
    REQUIRE (f.file.getSize() > 1000000);

    FavouritesStore store (f.file.getFullPathName());
    // The extra brackets hand Catch a plain bool, so a failure does not print both lists of
    // 100,000 paths.
    CHECK ((store.paths == many));
    CHECK (store.isFavourite ("/HOME/U/P/99999.tln"));
    CHECK_FALSE (store.isFavourite ("/home/u/p/100000.tln"));

    // (Read back with this store's reader: JUCE's own would take half a minute.)
    store.toggleFavourite ("/p/New.tln");
    many.add ("/p/new.tln");
    CHECK ((FavouritesStore (f.file.getFullPathName()).paths == many));

    // The same bytes' length and time: taken as unchanged, not read again.
    {
        struct stat before {};
        REQUIRE (::stat (f.file.getFullPathName().toRawUTF8(), &before) == 0);
        auto text = f.file.loadFileAsString();
        const auto at = text.indexOf ("/99999");
        REQUIRE (at > 0);
        // Both texts are six characters long, so the file keeps its length while path 99999 turns
        // into a second 99998.
        text = text.replaceSection (at, 6, "/99998");
        juce::FileOutputStream out (f.file);
        REQUIRE (out.openedOk());
        // FileOutputStream opens an existing file at its end; going back to 0 overwrites the text
        // in place.
        out.setPosition (0);
        out.writeText (text, false, false, nullptr);
        // Flushed before the times are restored, since bytes still buffered would be written when
        // the stream closes and change the modification time again.
        out.flush();
        const timespec times[2] = { before.st_atim, before.st_mtim };
        REQUIRE (::utimensat (AT_FDCWD, f.file.getFullPathName().toRawUTF8(), times, 0) == 0);
    }

    store.reload();
    // The disk no longer holds this path, so finding it proves that the reload kept the list in
    // memory.
    CHECK (store.isFavourite ("/home/u/p/99999.tln"));

    // Another store's change is seen.
    FavouritesStore other (f.file.getFullPathName());
    // A new store has no earlier size or time to compare with, so it reads the altered text.
    CHECK_FALSE (other.isFavourite ("/home/u/p/99999.tln"));
    other.toggleFavourite ("/p/Other.tln");
    store.reload();
    CHECK (store.isFavourite ("/p/Other.tln"));
    CHECK_FALSE (store.isFavourite ("/home/u/p/99999.tln"));
    // 100,000 generated lines plus new.tln and other.tln; the doubled 99998 line still counts as
    // two entries.
    CHECK (store.paths.size() == 100002);
}

TEST_CASE ("Values and characters of a favourites file survive a star as JUCE's properties file reads them", "[core][favourites]")
{
    FavouritesFile f;
    f.folder.createDirectory();
    // Multi-byte UTF-8 sequences sit beside an ampersand, angle brackets and both kinds of quotes,
    // which a rewrite of the XML must escape and restore exactly.
    const auto odd = juce::String::fromUTF8 ("/p/\xc3\xa9 & <\"quoted\"> 'it' \xf0\x9f\x8e\xb9.tln");

    {
        juce::PropertiesFile properties (f.file, FavouritesStore::getFavouritesOptions());
        properties.setValue ("favouritePresetPaths", odd + "\n/p/b.tln");
        // A key the store does not use: a toggle rewrites the file and must carry this value over.
        properties.setValue ("another key", "kept & unchanged");
        REQUIRE (properties.saveIfNeeded());
    }

    FavouritesStore store (f.file.getFullPathName());
    CHECK (store.paths == juce::StringArray (odd, "/p/b.tln"));
    store.toggleFavourite ("/p/C.tln");

    juce::PropertiesFile properties (f.file, FavouritesStore::getFavouritesOptions());
    CHECK (properties.getValue ("favouritePresetPaths") == odd + "\n/p/b.tln\n/p/c.tln");
    CHECK (properties.getValue ("another key") == "kept & unchanged");
}
