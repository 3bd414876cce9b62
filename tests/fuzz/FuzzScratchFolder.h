#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <unistd.h>

namespace zendro::fuzz
{
/** Points the XDG data and configuration folders (presets, favourites) at a scratch folder of
    this process, never the user's own nor another run's, and removes it at exit. Call once,
    before anything reads them. */
inline void useScratchDataFolders (const char* name)
{
    static juce::File scratch;
    scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile (juce::String (name) + "-" + juce::String ((int) getpid()));
    scratch.createDirectory();
    setenv ("XDG_DATA_HOME", scratch.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", scratch.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    std::atexit ([] { scratch.deleteRecursively(); });
}
} // namespace zendro::fuzz
