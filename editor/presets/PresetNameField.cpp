/*
 * A single-line text field with its own look: a rounded plate, an outline while it is being edited
 * and a placeholder while it is empty and unfocused. The nested look-and-feel draws plate and
 * outline, and on each background paint it also refreshes the text, selection and caret colours
 * from the palette colours found for the editor.
 */
#include "editor/presets/PresetNameField.h"

#include "widgets/lookandfeel/ColourLookup.h"
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/TolvanStatics.h"

namespace tolvan
{
namespace
{
// One unit in from each edge, so that the 1-unit outline is not clipped: 200 by 40 gives 198 by
// 38.
juce::Rectangle<float> plateArea (int width, int height)
{
    return { 1.0f, 1.0f, (float) juce::jmax (width - 2, 0), (float) juce::jmax (height - 2, 0) };
}
} // namespace

// JUCE paints the background before the text, so colours set here are in place when text,
// selection and caret are drawn.
void PresetNameField::PresetNameFieldLnf::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Colours set on the field itself (the save screen's white text and caret) still win over these.
    setColour (juce::TextEditor::textColourId, findColourAbove (editor, nameFieldTextColourId));
    setColour (juce::TextEditor::highlightedTextColourId, findColourAbove (editor, nameFieldHighlightedTextColourId));
    setColour (juce::TextEditor::highlightColourId, findColourAbove (editor, nameFieldHighlightColourId));
    setColour (juce::CaretComponent::caretColourId, findColourAbove (editor, nameFieldCaretColourId));

    g.setColour (findColourAbove (editor, nameFieldBackgroundColourId));
    g.fillRoundedRectangle (plateArea (width, height), 8.0f);
}

// Draws nothing unless the field can be typed in and has the focus, itself or through a child.
void PresetNameField::PresetNameFieldLnf::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto* parent = editor.getParentComponent();
    const auto parentEnabled = parent == nullptr || parent->isEnabled();

    if (! editor.isEnabled() || ! parentEnabled || editor.isReadOnly() || ! editor.hasKeyboardFocus (true))
        return;

    g.setColour (findColourAbove (editor, nameFieldOutlineColourId));
    g.drawRoundedRectangle (plateArea (width, height), 8.0f, 1.0f);
}

PresetNameField::PresetNameField()
    : juce::TextEditor ({}, 0)
{
    setReadOnly (false);
    setMultiLine (false);
    setIndents (24, 0);
    setJustification (juce::Justification::centredLeft);
    setFont (makeFont (openSansBoldTypeface(), 12.0f, 0.0f));
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setLookAndFeel (&lnf);
}

PresetNameField::~PresetNameField()
{
    // Must happen before the lnf member is destroyed, since the base class destructor runs after
    // that.
    setLookAndFeel (nullptr);
}

void PresetNameField::paintOverChildren (juce::Graphics& g)
{
    // The placeholder goes as soon as the field gets the focus, even before anything is typed.
    if (getCurrentlyFocusedComponent() != this && isEmpty())
    {
        const auto left = (float) getLeftIndent();
        const auto top = (float) getTopIndent();
        const auto width = (float) getWidth() - left;
        const auto height = (float) getHeight() - top;

        if (width > 0.0f && height > 0.0f)
        {
            g.setColour (findColourAbove (*this, nameFieldPlaceholderColourId));
            g.setFont (getFont());
            g.drawText (placeholderText, juce::Rectangle<float> (left, top, width, height), juce::Justification::centredLeft, true);
        }
    }

    // This override replaces the one in which juce::TextEditor draws its outline, so the outline
    // has to be drawn here, on top of the text.
    lnf.drawTextEditorOutline (g, getWidth(), getHeight(), *this);
}
} // namespace tolvan
