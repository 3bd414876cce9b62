#include "core/Preferences.h"
#include "support/FileSizeLimit.h"
#include "support/JuceTestHelpers.h"

#include <catch2/catch.hpp>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using tolvan::Preferences;
using zendro::test::pumpMessages;
using zendro::test::pumpMessagesUntil;

namespace
{
const juce::Identifier prefsType ("TestPrefs");
const juce::Identifier volume ("volume");

juce::ValueTree treeWith (int value, const juce::Identifier& type = prefsType)
{
    juce::ValueTree tree (type);
    tree.setProperty (volume, value, nullptr);
    tree.appendChild (juce::ValueTree ("Child"), nullptr);
    return tree;
}

juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}

juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

int volumeInFile (const juce::File& file)
{
    const auto block = contentOf (file);
    return juce::ValueTree::readFromData (block.getData(), block.getSize()).getProperty (volume, -1);
}

/** Writes a file so that its modification time differs from any write a moment ago. */
void writeFile (const juce::File& file, const juce::MemoryBlock& content, int secondsAhead)
{
    REQUIRE (file.replaceWithData (content.getData(), content.getSize()));
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (secondsAhead));
}

struct PrefsFolder
{
    PrefsFolder() { zendro::test::initialiseJuce(); folder.createDirectory(); }
    ~PrefsFolder() { folder.deleteRecursively(); }

    juce::File file (const char* name = "prefs.settings") const { return folder.getChildFile (name); }

    int leftovers() const { return folder.findChildFiles (juce::File::findFiles, false, "*.part").size(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("zendro-preferences", "", false);
};

/** Records the threads a tree changes on. */
struct ChangeThreads : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
    {
        onMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread());
    }

    std::vector<bool> onMessageThread;
};

/** Counts write-error reports and where they arrive. */
struct Reports
{
    Preferences::WriteErrorHandler handler()
    {
        return [this] (const juce::String& path)
        {
            paths.add (path);
            onMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread());
        };
    }

    juce::StringArray paths;
    std::vector<bool> onMessageThread;
};
} // namespace

TEST_CASE ("Without a thread every change is written at once, and a save never creates the file", "[core][preferences]")
{
    PrefsFolder folder;
    const auto file = folder.file();
    writeFile (file, bytesOf (treeWith (1)), 0);

    auto tree = treeWith (1);
    Preferences prefs (prefsType, file, tree, false, false);

    tree.setProperty (volume, 7, nullptr);
    CHECK (contentOf (file) == bytesOf (tree));
    CHECK (prefs.getFile() == file);

    const auto missing = folder.file ("missing.settings");
    Preferences unsaved (prefsType, missing, treeWith (2), false, false);
    CHECK_FALSE (unsaved.save());
    CHECK_FALSE (missing.exists());

    // load creates a missing file and fills it with the current tree.
    CHECK (unsaved.load());
    CHECK (volumeInFile (missing) == 2);

    Preferences nowhere (prefsType, juce::File(), treeWith (3), false, false);
    CHECK_FALSE (nowhere.save());
    CHECK_FALSE (nowhere.load());
    CHECK (folder.leftovers() == 0);
}

TEST_CASE ("The polling thread writes changes and brings a changed file into the tree on the message thread",
           "[core][preferences][faults][threads]")
{
    PrefsFolder folder;
    const auto file = folder.file();
    writeFile (file, bytesOf (treeWith (5)), 0);

    auto tree = treeWith (1);
    ChangeThreads threads;
    tree.addListener (&threads);
    Preferences prefs (prefsType, file, tree, false, true);

    // The first slice sees a file it has not seen and loads it.
    REQUIRE (pumpMessagesUntil ([&] { return (int) tree.getProperty (volume) == 5; }, 3000));

    // Several changes: the file ends with the last.
    for (int v = 10; v <= 14; ++v)
        tree.setProperty (volume, v, nullptr);

    REQUIRE (pumpMessagesUntil ([&] { return volumeInFile (file) == 14; }, 3000));
    CHECK (contentOf (file) == bytesOf (tree));

    // Another tree of the same type replaces the file: its values arrive within a polling period.
    auto other = treeWith (42);
    other.setProperty ("colour", "red", nullptr);
    writeFile (file, bytesOf (other), 5);
    REQUIRE (pumpMessagesUntil ([&] { return (int) tree.getProperty (volume) == 42; }, 2 * Preferences::pollIntervalMs + 500));
    CHECK (tree.getProperty ("colour") == "red");

    // A file of another type is ignored.
    writeFile (file, bytesOf (treeWith (99, "Elsewhere")), 10);
    pumpMessages (2 * Preferences::pollIntervalMs);
    CHECK ((int) tree.getProperty (volume) == 42);

    tree.removeListener (&threads);

    // The tree belongs to the message thread: a load never changes it from the worker.
    REQUIRE_FALSE (threads.onMessageThread.empty());

    for (const auto onMessageThread : threads.onMessageThread)
        CHECK (onMessageThread);
}

