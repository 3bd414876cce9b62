/*
 * Lets the user type a preset name and passes it to the processor, hiding itself once the save
 * succeeds. The button, Return, Escape and outside presses all end in saveAndClose or cancel.
 * Layout is given in the design units of DialogPanel, and resized and paint use the same
 * transform, so the child components sit on the drawn panel.
 */
#include "editor/presets/SaveScreen.h"

#include "core/PresetFileNames.h"
#include "editor/presets/DialogPanel.h"
#include "editor/presets/PresetAlert.h"

namespace tolvan
{
SaveScreen::SaveScreen (TolvanPluginProcessor& processorToUse)
    : processor (processorToUse)
{
    // Lets the screen itself receive Escape in keyPressed when the name field does not have the
    // focus.
    setWantsKeyboardFocus (true);
    nameField.addListener (this);
    nameField.placeholderText = "PRESET NAME";

    // The field's stock colours are turned off; paint fills a plate at the same place behind it.
    for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                     juce::TextEditor::focusedOutlineColourId, juce::TextEditor::shadowColourId })
        nameField.setColour (id, juce::Colours::transparentBlack);

    nameField.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    nameField.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    addAndMakeVisible (nameField);

    for (auto* button : { &cancelButton, &saveButton })
    {
        // A press on a button must not take the keyboard focus away from the field.
        button->setMouseClickGrabsKeyboardFocus (false);
        addAndMakeVisible (*button);
    }

    cancelButton.onClick = [this] { cancel(); };
    saveButton.onClick = [this] { saveAndClose(); };
}

SaveScreen::~SaveScreen()
{
    nameField.removeListener (this);
}

void SaveScreen::saveAndClose()
{
    // Control characters and white space alone are no name either: nothing is saved.
    if (PresetFileNames::withoutInvisibles (nameField.getText()).isEmpty())
        return;

    // A name that gives no file, or a write that fails, must not look like a save: the user
    // keeps the screen and the name to try again.
    if (! processor.saveUserPreset (nameField.getText()))
    {
        showPresetAlert (failedSaveTitle, failedSaveMessage, this);
        return;
    }

    // The typed name stays in the field after a save, whereas cancel clears it.
    setVisible (false);
}

void SaveScreen::setPresetName (const juce::String& name)
{
    nameField.setText (name, false);

    // Before the first resized, fontHeight is -1 and there is no size to apply; resized does it
    // then.
    if (fontHeight > 0.0f)
        nameField.applyFontToAllText (juce::Font (fontHeight));
}

void SaveScreen::textEditorReturnKeyPressed (juce::TextEditor&)
{
    saveAndClose();
}

void SaveScreen::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    cancel();
}

bool SaveScreen::keyPressed (const juce::KeyPress& key)
{
    // Other keys return false and so travel on to the parent component.
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        cancel();
        return true;
    }

    return false;
}

void SaveScreen::mouseDown (const juce::MouseEvent& e)
{
    // Both panelArea and the position are in this component's coordinates, since presses on the
    // field and buttons go to those children.
    if (! panelArea.contains (e.position))
        cancel();
}

void SaveScreen::resized()
{
    const auto s = DialogPanel::getScale (getWidth(), getHeight(), maxWidth);
    panelArea = juce::Rectangle<float> (DialogPanel::designWidth, DialogPanel::designHeight)
                    .transformedBy (getDesignTransform());

    nameField.setBounds (designToScreen ({ 38.0f, 168.0f, 438.0f, 38.0f }));
    cancelButton.setBounds (designToScreen (DialogPanel::cancelButtonDesign));
    saveButton.setBounds (designToScreen (DialogPanel::confirmButtonDesign));

    // Never below 1, so the font keeps a valid height when the scale is 0; a scale of 0.5 gives 9.
    const auto t = juce::jmax (18.0f * s, 1.0f);

    if (t != fontHeight)
    {
        // setFont affects text entered from now on, applyFontToAllText the text already there, so
        // both are needed.
        nameField.setFont (juce::Font (t));
        nameField.applyFontToAllText (juce::Font (t));
        fontHeight = t;
    }

    nameField.setIndents (juce::roundToInt (14.0f * s), juce::roundToInt (6.0f * s));
}

void SaveScreen::paint (juce::Graphics& g)
{
    g.fillAll (veilColour);

    // At scale 0 there is no panel to draw, just the veil.
    if (DialogPanel::getScale (getWidth(), getHeight(), maxWidth) <= 0.0f)
        return;

    // From here on coordinates are design units.
    g.addTransform (getDesignTransform());
    DialogPanel::paintPanelAndTitle (g, *this, "SAVE PRESET");

    g.setColour (DialogPanel::emblemColour);
    // Built on the first paint and reused. The cut corner runs from (262, 55) to (268, 61).
    static const auto disk = []
    {
        juce::Path path;
        path.startNewSubPath (244.0f, 55.0f);
        path.lineTo (262.0f, 55.0f);
        path.lineTo (268.0f, 61.0f);
        path.lineTo (268.0f, 83.0f);
        path.lineTo (244.0f, 83.0f);
        path.closeSubPath();
        return path;
    }();
    g.strokePath (disk, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.drawRoundedRectangle (250.0f, 55.0f, 12.0f, 9.0f, 1.0f, 2.0f);
    g.drawRoundedRectangle (249.0f, 70.0f, 14.0f, 13.0f, 1.5f, 2.0f);

    g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
    // The same rectangle as the bounds of nameField in resized; change both together. Children are
    // painted after this, so the text lies on top.
    g.fillRoundedRectangle (38.0f, 168.0f, 438.0f, 38.0f, 10.0f);
}

juce::AffineTransform SaveScreen::getDesignTransform() const
{
    return DialogPanel::getDesignTransform (getWidth(), getHeight(), maxWidth);
}

juce::Rectangle<int> SaveScreen::designToScreen (juce::Rectangle<float> design) const
{
    return DialogPanel::designToScreen (design, getWidth(), getHeight(), maxWidth);
}

void SaveScreen::cancel()
{
    // Emptied so that a discarded name does not reappear when the screen is next shown.
    nameField.clear();
    setVisible (false);
}
} // namespace tolvan
