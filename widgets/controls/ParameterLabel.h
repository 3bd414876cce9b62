#pragma once

#include "core/ParameterManager.h"
#include "widgets/attachments/ChangeRelay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tolvan
{
/** A pill-shaped value box showing one parameter's value text. Dragging vertically changes the
    value (200 pixels for the whole normalised range, a tenth of that speed with ctrl), a plain
    double-click returns it to its default, and a triple-click (or a double-click with ctrl or
    shift) opens a text editor whose text is read with the parameter's own conversion.

    With an empty parameter ID it is a plain display label that its owner writes.

    Threading: the value-tree state calls parameterChanged on whatever thread changed the value,
    the audio thread included under host automation; there it only raises a ChangeRelay's flag
    (no lock, no allocation), and the text is refreshed on the message thread. Everything else
    runs on the message thread.

    A plain double-click resets only after the double-click time-out has passed with no further
    press, so the third click of a triple-click opens the editor on the value the user saw.
*/
class ParameterLabel : public juce::Label,
                       public juce::AudioProcessorValueTreeState::Listener,
                       public juce::AsyncUpdater,
                       public juce::Timer
{
public:
    ParameterLabel (ParameterManager& manager, juce::String parameterID);
    ~ParameterLabel() override;

    /** Called after every drag step that set a value. */
    std::function<void()> onDrag;

    /** Shows the parameter's current value text, unless the text editor is open. */
    void updateText();

    /** The host parameter, or null for an empty, hidden or unknown ID. */
    juce::RangedAudioParameter* getParameter() const;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void timerCallback() override;

protected:
    juce::TextEditor* createEditorComponent() override;
    void editorAboutToBeHidden (juce::TextEditor* editor) override;
    void textWasEdited() override;

private:
    /** Enabled, bound to a host parameter, and not being edited. */
    bool isActive() const;

    ParameterManager& parameterManager;
    juce::String parameterID;
    float mouseDownY = 0.0f;
    float lastDragY = 0.0f;
    float dragValue = 0.0f;
    bool gestureActive = false;
    ChangeRelay changeRelay { [this] { triggerAsyncUpdate(); } };

    JUCE_DECLARE_NON_COPYABLE (ParameterLabel)
};
} // namespace tolvan
