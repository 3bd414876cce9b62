/*
 * Builds the main panel and links its controls to the processor. The constructor adds the children
 * in drawing order, sets their callbacks, brings the focus graph, veil and tooltips to their
 * starting state by hand, and joins the shared poll last. From then on each tick enters through
 * deliverPending, which serves AUTO MATCH every time and the level text less often. The settings
 * menu is built anew at each opening and its rows write straight to the parameters. The destructor
 * takes down the open menu, the poll link and the processor's delivery flag before the members go.
 */
#include "editor/TolvanEditorComponent.h"

#include "core/ParameterIds.h"
#include "core/TolvanAudioProcessor.h"
#include "widgets/lookandfeel/EditorColours.h"
#include "editor/settings/PopupMenuChoiceItem.h"
#include "editor/settings/PopupMenuToggleItem.h"
#include "resources/EditorIcons.h"

namespace
{
// PopupMenu reports 0 when it closes without a choice, so no item may use 0. The ids only need to
// be distinct: the menu's result callback ignores them, and the rows act through callbacks of
// their own.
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
    // The false in the second call is what takes the key switch away; the modifiers after it then
    // have no effect.
    slider.setVelocityBasedMode (false);
    slider.setVelocityModeParameters (1.0, 1, 0.0, false, juce::ModifierKeys::ctrlAltCommandModifiers);
}

// The connector strokes beside the knobs, BYPASS and AUTO MATCH, in design units.
juce::Path makeConnectors (int w, int h)
{
    juce::Path connectors;
    // The first two strokes bridge the gaps between the knobs: 168 to 228 spans the gap from 175
    // to 221 and reaches 7 units into the bounds of the knob on either side. Moving knobX in
    // resized means moving these too.
    connectors.addRectangle (168.0f, 430.0f, 60.0f, 1.0f);
    connectors.addRectangle (372.0f, 430.0f, 60.0f, 1.0f);
    connectors.addRectangle (212.0f, 580.0f, 30.0f, 1.0f);
    connectors.addRectangle (359.0f, 580.0f, 30.0f, 1.0f);
    // Only this pair follows the size. At 600 x 600 the strokes run from 205 to 235 and from 365
    // to 395 at y 330, which leaves 10 units on each side of AUTO MATCH (245 to 355) and meets its
    // vertical centre.
    connectors.addRectangle ((float) (w / 2 - 95), (float) (h - 270), 30.0f, 1.0f);
    connectors.addRectangle ((float) (w / 2 + 55 + 10), (float) (h - 270), 30.0f, 1.0f);
    return connectors;
}
} // namespace

