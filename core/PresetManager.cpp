/*
 * Keeps an index of the preset files on disk, by category and name, and follows a small record in
 * the parameter state that names the current preset. Loading applies a file's content and then
 * writes that record; saving writes the file first and the record second. The record's change
 * comes back through the tree listener, which resolves it against the index, updates
 * currentPreset, rescans the folder and tells the listeners. presetLock guards the index, the
 * state lock is held while the record is written, and posted calls check aliveToken before they
 * use the manager.
 */
#include "core/PresetManager.h"

#include "core/FileReplacement.h"
#include "core/RegularFileRead.h"

// The two file choosers are the only GUI this class touches; the header stays free of it.
#include <juce_gui_basics/juce_gui_basics.h>

#if ! JUCE_WINDOWS
 #include <cstdlib>
#endif

namespace tolvan
{
const juce::Identifier PresetManager::userCategory ("User");
const juce::Identifier PresetManager::allCategory ("All");
const juce::Identifier PresetManager::factoryCategory ("Factory");
const juce::Identifier PresetManager::defaultPresetName ("Default Preset");
// This type and the two property names below are written into the state and into saved presets, so
// renaming one would leave the records in existing files unrecognised.
const juce::Identifier PresetManager::currentPresetType ("Curr_Preset");
const juce::Identifier PresetManager::currentFileProperty ("Curr_File");
const juce::Identifier PresetManager::currentCategoryProperty ("Curr_Cat");
const juce::Identifier PresetManager::favouritesCategory ("Favorites");

namespace
{
/** Folders nested deeper than this below the presets folder are not walked. */
constexpr int maximumFolderDepth = 32;

constexpr int writeBufferSize = 16384;

int sign (int value) noexcept
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

juce::Identifier identifierFor (const juce::String& text)
{
    // juce::Identifier asserts on an empty string, so empty text becomes the null Identifier
    // instead.
    return text.isNotEmpty() ? juce::Identifier (text) : juce::Identifier();
}

/** Whether two paths name the same file. Case matters where the file system's names do: on Linux
    "Mix.tln" and "mix.tln" are two presets. */
bool samePath (const juce::File& a, const juce::File& b)
{
    // Compares the path text only; links are not resolved here, which is why the folder walk uses
    // canonicalPath.
    return a == b;
}

/** A path that names a folder however it is reached, so a symlink back up the tree is seen. */
juce::String canonicalPath (const juce::File& folder)
{
   #if JUCE_WINDOWS
    return folder.getLinkedTarget().getFullPathName().toLowerCase();
   #else
    // With a null buffer realpath allocates the result, which must go back through free. It gives
    // null when the path can't be resolved, for example for a missing folder, and the plain path
    // is used then.
    if (auto* resolved = ::realpath (folder.getFullPathName().toRawUTF8(), nullptr))
    {
        const auto result = juce::String::fromUTF8 (resolved);
        std::free (resolved);
        return result;
    }

    return folder.getFullPathName();
   #endif
}

/** The file a recorded path names; only absolute paths are meaningful, others resolve against the
    working folder as juce::File would. */
juce::File fileForRecordedPath (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path)
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace

//==============================================================================
PresetManager::Preset::Preset()
    : name (defaultPresetName), category (defaultPresetName)
{
}

// A preset without a file gets the default name whatever its category; otherwise the name is the
// file name without its extension, so "/p/Bass/Mix.tln" is named Mix.
PresetManager::Preset::Preset (const juce::File& presetFile, const juce::Identifier& presetCategory)
    : file (presetFile),
      name (presetFile.getFullPathName().isEmpty() ? defaultPresetName
                                                    : identifierFor (presetFile.getFileNameWithoutExtension())),
      category (presetCategory)
{
}

//==============================================================================
PresetManager::PresetManager (juce::AudioProcessor& processorToUse, ParameterManager& parameterManagerToUse,
                              const juce::String& presetsFolderPath, const juce::String& extension,
                              std::function<bool (const juce::File&)> filter)
    : presetFilter (std::move (filter)),
      processor (processorToUse),
      parameterManager (parameterManagerToUse),
      aliveToken (std::make_shared<int> (0)),
      presetsFolder (presetsFolderPath),
      fileExtension (extension)
{
    // JUCE keeps listeners in the ValueTree object itself, so registering on the state member also
    // reports a different tree being assigned to it, through valueTreeRedirected. Listening on a
    // copy would miss that.
    parameterManager.getValueTreeState().state.addListener (this);

    const juce::File folder (presetsFolder);
    const auto userFolder = folder.getChildFile (userCategory.toString());

    // createDirectory also makes missing parents, so the presets folder itself comes into being
    // here, before the first scan walks it.
    if (! userFolder.exists())
        userFolder.createDirectory();

    rescan();

    const auto pattern = "*" + fileExtension;
    saveChooser = std::make_unique<juce::FileChooser> (
        "Choose output file location...",
        folder.getNonexistentChildFile (userCategory.toString() + "/New Preset", fileExtension, true), pattern);
    loadChooser = std::make_unique<juce::FileChooser> ("Choose preset...", folder, pattern);
}

PresetManager::~PresetManager()
{
    // The posted calls and chooser callbacks hold weak copies of this token, so expiring it turns
    // those still queued into no-ops. Destruction must happen on the message thread, because a
    // callback that has already passed its check is not waited for.
    aliveToken.reset();
    parameterManager.getValueTreeState().state.removeListener (this);
}

//==============================================================================
int PresetManager::compareCategories (const juce::Identifier& a, const juce::Identifier& b)
{
    // Factory sorts first, User second, and other categories follow by name. Factory against User
    // gives sign (1 - 2) = -1, and a category against itself gives 0.
    auto rank = [] (const juce::Identifier& c) { return c == factoryCategory ? 1 : (c == userCategory ? 2 : 3); };
    const auto rankA = rank (a), rankB = rank (b);

    if (rankA < 3 || rankB < 3)
        return sign (rankA - rankB);

    return a == b ? 0 : sign (a.toString().compare (b.toString()));
}

int PresetManager::comparePresetNames (const juce::Identifier& a, const juce::Identifier& b)
{
    // The default preset sorts ahead of any other name. When both names are the default the ranks
    // cancel to 0, so it still counts as equal to itself.
    const auto rankA = a == defaultPresetName ? 0 : 1;
    const auto rankB = b == defaultPresetName ? 0 : 1;

    if (rankA == 0 || rankB == 0)
        return sign (rankA - rankB);

    return a == b ? 0 : sign (a.toString().compare (b.toString()));
}

//==============================================================================
bool PresetManager::isPresetsFolder (const juce::File& folder) const
{
    return samePath (folder, juce::File (presetsFolder));
}

// The category is the folder directly below the presets folder P that holds the file, at whatever
// depth within the step limit: "P/Bass/a.tln" gives Bass, and a file lying loose in P counts as
// User. For "P/Bass/Deep/a.tln" the loop moves from the file to Deep to Bass, sees that the parent
// of Bass is P, and gives Bass.
juce::Identifier PresetManager::getCategoryForFile (const juce::File& file, const juce::String& presetsFolderPath)
{
    const juce::File folder (presetsFolderPath);
    const auto parent = file.getParentDirectory();

    if (samePath (parent.getParentDirectory(), folder))
        return identifierFor (parent.getFileName());

    if (samePath (parent, folder))
        return userCategory;

    auto current = file;

    for (int step = 0;; ++step)
    {
        const auto next = current.getParentDirectory();

        // The step limit ends the climb for a file outside the presets folder, since the parent of
        // a root folder is the root again. Such a file takes the name of whichever folder was
        // reached after ten steps.
        if (samePath (next, folder) || step >= 10)
            break;

        current = next;
    }

    return identifierFor (current.getFileName());
}

juce::Identifier PresetManager::getCategoryForFile (const juce::File& file) const
{
    return getCategoryForFile (file, presetsFolder);
}

PresetManager::Preset PresetManager::getPresetForFile (const juce::File& file) const
{
    return Preset (file, getCategoryForFile (file));
}

//==============================================================================
bool PresetManager::rescan()
{
    {
        // The User category exists even when it holds no files. The lock is released before the
        // walk and taken again by addFile for one file at a time, so readers aren't held up while
        // folders are being listed.
        const juce::ScopedWriteLock sl (presetLock);
        presets.try_emplace (userCategory);
    }

    bool added = false;
    std::vector<juce::String> visitedFolders;
    scanFolder (juce::File (presetsFolder), visitedFolders, 0, added);
    return added;
}

void PresetManager::scanFolder (const juce::File& folder, std::vector<juce::String>& visitedFolders, int depth,
                                bool& added)
{
    // A folder reached a second time (through a symlink) is not walked again, so a link back up
    // the tree ends the walk instead of repeating it at ever deeper paths.
    const auto canonical = canonicalPath (folder);

    if (depth > maximumFolderDepth
        || std::find (visitedFolders.begin(), visitedFolders.end(), canonical) != visitedFolders.end())
        return;

    visitedFolders.push_back (canonical);
    const auto pattern = "*" + fileExtension;
    // Matching follows the file system: where names ignore case, "MIX.TLN" also matches "*.tln".
    const auto ignoreCase = ! juce::File::areFileNamesCaseSensitive();

    // Sub-folders are walked where they are met, the order a recursive directory walk yields.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();

        if (entry.isDirectory())
        {
            // A volume's trash (".Trash", ".Trash-1000") can lie inside the presets tree when
            // the tree is a volume's top folder: what lies there has been deleted.
            const auto name = file.getFileName();

            if (name != ".Trash" && ! name.startsWith (".Trash-"))
                scanFolder (file, visitedFolders, depth + 1, added);
        }
        else if (file.getFileName().matchesWildcard (pattern, ignoreCase))
            addFile (file, added);
    }
}

void PresetManager::addFile (const juce::File& file, bool& added)
{
    // The filter runs before the lock is taken, so a slow filter doesn't hold up readers of the
    // index.
    if (presetFilter && ! presetFilter (file))
        return;

    const juce::ScopedWriteLock sl (presetLock);
    const auto category = getCategoryForFile (file);
    auto [categoryIt, newCategory] = presets.try_emplace (category);
    added = added || newCategory;

    Preset preset (file, category);

    // The first file met under a name stays: with "Bass/a.tln" and "Bass/Deep/a.tln", both in
    // category Bass, only one is listed. A rescan of unchanged files therefore inserts nothing and
    // leaves the added flag false, which is what keeps rescanAndUpdate from notifying needlessly.
    if (categoryIt->second.try_emplace (preset.name, preset).second)
        added = true;
}

bool PresetManager::removeMissingPresets()
{
    bool removed = false;
    const juce::ScopedWriteLock sl (presetLock);

    for (auto categoryIt = presets.begin(); categoryIt != presets.end();)
    {
        auto& categoryPresets = categoryIt->second;

        for (auto it = categoryPresets.begin(); it != categoryPresets.end();)
        {
            const auto& file = it->second.file;

            // An entry also goes when its file still exists but the filter now refuses it.
            if (file.getFullPathName().isEmpty() || ! file.existsAsFile() || (presetFilter && ! presetFilter (file)))
            {
                it = categoryPresets.erase (it);
                removed = true;
            }
            else
            {
                ++it;
            }
        }

        // User stays even when empty. rescan puts it back each time, so erasing it here would
        // report a removal on every pass and notify listeners although nothing had changed.
        if (categoryPresets.empty() && categoryIt->first != userCategory)
        {
            categoryIt = presets.erase (categoryIt);
            removed = true;
        }
        else
        {
            ++categoryIt;
        }
    }

    return removed;
}

void PresetManager::rescanAndUpdate()
{
    const auto added = rescan();
    const auto removed = removeMissingPresets();
    // Both reactions below are posted rather than made here, because this can run inside
    // setCurrentPreset while the state lock is held. The posted calls run after the present call
    // has unwound.
    const std::weak_ptr<int> alive = aliveToken;

    if (added || removed)
        juce::MessageManager::callAsync ([this, alive]
                                         {
                                             if (alive.lock() != nullptr)
                                                 callListeners ([] (PresetManagerListener& l) { l.presetListChanged(); });
                                         });

    if (removed)
        juce::MessageManager::callAsync ([this, alive]
                                         {
                                             if (alive.lock() == nullptr)
                                                 return;

                                             // The current preset may be among the entries just
                                             // removed. findPreset then falls back to a preset of
                                             // the same name in another category, or to the
                                             // default one, and the record is rewritten only if
                                             // that differs from the current preset. Rewriting
                                             // leads to another rescan, which settles because the
                                             // missing entries are already gone.
                                             const auto found = findPreset (currentPreset);

                                             if (! samePath (found.file, currentPreset.file) || found.category != currentPreset.category)
                                                 setCurrentPreset (found.file, found.category);
                                         });
}

//==============================================================================
PresetManager::Preset PresetManager::findPreset (const Preset& preset) const
{
    // Looks in the preset's own category first, then takes the first category that holds the name,
    // then the default preset. The path is not compared, so a record still resolves after its file
    // has moved to another category folder, and the caller gets the path from the index.
    const juce::ScopedReadLock sl (presetLock);
    const auto categoryIt = presets.find (preset.category);

    if (categoryIt != presets.end())
    {
        const auto it = categoryIt->second.find (preset.name);

        if (it != categoryIt->second.end())
            return it->second;
    }

    for (const auto& [category, categoryPresets] : presets)
    {
        const auto it = categoryPresets.find (preset.name);

        if (it != categoryPresets.end())
            return it->second;
    }

    return {};
}

juce::StringArray PresetManager::getCategories() const
{
    juce::StringArray result;

    if (includeAllCategory)
        result.add (allCategory.toString());

    const juce::ScopedReadLock sl (presetLock);

    for (const auto& entry : presets)
        result.addIfNotAlreadyThere (entry.first.toString());

    return result;
}

juce::Array<PresetManager::Preset> PresetManager::getPresetsForCategory (const juce::Identifier& category) const
{
    struct ByName
    {
        static int compareElements (const Preset& a, const Preset& b)
        {
            return a.name.toString().compare (b.name.toString());
        }
    };

    juce::Array<Preset> result;

    {
        const juce::ScopedReadLock sl (presetLock);

        // The combined list is merged by plain name order, so the default preset gets no special
        // place, and equal names from different categories are all kept. A single category keeps
        // the order of the index.
        if (category == allCategory)
        {
            ByName comparator;

            for (const auto& entry : presets)
                for (const auto& named : entry.second)
                    result.addSorted (comparator, named.second);
        }
        else if (const auto it = presets.find (category); it != presets.end())
        {
            for (const auto& named : it->second)
                result.add (named.second);
        }
    }

    // Runs on the copied list after the lock is released, so the sorter may take its time or call
    // back into the manager.
    if (presetSorter)
        presetSorter (result);

    return result;
}

//==============================================================================
bool PresetManager::isUserPreset (const Preset& preset) const
{
    // This decides what deletePreset may remove, and a Preset can be built by a caller with any
    // category. The category alone is therefore not enough: the file must exist, lie in the User
    // folder or directly in the presets folder, and be the one the index lists.
    if (preset.category != userCategory || preset.file.getFullPathName().isEmpty() || ! preset.file.existsAsFile())
        return false;

    const juce::File folder (presetsFolder);

    if (! preset.file.isAChildOf (folder.getChildFile (userCategory.toString()))
        && ! samePath (preset.file.getParentDirectory(), folder))
        return false;

    const juce::ScopedReadLock sl (presetLock);
    const auto categoryIt = presets.find (userCategory);

    if (categoryIt == presets.end())
        return false;

    const auto it = categoryIt->second.find (preset.name);
    // When two User files share a stem, only the one listed in the index passes; the other has the
    // same name but a different path.
    return it != categoryIt->second.end() && samePath (it->second.file, preset.file);
}

bool PresetManager::deletePreset (const Preset& preset)
{
    if (! isUserPreset (preset) || ! preset.file.deleteFile())
        return false;

    // Drops the entry from the index and, if the deleted preset was the current one, posts the
    // switch to its fallback.
    rescanAndUpdate();
    return true;
}

//==============================================================================
void PresetManager::setCurrentPreset (const juce::File& file, const juce::Identifier& category)
{
    juce::ValueTree record (currentPresetType);
    record.setProperty (currentFileProperty, file.getFullPathName(), nullptr);
    record.setProperty (currentCategoryProperty, category.toString(), nullptr);

    // Host threads copy the state under this lock; the listeners it notifies run inside it.
    const juce::ScopedLock sl (parameterManager.getStateLock());
    auto& state = parameterManager.getValueTreeState().state;
    auto child = state.getChildWithName (currentPresetType);

    if (! child.isValid())
    {
        child = juce::ValueTree (currentPresetType);
        state.appendChild (child, nullptr);
    }

    child.copyPropertiesFrom (record, nullptr);
    // Setting a property to the value it already holds notifies nobody, so both messages are sent
    // by hand: loading the same preset twice still reaches valueTreePropertyChanged. A listener
    // can hear of the same preset several times in one call and must tolerate that.
    child.sendPropertyChangeMessage (currentFileProperty);
    child.sendPropertyChangeMessage (currentCategoryProperty);
}

void PresetManager::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // Property changes from the whole state tree arrive here, so other types are skipped. A new
    // record is filled one property at a time, and it is ignored until both are present.
    if (! tree.hasType (currentPresetType) || ! tree.hasProperty (currentCategoryProperty)
        || ! tree.hasProperty (currentFileProperty))
        return;

