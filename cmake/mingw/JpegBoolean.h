#pragma once

// Forced into JUCE's own compile for the MinGW cross-build. JUCE's JPEG loader wraps the system
// <jpeglib.h> in juce::jpeglibNamespace and then names jpeglibNamespace::boolean; with the Windows
// headers already included, libjpeg takes their global `boolean` and declares none of its own,
// so the name is missing there. This is the same type libjpeg uses on Windows.
namespace juce
{
namespace jpeglibNamespace
{
typedef unsigned char boolean;
}
} // namespace juce