TolvanEditorComponent::TolvanEditorComponent (TolvanAudioProcessor& processorToUse)
    : processor (processorToUse),
      presetManager (processorToUse.getPresetManager()),
      presetCombo (*presetManager, presetWindow, windowCloser),
      presetWindow (*presetManager, windowCloser, deletePresetDialog, juce::File()),
      saveScreen (processorToUse),
      helpButton (processorToUse.getParameterManager(), ParameterIds::help),
      graph (processorToUse),
      pushKnob (processorToUse.getParameterManager(), ParameterIds::push, "PUSH"),
      harmonicsKnob (processorToUse.getParameterManager(), ParameterIds::harmonics, "HARMONICS"),
      dimensionKnob (processorToUse.getParameterManager(), ParameterIds::dimension, "DIMENSION"),
      focusSlider (processorToUse.getParameterManager(), ParameterIds::focus, "FOCUS"),
      inputSlider (processorToUse.getParameterManager(), ParameterIds::inputGain, "IN"),
      outputSlider (processorToUse.getParameterManager(), ParameterIds::outputGain, "OUT"),
      harmonicsTypeChoice (processorToUse.getParameterManager(), ParameterIds::harmonicsType),
      inputLevelLabel (processorToUse.getParameterManager(), {}),
      ceilingLabel (processorToUse.getParameterManager(), ParameterIds::ceiling),
      bypassButton (processorToUse.getParameterManager(), ParameterIds::power, "BYPASS"),
      autoMatchButton (processorToUse.getParameterManager(), {}, "AUTO MATCH")
{
    setWantsKeyboardFocus (true);
    // With true, presses on nested children are reported here as well, so mouseDown hides the
    // current tip wherever in the panel the press lands.
    addMouseListener (this, true);

    settingsMenuLookAndFeel.rightAlignMenuItems = true;
    settingsMenuLookAndFeel.setMouseCursorOverride (juce::MouseCursor::PointingHandCursor);

    // Children in z-order, bottom first.
    addAndMakeVisible (graph);

    pushKnob.setTooltip ("PUSH : Adds intensity and impact. ");
    // This label is added before its knob, the other two after theirs. Label and knob overlap by
    // 10 units in resized, so the order decides which of them is in front in that strip.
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

    inputSlider.setTooltip ("INPUT : Sets the global input level. Higher levels can drive the processing harder. ");
    addAndMakeVisible (inputSlider);
    addAndMakeVisible (inputLabel);

    outputSlider.setTooltip ("OUTPUT : Sets the global output level. ");
    addAndMakeVisible (outputSlider);
    addAndMakeVisible (outputLabel);

    // DEEP and OPEN stand where a name label would; the focus slider's own label stays hidden.
    focusSlider.setTooltip ("FOCUS : Makes tonal adjustments to shape where the sound feels most present. ");
    addAndMakeVisible (focusSlider);
    addChildComponent (focusLabel);
    focusSlider.enableJumpToClick();
    focusSlider.enableAbsoluteHorizontalDrag();
    focusSlider.enableVerticalDrag();
    focusSlider.setVerticalDragSensitivity (2.5f);

    disableVelocityMode (inputSlider);
    disableVelocityMode (outputSlider);

    addAndMakeVisible (deepLabel);
    addAndMakeVisible (openLabel);
    deepLabel.setJustificationType (juce::Justification::centred);
    openLabel.setJustificationType (juce::Justification::centred);

    focusSlider.setMouseDragSensitivity (400);
    focusSlider.setFillFromCentre();
    focusSlider.onValueChange = [this] { graph.setFocus ((float) focusSlider.getValue() * 0.01f); };

    harmonicsTypeChoice.setTooltip ("HARMONICS TYPE : Switches between harmonic coloration modes. ");
    addAndMakeVisible (harmonicsTypeChoice);

    inLevelCaption.setText ("IN LEVEL", juce::dontSendNotification);
    addAndMakeVisible (inLevelCaption);
    outMaxCaption.setText ("OUT MAX", juce::dontSendNotification);
    addAndMakeVisible (outMaxCaption);

    inputLevelLabel.setTooltip ("INPUT LEVEL : Displays the current peak input level. ");
    addAndMakeVisible (inputLevelLabel);
    // Stands until deliverPending first writes the measured level.
    inputLevelLabel.setText ("-2.4 dB", juce::dontSendNotification);

    ceilingLabel.setTooltip ("OUTPUT MAX : Sets the maximum peak level of the processed output (dB). ");
    addAndMakeVisible (ceilingLabel);

    logo.setDrawable (juce::Drawable::createFromImageData (EditorIcons::editorLogoSvg, (size_t) EditorIcons::editorLogoSvgSize));
    logo.setTooltip ("PLUGIN INFO : Version " + juce::String ("1.0"));
    addAndMakeVisible (logo);

    // Always drawn on; a click only raises a request, which the next audio block takes.
    addAndMakeVisible (autoMatchButton);
    autoMatchButton.setTooltip ("AUTO MATCH : Sets Out Max to match the peak input level. ");
    autoMatchButton.setToggleState (true, juce::dontSendNotification);
    autoMatchButton.setClickingTogglesState (false);
    // Clicks made before the request is taken merge into one, because the flag is already true.
    autoMatchButton.onClick = [this] { processor.autoMatchRequested.exchange (true); };

    // Its place in the child order decides what the veil covers: the controls added above lie
    // under it, while BYPASS, the preset controls, help and settings are added later and stay in
    // front, so bypass can be switched off again.
    addChildComponent (bypassOverlay);

    bypassButton.setTooltip ("BYPASS : Bypasses the plugin.");
    addAndMakeVisible (bypassButton);
    // onStateChange also runs when the mouse enters, leaves or presses the button. That does no
    // harm here, since setting a visibility the veil already has changes nothing.
    bypassButton.onStateChange = [this] { updateBypassOverlay(); };
    bypassButton.onClick = [this]
    {
        if (presetWindow.isVisible())
            presetWindow.setVisible (false);
    };

    addAndMakeVisible (presetCombo);
    // Added after presetCombo and right before presetWindow, and as large as the panel: while
    // visible it lies over the other controls but under the window it closes.
    addChildComponent (windowCloser);
    windowCloser.onClose = [this] { presetWindow.setVisible (false); };
    addChildComponent (presetWindow);
    addChildComponent (deletePresetDialog);
    presetWindow.onSave = [this]
    {
        saveScreen.setVisible (true);

        // Only a preset with a file path behind it hands its name to the save screen; for one
        // without, setPresetName is not called.
        if (presetManager->currentPreset.file.getFullPathName().isNotEmpty())
            saveScreen.setPresetName (presetManager->currentPreset.name.toString());
    };
    presetWindow.setCategoryListProportion (0.3f);

    helpButton.setTooltip ("TOOLTIPS : Toggle Tooltips on/off.");
    addAndMakeVisible (helpButton);
    helpButton.onStateChange = [this]
    {
        tooltipsEnabled = helpButton.getToggleState();
        tooltipWindow.setTooltipsEnabled (tooltipsEnabled);
    };
    // Run once by hand, since the callback answers changes only: tooltipsEnabled and the tooltip
    // window must match the button's starting state.
    helpButton.onStateChange();

    // JUCE marks a tooltip window opaque, which suits a window of its own; as a child of this
    // panel the tip's rounded corners must show the panel behind them.
    tooltipWindow.setMillisecondsBeforeTipAppears (250);
    tooltipWindow.setOpaque (false);
    // Above the settings menu too, which is always on top of the panel: the menu rows have tips.
    tooltipWindow.setAlwaysOnTop (true);
    addAndMakeVisible (tooltipWindow);

    // Icon data that does not parse gives a null drawable, and the button then stays without an
    // image.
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

    // Added last, so both screens cover the header controls too when shown; the tooltip window
    // still stays in front because it is always on top.
    addChildComponent (saveScreen);
    addChildComponent (presetAlert);

    // onValueChange reports changes only, so the starting value is handed over here. A slider
    // value of 50 reaches the graph as 0.5.
    graph.setFocus ((float) focusSlider.getValue() * 0.01f);
    updateBypassOverlay();
    handleAsyncUpdate();
    // The level display and AUTO MATCH ride on the poll's ticks, so an open editor wakes the
    // message thread once per frame for all of them; the processor's own AUTO MATCH timer rests
    // meanwhile.
    processor.setAutoMatchDeliveredByEditor (true);
    poll->add (*this);
}

