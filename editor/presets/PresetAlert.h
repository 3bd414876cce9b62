#pragma once

#include "editor/presets/DialogButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** Tells the user that a preset action failed, in the look of the product's own dialogs: the
    design panel of the save screen and the delete dialog, centred over the editor, with a warning
    emblem, the title, the message and one primary "OK" button. It covers the whole editor, so
    presses around the panel go nowhere while it shows; OK, Return, Escape and Space close it.

    The editor owns one, hidden, above every other screen. Message thread. */
class PresetAlert : public juce::Component
{
public:
    PresetAlert();
    ~PresetAlert() override;

    /** Shows the alert with these texts, in front, with the keyboard focus. */
    void show (const juce::String& newTitle, const juce::String& newMessage);

    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getMessage() const noexcept { return message; }

    /** Largest panel width in screen units, as for the other dialogs. */
    float maxWidth = 400.0f;

    DialogButton okButton { "OK", true };

    /** Design rectangle of the OK button: centred below the message. */
    static inline const juce::Rectangle<float> okButtonDesign { 151.0f, 222.0f, 210.0f, 54.0f };

private:
    juce::String title, message;

    JUCE_DECLARE_NON_COPYABLE (PresetAlert)
};

/** Shows a failure of a preset action: on the PresetAlert that the nearest ancestor of
    associatedComponent (or the component itself) holds as a child, or, for a screen used outside
    the editor, as JUCE's own asynchronous alert with one "OK" button. Message thread. */
void showPresetAlert (const juce::String& title, const juce::String& message, juce::Component* associatedComponent);
} // namespace tolvan
