/*
 * Keeps the text its emitter sends and draws it, listening to the emitter from construction to
 * destruction. A new text is copied into the label and a repaint requested; paint then reads that
 * stored copy.
 */
#include "widgets/controls/SliderAttachedLabel.h"

#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/TolvanStatics.h"

namespace tolvan
{
SliderAttachedLabel::SliderAttachedLabel (ControlAttachedLabelEmitter& emitterToUse)
    : emitter (emitterToUse), font (makeFont (generalSansSemiboldTypeface(), textHeight))
{
    // Clicks fall through to whatever lies beneath, for the label and its children alike.
    setInterceptsMouseClicks (false, false);
    emitter.addListener (this);
}

SliderAttachedLabel::~SliderAttachedLabel()
{
    emitter.removeListener (this);
}

void SliderAttachedLabel::controlLabelTextChanged (const juce::String& newText)
{
    text = newText;
    repaint();
}

void SliderAttachedLabel::paint (juce::Graphics& g)
{
    // The label's own colour or its look-and-feel's, not the parent's.
    const auto colour = findColour (attachedLabelTextColourId, false);
    g.setColour (colour.withAlpha (isEnabled() ? 1.0f : 0.5f));
    g.setFont (font);
    g.drawFittedText (text, getLocalBounds(), juce::Justification::centred, 2, 1.0f);
}
} // namespace tolvan
