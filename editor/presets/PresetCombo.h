#pragma once

#include "core/PresetManager.h"
#include "editor/presets/IconArea.h"
#include "editor/presets/WindowCloser.h"
#include "widgets/lookandfeel/RecolouredIcon.h"

namespace tolvan
{
/** The current-preset box of the editor's header: the current preset's name, chevrons that step
    to the previous or next preset (wrapping around), and a menu icon. A click on the name, the
    menu icon or the margins opens or closes the preset browser together with its click catcher.
    Follows the preset manager as one of its listeners. Message thread. */
class PresetCombo : public juce::Component,
                    public juce::SettableTooltipClient,
                    public PresetManager::PresetManagerListener
{
public:
    PresetCombo (PresetManager& presetManager, juce::Component& presetWindow, WindowCloser& windowCloser);
    ~PresetCombo() override;

    void currentPresetChanged (const PresetManager::Preset& preset) override;
    void presetListChanged() override {}

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    /** The preset shown. */
    const PresetManager::Preset& getShownPreset() const noexcept { return currentPreset; }
    juce::Rectangle<float> getNextArea() const noexcept { return nextArea; }
    juce::Rectangle<float> getPreviousArea() const noexcept { return previousArea; }

private:
    PresetManager::Preset currentPreset;
    PresetManager& presetManager;
    juce::Component& presetWindow;
    WindowCloser& windowCloser;
    juce::Font font;
    RecolouredIcon menuIcon;
    RecolouredIcon nextIcon;
    juce::Rectangle<float> nextArea;
    RecolouredIcon previousIcon;
    juce::Rectangle<float> previousArea;

    JUCE_DECLARE_NON_COPYABLE (PresetCombo)
};
} // namespace tolvan
