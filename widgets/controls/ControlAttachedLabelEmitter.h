#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** The text source of a control's attached label: the control's name, or its latest value text
    while the pointer is over the control.

    showValueText() puts the value on display and (re)starts the timer; stopShowingValueText() only
    marks the value as no longer wanted, so the name comes back at the next tick (0 to hideDelayMs
    after the pointer left) and re-entering before that tick never flashes the name. Message
    thread only. */
class ControlAttachedLabelEmitter : public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The text the label shows from now on. */
        virtual void controlLabelTextChanged (const juce::String& text) = 0;
    };

    ControlAttachedLabelEmitter (juce::String name, float hideDelayMs);
    ~ControlAttachedLabelEmitter() override;

    /** Registers l (once) and sends it the text on display, so a new label starts in step. */
    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** Stores the latest value text; sent at once while the value is on display. */
    void setValueText (juce::String text);

    void showValueText();
    void stopShowingValueText();

    /** What the labels show now. */
    const juce::String& getDisplayedText() const noexcept { return showingValue ? valueText : name; }

    /** Brings the name back once the value is no longer wanted. */
    void timerCallback() override;

private:
    void sendToListeners (const juce::String& text);

    float hideDelayMs;
    juce::String name;
    juce::String valueText;
    bool showingValue = false;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (ControlAttachedLabelEmitter)
};
} // namespace tolvan
