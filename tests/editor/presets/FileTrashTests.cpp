/*
 * Moves real files through FileTrash::moveToTrash and reads back what arrives on disk: the file
 * under files, its .trashinfo record under info, and nothing at the old place. The home trash is
 * folder.root/Trash of a temporary data folder, while the volume tests use a second file system
 * and end with a warning when there is none. recordPath pulls the stored path out of a record, and
 * writeDirectly makes files whose names are near the length limit.
 */
#include "editor/presets/FileTrash.h"
#include "core/PresetFileNames.h"
#include "support/PresetTestHelpers.h"

#include <catch2/catch.hpp>

#include <sys/stat.h>

namespace
{
// The path is on the record's second line. JUCE gives an empty string for an index past the end
// and for a line without Path=, so an absent or malformed record fails the caller's comparison
// instead of crashing.
juce::String recordPath (const juce::File& record)
{
    juce::StringArray lines;
    lines.addLines (record.loadFileAsString());
    return lines[1].fromFirstOccurrenceOf ("Path=", false, false);
}

/** Writes the file itself, with no temporary file beside it, whose longer name might not fit. */
bool writeDirectly (const juce::File& file, const juce::String& text)
{
    // FileOutputStream appends to a file that already exists, so the text is the whole content
    // only for a new name.
    juce::FileOutputStream out (file);
    // Writing is buffered, so the status is read after the flush; before it, a failed write to
    // disk could still look like success.
    return out.openedOk() && out.writeText (text, false, false, nullptr) && (out.flush(), out.getStatus().wasOk());
}
} // namespace

TEST_CASE ("Trash paths escape every byte but letters, digits and -_.~/", "[editor][trash]")
{
    // Pairs of raw path and expected form: a space becomes %20 and a percent sign %25, while
    // slashes stay as separators.
    const std::pair<const char*, const char*> cases[] = {
        { "/home/a/Warm Master.tln", "/home/a/Warm%20Master.tln" },
        { "/x/100%#?&+;=.tln", "/x/100%25%23%3F%26%2B%3B%3D.tln" },
        { "/x/Ab-_.~z", "/x/Ab-_.~z" },
    };

    for (const auto& [path, escaped] : cases)
        CHECK (tolvan::FileTrash::escapeTrashInfoPath (path) == escaped);

    // Non-ASCII text is escaped byte by byte, as UTF-8.
    CHECK (tolvan::FileTrash::escapeTrashInfoPath (juce::CharPointer_UTF8 ("/\xc3\xa9")) == "/%C3%A9");
}

TEST_CASE ("Files go into a trash created on first use, each with its own restore record", "[editor][trash]")
{
    zendro::test::TemporaryPresetsFolder folder; // XDG_DATA_HOME names a fresh folder
    const auto trash = folder.root.getChildFile ("Trash");
    REQUIRE_FALSE (trash.exists());

    const auto first = folder.file ("User/Take 1.tln");
    REQUIRE (first.getParentDirectory().createDirectory());
    first.replaceWithText ("one");
    REQUIRE (tolvan::FileTrash::moveToTrash (first));
    CHECK_FALSE (first.exists());
    CHECK (trash.getChildFile ("files/Take 1.tln").loadFileAsString() == "one");
    CHECK (recordPath (trash.getChildFile ("info/Take 1.tln.trashinfo")) == tolvan::FileTrash::escapeTrashInfoPath (first.getFullPathName()));

    // The mask keeps the permission bits, and 0700 leaves group and others no access to the
    // records.
    struct stat info {};
    REQUIRE (::stat (trash.getChildFile ("info").getFullPathName().toRawUTF8(), &info) == 0);
    CHECK ((info.st_mode & 0777) == 0700);

    // A second file of the same name gets a name of its own and its own record.
    first.replaceWithText ("two");
    // The number goes before the extension, giving "Take 1 2.tln", while both records hold the
    // same original path.
    REQUIRE (tolvan::FileTrash::moveToTrash (first));
    CHECK (trash.getChildFile ("files/Take 1.tln").loadFileAsString() == "one");
    CHECK (trash.getChildFile ("files/Take 1 2.tln").loadFileAsString() == "two");
    CHECK (recordPath (trash.getChildFile ("info/Take 1 2.tln.trashinfo")) == tolvan::FileTrash::escapeTrashInfoPath (first.getFullPathName()));

    // A missing file is not reported as trashed.
    CHECK_FALSE (tolvan::FileTrash::moveToTrash (folder.file ("User/Nothing.tln")));
    // Two records for two successful moves: the failed one above added none.
    CHECK (trash.getChildFile ("info").findChildFiles (juce::File::findFiles, false).size() == 2);
}

// Catch runs the body anew for each section, so both start with a fresh folder and both reach the
// last check, that the file still holds its text.
TEST_CASE ("A trash that cannot be written keeps the file and leaves no record", "[editor][trash][faults]")
{
    zendro::test::TemporaryPresetsFolder folder;
    const auto file = folder.file ("User/Keep.tln");
    REQUIRE (file.getParentDirectory().createDirectory());
    file.replaceWithText ("keep");
    const auto trash = folder.root.getChildFile ("Trash");

    SECTION ("no trash can be created")
    {
        {
            // The guard ends with this inner scope, before the checks and before the fixture is
            // destroyed.
            zendro::test::ReadOnlyFolder readOnly (folder.root);
            CHECK_FALSE (tolvan::FileTrash::moveToTrash (file));
        }

        CHECK_FALSE (trash.exists());
    }

    SECTION ("the trash's files folder is read-only")
    {
        // With both folders made beforehand, info stays writable and just the move into files can
        // fail. The check below then shows that no record without a file stays behind.
        REQUIRE (trash.getChildFile ("files").createDirectory());
        REQUIRE (trash.getChildFile ("info").createDirectory());
        {
            zendro::test::ReadOnlyFolder readOnly (trash.getChildFile ("files"));
            CHECK_FALSE (tolvan::FileTrash::moveToTrash (file));
        }

        CHECK (trash.getChildFile ("info").findChildFiles (juce::File::findFiles, false).isEmpty());
    }

    CHECK (file.loadFileAsString() == "keep");
}

