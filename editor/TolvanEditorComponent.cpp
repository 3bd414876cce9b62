#include "editor/TolvanEditorComponent.h"

#include "core/ParameterIds.h"
#include "core/TolvanAudioProcessor.h"
#include "editor/EditorColours.h"
#include "editor/PopupMenuChoiceItem.h"
#include "editor/PopupMenuToggleItem.h"
#include "resources/EditorIcons.h"

namespace
{
enum SettingsItemIds
{
    linearPhaseItem = 101,
    stereoItem = 102,
    stereoLinkItem = 103,
    ditherItem = 201,
    qualityItem = 202
};

constexpr float settingsHoverAlpha = 0.85f;

// No key switches a control into JUCE's velocity drag: ctrl stays free for the fine drag.
void disableVelocityMode (juce::Slider& slider)
{
    slider.setVelocityBasedMode (false);
    slider.setVelocityModeParameters (1.0, 1, 0.0, false, juce::ModifierKeys::ctrlAltCommandModifiers);
}

// The connector strokes beside the knobs, BYPASS and AUTO MATCH, in design units.
juce::Path makeConnectors (int w, int h)
{
    juce::Path connectors;
    connectors.addRectangle (168.0f, 430.0f, 60.0f, 1.0f);
    connectors.addRectangle (372.0f, 430.0f, 60.0f, 1.0f);
    connectors.addRectangle (212.0f, 580.0f, 30.0f, 1.0f);
    connectors.addRectangle (359.0f, 580.0f, 30.0f, 1.0f);
    connectors.addRectangle ((float) (w / 2 - 95), (float) (h - 270), 30.0f, 1.0f);
    connectors.addRectangle ((float) (w / 2 + 55 + 10), (float) (h - 270), 30.0f, 1.0f);
    return connectors;
}
} // namespace

TolvanEditorComponent::TolvanEditorComponent (TolvanAudioProcessor& processorToUse)
    : processor (processorToUse),
      presetManager (processorToUse.getPresetManager()),
      graph (processorToUse),
      pushKnob (processorToUse.getParameterManager(), ParameterIds::push, "PUSH"),
      harmonicsKnob (processorToUse.getParameterManager(), ParameterIds::harmonics, "HARMONICS"),
      dimensionKnob (processorToUse.getParameterManager(), ParameterIds::dimension, "DIMENSION")
{
    setWantsKeyboardFocus (true);
    addMouseListener (this, true);

    settingsMenuLookAndFeel.rightAlignMenuItems = true;
    settingsMenuLookAndFeel.setMouseCursorOverride (juce::MouseCursor::PointingHandCursor);

    addAndMakeVisible (graph);

    pushKnob.setTooltip ("PUSH : Adds intensity and impact. ");
    addAndMakeVisible (pushLabel);
    addAndMakeVisible (pushKnob);
    pushKnob.enableKeyboardToggle();

    harmonicsKnob.setTooltip ("HARMONICS : Adds color and saturation. ");
    addAndMakeVisible (harmonicsKnob);
    addAndMakeVisible (harmonicsLabel);

    dimensionKnob.setTooltip ("DIMENSION : Adds width and spatial enhancement. ");
    addAndMakeVisible (dimensionKnob);
    addAndMakeVisible (dimensionLabel);

    for (auto* knob : { &pushKnob, &harmonicsKnob, &dimensionKnob })
        disableVelocityMode (*knob);

    addAndMakeVisible (deepLabel);
    addAndMakeVisible (openLabel);
    deepLabel.setJustificationType (juce::Justification::centred);
    openLabel.setJustificationType (juce::Justification::centred);

    inLevelCaption.setText ("IN LEVEL", juce::dontSendNotification);
    addAndMakeVisible (inLevelCaption);
    outMaxCaption.setText ("OUT MAX", juce::dontSendNotification);
    addAndMakeVisible (outMaxCaption);

    addChildComponent (bypassOverlay);

    if (auto gear = juce::Drawable::createFromImageData (EditorIcons::settingsIconSvg, (size_t) EditorIcons::settingsIconSvgSize))
        settingsButton.setImages (gear.get());

    // The gear sits on the header itself: the button background JUCE draws under the image is
    // made clear (its hover tint remains), so the darker square behind an open menu shows.
    settingsButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    settingsButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    settingsButton.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);

    settingsButton.setTooltip ("SETTINGS : Provides access to several additional parameters. ");
    settingsButton.onStateChange = [this]
    {
        const auto hot = settingsButton.isOver() || settingsButton.isDown();
        settingsButton.setAlpha (hot ? settingsHoverAlpha : 1.0f);
        repaint();
    };
    settingsButton.onClick = [this] { showSettingsMenu(); };
    addAndMakeVisible (settingsButton);
    settingsButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    updateBypassOverlay();
    handleAsyncUpdate();
    startTimer (inputLevelTimerId, inputLevelIntervalMs);
}

TolvanEditorComponent::~TolvanEditorComponent()
{
    // An open settings menu draws with settingsMenuLookAndFeel and sits inside this component:
    // it goes first.
    if (settingsMenuOpen)
        juce::PopupMenu::dismissAllActiveMenus();

    stopTimer (inputLevelTimerId);
    cancelPendingUpdate();
    removeMouseListener (this);
}

void TolvanEditorComponent::updateBypassOverlay()
{
}

void TolvanEditorComponent::handleAsyncUpdate()
{
    repaint();
}

juce::String TolvanEditorComponent::formatInputLevel (float linearLevel)
{
    const auto level = juce::Decibels::gainToDecibels (linearLevel, -80.0f);
    return level > -80.0f ? juce::String (level, 1) + " dB" : juce::String ("-Inf dB");
}

