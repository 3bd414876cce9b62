/*
 * Shows a parameter's value as text and lets the user change it by vertical drag, by typing, or by
 * a double-click that resets it. Parameter changes notify changeRelay, and handleAsyncUpdate reads
 * the current value afresh through updateText. mouseDown arms a drag, mouseDrag opens the gesture
 * once the pointer leaves the dead zone, and mouseUp closes it. mouseDoubleClick tells a reset
 * from an edit by waiting: it starts the timer, and a third press stops it before timerCallback
 * resets the value. With an empty ID the label is for display alone.
 */
#include "widgets/controls/ParameterLabel.h"

#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/controls/ParameterValueText.h"
#include "widgets/lookandfeel/TolvanStatics.h"

namespace tolvan
{
namespace
{
constexpr float dragDeadZonePixels = 3.0f;
constexpr float pixelsForFullRange = 200.0f;
constexpr float fineDragFactor = 0.1f;
} // namespace

ParameterLabel::ParameterLabel (ParameterManager& manager, juce::String id)
    : juce::Label ({}, {}), parameterManager (manager), parameterID (std::move (id))
{
    setFont (makeFont (generalSansSemiboldTypeface(), 11.0f));
    setJustificationType (juce::Justification::centred);
    setMinimumHorizontalScale (0.75f);
    setBorderSize ({ 0, 0, 0, 0 });
    // Single clicks do not edit, and typed text is kept when focus is lost. When the editor opens
    // is decided in mouseDoubleClick.
    setEditable (false, parameterID.isNotEmpty(), false);

    if (parameterID.isNotEmpty())
    {
        setAttachedParameterId (*this, parameterID);
        parameterManager.getValueTreeState().addParameterListener (parameterID, this);
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        updateText();
    }
}

ParameterLabel::~ParameterLabel()
{
    stopTimer();

    // A gesture begun by a drag must be ended even if the label goes away before the mouse button
    // is released.
    if (gestureActive)
        parameterManager.endChangeGesture (parameterID);

    // The listener goes before the pending updates are cancelled, so no new change can queue one
    // in between.
    if (parameterID.isNotEmpty())
        parameterManager.getValueTreeState().removeParameterListener (parameterID, this);

    changeRelay.cancelPending();
    cancelPendingUpdate();
}

//==============================================================================
void ParameterLabel::updateText()
{
    // JUCE's setText discards an open editor, so a parameter change during typing waits for
    // editorAboutToBeHidden.
    if (parameterID.isEmpty() || isBeingEdited())
        return;

    const auto value = parameterManager.getValue (parameterID);
    setText (parameterValueText (parameterManager.getParamData (parameterID), value), juce::dontSendNotification);
}

juce::RangedAudioParameter* ParameterLabel::getParameter() const
{
    return parameterID.isNotEmpty() ? parameterManager.getParameter (parameterID) : nullptr;
}

bool ParameterLabel::isActive() const
{
    // True only with a parameter at hand, so mouseDown and mouseDrag can use getParameter()
    // unchecked after it.
    return isEnabled() && getParameter() != nullptr && ! isBeingEdited();
}

void ParameterLabel::parameterChanged (const juce::String&, float)
{
    // A parameter can change on the audio thread, so the label itself is not touched here.
    changeRelay.notify();
}

void ParameterLabel::handleAsyncUpdate()
{
    updateText();
}

//==============================================================================
juce::TextEditor* ParameterLabel::createEditorComponent()
{
    auto* editor = new juce::TextEditor (getName());
    editor->setFont (getFont());
    editor->setJustification (juce::Justification::centred);
    editor->setBorder ({ 0, 5, 0, 5 });

    // Transparent, so the rounded box drawn by paint() shows behind the typed text.
    for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                     juce::TextEditor::focusedOutlineColourId })
        editor->setColour (id, juce::Colours::transparentBlack);

    const auto text = findColour (parameterLabelTextColourId);
    editor->setColour (juce::TextEditor::textColourId, text);
    editor->setColour (juce::TextEditor::highlightedTextColourId, text);
    editor->setColour (juce::TextEditor::highlightColourId, text.withAlpha ((juce::uint8) 0x40));
    return editor;
}

void ParameterLabel::editorAboutToBeHidden (juce::TextEditor* editor)
{
    juce::Label::editorAboutToBeHidden (editor);
    // Deferred, because JUCE reads the editor's contents after this call. It also covers an edit
    // that is cancelled or leaves the text unchanged, for which textWasEdited is not called.
    triggerAsyncUpdate();
}

void ParameterLabel::textWasEdited()
{
    auto* parameter = getParameter();

    if (parameter == nullptr)
        return;

    const auto typed = getText().trim();
    const auto isChoice = parameterManager.getParamData (parameterID).type == ParameterManager::ParamData::Choice;

    // Text without a digit would read as 0 through a float conversion: it changes nothing.
    if (typed.isNotEmpty() && (isChoice || typed.containsAnyOf ("0123456789")))
    {
        // getValueForText gives a normalised value. On a linear range of 0 to 100 in steps of 5, a
        // typed 42 becomes 0.42, then 42, then 40.
        const auto& range = parameter->getNormalisableRange();
        const auto normalised = juce::jlimit (0.0f, 1.0f, parameter->getValueForText (typed));
        const auto value = range.snapToLegalValue (range.convertFrom0to1 (normalised));
        parameterManager.beginChangeGesture (parameterID);
        parameterManager.setValue (parameterID, value);
        parameterManager.endChangeGesture (parameterID);
    }

    // Runs for rejected text too, which puts the current value back.
    updateText();
}

