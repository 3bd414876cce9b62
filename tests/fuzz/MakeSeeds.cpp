// Writes the fuzz targets' seed corpora from states and presets the plug-in itself saves:
//   zendro-fuzz-seeds FOLDER    (writes FOLDER/state, FOLDER/preset and FOLDER/text)

#include "core/ParameterIds.h"
#include "core/TolvanAudioProcessor.h"

#include <cstdio>

namespace
{
struct Setting
{
    const char* id;
    float value;
};

// Builds a new processor on each call, so parameters missing from settings keep their defaults and
// nothing carries over from the previous session. A null lockedId locks nothing.
juce::MemoryBlock stateWith (const std::vector<Setting>& settings, const char* lockedId)
{
    TolvanAudioProcessor processor;
    auto& manager = processor.getParameterManager();

    for (auto& s : settings)
        manager.setValue (s.id, s.value);

    if (lockedId != nullptr)
        manager.getParamData (lockedId).isLocked = true;

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: zendro-fuzz-seeds FOLDER\n");
        return 1;
    }

    // Declared ahead of the processors so that JUCE is running before the first is built and shuts
    // down after the last is gone.
    juce::ScopedJuceInitialiser_GUI juce;
    // getChildFile() returns an absolute argument as it is, so both relative and absolute folders
    // work.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    for (auto* kind : { "state", "preset", "text" })
        folder.getChildFile (kind).createDirectory();

    const std::vector<std::pair<const char*, std::vector<Setting>>> sessions {
        { "defaults", {} },
        { "loud", { { "push", 80.0f }, { "harmonics", 60.0f }, { "harmonics_type", 0.0f }, { "input_gain", 6.5f },
                    { "ceiling", -1.0f }, { "quality", 3.0f } } },
        { "wide", { { "dimension", 100.0f }, { "focus", 12.3f }, { "stereo", 1.0f }, { "stlink", 0.0f },
                    { "dither", 2.0f }, { "linearphase", 1.0f } } },
        { "bypassed", { { "power", 0.0f }, { "host_bypass", 1.0f }, { "output_gain", -60.0f }, { "help", 1.0f } } },
    };

    for (auto& [name, settings] : sessions)
    {
        // The name is a plain char pointer; wrapping it in a String compares the characters, not
        // the addresses.
        const auto state = stateWith (settings, juce::String (name) == "wide" ? ParameterIds::focus : nullptr);

        TolvanAudioProcessor processor;
        // Works on a copy, so the full state written to the state folder stays as it was saved.
        auto preset = state;
        processor.getParameterManager().prepareStateForPreset (preset);

        folder.getChildFile ("state").getChildFile (name).replaceWithData (state.getData(), state.getSize());
        folder.getChildFile ("preset").getChildFile (name).replaceWithData (preset.getData(), preset.getSize());
    }

    // Texts as the plug-in shows them and as users type them; the first byte picks the parameter.
    const std::vector<std::pair<int, const char*>> texts {
        { 2, "+3.5 dB" }, { 2, "-12" }, { 3, "-Inf" }, { 3, "0.0 dB" }, { 4, "49%" }, { 5, "100" },
        { 8, "GRIT" }, { 8, "2" }, { 9, "-0.1 dB" }, { 10, "On" }, { 11, "Dither 16 bits" }, { 12, "Pristine" },
        { 13, "Y" }, { 15, "Off" },
    };

    for (size_t i = 0; i < texts.size(); ++i)
    {
        juce::MemoryBlock bytes;
        bytes.append ("", 0);
        // An index into parameterIds, which the text target takes modulo 16. The pair { 2, "-12" }
        // becomes four bytes: the value 2, then the three characters.
        const char selector = (char) texts[i].first;
        bytes.append (&selector, 1);
        // The terminating zero is left out, because the target derives the text's length from the
        // input size.
        bytes.append (texts[i].second, std::strlen (texts[i].second));
        folder.getChildFile ("text").getChildFile ("text-" + juce::String ((int) i)).replaceWithData (bytes.getData(), bytes.getSize());
    }

    return 0;
}