TolvanEditorComponent::~TolvanEditorComponent()
{
    // An open settings menu draws with settingsMenuLookAndFeel and sits inside this component:
    // it goes first.
    if (settingsMenuOpen)
        juce::PopupMenu::dismissAllActiveMenus();

    // Leaving the poll first keeps ticks away from a panel that is being taken apart. Delivery
    // then goes back to the processor; without that call its own AUTO MATCH timer would go on
    // resting with no editor to stand in for it.
    poll->remove (*this);
    processor.setAutoMatchDeliveredByEditor (false);
    // A repaint request still queued must not outlive this object; JUCE expects it to be cancelled
    // before destruction.
    cancelPendingUpdate();
    removeMouseListener (this);
}

void TolvanEditorComponent::updateBypassOverlay()
{
    // The button is bound to the power parameter, so toggled on means that the plug-in is working,
    // and the veil shows when it is off.
    bypassOverlay.setVisible (! bypassButton.getToggleState());
}

void TolvanEditorComponent::handleAsyncUpdate()
{
    repaint();
}

juce::String TolvanEditorComponent::formatInputLevel (float linearLevel)
{
    // gainToDecibels returns exactly -80 for zero, negative and very small gains, so the strict
    // comparison below sends them all to "-Inf dB". A level of 0.5 reads "-6.0 dB"; 0.00001 would
    // be -100 dB, is raised to -80 and reads "-Inf dB".
    const auto level = juce::Decibels::gainToDecibels (linearLevel, -80.0f);
    return level > -80.0f ? juce::String (level, 1) + " dB" : juce::String ("-Inf dB");
}

void TolvanEditorComponent::deliverPending()
{
    // Comes before the early return below, so AUTO MATCH is served on each tick and not only on
    // those that refresh the text.
    processor.deliverAutoMatch();

    // Ticks come about every 17 ms, not exactly; with less than half a tick of slack, every
    // other one refreshes the level.
    constexpr double slackMs = 8.0;
    const auto now = juce::Time::getMillisecondCounterHiRes();

    // Elapsed time is compared rather than ticks counted, so a poll that ticks faster skips more
    // ticks.
    if (now - lastInputLevelMs < inputLevelIntervalMs - slackMs)
        return;

    // Taken from the clock instead of adding the interval to the old value: after a long pause
    // there is one refresh, not a burst that catches up.
    lastInputLevelMs = now;
    deepLabel.setText ("DEEP", juce::dontSendNotification);
    openLabel.setText ("OPEN", juce::dontSendNotification);
    inputLevelLabel.setText (formatInputLevel (processor.inputLevel.load()), juce::dontSendNotification);
}