    const auto category = tree.getProperty (currentCategoryProperty).toString();

    if (category.isEmpty())
        return;

    const auto path = tree.getProperty (currentFileProperty).toString();

    if (path.isNotEmpty())
    {
        // During a save the new file is not in the index yet, so a lookup would give a preset of
        // the same name elsewhere or the default one. The file is taken as recorded, and the
        // rescan below then adds it to the index.
        const Preset candidate (fileForRecordedPath (path), identifierFor (category));
        currentPreset = isSavingCurrentPreset ? candidate : findPreset (candidate);
    }
    else
    {
        currentPreset = Preset();
    }

    rescanAndUpdate();

    // Copied so that each listener gets the same preset even if one of them changes the current
    // preset during the call.
    const auto preset = currentPreset;
    callListeners ([&preset] (PresetManagerListener& l) { l.currentPresetChanged (preset); });
}

void PresetManager::valueTreeRedirected (juce::ValueTree& tree)
{
    // A preset's content carries the record written when it was saved. After "Mix.tln" is copied
    // to "Mix2.tln", the copy still names Mix inside, so that record is not followed during a
    // load; loadPreset writes the right one afterwards.
    if (isLoading)
        return;

    auto child = tree.getChildWithName (currentPresetType);

    if (child.isValid())
        valueTreePropertyChanged (child, currentFileProperty);
}

