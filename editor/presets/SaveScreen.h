#pragma once

#include "core/TolvanPluginProcessor.h"
#include "editor/presets/DialogButton.h"
#include "editor/presets/PresetNameField.h"

namespace tolvan
{
/** The overlay in which the user names a new user preset: it dims the whole editor and shows the
    design panel with a floppy-disk emblem, "SAVE PRESET", the name field and the buttons CANCEL
    and SAVE. SAVE or Return in the field hands the name to the processor; a save that writes
    nothing keeps the screen and the typed name and tells the user so in an alert. CANCEL, Escape
    and a press outside the panel clear the name and hide the screen. The owner shows it.
    Message thread. */
class SaveScreen : public juce::Component,
                   public juce::TextEditor::Listener
{
public:
    using DialogButton = tolvan::DialogButton;

    explicit SaveScreen (TolvanPluginProcessor& processor);
    ~SaveScreen() override;

    /** Saves the field's text as typed and hides the screen; an empty field does nothing. When
        nothing could be saved the screen stays and an alert says so. */
    void saveAndClose();

    /** Puts a name into the field without a change message. */
    void setPresetName (const juce::String& name);

    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    juce::AffineTransform getDesignTransform() const;
    juce::Rectangle<int> designToScreen (juce::Rectangle<float> design) const;

    /** What the screen lays over the whole editor around its panel. */
    static inline const juce::Colour veilColour { 0xB8000000 };

    static constexpr const char* failedSaveTitle = "Save preset";
    static constexpr const char* failedSaveMessage = "Unable to save this preset.";

private:
    void cancel();

    TolvanPluginProcessor& processor;
    float maxWidth = 400.0f;
    float fontHeight = -1.0f;
    juce::Rectangle<float> panelArea;

public:
    PresetNameField nameField;
    DialogButton cancelButton { "CANCEL", false };
    DialogButton saveButton { "SAVE", true };

private:
    JUCE_DECLARE_NON_COPYABLE (SaveScreen)
};
} // namespace tolvan
