#pragma once

#include "core/PresetManager.h"

#include <juce_graphics/juce_graphics.h>

namespace tolvan
{
/** Steps to the next or previous preset when p lies on one of the two chevron areas (left and
    top edges included); true when it did. The combo and the browser share it. */
inline bool stepIfOnChevron (PresetManager& presetManager, juce::Point<float> p,
                             juce::Rectangle<float> previousArea, juce::Rectangle<float> nextArea)
{
    if (nextArea.contains (p))
        presetManager.loadNextPreset (true);
    else if (previousArea.contains (p))
        presetManager.loadNextPreset (false);
    else
        return false;

    return true;
}
} // namespace tolvan