//==============================================================================
void PresetManager::loadNextPreset (bool forward)
{
    std::vector<Preset> list;

    {
        // Copies the entries so that the lock is free before loadPreset, which leads to a rescan
        // that needs it for writing. Files that have vanished since the last scan are left out.
        const juce::ScopedReadLock sl (presetLock);

        for (const auto& entry : presets)
            for (const auto& named : entry.second)
                if (named.second.file.getFullPathName().isNotEmpty() && named.second.file.existsAsFile())
                    list.push_back (named.second);
    }

    if (list.empty())
        return;

    const auto n = (int) list.size();
    int index = -1;

    for (int i = 0; i < n; ++i)
    {
        if (samePath (list[(size_t) i].file, currentPreset.file) && list[(size_t) i].category == currentPreset.category)
        {
            index = i;
            break;
        }
    }

    // Wraps at both ends: with three presets, forward from 2 gives 3 % 3 = 0, and back from 0
    // gives (0 + 3 - 1) % 3 = 2. When the current preset isn't in the list, the step starts at the
    // first or the last entry.
    const auto target = index < 0 ? (forward ? 0 : n - 1) : (forward ? (index + 1) % n : (index + n - 1) % n);
    loadPreset (list[(size_t) target]);
}

//==============================================================================
bool PresetManager::readPresetFile (const juce::File& file, juce::MemoryBlock& destData)
{
    destData.reset();

    // An empty file counts as a failed read, and the block is cleared on failure so the caller
    // never sees a partial preset.
    if (! readRegularFile (file, maximumPresetFileSize, destData) || destData.getSize() == 0)
    {
        destData.reset();
        return false;
    }

    return true;
}