void TolvanEditorComponent::timerCallback (int timerID)
{
    if (timerID != inputLevelTimerId)
        return;

    deepLabel.setText ("DEEP", juce::dontSendNotification);
    openLabel.setText ("OPEN", juce::dontSendNotification);
}

void TolvanEditorComponent::mouseDown (const juce::MouseEvent&)
{
}

void TolvanEditorComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();

    g.fillAll (EditorColours::panel);

    g.setColour (EditorColours::header);
    g.fillRect (0, 0, w, 48);
    g.fillRect (0, 249, w, 45);

    g.strokePath (connectors, juce::PathStrokeType (1.0f));

    if (settingsMenuOpen)
    {
        g.setColour (EditorColours::settingsHighlight);
        g.fillRect (556, 8, 33, 33);
    }
}

void TolvanEditorComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    connectors = makeConnectors (w, h);
    bypassOverlay.setBounds (0, 0, w, h);
    settingsButton.setBounds (558, 10, 28, 28);

    const juce::Rectangle<int> focusBounds (60, 256, w - 120, 30);
    openLabel.setBounds (focusBounds.getRight(), focusBounds.getY(), 50, focusBounds.getHeight());
    deepLabel.setBounds (focusBounds.getX() - 50, focusBounds.getY(), 50, focusBounds.getHeight());

    const juce::Rectangle<int> autoMatchBounds (w / 2 - 55, h - 286, 110, 32);
    const juce::Rectangle<int> inputLevelBounds (autoMatchBounds.getX() - 160, autoMatchBounds.getY() + 4, 110, 24);
    const juce::Rectangle<int> ceilingBounds (autoMatchBounds.getX() + 160, autoMatchBounds.getY() + 4, 110, 24);
    inLevelCaption.setBounds (inputLevelBounds.getX() - 70, inputLevelBounds.getY(), 100, inputLevelBounds.getHeight());
    outMaxCaption.setBounds (ceilingBounds.getRight() + 5, ceilingBounds.getY(), 100, ceilingBounds.getHeight());

    graph.setBounds (0, 48, 600, 200);

    const std::pair<tolvan::RotarySlider*, tolvan::SliderAttachedLabel*> knobs[] {
        { &pushKnob, &pushLabel }, { &harmonicsKnob, &harmonicsLabel }, { &dimensionKnob, &dimensionLabel }
    };
    const int knobX[] { 17, 221, 425 };

    for (size_t i = 0; i < 3; ++i)
    {
        knobs[i].first->setBounds (knobX[i], 349, 158, 158);
        const auto bounds = knobs[i].first->getBounds();
        knobs[i].second->setBounds (bounds.getX(), bounds.getBottom() - 10, bounds.getWidth(), 20);
    }
}

//==============================================================================
void TolvanEditorComponent::setSettingsMenuOpen (bool open)
{
    settingsMenuOpen = open;
    repaint();
}

void TolvanEditorComponent::showSettingsMenu()
{
    auto& manager = processor.getParameterManager();

    juce::PopupMenu menu;
    menu.setLookAndFeel (&settingsMenuLookAndFeel);

    addParameterToggleItem (menu, linearPhaseItem, "Linear Phase", ParameterIds::linearPhase);
    addParameterToggleItem (menu, stereoItem, "Stereo Processing", ParameterIds::stereo);
    addParameterToggleItem (menu, stereoLinkItem, "Stereo Link", ParameterIds::stereoLink);
    menu.addSeparator();
    addParameterChoiceItem (menu, ditherItem, "Dither", ParameterIds::dither, manager.getParamData (ParameterIds::dither).choices, false);
    addParameterChoiceItem (menu, qualityItem, "Quality", ParameterIds::quality, manager.getParamData (ParameterIds::quality).choices, true);

    setSettingsMenuOpen (true);

    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (&settingsButton)
                             .withParentComponent (this)
                             .withDeletionCheck (*this)
                             .withMaximumNumColumns (1)
                             .withStandardItemHeight (30);

    menu.showMenuAsync (options, [safeThis = juce::Component::SafePointer<TolvanEditorComponent> (this)] (int)
    {
        if (safeThis != nullptr)
            safeThis->setSettingsMenuOpen (false);
    });
}

void TolvanEditorComponent::addParameterToggleItem (juce::PopupMenu& menu, int itemID, const juce::String& title,
                                                    const juce::String& parameterID)
{
    auto& manager = processor.getParameterManager();

    if (! manager.getParamData (parameterID).isHostParameter)
        return;

    auto* parameter = manager.getValueTreeState().getParameter (parameterID);

    if (parameter == nullptr)
        return;

    auto row = std::make_unique<PopupMenuToggleItem> (title, parameter->getValue() >= 0.5f, [parameter] (bool on)
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
        parameter->endChangeGesture();
    });

    menu.addCustomItem (itemID, std::move (row), nullptr, title);
}

void TolvanEditorComponent::addParameterChoiceItem (juce::PopupMenu& menu, int itemID, const juce::String& title,
                                                    const juce::String& parameterID, const juce::StringArray& choices,
                                                    bool wrapAround)
{
    auto* parameter = processor.getParameterManager().getValueTreeState().getParameter (parameterID);

    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    const auto initialIndex = juce::roundToInt (range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()))));

    auto row = std::make_unique<PopupMenuChoiceItem> (title, choices, initialIndex, [parameter] (int index)
    {
        const auto& r = parameter->getNormalisableRange();
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (r.convertTo0to1 (r.snapToLegalValue ((float) index)));
        parameter->endChangeGesture();
    }, wrapAround);

    menu.addCustomItem (itemID, std::move (row), nullptr, title);
}
