#pragma once

#include "editor/presets/DialogButton.h"

#include <functional>

namespace tolvan
{
/** Asks before the preset browser moves a user preset to the trash: the design panel with a
    trash-can emblem, "DELETE PRESET", the question "Delete NAME? This can't be undone." and the
    buttons CANCEL and DELETE. Covers the whole editor, so presses around the panel go nowhere.
    Either button (and Return or Escape, which cancel) hides the dialog, then calls its callback.
    The browser sets the callbacks and presetName each time it opens it. Message thread. */
class DeletePresetDialog : public juce::Component
{
public:
    using DialogButton = tolvan::DialogButton;

    DeletePresetDialog();
    ~DeletePresetDialog() override;

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    /** The question for a preset name on one line of the given width: a name too long for it is
        cut short with an ellipsis, so "This can't be undone." always shows. */
    static juce::String makeQuestion (const juce::String& name, const juce::Font& font, float width);

    /** Largest panel width in screen units; lays the dialog out again. */
    void setMaxWidth (float newMaxWidth);

    std::function<void()> onDelete;
    std::function<void()> onCancel;

    float maxWidth = 400.0f;
    juce::String presetName;

    DialogButton cancelButton { "CANCEL", false };
    DialogButton deleteButton { "DELETE", true };

private:
    // The question as last drawn and the name it was made for: measuring a long name to cut it
    // is done once per name, not on every repaint of what lies beneath the dialog.
    juce::String question, questionName;

    JUCE_DECLARE_NON_COPYABLE (DeletePresetDialog)
};
} // namespace tolvan
