/*
 * Switches the listeners between a fixed name and a changing value text. showValueText sends the
 * value and starts a repeating timer; stopShowingValueText just clears the flag, and the next tick
 * sends the name and stops the timer.
 */
#include "widgets/controls/ControlAttachedLabelEmitter.h"

namespace tolvan
{
// name is declared before valueText, so it is ready to be copied here; until a value is stored,
// both texts are the name.
ControlAttachedLabelEmitter::ControlAttachedLabelEmitter (juce::String nameToUse, float hideDelay)
    : hideDelayMs (hideDelay), name (std::move (nameToUse)), valueText (name)
{
}

ControlAttachedLabelEmitter::~ControlAttachedLabelEmitter()
{
    stopTimer();
}

void ControlAttachedLabelEmitter::addListener (Listener* l)
{
    if (l == nullptr || listeners.contains (l))
        return;

    listeners.add (l);
    l->controlLabelTextChanged (getDisplayedText());
}

void ControlAttachedLabelEmitter::removeListener (Listener* l)
{
    listeners.remove (l);
}

void ControlAttachedLabelEmitter::setValueText (juce::String text)
{
    valueText = std::move (text);

    if (showingValue)
        sendToListeners (valueText);
}

void ControlAttachedLabelEmitter::showValueText()
{
    showingValue = true;
    sendToListeners (valueText);
    startTimer (juce::roundToInt (hideDelayMs));
}

void ControlAttachedLabelEmitter::stopShowingValueText()
{
    showingValue = false;
}

void ControlAttachedLabelEmitter::timerCallback()
{
    // With a delay of 500 ms, shown at 0 and left at 700, the tick at 500 does nothing and the one
    // at 1000 restores the name.
    if (showingValue)
        return;

    stopTimer();
    sendToListeners (name);
}

void ControlAttachedLabelEmitter::sendToListeners (const juce::String& text)
{
    listeners.call ([&text] (Listener& l) { l.controlLabelTextChanged (text); });
}
} // namespace tolvan
