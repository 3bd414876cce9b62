#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** A plain label in the house font (General Sans Semibold, 11 points) for fixed captions; the
    owner sets text, justification and colours. */
class StaticLabel : public juce::Label
{
public:
    StaticLabel();
};
} // namespace tolvan
