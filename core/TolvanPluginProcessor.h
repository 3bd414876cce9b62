#pragma once

#include <juce_core/juce_core.h>

namespace tolvan
{
/** What the framework's save screen needs from a plug-in processor. */
class TolvanPluginProcessor
{
public:
    virtual ~TolvanPluginProcessor() = default;

    /** Saves the current state as a user preset of that name; false when nothing was saved.
        Message thread. */
    virtual bool saveUserPreset (const juce::String& presetName) = 0;
};
} // namespace tolvan
