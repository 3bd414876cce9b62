#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** The house typefaces, from the embedded font data. Made on first use (making them during the
    library's static initialisation would run JUCE's font machinery before its own statics are
    guaranteed to exist) and released with JUCE's singletons when the GUI library shuts down, so
    hold a copy of the pointer (or a juce::Font) rather than the reference beyond one call.
    Message thread. */
const juce::Typeface::Ptr& openSansBoldTypeface();
const juce::Typeface::Ptr& generalSansRegularTypeface();
const juce::Typeface::Ptr& generalSansSemiboldTypeface();

/** A font on typeface whose em is heightInPoints (the house typefaces the same on every
    platform; another typeface by JUCE's height-to-points factor), with the house kerning unless
    another is given. */
juce::Font makeFont (const juce::Typeface::Ptr& typeface, float heightInPoints, float kerningFactor = 0.04f);

/** Component property of a slider choosing between the two knob proportions (default 1). */
inline const juce::String rotarySliderStyleProperty { "RotarySliderStyle" };

/** Component property holding the ID of the parameter a widget is bound to; the editor answers
    the host's control-highlight query with it. */
extern const juce::String componentAttachedParamIdProperty;

/** Sets componentAttachedParamIdProperty on a widget bound to parameterID; an unbound widget (empty
    ID) gets no property at all. */
void setAttachedParameterId (juce::Component& component, const juce::String& parameterID);
} // namespace tolvan
