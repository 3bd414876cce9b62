#pragma once

#include "core/FileReplacement.h"
#include "core/ParameterIds.h"

#include <juce_core/juce_core.h>

#include <string>

namespace tolvan::PresetFileNames
{
/** The longest file name, in bytes, that the file systems we write to take (ext4, NTFS in
    UTF-16 units, which never outnumber the UTF-8 bytes). */
inline constexpr int maximumFileNameBytes = 255;

/** The longest stem a user preset gets: its file (stem + ".tln") and the temporary file a
    save writes first ("." + stem + ".tln" + ".part") must both fit. */
inline constexpr int maximumStemBytes = maximumFileNameBytes - (int) std::char_traits<char>::length (StateIds::presetExtension)
                                        - temporaryNameExtraBytes;

/** The name without control characters (C0, DEL, C1) and the bidirectional controls that
    would make it read differently from its file, trimmed of white space at both ends. A name
    that leaves nothing here is an empty name. */
juce::String withoutInvisibles (const juce::String& presetName);

/** The file stem a typed preset name is saved under, or an empty string when the name gives
    none (nothing left, or only dots).

    Takes withoutInvisibles of the name, drops the characters no file name of ours may hold
    (path separators and the characters Windows refuses) and cuts the rest to maximumStemBytes of UTF-8 at a character boundary. The stem is a plain name:
    use childFile to put it in a folder, never juce::File::getChildFile, which reads a leading
    "~" as a home folder. */
juce::String makeStem (const juce::String& presetName);

/** text cut to at most maxBytes of UTF-8, never inside a character. */
juce::String cutToBytes (const juce::String& text, int maxBytes);

/** The child of folder with exactly this name (no separators), whatever its first character. */
juce::File childFile (const juce::File& folder, const juce::String& name);
} // namespace tolvan::PresetFileNames