bool PresetManager::applyPresetData (const void* data, size_t size)
{
    // The cap for files holds for data handed in directly too, and is checked before the size is
    // narrowed to int.
    if (data == nullptr || size == 0 || size > (size_t) maximumPresetFileSize)
        return false;

    // The earlier value is put back rather than false, so a nested load doesn't clear the flag
    // while the outer one is still running.
    const auto wasLoading = isLoading;
    isLoading = true;
    const auto applied = parameterManager.applyPresetState (data, (int) size, applyStateCallback);
    isLoading = wasLoading;
    return applied;
}

void PresetManager::launchChooser (juce::FileChooser& chooser, int mode, std::function<void (const juce::File&)> onChosen)
{
    // The chosen file is handled in a later message, and only while this manager still exists.
    const std::weak_ptr<int> alive = aliveToken;
    // A juce::FileChooser must outlive its asynchronous dialog, which is why both choosers are
    // members and are passed by reference. Cancelling gives an empty file, and nothing happens
    // then.
    chooser.launchAsync (mode | juce::FileBrowserComponent::canSelectFiles,
                         [alive, onChosen = std::move (onChosen)] (const juce::FileChooser& fc)
                         {
                             const auto chosen = fc.getResult();

                             if (alive.lock() == nullptr || chosen.getFullPathName().isEmpty())
                                 return;

                             juce::MessageManager::callAsync ([alive, onChosen, chosen]
                                                              {
                                                                  if (alive.lock() != nullptr)
                                                                      onChosen (chosen);
                                                              });
                         });
}

