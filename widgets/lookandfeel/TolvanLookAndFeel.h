#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** The framework's base look-and-feel: JUCE's fourth look-and-feel with the grey palette of
    PaletteColourIds. Every look-and-feel of the framework and the product derives from it.

    Nested look-and-feels of widgets derive from it too, so a widget asking on itself would always
    see the grey values; their drawing asks on the widget's parent instead, and the look-and-feel
    installed higher up (the editor's) decides. */
class TolvanLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TolvanLookAndFeel();

    JUCE_DECLARE_NON_COPYABLE (TolvanLookAndFeel)
};
} // namespace tolvan