void TolvanEditorComponent::mouseDown (const juce::MouseEvent&)
{
    tooltipWindow.suppressCurrentTip();
}

void TolvanEditorComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();

    g.fillAll (EditorColours::panel);

    g.setColour (EditorColours::header);
    // The two bands frame the graph, which resized places from y 48 to 248; the lower one lies
    // behind the focus slider.
    g.fillRect (0, 0, w, 48);
    g.fillRect (0, 249, w, 45);

    // Still in the header colour set above. The outline is centred on the edges of bars 1 unit
    // high, so each connector comes out 2 units thick.
    g.strokePath (connectors, juce::PathStrokeType (1.0f));

    if (settingsMenuOpen)
    {
        g.setColour (EditorColours::settingsHighlight);
        // Surrounds the gear's bounds from resized, 558 to 586 across and 10 to 38 down, so the
        // two have to move together.
        g.fillRect (556, 8, 33, 33);
    }
}

void TolvanEditorComponent::resized()
{
    // The window gives this panel its design size of 600 x 600 whatever its own size. Several
    // positions below are plain numbers that count on this, such as the graph's width.
    const auto w = getWidth();
    const auto h = getHeight();

    connectors = makeConnectors (w, h);

    logo.setBounds (2, 8, 220, 32);
    bypassOverlay.setBounds (0, 0, w, h);
    saveScreen.setBounds (0, 0, w, h);
    presetAlert.setBounds (0, 0, w, h);
    windowCloser.setBounds (0, 0, w, h);
    presetCombo.setBounds (219, 8, 293, 32);
    presetWindow.setBounds (150, 8, 370, 480);
    deletePresetDialog.setBounds (0, 0, w, h);
    deletePresetDialog.setMaxWidth (400.0f);
    helpButton.setBounds (520, 8, 32, 32);
    settingsButton.setBounds (558, 10, 28, 28);

    // The two gain sliders mirror each other: 68 to 200 on the left, 400 to 532 on the right.
    // Their labels fill the space outside them, 8 to 68 and 532 to 592.
    inputSlider.setBounds (68, h - 35, 132, 30);
    inputLabel.setBounds (inputSlider.getX() - 60, inputSlider.getY(), 60, inputSlider.getHeight());
    outputSlider.setBounds (w - 200, h - 35, 132, 30);
    outputLabel.setBounds (outputSlider.getRight(), outputSlider.getY(), 60, outputSlider.getHeight());

    focusSlider.setBounds (60, 256, w - 120, 30);
    // Hidden, yet still laid out, because openLabel takes its bounds from it on the next line.
    focusLabel.setBounds (focusSlider.getRight(), focusSlider.getY(), 50, focusSlider.getHeight());
    openLabel.setBounds (focusLabel.getBounds());
    deepLabel.setBounds (focusSlider.getX() - 50, focusSlider.getY(), 50, focusSlider.getHeight());

    bypassButton.setBounds (w / 2 - 45, h - 36, 90, 32);
    harmonicsTypeChoice.setBounds (w / 2 - 80, h - 76, 160, 28);
    autoMatchButton.setBounds (w / 2 - 55, h - 286, 110, 32);
    // Both value labels are placed from AUTO MATCH, so the button's bounds must be set first. They
    // come out as mirror images, 85 to 195 and 405 to 515.
    inputLevelLabel.setBounds (autoMatchButton.getX() - 160, autoMatchButton.getY() + 4, 110, 24);
    ceilingLabel.setBounds (autoMatchButton.getX() + 160, autoMatchButton.getY() + 4, 110, 24);
    inLevelCaption.setBounds (inputLevelLabel.getX() - 70, inputLevelLabel.getY(), 100, inputLevelLabel.getHeight());
    outMaxCaption.setBounds (ceilingLabel.getRight() + 5, ceilingLabel.getY(), 100, ceilingLabel.getHeight());

    graph.setBounds (0, 48, 600, 200);

    const std::pair<tolvan::RotarySlider*, tolvan::SliderAttachedLabel*> knobs[] {
        { &pushKnob, &pushLabel }, { &harmonicsKnob, &harmonicsLabel }, { &dimensionKnob, &dimensionLabel }
    };
    // Steps of 204 with knobs 158 wide leave gaps of 46 units and a margin of 17 at both edges of
    // the panel (425 + 158 = 583).
    const int knobX[] { 17, 221, 425 };

    for (size_t i = 0; i < 3; ++i)
    {
        knobs[i].first->setBounds (knobX[i], 349, 158, 158);
        const auto bounds = knobs[i].first->getBounds();
        // Starts 10 units above the bottom of the knob's bounds, at y 497 for a knob ending at
        // 507, so the name sits close under the dial.
        knobs[i].second->setBounds (bounds.getX(), bounds.getBottom() - 10, bounds.getWidth(), 20);
    }
}

