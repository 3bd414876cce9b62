/*
 * Shows one modal-looking message at a time: show() stores the two texts and brings the component
 * forward, and paint() draws them on each repaint. Closing hides the component but keeps it and
 * its texts, so the next show() simply replaces them. Mouse and keyboard both close it through the
 * OK button's onClick. The free function at the end picks between such an alert and a JUCE alert
 * window.
 */
#include "editor/presets/PresetAlert.h"

#include "editor/presets/DialogPanel.h"

namespace tolvan
{
PresetAlert::PresetAlert()
{
    setVisible (false);
    setWantsKeyboardFocus (true);
    addAndMakeVisible (okButton);
    okButton.setMouseClickGrabsKeyboardFocus (false);
    okButton.onClick = [this] { setVisible (false); };
}

PresetAlert::~PresetAlert() = default;

void PresetAlert::show (const juce::String& newTitle, const juce::String& newMessage)
{
    title = newTitle;
    message = newMessage;
    setVisible (true);
    // Comes after setVisible (true), since a hidden component cannot take the keyboard focus that
    // the true asks for.
    toFront (true);
    repaint();
}

bool PresetAlert::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::returnKey || code == juce::KeyPress::escapeKey || code == juce::KeyPress::spaceKey)
    {
        // Goes through the button, so a key runs the same onClick as a mouse click.
        okButton.triggerClick();
        return true;
    }

    return false;
}

void PresetAlert::resized()
{
    okButton.setBounds (DialogPanel::designToScreen (okButtonDesign, getWidth(), getHeight(), maxWidth));
}

void PresetAlert::paint (juce::Graphics& g)
{
    // A scale of zero would make the transform below singular, so a component without room paints
    // nothing.
    if (DialogPanel::getScale (getWidth(), getHeight(), maxWidth) <= 0.0f)
        return;

    g.addTransform (DialogPanel::getDesignTransform (getWidth(), getHeight(), maxWidth));
    DialogPanel::paintPanelAndTitle (g, *this, title);

    // An exclamation mark in the emblem circle.
    g.setColour (DialogPanel::emblemColour);
    g.drawLine (256.0f, 53.0f, 256.0f, 75.0f, 3.0f);
    g.fillEllipse (254.0f, 81.0f, 4.0f, 4.0f);

    g.setColour (findColour (juce::AlertWindow::textColourId));
    g.setFont (juce::Font (18.0f));
    g.drawFittedText (message, { 20, 167, 472, 30 }, juce::Justification::centred, 1);
}

void showPresetAlert (const juce::String& title, const juce::String& message, juce::Component* associatedComponent)
{
    for (auto* holder = associatedComponent; holder != nullptr; holder = holder->getParentComponent())
        for (auto* child : holder->getChildren())
            if (auto* alert = dynamic_cast<PresetAlert*> (child))
            {
                alert->show (title, message);
                return;
            }

    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("OK")
                                      .withAssociatedComponent (associatedComponent),
                                  nullptr);
}
} // namespace tolvan