bool PresetManager::loadPreset (const Preset& preset)
{
    if (preset.file.getFullPathName().isEmpty())
    {
        launchChooser (*loadChooser, juce::FileBrowserComponent::openMode,
                       [this] (const juce::File& chosen) { loadPreset (Preset (chosen, getCategoryForFile (chosen))); });
        // True means only that the chooser was opened. The chosen file is loaded by a later call
        // whose result nobody receives.
        return true;
    }

    if (! preset.file.existsAsFile())
    {
        // The index still listed a file that is gone, so it is brought up to date before the
        // failure is reported.
        rescanAndUpdate();
        return false;
    }

    juce::MemoryBlock content;

    if (! readPresetFile (preset.file, content))
        return false;

    // Data that is not a preset of ours applies nothing, and the current preset stays.
    if (! applyPresetData (content.getData(), content.getSize()))
        return false;

    // The record is written after the content has been applied, because the applied state may
    // bring its own record, which would overwrite an earlier one.
    setCurrentPreset (preset.file, preset.category);
    return true;
}

bool PresetManager::savePreset (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
    {
        launchChooser (*saveChooser, juce::FileBrowserComponent::saveMode,
                       [this] (const juce::File& chosen) { savePreset (chosen); });
        // False because nothing has been written yet; the chosen file comes back through a second
        // call to savePreset.
        return false;
    }

    const auto category = getCategoryForFile (file);

    juce::MemoryBlock content;
    processor.getStateInformation (content);

    // The block must hold a complete ValueTree stream after this call, since it is read back as a
    // tree below.
    if (! parameterManager.prepareStateForPreset (content))
        return false;

    // The file names itself as its current preset. It is written into the content rather than
    // the live state, so the current preset moves only once the file is safely written.
    {
        auto tree = juce::ValueTree::readFromData (content.getData(), content.getSize());
        auto child = tree.getChildWithName (currentPresetType);

        if (! child.isValid())
        {
            child = juce::ValueTree (currentPresetType);
            tree.appendChild (child, nullptr);
        }

        child.setProperty (currentFileProperty, file.getFullPathName(), nullptr);
        child.setProperty (currentCategoryProperty, category.toString(), nullptr);

        content.reset();
        // The stream may grow the block beyond what has been written and trims it to the exact
        // size when destroyed. The enclosing braces must therefore close before the content goes
        // to writePresetFile.
        juce::MemoryOutputStream stream (content, false);
        tree.writeToStream (stream);
    }

    if (! writePresetFile (file, content))
        return false;

    const auto wasSaving = isSavingCurrentPreset;
    // Makes valueTreePropertyChanged accept the file as it stands, without a lookup in the index.
    isSavingCurrentPreset = true;
    setCurrentPreset (file, category);
    isSavingCurrentPreset = wasSaving;

    rescanAndUpdate();

    const std::weak_ptr<int> alive = aliveToken;
    // Posted behind the messages of the rescan, so listeners hear of the current preset again
    // after any list change. The preset is read when the call runs, so a later change is the one
    // reported.
    juce::MessageManager::callAsync ([this, alive]
                                     {
                                         if (alive.lock() == nullptr)
                                             return;

                                         const auto preset = currentPreset;
                                         callListeners ([&preset] (PresetManagerListener& l) { l.currentPresetChanged (preset); });
                                     });
    return true;
}