//==============================================================================
void TolvanEditorComponent::setSettingsMenuOpen (bool open)
{
    // The flag does two jobs: paint draws the highlight behind the gear from it, and the
    // destructor dismisses an open menu by it.
    settingsMenuOpen = open;
    repaint();
}

void TolvanEditorComponent::showSettingsMenu()
{
    auto& manager = processor.getParameterManager();

    // A fresh menu for each opening lets the rows read the parameter values of that moment.
    juce::PopupMenu menu;
    menu.setLookAndFeel (&settingsMenuLookAndFeel);

    addParameterToggleItem (menu, linearPhaseItem, "Linear Phase", ParameterIds::linearPhase);
    addParameterToggleItem (menu, stereoItem, "Stereo Processing", ParameterIds::stereo);
    addParameterToggleItem (menu, stereoLinkItem, "Stereo Link", ParameterIds::stereoLink);
    menu.addSeparator();
    addParameterChoiceItem (menu, ditherItem, "Dither", ParameterIds::dither, manager.getParamData (ParameterIds::dither).choices, false);
    addParameterChoiceItem (menu, qualityItem, "Quality", ParameterIds::quality, manager.getParamData (ParameterIds::quality).choices, true);

    // showMenuAsync returns at once, so the flag is raised before the call and lowered in the
    // callback.
    setSettingsMenuOpen (true);

    // As a child of this component the menu is scaled by the panel's transform, and the tooltip
    // window can lie above it.
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (&settingsButton)
                             .withParentComponent (this)
                             .withDeletionCheck (*this)
                             .withMaximumNumColumns (1)
                             .withStandardItemHeight (30);

    // Runs when the menu closes, with or without a choice. The panel may be gone by then, for
    // instance when its destructor dismissed the menu; the SafePointer is null in that case and
    // nothing is touched.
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

    // A parameter that is not offered to the host gets no row, and neither does an id the value
    // tree state does not know.
    if (! manager.getParamData (parameterID).isHostParameter)
        return;

    auto* parameter = manager.getValueTreeState().getParameter (parameterID);

    if (parameter == nullptr)
        return;

    // getValue is normalised to 0 to 1, so 0.5 and above counts as on. The callback keeps the raw
    // pointer, which relies on the processor, and the parameter with it, outliving the panel and
    // its menu.
    auto row = std::make_unique<PopupMenuToggleItem> (title, parameter->getValue() >= 0.5f, [parameter] (bool on)
    {
        // The gesture calls enclose the write so that the host can record it as one complete user
        // edit.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
        parameter->endChangeGesture();
    });

    // The row draws itself, so the title is passed again for JUCE to offer to screen readers.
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
    // Turns the normalised value into a choice index. With three choices the range is 0 to 2, so
    // 0.5 becomes 1. The limit comes first because convertFrom0to1 expects 0 to 1, and the
    // rounding makes the float result an integer.
    const auto initialIndex = juce::roundToInt (range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getValue()))));

    auto row = std::make_unique<PopupMenuChoiceItem> (title, choices, initialIndex, [parameter] (int index)
    {
        const auto& r = parameter->getNormalisableRange();
        parameter->beginChangeGesture();
        // The way back: index 1 in a range of 0 to 2 is sent as 0.5. Snapping first gives
        // convertTo0to1 a legal value of the range.
        parameter->setValueNotifyingHost (r.convertTo0to1 (r.snapToLegalValue ((float) index)));
        parameter->endChangeGesture();
    }, wrapAround);

    menu.addCustomItem (itemID, std::move (row), nullptr, title);
}
