#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tolvan
{
/** Keeps a value tree of settings in step with a file: every change of the tree is written to
    the file, and a change of the file on disk is read back into the tree.

    The file holds the tree in juce::ValueTree's binary stream format and nothing else. A
    background thread (optional) polls every 500 ms: it writes pending changes, and when the
    file's modification time differs from the one last seen it reads the file, checks it
    (size cap, stream check, type) and posts the result to the message thread, which copies it
    into the tree. Without a thread every change is written at once on the changing thread, and
    load() must be called to read the file.

    Writes replace the file only with a complete, read-back copy (see replaceFileContents), so a
    failed write (a full disk, no permission) keeps the previous file. A save never creates the
    file; load() creates a missing one and fills it with the current tree.

    Threading: the tree belongs to the message thread (construct, change and destroy on it). The
    changing thread serialises the tree into a snapshot under a lock; the worker writes only
    that snapshot and never touches the tree. Loaded trees and write errors reach the message
    thread through posted calls that a destroyed object ignores; the worker never waits for the
    message thread, so destruction never deadlocks. A loaded file is not applied while a local
    change is still waiting to be written: the local change wins and overwrites the file.
*/
class Preferences : public juce::ValueTree::Listener,
                    public juce::TimeSliceClient
{
public:
    /** Called on the message thread with the file's full path after a failed save while the
        write-error flag was set (the flag is then cleared, so it reports once per setting).
        The core has no GUI: the owner fills this, for example with
        tolvan::showPreferencesWriteErrorAlert (widgets/framework/PreferencesWriteErrorAlert.h). */
    using WriteErrorHandler = std::function<void (const juce::String& fullPath)>;

    /** Files above this size are not read. */
    static constexpr juce::int64 maximumFileSize = 4 * 1024 * 1024;

    /** The polling period of the background thread. */
    static constexpr int pollIntervalMs = 500;

    /** type: the type the tree and the file must have; tree: the settings (shared with the
        caller); useThread: poll on a background thread of our own. */
    Preferences (const juce::Identifier& type, const juce::File& file, juce::ValueTree tree,
                 bool showWriteError, bool useThread, WriteErrorHandler onWriteError = {});
    ~Preferences() override;

    /** Saves at once without a thread; otherwise marks a save pending and wakes the thread. Every
        change of the tree calls it. */
    void requestSave();

    /** Writes the latest snapshot of the tree over the file; false (and the write-error report
        while its flag is set) when the path is empty, the file is missing or a folder, or the
        write fails. */
    bool save();

    /** Reads and checks the file; a valid tree of the right type is copied into the tree (at
        once on the message thread, otherwise through a posted call) and gives true. A missing
        file is created and filled with the current tree. */
    bool load();

    /** Arms (or disarms) the one-time write-error report. */
    void setShowWriteError (bool shouldShow) noexcept { showWriteError = shouldShow; }

    juce::File getFile() const { return juce::File (filePath); }
    juce::ValueTree getTree() const { return tree; }

    /** The polling step (runs on the thread; callable directly without one): writes a pending
        save, then loads the file when its modification time changed. Returns pollIntervalMs. */
    int useTimeSlice() override;

    /** The write-error message for a path. */
    static juce::String writeErrorMessage (const juce::String& fullPath);

    /** Each change of the tree requests a save. */
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { changed(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { changed(); }
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void valueTreeRedirected (juce::ValueTree&) override {}

private:
    void changed();
    void takeSnapshot();
    bool reportWriteError();
    void apply (const juce::MemoryBlock& checkedStream);

    const juce::Identifier type;
    // Held for writing while the file is written and for reading while it is read, so that a
    // read never sees a half-replaced file of this object.
    juce::ReadWriteLock lock;
    const juce::String filePath;
    std::atomic<juce::int64> lastFileTime { 0 };
    juce::ValueTree tree;
    std::unique_ptr<juce::TimeSliceThread> thread;
    std::atomic<int> savePending { 0 };
    std::atomic<bool> showWriteError { false };

    WriteErrorHandler onWriteError;
    juce::CriticalSection snapshotLock;
    juce::MemoryBlock snapshot;
    bool applyingFile = false;
    // Copied by the worker for its posted calls; made on the message thread, so the weak
    // reference's shared pointer is never created concurrently.
    juce::WeakReference<Preferences> selfReference;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Preferences)
    JUCE_DECLARE_NON_COPYABLE (Preferences)
};
} // namespace tolvan
