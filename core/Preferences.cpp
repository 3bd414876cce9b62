#include "core/Preferences.h"

#include "core/FileReplacement.h"
#include "core/TreeStreamCheck.h"

namespace tolvan
{
Preferences::Preferences (const juce::Identifier& treeType, const juce::File& file, juce::ValueTree initialTree,
                          bool shouldShowWriteError, bool useThread, WriteErrorHandler writeErrorHandler)
    : type (treeType),
      filePath (file.getFullPathName()),
      tree (std::move (initialTree)),
      showWriteError (shouldShowWriteError),
      onWriteError (std::move (writeErrorHandler))
{
    selfReference = this;
    takeSnapshot();
    tree.addListener (this);

    if (useThread)
    {
        thread = std::make_unique<juce::TimeSliceThread> ("Preferences");
        thread->addTimeSliceClient (this);
        thread->startThread();
    }
}

Preferences::~Preferences()
{
    tree.removeListener (this);

    // Waits for a running slice, which never waits for the message thread.
    if (thread != nullptr)
        thread->removeTimeSliceClient (this);

    // A change made since the last slice is written now rather than lost.
    if (savePending.exchange (0) == 1)
        save();

    masterReference.clear();
    thread.reset();
}

void Preferences::changed()
{
    // Copying a loaded file into the tree: the file already holds this content.
    if (applyingFile)
        return;

    requestSave();
}

void Preferences::requestSave()
{
    takeSnapshot();

    if (thread == nullptr)
    {
        save();
        return;
    }

    savePending = 1;
    thread->notify();
}

void Preferences::takeSnapshot()
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);

    const juce::ScopedLock sl (snapshotLock);
    snapshot = stream.getMemoryBlock();
}

juce::String Preferences::writeErrorMessage (const juce::String& fullPath)
{
    return "Could not save preferences file to location " + fullPath + " Check file permissions and that the file exists.";
}

bool Preferences::reportWriteError()
{
    if (! showWriteError.exchange (false))
        return false;

    // Posted, never shown from here: a modal alert on the worker would block it, and the
    // destructor waits for the worker.
    juce::MessageManager::callAsync ([weak = selfReference, path = filePath]
                                     {
                                         if (auto* self = weak.get())
                                             if (self->onWriteError != nullptr)
                                                 self->onWriteError (path);
                                     });
    return true;
}

bool Preferences::save()
{
    const juce::File file (filePath);

    if (filePath.isEmpty() || ! file.existsAsFile() || ! file.hasWriteAccess())
    {
        reportWriteError();
        return false;
    }

    juce::MemoryBlock content;

    {
        const juce::ScopedLock sl (snapshotLock);
        content = snapshot;
    }

    bool written;

    {
        const juce::ScopedWriteLock sl (lock);
        written = replaceFileContents (file, content.getData(), content.getSize());

        if (written)
            lastFileTime = file.getLastModificationTime().toMilliseconds();
    }

    if (! written)
        reportWriteError();

    return written;
}

bool Preferences::load()
{
    const juce::File file (filePath);

    if (filePath.isEmpty())
        return false;

    if (! file.existsAsFile())
        return file.create().wasOk() && save();

    juce::MemoryBlock content;

    {
        const juce::ScopedReadLock sl (lock);

        if (file.getSize() > maximumFileSize)
            return false;

        juce::FileInputStream stream (file);

        if (! stream.openedOk())
            return false;

        // The size can grow between the check and the read: never read more than the cap.
        stream.readIntoMemoryBlock (content, (juce::pointer_sized_int) maximumFileSize + 1);
    }

    // Checked as state data is: a damaged stream could make the reader hang or exhaust memory.
    if ((juce::int64) content.getSize() > maximumFileSize || ! isCompleteTreeStream (content.getData(), content.getSize()))
        return false;

    const auto loaded = juce::ValueTree::readFromData (content.getData(), content.getSize());

    if (! loaded.isValid() || ! loaded.hasType (type))
        return false;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        apply (content);
        return true;
    }

    juce::MessageManager::callAsync ([weak = selfReference, content]
                                     {
                                         if (auto* self = weak.get())
                                             self->apply (content);
                                     });
    return true;
}

void Preferences::apply (const juce::MemoryBlock& checkedStream)
{
    // A local change not yet written wins: its save overwrites the file on the next slice.
    if (savePending.load() == 1)
        return;

    const auto loaded = juce::ValueTree::readFromData (checkedStream.getData(), checkedStream.getSize());

    applyingFile = true;
    tree.copyPropertiesAndChildrenFrom (loaded, nullptr);
    applyingFile = false;

    takeSnapshot();
}

int Preferences::useTimeSlice()
{
    // Cleared before the write, so a change made during the write requests another save.
    if (savePending.exchange (0) == 1)
        save();

    // Read once, before the file: a write after this moment changes the time again and is
    // loaded on the next slice. A failed load is not retried until the file changes.
    const auto time = juce::File (filePath).getLastModificationTime().toMilliseconds();

    if (time != lastFileTime.load())
    {
        lastFileTime = time;
        load();
    }

    return pollIntervalMs;
}
} // namespace tolvan
