#pragma once

#include <juce_graphics/juce_graphics.h>

/** The fixed colours of the editor's own drawing (the panel, its header and band, the frequency
    display). The widgets take theirs from the look-and-feel's palette. */
namespace EditorColours
{
inline const juce::Colour panel { 0xFFDC2626 };
inline const juce::Colour header { 0xFFB91C1C };
inline const juce::Colour settingsHighlight { 0xFF991B1B };
inline const juce::Colour bypassVeil { juce::Colour (0xFFDC2626).withAlpha ((juce::uint8) 0x59) };
// Literal values only: these are initialised before JUCE's own named colours may be.
inline const juce::Colour windowBackground { 0xFF000000 };

inline const juce::Colour displayBackground { 0xFFB91C1C };
inline const juce::Colour spectrumStroke { 0xFFDC2626 };
inline const juce::Colour gridLine { juce::Colour (0xFFEF4444).withAlpha ((juce::uint8) 110) };
inline const juce::Colour gridFade { 0x00FFFFFF };
inline const juce::Colour curveFillTop { juce::Colour (0xFFEF4444).withAlpha ((juce::uint8) 0) };
inline const juce::Colour curveFillBottom { juce::Colour (0xFFEF4444).withAlpha ((juce::uint8) 0x26) };
inline const juce::Colour curveStroke { 0xFFFECACA };
inline const juce::Colour gridLabel { 0xFFFCA5A5 };
} // namespace EditorColours