bool PresetManager::writePresetFile (const juce::File& file, const juce::MemoryBlock& content)
{
    const auto folder = file.getParentDirectory();

    // createDirectory succeeds for a folder that already exists, so this fails only when the
    // folder can't be made or the target itself is a folder.
    if (file.isDirectory() || ! folder.createDirectory().wasOk())
        return false;

    // Written beside the target under a name the scan never matches, then renamed over it: an
    // existing preset is replaced only by a complete new file, never lost to a failed write.
    return replaceFileContents (file, content.getData(), content.getSize(), writeBufferSize);
}

//==============================================================================
void PresetManager::setApplyStateCallback (std::function<void (const void*, int)> callback)
{
    applyStateCallback = std::move (callback);
}

void PresetManager::addListener (PresetManagerListener* listener)
{
    if (listener == nullptr)
        return;

    // Adding a listener twice registers it once, so one removeListener call is enough.
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);

    const auto preset = currentPreset;
    // A new listener is told the current preset before addListener returns, so it must be ready
    // for the call when it registers.
    listener->currentPresetChanged (preset);
}

void PresetManager::removeListener (PresetManagerListener* listener)
{
    // callListeners walks a copy of the list, so a listener may remove itself from inside its own
    // callback.
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

void PresetManager::callListeners (const std::function<void (PresetManagerListener&)>& call)
{
    // In order of registration; a listener removed during the call is skipped.
    const auto snapshot = listeners;

    // The live list is searched before each call, and a pointer no longer in it is compared but
    // never dereferenced. A listener destroyed during the round must have been removed first. One
    // added during the round isn't in the copy and isn't called by it.
    for (auto* listener : snapshot)
        if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            call (*listener);
}
} // namespace tolvan
