#include "editor/presets/WindowCloser.h"

namespace tolvan
{
void WindowCloser::mouseDown (const juce::MouseEvent&)
{
    // Hidden first, so a callback that shows the closer again keeps it visible.
    setVisible (false);

    if (onClose)
        onClose();
}
} // namespace tolvan