//==============================================================================
void ParameterLabel::paint (juce::Graphics& g)
{
    // The inset of 0.75 leaves room for the outer half of the 1.25 outline. A label of 60 by 20
    // gets a box of 58.5 by 18.5 with corners of 9.25, so its ends are half circles.
    const auto width = std::max ((float) getWidth() - 1.5f, 0.0f);
    const auto height = std::max ((float) getHeight() - 1.5f, 0.0f);

    if (width <= 0.0f || height <= 0.0f)
        return;

    const juce::Rectangle<float> box (0.75f, 0.75f, width, height);
    const auto corner = height / 2.0f;
    const auto enabled = isEnabled();
    const auto alpha = enabled ? 1.0f : 0.5f;

    g.setColour (findColour (parameterLabelBackgroundColourId).withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (box, corner);

    if (parameterID.isNotEmpty() && enabled && ! isBeingEdited() && isMouseOver())
    {
        g.setColour (findColour (parameterLabelHighlightColourId));
        g.fillRoundedRectangle (box, corner);
    }

    g.setColour (findColour (parameterLabelOutlineColourId).withMultipliedAlpha (alpha));
    g.drawRoundedRectangle (box, corner, 1.25f);

    // The open editor draws the text itself.
    if (! isBeingEdited())
    {
        g.setColour (findColour (parameterLabelTextColourId).withMultipliedAlpha (alpha));
        g.setFont (getFont());
        g.drawFittedText (getText(), { 5, 1, std::max (getWidth() - 10, 0), std::max (getHeight() - 2, 0) },
                          juce::Justification::centred, 1, getMinimumHorizontalScale());
    }
}

void ParameterLabel::mouseEnter (const juce::MouseEvent&)
{
    repaint();
}

void ParameterLabel::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

//==============================================================================
void ParameterLabel::mouseDown (const juce::MouseEvent& e)
{
    // Any further press cancels a pending reset: the third press of a triple-click arrives with a
    // click count of three, and must keep the value the editor is about to show.
    stopTimer();

    if (isActive() && e.mods.isLeftButtonDown() && e.getNumberOfClicks() == 1)
    {
        mouseDownY = lastDragY = e.position.y;
        dragValue = getParameter()->getValue();
        gestureActive = false;
    }
}

void ParameterLabel::mouseDrag (const juce::MouseEvent& e)
{
    if (! isActive() || ! e.mods.isLeftButtonDown() || e.getNumberOfClicks() != 1)
        return;

    if (! gestureActive)
    {
        // lastDragY stays at the press position until the dead zone is left, so the first step
        // includes that distance, and a click alone opens no gesture.
        if (std::abs (e.position.y - mouseDownY) < dragDeadZonePixels)
            return;

        parameterManager.beginChangeGesture (parameterID);
        gestureActive = true;
    }

    const auto speed = e.mods.isCtrlDown() ? fineDragFactor : 1.0f;
    // dragValue is normalised and unsnapped, so slow moves add up on a stepped range. Moving up 20
    // pixels adds 0.1, or 0.01 with ctrl.
    dragValue = juce::jlimit (0.0f, 1.0f, dragValue + (lastDragY - e.position.y) * speed / pixelsForFullRange);
    lastDragY = e.position.y;

    const auto& range = getParameter()->getNormalisableRange();
    parameterManager.setValue (parameterID, range.snapToLegalValue (range.convertFrom0to1 (dragValue)));
    updateText();

    if (onDrag)
        onDrag();
}

void ParameterLabel::mouseUp (const juce::MouseEvent& e)
{
    if (gestureActive)
    {
        parameterManager.endChangeGesture (parameterID);
        gestureActive = false;
        repaint();
    }

    juce::Label::mouseUp (e);
}

void ParameterLabel::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (gestureActive)
    {
        parameterManager.endChangeGesture (parameterID);
        gestureActive = false;
    }

    if (! isActive() || e.mods.isRightButtonDown())
        return;

    // JUCE calls this for a release with a click count of two or more, so a third click arrives
    // here as well.
    const auto clicks = e.getNumberOfClicks();

    if (e.mods.isCtrlDown() || e.mods.isShiftDown())
    {
        stopTimer();

        // No reset is at stake with ctrl or shift, so the editor opens without a wait.
        if (clicks == 2)
            showEditor();

        return;
    }

    if (clicks == 2)
    {
        // JUCE reports the double-click on the second release; a third press may follow for as
        // long as the double-click time-out, so the reset waits that long.
        startTimer (juce::MouseEvent::getDoubleClickTimeout());
        return;
    }

    stopTimer();

    if (clicks == 3)
        showEditor();
}

void ParameterLabel::timerCallback()
{
    // A juce::Timer repeats until stopped, and the reset must run once.
    stopTimer();
    auto* parameter = getParameter();

    // Checked again, since the state may have changed during the wait.
    if (parameter == nullptr || ! isEnabled() || isBeingEdited() || gestureActive)
        return;

    const auto defaultValue = parameter->getDefaultValue();

    // Normalised values that differ only by rounding count as the default.
    if (std::abs (parameter->getValue() - defaultValue) < 1.0e-6f)
        return;

    parameterManager.beginChangeGesture (parameterID);
    // The default is normalised, while the manager is given real units.
    parameterManager.setValue (parameterID, parameter->convertFrom0to1 (defaultValue));
    parameterManager.endChangeGesture (parameterID);
    updateText();
}
} // namespace tolvan