TEST_CASE ("A failed write keeps the previous file and reports once, on the message thread",
           "[core][preferences][faults]")
{
    PrefsFolder folder;
    const auto file = folder.file();
    const auto before = bytesOf (treeWith (1));
    writeFile (file, before, 0);

    auto tree = treeWith (1);
    Reports reports;
    Preferences prefs (prefsType, file, tree, true, false, reports.handler());

    // The disk fills after a few bytes.
    {
        zendro::test::FileSizeLimit limit (16);
        tree.setProperty (volume, 2, nullptr);
        CHECK_FALSE (prefs.save());
    }

    CHECK (contentOf (file) == before);
    CHECK (folder.leftovers() == 0);

    // Reported later, on the message thread, once for the set flag.
    CHECK (reports.paths.isEmpty());
    pumpMessagesUntil ([&] { return ! reports.paths.isEmpty(); });
    REQUIRE (reports.paths.size() == 1);
    CHECK (reports.paths[0] == file.getFullPathName());
    CHECK (reports.onMessageThread == std::vector<bool> { true });

    // Once the disk has room the next change writes the whole tree.
    tree.setProperty (volume, 3, nullptr);
    CHECK (contentOf (file) == bytesOf (tree));

    // The flag was cleared by the first report; setting it again arms one more. (A missing
    // file fails too: a save never creates it.)
    file.deleteFile();
    tree.setProperty (volume, 4, nullptr);
    pumpMessages (50);
    CHECK (reports.paths.size() == 1);

    prefs.setShowWriteError (true);
    tree.setProperty (volume, 5, nullptr);
    tree.setProperty (volume, 6, nullptr);
    pumpMessagesUntil ([&] { return reports.paths.size() >= 2; });
    CHECK (reports.paths.size() == 2);
    CHECK_FALSE (file.exists());

    CHECK (Preferences::writeErrorMessage ("/x/prefs")
           == "Could not save preferences file to location /x/prefs Check file permissions and that the file exists.");
}

TEST_CASE ("Damaged and oversized files are not read and leave the tree as it is", "[core][preferences][faults]")
{
    PrefsFolder folder;
    const auto file = folder.file();

    juce::MemoryOutputStream hostile;
    hostile.write ("TestPrefs", 10);
    hostile.writeCompressedInt (0x7fffffff); // two billion properties in a few bytes

    juce::MemoryOutputStream cut;
    const auto whole = bytesOf (treeWith (8));
    cut.write (whole.getData(), whole.getSize() - 3);

    auto huge = treeWith (9);
    huge.setProperty ("blob", juce::String::repeatedString ("x", (int) Preferences::maximumFileSize), nullptr);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "a property count beyond the data", hostile.getMemoryBlock() },
        { "a cut-off stream", cut.getMemoryBlock() },
        { "a file above the size cap", bytesOf (huge) },
        { "not a tree", juce::MemoryBlock ("hello", 5) },
    };

    for (const auto& [name, content] : cases)
    {
        INFO (name);
        writeFile (file, content, 0);
        auto tree = treeWith (1);
        Preferences prefs (prefsType, file, tree, false, false);

        CHECK_FALSE (prefs.load());
        CHECK ((int) tree.getProperty (volume) == 1);
        CHECK (contentOf (file) == content);
    }
}

TEST_CASE ("The modification time is read once, before the file: a write during a load is loaded next",
           "[core][preferences][faults]")
{
    PrefsFolder folder;
    const auto file = folder.file();
    writeFile (file, bytesOf (treeWith (5)), 0);

    auto tree = treeWith (1);
    Preferences prefs (prefsType, file, tree, false, false);

    // Another writer replaces the file while the first version is being applied.
    struct WriterDuringLoad : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
        {
            if (! written)
            {
                written = true;
                writeFile (target, bytesOf (treeWith (6)), 7);
            }
        }

        juce::File target;
        bool written = false;
    } writer;

    writer.target = file;
    tree.addListener (&writer);

    prefs.useTimeSlice();
    CHECK ((int) tree.getProperty (volume) == 5);

    prefs.useTimeSlice();
    CHECK ((int) tree.getProperty (volume) == 6);
    tree.removeListener (&writer);

    // Nothing changed since: no further load (the tree keeps a local value).
    tree.setProperty ("local", 1, nullptr);
    prefs.useTimeSlice();
    CHECK (tree.hasProperty ("local"));
}

TEST_CASE ("Destruction with a write-error report pending returns and drops the report", "[core][preferences][faults][threads]")
{
    PrefsFolder folder;
    Reports reports;

    {
        // A missing file: saves fail, and a save never creates it.
        auto tree = treeWith (1);
        Preferences prefs (prefsType, folder.file ("missing.settings"), tree, true, true, reports.handler());
        tree.setProperty (volume, 2, nullptr);

        // The worker fails its save and posts the report; the message loop does not run, so the
        // report is still pending when the object goes.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
    }

    pumpMessages (50);
    CHECK (reports.paths.isEmpty());

    // With the object alive, the worker's report arrives on the message thread.
    auto tree = treeWith (1);
    Preferences prefs (prefsType, folder.file ("missing.settings"), tree, true, true, reports.handler());
    tree.setProperty (volume, 2, nullptr);
    REQUIRE (pumpMessagesUntil ([&] { return reports.paths.size() == 1; }, 3000));
    CHECK (reports.onMessageThread == std::vector<bool> { true });
    CHECK_FALSE (folder.file ("missing.settings").exists());
}
