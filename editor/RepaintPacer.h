#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Makes sure the plug-in's windows repaint where the system gives no vertical blank.

    JUCE's Windows windows collect repaint requests and hand them to the system only at a
    vertical blank, which a thread per monitor waits for through DXGI. Where DXGI has no output
    for the monitor or cannot wait for a blank (Wine, remote and virtual displays without a
    graphics adapter), no blank ever arrives and nothing repaints after the first frame: values,
    the spectrum, menus and dialogs stay as they were drawn first.

    While attached to the editor it listens for the editor's blanks; whenever none has come for
    a while, its 60 Hz timer hands the pending repaints of every window of the plug-in (the editor,
    its menus, tooltips and alerts) to the system itself. Where blanks arrive it does nothing.
    Only Windows needs it: on Linux JUCE paces repaints with a timer of its own. Message thread
    only.
*/
class RepaintPacer : private juce::Timer
{
public:
    explicit RepaintPacer (juce::Component& editor);
    ~RepaintPacer() override;

private:
    void timerCallback() override;

    juce::VBlankAttachment vBlank;
    double lastBlankMs = 0.0;
};
