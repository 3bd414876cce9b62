#pragma once

#include <juce_core/juce_core.h>

namespace tolvan
{
/** What the framework's save screen needs from a plug-in processor. */
class TolvanPluginProcessor
{
public:
    virtual ~TolvanPluginProcessor() = default;

    /** Saves the current state as a user preset of that name. Message thread. */
    virtual void saveUserPreset (const juce::String& presetName) = 0;
};
} // namespace tolvan
