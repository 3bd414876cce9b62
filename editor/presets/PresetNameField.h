#pragma once

#include "widgets/lookandfeel/TolvanLookAndFeel.h"

namespace tolvan
{
/** The single-line field in which a preset is named: a rounded plate in the palette's
    name-field colours, an outline only while it has the keyboard focus, and a placeholder while
    it is empty and unfocused. Colours are looked up on the field's parent. */
class PresetNameField : public juce::TextEditor
{
public:
    class PresetNameFieldLnf : public TolvanLookAndFeel
    {
    public:
        PresetNameFieldLnf() = default;

        void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
        void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    };

    PresetNameField();
    ~PresetNameField() override;

    void paintOverChildren (juce::Graphics& g) override;

    PresetNameFieldLnf lnf;
    juce::String placeholderText;

private:
    JUCE_DECLARE_NON_COPYABLE (PresetNameField)
};
} // namespace tolvan
