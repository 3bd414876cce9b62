#pragma once

#include "editor/BypassComponent.h"
#include "editor/presets/DeletePresetDialog.h"
#include "editor/display/GraphComponent.h"
#include "editor/presets/PresetAlert.h"
#include "editor/presets/PresetCombo.h"
#include "editor/presets/PresetWindow.h"
#include "editor/presets/SaveScreen.h"
#include "editor/presets/WindowCloser.h"
#include "widgets/controls/HelpToggleButton.h"
#include "widgets/controls/HorizontalSlider.h"
#include "widgets/controls/LogoComponent.h"
#include "widgets/controls/ParameterLabel.h"
#include "widgets/lookandfeel/PluginLookAndFeel.h"
#include "widgets/controls/RotarySlider.h"
#include "widgets/controls/SegmentedChoice.h"
#include "widgets/controls/SliderAttachedLabel.h"
#include "widgets/controls/StaticLabel.h"
#include "widgets/controls/TextToggleButton.h"
#include "widgets/controls/TooltipWindowComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

class TolvanAudioProcessor;

namespace tolvan
{
class PresetManager;
}

/** The whole user interface: a 600 x 600 component that the editor window scales as one.

    It owns every control, binds them to their parameters through the widget kit, paints the red
    panel with its header, band and connector strokes, shows the held input level (every 33 ms,
    on the shared poll's ticks, which also hand measured AUTO MATCH values to the host), raises
    AUTO MATCH requests, veils and blocks the controls while power is off, switches tooltips with
    the help button and opens the settings menu from the gear.

    The settings menu's look-and-feel is the first member, so it outlives every child and any menu
    window still on screen; the destructor dismisses an open menu before anything goes.

    Message thread only; the processor's inputLevel and autoMatchRequested atomics are the only
    data shared with the audio thread.
*/
class TolvanEditorComponent : public juce::Component,
                              public juce::AsyncUpdater,
                              public juce::SettableTooltipClient,
                              private tolvan::MessageThreadPoll::Client
{
public:
    explicit TolvanEditorComponent (TolvanAudioProcessor& processor);
    ~TolvanEditorComponent() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleAsyncUpdate() override;

    /** The gear's click: builds the settings menu and shows it inside the window. */
    void showSettingsMenu();

    bool isSettingsMenuOpen() const noexcept { return settingsMenuOpen; }

    GraphComponent& getGraph() noexcept { return graph; }
    BypassComponent& getBypassOverlay() noexcept { return bypassOverlay; }
    juce::DrawableButton& getSettingsButton() noexcept { return settingsButton; }
    tolvan::RotarySlider& getPushKnob() noexcept { return pushKnob; }
    tolvan::HorizontalSlider& getFocusSlider() noexcept { return focusSlider; }
    tolvan::TextToggleButton& getBypassButton() noexcept { return bypassButton; }
    tolvan::TextToggleButton& getAutoMatchButton() noexcept { return autoMatchButton; }
    tolvan::HelpToggleButton& getHelpButton() noexcept { return helpButton; }
    tolvan::TooltipWindowComponent& getTooltipWindow() noexcept { return tooltipWindow; }
    tolvan::ParameterLabel& getInputLevelLabel() noexcept { return inputLevelLabel; }
    tolvan::PresetCombo& getPresetCombo() noexcept { return presetCombo; }
    tolvan::PresetWindow& getPresetWindow() noexcept { return presetWindow; }
    tolvan::SaveScreen& getSaveScreen() noexcept { return saveScreen; }
    tolvan::PresetAlert& getPresetAlert() noexcept { return presetAlert; }
    bool areTooltipsEnabled() const noexcept { return tooltipsEnabled; }

    static constexpr int designWidth = 600;
    static constexpr int designHeight = 600;
    static constexpr int inputLevelIntervalMs = 33;

    /** The text the input-level display shows for a held linear level. */
    static juce::String formatInputLevel (float linearLevel);

private:
    void addParameterToggleItem (juce::PopupMenu& menu, int itemID, const juce::String& title, const juce::String& parameterID);
    void addParameterChoiceItem (juce::PopupMenu& menu, int itemID, const juce::String& title, const juce::String& parameterID,
                                 const juce::StringArray& choices, bool wrapAround);
    void setSettingsMenuOpen (bool open);
    void updateBypassOverlay();
    void deliverPending() override;

    PluginLookAndFeel settingsMenuLookAndFeel;

    TolvanAudioProcessor& processor;
    juce::SharedResourcePointer<tolvan::MessageThreadPoll> poll;
    double lastInputLevelMs = 0.0;
    tolvan::PresetManager* presetManager = nullptr;
    // The preset screens hold references to each other; none uses another while being built.
    tolvan::PresetCombo presetCombo;
    tolvan::PresetWindow presetWindow;
    tolvan::WindowCloser windowCloser;
    tolvan::SaveScreen saveScreen;
    tolvan::DeletePresetDialog deletePresetDialog;
    tolvan::PresetAlert presetAlert;

    tolvan::HelpToggleButton helpButton;
    tolvan::TooltipWindowComponent tooltipWindow;
    bool tooltipsEnabled = false;
    juce::DrawableButton settingsButton { "settings", juce::DrawableButton::ImageOnButtonBackground };
    bool settingsMenuOpen = false;
    BypassComponent bypassOverlay;
    tolvan::LogoComponent logo;
    GraphComponent graph;
    tolvan::RotarySlider pushKnob;
    tolvan::SliderAttachedLabel pushLabel { pushKnob };
    tolvan::RotarySlider harmonicsKnob;
    tolvan::SliderAttachedLabel harmonicsLabel { harmonicsKnob };
    tolvan::RotarySlider dimensionKnob;
    tolvan::SliderAttachedLabel dimensionLabel { dimensionKnob };
    tolvan::HorizontalSlider focusSlider;
    tolvan::SliderAttachedLabel focusLabel { focusSlider };
    tolvan::StaticLabel deepLabel, openLabel;
    tolvan::HorizontalSlider inputSlider;
    tolvan::SliderAttachedLabel inputLabel { inputSlider };
    tolvan::HorizontalSlider outputSlider;
    tolvan::SliderAttachedLabel outputLabel { outputSlider };
    tolvan::SegmentedChoice harmonicsTypeChoice;
    tolvan::ParameterLabel inputLevelLabel;
    tolvan::ParameterLabel ceilingLabel;
    tolvan::StaticLabel inLevelCaption, outMaxCaption;
    tolvan::TextToggleButton bypassButton;
    tolvan::TextToggleButton autoMatchButton;

    // Built at layout, drawn every frame.
    juce::Path connectors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvanEditorComponent)
};
