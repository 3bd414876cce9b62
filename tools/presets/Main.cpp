// zendro-presets: the product's preset saving, run outside a host, for tests and for making
// preset files by hand.
//
//   zendro-presets save-user-preset <state file> <name>
//       Restores the plug-in state stored in <state file> (the bytes a host saves) into a fresh
//       processor and saves it as the user preset <name>, exactly as the save screen does.
//       Prints the preset file written; exit code 0 on success, 1 when nothing was saved.
//
// The presets folder is the product's own ($XDG_DATA_HOME/Tolvan Audio/presets/Zendro on Linux).

#include "core/TolvanAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 4 || juce::String (argv[1]) != "save-user-preset")
    {
        std::cerr << "usage: zendro-presets save-user-preset <state file> <name>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::MemoryBlock state;

    if (! juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).loadFileAsData (state))
    {
        std::cerr << "cannot read " << argv[2] << "\n";
        return 1;
    }

    bool saved = false;
    juce::String file;

    {
        TolvanAudioProcessor processor;
        processor.setStateInformation (state.getData(), (int) state.getSize());
        saved = processor.saveUserPreset (juce::String::fromUTF8 (argv[3]));

        if (saved)
            file = processor.getPresetManager()->currentPreset.file.getFullPathName();
    }

    if (! saved)
    {
        std::cerr << "not saved\n";
        return 1;
    }

    std::cout << file << "\n";
    return 0;
}
