#pragma once

#include <juce_core/juce_core.h>

namespace tolvan
{
/** Moves files into the operating system's trash, so a desktop can restore them.

    On Linux JUCE's own move needs a trash folder that already exists and writes no restore
    record, so this follows the freedesktop.org trash layout itself: a file on the volume of the
    home trash ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash) goes to its "files" folder
    with an "info/NAME.trashinfo" record of the original path and the deletion date; a file on
    another volume goes to that volume's $topdir/.Trash/$uid (when $topdir/.Trash is a real,
    sticky folder) or $topdir/.Trash-$uid. Missing trash folders are created (mode 0700). Other
    platforms use JUCE's move to the recycle bin or trash.
*/
namespace FileTrash
{
/** True only when the file now lies in the trash; a missing file or a failed move gives false
    and leaves the file where it was. */
bool moveToTrash (const juce::File& file);

/** The Path value of a restore record: the bytes of path with everything but letters, digits,
    "-", "_", ".", "~" and "/" escaped as "%XX". */
juce::String escapeTrashInfoPath (const juce::String& path);
} // namespace FileTrash
} // namespace tolvan
