/*
 * Opens the window at the scale kept in the plug-in state and turns each size change back into
 * that scale. The constructor's setSize leads to resized, which stores the scale, lays the panel
 * out at its fixed design size and leaves the scaling to a transform. The corner grip lies outside
 * that transform and is placed in window pixels. Listening to the tooltip window and the save
 * screen keeps the grip's cover in step with what shows over the corner.
 */
#include "editor/TolvanAudioProcessorEditor.h"

#include "core/ParameterIds.h"
#include "core/TolvanAudioProcessor.h"
#include "widgets/lookandfeel/EditorColours.h"
#include "widgets/lookandfeel/TolvanStatics.h"

#include <cmath>

// The processor is declared in core/, which must not see a GUI header, so the one member that
// builds the editor is defined here, in the editor library. core's objects then need this
// library at link time: editor/CMakeLists.txt adds it to zendro_core's link interface, and CMake
// repeats the cycle of static libraries on every link line.
juce::AudioProcessorEditor* TolvanAudioProcessor::createEditor()
{
    return new TolvanAudioProcessorEditor (*this);
}

float TolvanAudioProcessorEditor::scaleFromStoredValue (const juce::var& stored)
{
    // Text is parsed as a number, and what does not parse gives 0, which the clamp raises to 0.75;
    // a stored 2.0 comes back as 1.5.
    auto scale = (float) (double) stored;

    // A restored state can carry anything; a non-finite scale would open a 0 x 0 window.
    if (! std::isfinite (scale))
        scale = 1.0f;

    return juce::jlimit (minScale, maxScale, scale);
}

TolvanAudioProcessorEditor::TolvanAudioProcessorEditor (TolvanAudioProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse),
      processor (processorToUse),
      mainComponent (processorToUse)
{
    setLookAndFeel (&lookAndFeel);
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);

    addAndMakeVisible (mainComponent);

    const auto scale = scaleFromStoredValue (processor.getParameterManager().getStateProperty (StateIds::scaleFactor, 1.0));

    setResizable (true, false);

    // The grip has to exist before setSize below: resized skips a null grip, and no later step
    // here lays the window out again.
    resizeCorner = std::make_unique<tolvan::ResizeCorner> (this, getConstrainer());
    addAndMakeVisible (*resizeCorner);

    const auto side = juce::roundToInt ((float) designWidth * scale);
    setSize (side, side);

    // The limits are the design size at both ends of the scale, 450 and 900 pixels, the same range
    // to which resized clamps.
    auto* constrainer = getConstrainer();
    constrainer->setMaximumSize (juce::roundToInt ((float) designWidth * maxScale), juce::roundToInt ((float) designHeight * maxScale));
    constrainer->setMinimumSize (juce::roundToInt ((float) designWidth * minScale), juce::roundToInt ((float) designHeight * minScale));
    constrainer->setFixedAspectRatio ((double) designWidth / (double) designHeight);

    mainComponent.getTooltipWindow().addComponentListener (this);
    mainComponent.getSaveScreen().addComponentListener (this);

   #if JUCE_WINDOWS
    repaintPacer = std::make_unique<RepaintPacer> (*this);
   #endif
}

TolvanAudioProcessorEditor::~TolvanAudioProcessorEditor()
{
    mainComponent.getSaveScreen().removeComponentListener (this);
    mainComponent.getTooltipWindow().removeComponentListener (this);
    // JUCE requires that no component still uses a look-and-feel when it is destroyed, and
    // lookAndFeel is a member that goes right after this body.
    setLookAndFeel (nullptr);
}

void TolvanAudioProcessorEditor::componentVisibilityChanged (juce::Component&)
{
    updateResizeCornerCover();
}

void TolvanAudioProcessorEditor::componentMovedOrResized (juce::Component&, bool, bool)
{
    updateResizeCornerCover();
}

void TolvanAudioProcessorEditor::updateResizeCornerCover()
{
    if (resizeCorner == nullptr)
        return;

    // The tip lives inside the scaled panel and the grip outside it, so getLocalArea carries the
    // tip's bounds through the panel's transform into the grip's coordinates. A hidden tip leaves
    // the covered area empty.
    auto& tip = mainComponent.getTooltipWindow();
    juce::Rectangle<int> covered;

    if (tip.isVisible())
        covered = resizeCorner->getLocalArea (&tip, tip.getLocalBounds().toFloat()).getSmallestIntegerContainer();

    // The save screen fills the whole panel, so the grip needs only its colour and no area.
    const auto veil = mainComponent.getSaveScreen().isVisible() ? tolvan::SaveScreen::veilColour : juce::Colours::transparentBlack;
    resizeCorner->setCover (covered.getIntersection (resizeCorner->getLocalBounds()), veil);
}

void TolvanAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (EditorColours::windowBackground);
}

void TolvanAudioProcessorEditor::resized()
{
    // Height alone decides the scale, as the constrainer keeps the ratio: 750 pixels / 600 gives
    // 1.25.
    const auto scale = juce::jlimit (minScale, maxScale, (float) getHeight() / (float) designHeight);

    processor.getParameterManager().setStateProperty (StateIds::scaleFactor, (double) scale);

    // These bounds stay the same at each window size, so a resize changes only the transform and
    // does not run the panel's own layout again.
    mainComponent.setBounds (0, 0, designWidth, designHeight);
    mainComponent.setTransform (juce::AffineTransform::scale (scale));

    if (resizeCorner != nullptr)
    {
        const auto corner = juce::roundToInt ((float) getWidth() * 0.04f);
        resizeCorner->setBounds (getWidth() - corner, getHeight() - corner, corner, corner);
        updateResizeCornerCover();
    }
}

int TolvanAudioProcessorEditor::getControlParameterIndex (juce::Component& component)
{
    // The component asked about may be an inner part of a control, so without an id of its own its
    // direct parent is tried, one level up only. -1 tells the host that no parameter belongs here.
    auto id = component.getProperties().getWithDefault (tolvan::componentAttachedParamIdProperty, {}).toString();

    if (id.isEmpty())
        if (auto* parent = component.getParentComponent())
            id = parent->getProperties().getWithDefault (tolvan::componentAttachedParamIdProperty, {}).toString();

    if (id.isNotEmpty())
        if (auto* parameter = processor.getParameterManager().getValueTreeState().getParameter (id))
            return parameter->getParameterIndex();

    return -1;
}
