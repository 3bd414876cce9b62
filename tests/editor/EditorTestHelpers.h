#pragma once

#include "core/ParameterIds.h"
#include "core/TolvanAudioProcessor.h"
#include "editor/TolvanAudioProcessorEditor.h"
#include "support/JuceTestHelpers.h"
#include "widgets/lookandfeel/TolvanStatics.h"
#include "widgets/WidgetTestHelpers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zendro::test
{
/** The real processor with its editor open in process (no window: snapshots need no display). */
struct OpenEditor : JuceInitialised
{
    explicit OpenEditor (int side = 600)
    {
        open();

        if (side != editor->getHeight())
            editor->setSize (side, side);
    }

    ~OpenEditor() { close(); }

    void open()
    {
        editor.reset (dynamic_cast<TolvanAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    }

    void close()
    {
        editor.reset();
    }

    TolvanEditorComponent& main() { return editor->getMainComponent(); }

    juce::Image snapshot()
    {
        return editor->createComponentSnapshot (editor->getLocalBounds(), false);
    }

    TolvanAudioProcessor processor;
    std::unique_ptr<TolvanAudioProcessorEditor> editor;
};

/** The window pixel that shows design point (x, y) of the 600 x 600 layout at the given scale. */
inline juce::Colour probe (const juce::Image& image, float designX, float designY, float scale)
{
    return image.getPixelAt ((int) (designX * scale), (int) (designY * scale));
}

/** Names of this process's threads that carry name, from /proc. */
inline int countThreadsNamed (const juce::String& name)
{
    int count = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
            ++count;

    return count;
}
} // namespace zendro::test
