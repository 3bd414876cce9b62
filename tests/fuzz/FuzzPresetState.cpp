// Fuzz target: the contents of a preset file (the plug-in's state stream stripped of its global
// values), merged into the current state as a preset load does, and loaded from a file through
// the preset manager's own reading.

#include "fuzz/FuzzSupport.h"

#include "core/ParameterIds.h"
#include "core/PresetManager.h"

using namespace zendro::fuzz;

namespace
{
struct Snapshot
{
    std::map<juce::String, float> values;
    std::map<juce::String, bool> locks;
    juce::var scale;

    bool operator== (const Snapshot& other) const
    {
        return values == other.values && locks == other.locks && scale == other.scale;
    }
};

Snapshot snapshot()
{
    auto& manager = getProcessor().getParameterManager();
    Snapshot s;

    for (auto* id : parameterIds)
    {
        s.values[id] = manager.getValue (id);
        s.locks[id] = manager.getParamData (id).isLocked;
    }

    s.scale = manager.getStateProperty (StateIds::scaleFactor, {});
    return s;
}

/** Loads preset content the way the preset manager does: merged, then applied through the
    processor, which keeps the editor's scale. */
void loadPreset (const void* data, int size)
{
    auto& processor = getProcessor();
    processor.getParameterManager().applyPresetState (data, size, [&processor] (const void* merged, int mergedSize)
    {
        processor.applyPresetStateKeepingScale (merged, mergedSize);
    });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& manager = getProcessor().getParameterManager();
    const auto length = (int) juce::jmin (size, (std::size_t) std::numeric_limits<int>::max());

    restoreBaseline();
    const auto before = snapshot();
    loadPreset (data, length);
    const auto after = snapshot();

    checkValuesInRange();

    // A preset never touches the global values, a locked value, the lock flags or the scale.
    for (auto* id : parameterIds)
        if (manager.getParamData (id).excludeFromPreset || before.locks.at (id))
            check (after.values.at (id) == before.values.at (id), "a preset changed a global or locked value");

    check (after.locks == before.locks, "a preset changed the lock flags");
    check (after.scale == before.scale, "a preset changed the editor's scale");

    const auto state = saveState();
    check (manager.setStateInformation (state.getData(), (int) state.getSize()), "the plug-in refused its own state");
    check (saveState() == state, "the state after a preset does not restore to itself");

    // Stripping content into a preset changes nothing a load takes from it; content that
    // cannot be stripped cannot be loaded either.
    juce::MemoryBlock stripped (data, size);
    const auto strippable = manager.prepareStateForPreset (stripped);

    restoreBaseline();

    if (strippable)
    {
        loadPreset (stripped.getData(), (int) stripped.getSize());
        check (snapshot() == after, "a stripped preset loads differently from its source");
    }
    else
    {
        check (after == before, "content that is not a preset changed the plug-in");
    }

    // The same content as a preset file, read and loaded by the preset manager.
    auto& presets = *getProcessor().getPresetManager();
    static const auto file = TolvanAudioProcessor::getUserPresetsFolder().getChildFile ("Fuzzed.tln");
    check (file.replaceWithData (data, size) || size == 0, "the preset file could not be written");

    juce::MemoryBlock read;
    const auto readable = tolvan::PresetManager::readPresetFile (file, read);
    check (! readable || (read.getSize() == size && std::memcmp (read.getData(), data, size) == 0),
           "the preset file reads back other bytes than it holds");

    restoreBaseline();
    const auto loaded = presets.loadPreset (tolvan::PresetManager::Preset (file, tolvan::PresetManager::userCategory));
    const auto fromFile = snapshot();

    checkValuesInRange();

    // Files over the preset manager's size limit are not read at all.
    if (readable)
        check (fromFile.values == after.values && fromFile.locks == after.locks && fromFile.scale == after.scale,
               "a preset file loads differently from its content");

    check (loaded || fromFile == before, "a preset file that did not load changed the plug-in");

    return 0;
}
