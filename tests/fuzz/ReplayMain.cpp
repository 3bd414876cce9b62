// Runs a fuzz target's entry point once on every kept input (seed corpus and fixed findings),
// without libFuzzer: the regression test of every build, sanitizers or not.

#include "fuzz/FuzzEntry.h"

#include <juce_core/juce_core.h>

#include <cstdio>

int main (int argc, char** argv)
{
    LLVMFuzzerInitialize (&argc, &argv);
    int passed = 0;

    for (int i = 1; i < argc; ++i)
    {
        const juce::File location (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
        juce::Array<juce::File> files;

        if (location.isDirectory())
            files = location.findChildFiles (juce::File::findFiles, true);
        else if (location.existsAsFile())
            files.add (location);
        else
        {
            std::fprintf (stderr, "no such input: %s\n", argv[i]);
            return 1;
        }

        files.sort();

        for (auto& file : files)
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            std::printf ("%s\n", file.getFullPathName().toRawUTF8());
            std::fflush (stdout);
            LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
            ++passed;
        }
    }

    // A failing input aborts before this line.
    std::printf ("%d passed, 0 failed\n", passed);
    return passed > 0 ? 0 : 1;
}
