#pragma once

#include "core/ParameterManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace juce
{
class FileChooser;
}

namespace tolvan
{
/** The catalogue of preset files under a presets folder, and the current preset.

    Files are grouped into categories named after the top folder below the presets folder
    ("User" for files lying directly in it); categories run "Factory", "User", then the others in
    code-point order, and presets by name with "Default Preset" first. The current preset is
    recorded in the "Curr_Preset" child of the plug-in state, so a restored state or a loaded
    preset also moves it. Presets are loaded from and saved to files, or through a file chooser
    when given an empty file.

    Threading: meant for the message thread. The catalogue is guarded by a read-write lock that is
    never held while a listener is called, a file is read or the state is written. Posted calls
    hold a weak copy of the alive token and do nothing once the manager is gone.
*/
class PresetManager : public juce::ValueTree::Listener
{
public:
    //==============================================================================
    /** One preset: its file, the file name without its extension, and its category. */
    struct Preset
    {
        Preset();
        Preset (const juce::File& file, const juce::Identifier& category);
        Preset (const Preset&) = default;
        Preset& operator= (const Preset&) = default;

        juce::File file;
        juce::Identifier name;
        juce::Identifier category;
    };

    /** Told of changes, on the message thread. */
    class PresetManagerListener
    {
    public:
        virtual ~PresetManagerListener() = default;
        virtual void currentPresetChanged (const Preset& preset) = 0;
        virtual void presetListChanged() = 0;
    };

    static const juce::Identifier userCategory, allCategory, factoryCategory, defaultPresetName,
        currentPresetType, currentFileProperty, currentCategoryProperty, favouritesCategory;

    /** Preset files larger than this are not ours and are never read. */
    static constexpr juce::int64 maximumPresetFileSize = 1 << 20;

    //==============================================================================
    PresetManager (juce::AudioProcessor& processor, ParameterManager& parameterManager,
                   const juce::String& presetsFolder, const juce::String& fileExtension,
                   std::function<bool (const juce::File&)> presetFilter);
    ~PresetManager() override;

    //==============================================================================
    /** Adds presets found on disk; true when anything was added. */
    bool rescan();
    /** Drops presets whose files are gone; true when anything was removed. */
    bool removeMissingPresets();
    /** Both of the above, then posted notifications. */
    void rescanAndUpdate();

    juce::Identifier getCategoryForFile (const juce::File& file) const;
    static juce::Identifier getCategoryForFile (const juce::File& file, const juce::String& presetsFolder);
    Preset getPresetForFile (const juce::File& file) const;

    /** The catalogued preset standing for this one (found by name), else the empty preset. */
    Preset findPreset (const Preset& preset) const;

    juce::StringArray getCategories() const;
    juce::Array<Preset> getPresetsForCategory (const juce::Identifier& category) const;

    /** Whether the preset is a user preset that may be deleted. */
    bool isUserPreset (const Preset& preset) const;
    bool deletePreset (const Preset& preset);

    void setCurrentPreset (const juce::File& file, const juce::Identifier& category);
    void loadNextPreset (bool forward);

    /** True when the preset was applied or a dialog was launched (empty file); false when
        nothing was loaded, the current preset then stays as it was. */
    bool loadPreset (const Preset& preset);

    /** True only when the file was written completely; false also when a dialog was launched
        (empty file). An existing file is replaced only by a complete new one. */
    bool savePreset (const juce::File& file);

    /** Applies preset file content (the bytes of a ".tln" file); false when nothing was applied.
        The state is left as it was for anything that is not a preset of this plug-in. */
    bool applyPresetData (const void* data, size_t size);

    /** Reads a preset file into memory; false for a missing, unreadable or oversized file. */
    static bool readPresetFile (const juce::File& file, juce::MemoryBlock& destData);

    void setApplyStateCallback (std::function<void (const void*, int)> callback);

    /** Adds the listener (once) and tells it the current preset at once. */
    void addListener (PresetManagerListener* listener);
    void removeListener (PresetManagerListener* listener);

    static int compareCategories (const juce::Identifier& a, const juce::Identifier& b);
    static int comparePresetNames (const juce::Identifier& a, const juce::Identifier& b);

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    //==============================================================================
    std::function<bool (const juce::File&)> presetFilter;
    bool includeAllCategory = false;
    std::function<void (const void* data, int size)> applyStateCallback;

private:
    struct CategoryOrder
    {
        bool operator() (const juce::Identifier& a, const juce::Identifier& b) const
        {
            return compareCategories (a, b) < 0;
        }
    };

    struct PresetNameOrder
    {
        bool operator() (const juce::Identifier& a, const juce::Identifier& b) const
        {
            return comparePresetNames (a, b) < 0;
        }
    };

    using PresetMap = std::map<juce::Identifier, Preset, PresetNameOrder>;

    void scanFolder (const juce::File& folder, std::vector<juce::String>& visitedFolders, int depth, bool& added);
    void addFile (const juce::File& file, bool& added);
    bool writePresetFile (const juce::File& file, const juce::MemoryBlock& content);
    void callListeners (const std::function<void (PresetManagerListener&)>& call);
    bool isPresetsFolder (const juce::File& folder) const;
    void launchChooser (juce::FileChooser& chooser, int mode, std::function<void (const juce::File&)> onChosen);

    juce::AudioProcessor& processor;
    ParameterManager& parameterManager;
    std::vector<PresetManagerListener*> listeners;
    juce::ReadWriteLock presetLock;
    std::map<juce::Identifier, PresetMap, CategoryOrder> presets;

public:
    std::function<void (juce::Array<Preset>&)> presetSorter;

private:
    std::unique_ptr<juce::FileChooser> saveChooser, loadChooser;
    std::shared_ptr<int> aliveToken;

public:
    /** The current preset; the empty preset until one is loaded, saved or restored. */
    Preset currentPreset;

private:
    bool isLoading = false;
    bool isSavingCurrentPreset = false;
    juce::String presetsFolder;
    juce::String fileExtension;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
} // namespace tolvan