TEST_CASE ("A file on another volume goes into that volume's own trash, its record relative to the volume", "[editor][trash]")
{
    // /dev/shm is a memory file system of its own on Linux machines; without it there is no
    // second volume to try.
    zendro::test::OtherVolume volume;

    if (! volume.valid)
    {
        WARN ("no second writable volume at /dev/shm");
        return;
    }

    zendro::test::TemporaryPresetsFolder folder;
    const auto file = volume.place.getChildFile ("Far Away.tln");
    file.replaceWithText ("far");

    CHECK (tolvan::FileTrash::moveToTrash (file));
    volume.names.add (file.getFileName());
    CHECK_FALSE (file.exists());
    // The home trash is not even created when the file belongs to another volume.
    CHECK_FALSE (folder.root.getChildFile ("Trash").exists());

    const auto trashed = volume.trash.getChildFile ("files/Far Away.tln");
    const auto record = volume.trash.getChildFile ("info/Far Away.tln.trashinfo");
    CHECK (trashed.loadFileAsString() == "far");
    // The recorded path has no leading slash and begins with the name of place, as it is counted
    // from the volume's top folder.
    CHECK (recordPath (record) == volume.place.getFileName() + "/Far%20Away.tln");
}

TEST_CASE ("Through a symbolic link to another volume a file goes into that volume's trash, never inside the linked folder",
           "[editor][trash]")
{
    zendro::test::OtherVolume volume;

    if (! volume.valid)
    {
        WARN ("no second writable volume at /dev/shm");
        return;
    }

    // User is a link to a folder on the other volume, as a presets folder moved to another disk.
    zendro::test::TemporaryPresetsFolder folder;
    const auto target = volume.place.getChildFile ("Linked User");
    REQUIRE (target.createDirectory());
    const auto user = folder.file ("User");
    // Called on the target; the argument is where the link itself is made.
    REQUIRE (target.createSymbolicLink (user, true));

    juce::String longStem;

    // 61 characters of four bytes make a stem of 244 bytes. With .tln the name has 248 and fits in
    // 255, but .trashinfo on top would make 258.
    for (int i = 0; i < 61; ++i)
        longStem << juce::String::fromUTF8 ("\xf0\x9f\x8e\xb9");

    for (const auto& stem : { juce::String ("Mine"), juce::String ("~root"), longStem })
    {
        INFO (stem);
        const auto file = tolvan::PresetFileNames::childFile (user, stem + ".tln");
        REQUIRE (writeDirectly (file, "mine"));
        REQUIRE (tolvan::FileTrash::moveToTrash (file));
        CHECK_FALSE (file.exists());

        // 255 - 10 for .trashinfo - 4 for .tln - a further 6 leaves 235 bytes of stem. The cut
        // counts bytes because the long stem has four to a character.
        const auto trashedName = tolvan::PresetFileNames::cutToBytes (stem, 255 - 10 - 6 - 4) + ".tln";
        volume.names.add (trashedName);
        // The ./ keeps JUCE from reading a name that begins with ~ as an absolute path.
        const auto trashed = volume.trash.getChildFile ("files").getChildFile ("./" + trashedName);
        const auto record = volume.trash.getChildFile ("info").getChildFile ("./" + trashedName + ".trashinfo");
        CHECK (trashed.loadFileAsString() == "mine");
        // The record names the real folder, Linked User, not the link, and keeps the whole stem
        // even where the trashed name was cut.
        CHECK (juce::URL::removeEscapeChars (recordPath (record)) == volume.place.getFileName() + "/Linked User/" + stem + ".tln");
    }

    // The search is recursive and takes folders too, so a trash made inside the linked folder
    // would be found here.
    CHECK (target.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no).isEmpty());
    CHECK_FALSE (folder.root.getChildFile ("Trash").exists());
}

TEST_CASE ("A file with a long name or one beginning with ~ goes into the home trash under a name that fits", "[editor][trash]")
{
    zendro::test::TemporaryPresetsFolder folder;
    const auto trash = folder.root.getChildFile ("Trash");
    // 245 + 4 = 249 bytes fit as a file name, but the record's .trashinfo would bring it to 259.
    const auto longStem = juce::String::repeatedString ("a", 245);

    for (const auto& stem : { juce::String ("~root"), juce::String ("~"), longStem })
    {
        INFO (stem);
        REQUIRE (folder.file ("User").createDirectory());
        const auto file = tolvan::PresetFileNames::childFile (folder.file ("User"), stem + ".tln");
        REQUIRE (writeDirectly (file, "mine"));
        REQUIRE (tolvan::FileTrash::moveToTrash (file));

        // These stems are ASCII, so counting characters equals counting bytes: 245 is cut to 235,
        // and the record's name comes to 235 + 4 + 10 = 249.
        const auto trashedName = stem.substring (0, 255 - 10 - 6 - 4) + ".tln";
        CHECK (trash.getChildFile ("files").getChildFile ("./" + trashedName).loadFileAsString() == "mine");
        CHECK (recordPath (trash.getChildFile ("info").getChildFile ("./" + trashedName + ".trashinfo"))
               == tolvan::FileTrash::escapeTrashInfoPath (file.getFullPathName()));
    }
}
