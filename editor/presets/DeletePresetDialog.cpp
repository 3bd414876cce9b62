/*
 * Wires both buttons to hide the dialog and then call the matching callback, if one is set; Return
 * and Escape go through the cancel button's click. Layout and painting pass the same size and
 * maxWidth to DialogPanel, so the buttons land on the painted panel. The question is built while
 * painting and kept until presetName changes.
 */
#include "editor/presets/DeletePresetDialog.h"

#include "editor/presets/DialogPanel.h"

namespace tolvan
{
DeletePresetDialog::DeletePresetDialog()
{
    setVisible (false);
    setWantsKeyboardFocus (true);

    for (auto* button : { &cancelButton, &deleteButton })
    {
        addAndMakeVisible (*button);
        // Clicking a button leaves the keyboard focus where it was, so Return and Escape keep
        // going to the same place.
        button->setMouseClickGrabsKeyboardFocus (false);
    }

    cancelButton.onClick = [this]
    {
        setVisible (false);

        if (onCancel)
            onCancel();
    };

    deleteButton.onClick = [this]
    {
        setVisible (false);

        if (onDelete)
            onDelete();
    };
}

DeletePresetDialog::~DeletePresetDialog() = default;

bool DeletePresetDialog::keyPressed (const juce::KeyPress& key)
{
    // No key confirms a deletion.
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::returnKey || code == juce::KeyPress::escapeKey)
    {
        cancelButton.triggerClick();
        return true;
    }

    return false;
}

void DeletePresetDialog::resized()
{
    cancelButton.setBounds (DialogPanel::designToScreen (DialogPanel::cancelButtonDesign, getWidth(), getHeight(), maxWidth));
    deleteButton.setBounds (DialogPanel::designToScreen (DialogPanel::confirmButtonDesign, getWidth(), getHeight(), maxWidth));
}

void DeletePresetDialog::paint (juce::Graphics& g)
{
    // An empty component or a maxWidth of zero or less gives scale 0, where there is nothing to
    // draw and the transform has no inverse.
    if (DialogPanel::getScale (getWidth(), getHeight(), maxWidth) <= 0.0f)
        return;

    g.addTransform (DialogPanel::getDesignTransform (getWidth(), getHeight(), maxWidth));
    DialogPanel::paintPanelAndTitle (g, *this, "DELETE PRESET");

    g.setColour (DialogPanel::emblemColour);
    g.drawLine (244.0f, 59.0f, 268.0f, 59.0f, 2.5f);
    g.drawRoundedRectangle (247.0f, 63.0f, 18.0f, 20.0f, 2.0f, 2.5f);
    g.drawLine (252.0f, 55.0f, 260.0f, 55.0f, 2.5f);
    g.drawLine (253.0f, 67.0f, 253.0f, 78.0f, 2.0f);
    g.drawLine (259.0f, 67.0f, 259.0f, 78.0f, 2.0f);

    const juce::Font font (18.0f);

    // The empty test covers a first paint with an empty presetName, which already equals
    // questionName. The width 472 is that of the text box below, in design units, so resizing
    // needs no new question.
    if (question.isEmpty() || questionName != presetName)
    {
        questionName = presetName;
        question = makeQuestion (presetName, font, 472.0f);
    }

    g.setColour (findColour (juce::AlertWindow::textColourId));
    g.setFont (font);
    g.drawFittedText (question, { 20, 167, 472, 30 }, juce::Justification::centred, 1);
}

juce::String DeletePresetDialog::makeQuestion (const juce::String& name, const juce::Font& font, float width)
{
    const juce::String before ("Delete "), after ("? This can't be undone.");
    const auto whole = before + name + after;

    if (font.getStringWidthFloat (whole) <= width)
        return whole;

    // Too long for the line: the name gives way, never the warning after it.
    const auto ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
    const auto room = width - font.getStringWidthFloat (before + ellipsis + after);
    auto kept = name.length();

    // Trimming drops a space left at the cut: "Warm Pad" kept to five characters gives "Warm" and
    // the ellipsis. With negative room the loop stops at 0, and the result may still exceed width.
    while (kept > 0 && font.getStringWidthFloat (name.substring (0, kept).trimEnd()) > room)
        --kept;

    return before + name.substring (0, kept).trimEnd() + ellipsis + after;
}

void DeletePresetDialog::setMaxWidth (float newMaxWidth)
{
    maxWidth = newMaxWidth;
    resized();
    repaint();
}
} // namespace tolvan
