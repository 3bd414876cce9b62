#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace zendro::test
{
/** A presets tree of its own. While it lives XDG_DATA_HOME names a fresh temporary folder, so
    every processor (in process or in a hosted plug-in) built meanwhile uses its presets folder. */
class TemporaryPresetsFolder
{
public:
    TemporaryPresetsFolder()
    {
        if (const auto* value = std::getenv ("XDG_DATA_HOME"))
        {
            hadPrevious = true;
            previous = value;
        }

        root = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("zendro-presets", {}, false);
        root.createDirectory();
        ::setenv ("XDG_DATA_HOME", root.getFullPathName().toRawUTF8(), 1);
        presets = root.getChildFile ("Tolvan Audio/presets/Zendro");
        presets.createDirectory();
    }

    ~TemporaryPresetsFolder()
    {
        if (hadPrevious)
            ::setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_DATA_HOME");

        root.deleteRecursively();
    }

    /** A file below the presets folder. */
    juce::File file (const juce::String& relativePath) const { return presets.getChildFile (relativePath); }

    /** Writes a file below the presets folder, with its folders. */
    juce::File write (const juce::String& relativePath, const juce::MemoryBlock& content) const
    {
        const auto f = file (relativePath);
        f.getParentDirectory().createDirectory();
        f.replaceWithData (content.getData(), content.getSize());
        return f;
    }

    juce::File root, presets;

private:
    bool hadPrevious = false;
    juce::String previous;

    JUCE_DECLARE_NON_COPYABLE (TemporaryPresetsFolder)
};
} // namespace zendro::test
