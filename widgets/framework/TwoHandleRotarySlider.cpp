/*
 * Lets two parameters be set by dragging handles round one ring. The mouse code writes only to the
 * parameter manager; the handles move when the manager's listener call comes back through the
 * relay, which rereads both values, so host changes and drags take the same path. The two angles
 * are the shared state: placing the handles and painting the face both use them. Moving and
 * dragging also feed the value text to the attached labels. Both parameter IDs must be set for the
 * handles to follow or accept a drag.
 */
#include "widgets/framework/TwoHandleRotarySlider.h"

#include "widgets/lookandfeel/ColourLookup.h"
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/controls/RotarySlider.h"
#include "widgets/lookandfeel/TolvanStatics.h"

namespace tolvan
{
namespace
{
constexpr auto pi = juce::MathConstants<float>::pi;
constexpr int handleSize = 24;
} // namespace

TwoHandleRotarySlider::TwoHandleRotarySlider (juce::String controlName, ParameterManager& manager, juce::String firstID,
                                              juce::String secondID, juce::String firstLabel, juce::String secondLabel)
    : ControlAttachedLabelEmitter (controlName, 500.0f),
      name (std::move (controlName)),
      parameterManager (manager),
      firstParameterID (std::move (firstID)),
      secondParameterID (std::move (secondID)),
      firstHandle (std::move (firstLabel)),
      secondHandle (std::move (secondLabel))
{
    // The face is added first so that it lies beneath the handles, and the second handle lies
    // above the first.
    addAndMakeVisible (face);
    addAndMakeVisible (firstHandle);
    addAndMakeVisible (secondHandle);
    firstHandle.setSize (handleSize, handleSize);
    secondHandle.setSize (handleSize, handleSize);

    for (const auto* id : { &firstParameterID, &secondParameterID })
        if (id->isNotEmpty())
            parameterManager.addListener (*id, this);

    setAttachedParameterId (*this, firstParameterID);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Called directly to take over the current values, since no change callback has come yet.
    handleAsyncUpdate();
}

TwoHandleRotarySlider::~TwoHandleRotarySlider()
{
    // Listeners go first, so that no new change can raise the relay after its pending call is
    // cancelled.
    for (const auto* id : { &firstParameterID, &secondParameterID })
        if (id->isNotEmpty())
            parameterManager.removeListener (*id, this);

    changeRelay.cancelPending();
    cancelPendingUpdate();
}

// At 200 x 200 the ring is 10.2 wide with a radius of 85, so the handles circle at 79.9, the
// middle of the ring's stroke. The floor of 3 keeps the orbit positive when the component is tiny
// or still has no size.
void TwoHandleRotarySlider::resized()
{
    face.setBounds (getLocalBounds());
    ringWidth = (float) juce::jmax (getWidth() - 30, 0) * 0.06f;
    ringRadius = (float) juce::jmin (getWidth() - 30, getHeight() - 30) / 2.0f;
    handleOrbit = juce::jmax (ringRadius - ringWidth / 2.0f, 3.0f);
    placeHandles();
}

void TwoHandleRotarySlider::placeHandles()
{
    const auto centre = getLocalBounds().toFloat().getCentre();

    auto place = [&] (juce::Component& handle, float angle)
    {
        // The angle runs clockwise from twelve o'clock and y grows downwards, hence sine for x and
        // minus cosine for y. A value of 0.25 gives 1.5 pi, which is nine o'clock.
        const juce::Point<float> at (centre.x + std::sin (angle) * handleOrbit, centre.y - std::cos (angle) * handleOrbit);
        handle.setBounds (juce::roundToInt (at.x - handleSize / 2.0f), juce::roundToInt (at.y - handleSize / 2.0f),
                          handleSize, handleSize);
    };

    place (firstHandle, firstAngle);
    place (secondHandle, secondAngle);
}

void TwoHandleRotarySlider::handleAsyncUpdate()
{
    // With either ID empty the angles stay 0, which puts both handles at twelve o'clock.
    if (firstParameterID.isEmpty() || secondParameterID.isEmpty())
        return;

    firstAngle = parameterManager.getNormalisedValue (firstParameterID) * 2.0f * pi + pi;
    secondAngle = parameterManager.getNormalisedValue (secondParameterID) * 2.0f * pi + pi;
    placeHandles();
    repaint();
}

void TwoHandleRotarySlider::parameterValueChanged (const juce::String&, float)
{
    // The arguments are dropped because the update reads both parameters again, so several changes
    // can share one update.
    changeRelay.notify();
}

int TwoHandleRotarySlider::handleAt (juce::Point<int> position) const
{
    // The handle drawn on top (the second) wins where they overlap.
    if (secondHandle.getBounds().contains (position))
        return 1;

    return firstHandle.getBounds().contains (position) ? 0 : -1;
}

// On a tie the first handle wins.
int TwoHandleRotarySlider::nearerHandle (juce::Point<int> position) const
{
    const auto p = position.toFloat();
    const auto toFirst = p.getDistanceFrom (firstHandle.getBounds().toFloat().getCentre());
    const auto toSecond = p.getDistanceFrom (secondHandle.getBounds().toFloat().getCentre());
    return toSecond < toFirst ? 1 : 0;
}

juce::String TwoHandleRotarySlider::valueTextOf (const juce::String& parameterID)
{
    const auto& data = parameterManager.getParamData (parameterID);
    return data.floatToText ? data.floatToText (parameterManager.getValue (parameterID), 100) : juce::String();
}

void TwoHandleRotarySlider::mouseDown (const juce::MouseEvent& e)
{
    // A press counts only inside a handle's 24 x 24 bounds; the ring itself does not react.
    if (! isEnabled() || handleAt (e.getPosition()) < 0 || firstParameterID.isEmpty() || secondParameterID.isEmpty())
        return;

    // Where the handles overlap, the one whose centre is closer is taken, not the one on top, so a
    // covered handle can still be grabbed.
    const auto handle = nearerHandle (e.getPosition());
    dragging = true;
    // Keeps the handle from jumping to the pointer: pressing at (26, 104) on a handle centred at
    // (20, 100) stores (-6, -4), which mouseDrag adds back.
    grabOffset = getHandle (handle).getBounds().getCentre() - e.getPosition();
    activeParameterID = parameterOf (handle);

    // mouseUp makes the same test on the same ID, so that each begun gesture is ended.
    if (parameterManager.getParamData (activeParameterID).isHostParameter)
        parameterManager.beginChangeGesture (activeParameterID);
}

void TwoHandleRotarySlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;

    const auto centre = getLocalBounds().toFloat().getCentre();
    const auto p = (e.getPosition() + grabOffset).toFloat();
    // Clockwise from twelve o'clock, in -pi .. pi; six o'clock is both ends of the range.
    const auto angle = std::atan2 (p.x - centre.x, centre.y - p.y);
    // Undoes the angle mapping used for placement: nine o'clock is -pi / 2 and gives 0.25, twelve
    // o'clock gives 0.5. Dragging across six o'clock jumps between 0 and 1.
    parameterManager.setNormalisedValue (activeParameterID, (angle + pi) / (2.0f * pi));
    setValueText (valueTextOf (activeParameterID));
}

void TwoHandleRotarySlider::mouseUp (const juce::MouseEvent&)
{
    // dragging is tested first because after a press that missed the handles the active ID is
    // empty and must not be looked up.
    if (dragging && parameterManager.getParamData (activeParameterID).isHostParameter)
        parameterManager.endChangeGesture (activeParameterID);

    dragging = false;
    grabOffset = {};
    activeParameterID.clear();
}

void TwoHandleRotarySlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isEnabled() || handleAt (e.getPosition()) < 0 || firstParameterID.isEmpty() || secondParameterID.isEmpty())
        return;

    const auto& id = parameterOf (nearerHandle (e.getPosition()));
    const auto& data = parameterManager.getParamData (id);
    auto value = data.defaultValue;

    // A host parameter holds its default as 0 to 1, so it is converted to the real range; on a
    // linear 0 to 10 range, 0.5 becomes 5. Other parameters use the default from their data as it
    // is.
    if (auto* parameter = parameterManager.getParameter (id); parameter != nullptr && data.isHostParameter)
        value = parameter->convertFrom0to1 (parameter->getDefaultValue());

    parameterManager.setValue (id, value);
}

void TwoHandleRotarySlider::mouseMove (const juce::MouseEvent& e)
{
    const auto handle = handleAt (e.getPosition());

    // Only a change of handle goes on, so moving about within one handle does not restart the
    // label text.
    if (handle == handleUnderPointer)
        return;

    handleUnderPointer = handle;

    if (handle < 0 || parameterOf (handle).isEmpty())
    {
        stopShowingValueText();
        return;
    }

    setValueText (valueTextOf (parameterOf (handle)));

    // A disabled control still prepares the text but does not show it.
    if (isEnabled())
        showValueText();
}

void TwoHandleRotarySlider::mouseExit (const juce::MouseEvent&)
{
    // Forgetting the handle makes coming back to the same one count as a change, so its text shows
    // again.
    handleUnderPointer = -1;
    stopShowingValueText();
    repaint();
}

void TwoHandleRotarySlider::enablementChanged()
{
    setAlpha (isEnabled() ? 1.0f : 0.5f);
}

void TwoHandleRotarySlider::Face::paint (juce::Graphics& g)
{
    using Lnf = RotarySlider::RotarySliderLnf;
    const auto style = (int) owner.getProperties().getWithDefault (juce::Identifier (rotarySliderStyleProperty), 1);
    const auto k = Lnf::geometryFor (0, 0, owner.getWidth(), owner.getHeight(), style);
    // The true includes the children, and the face is repainted with the owner's current angles,
    // so the arc always ends where the handles were last placed.
    const auto hovered = owner.isEnabled() && owner.isMouseOverOrDragging (true);

    if (hovered)
        Lnf::drawHoverRing (g, k);

    if (k.diameter > 0.0f)
        Lnf::drawFace (g, k, owner, hovered, owner.firstAngle, owner.secondAngle);
}

void TwoHandleRotarySlider::Handle::paint (juce::Graphics& g)
{
    // Round handles: a ring of the handle colour around the knob's body colour.
    const auto area = getLocalBounds().toFloat();
    g.setColour (findColourAbove (*this, twoHandleSliderHandleColourId));
    g.fillEllipse (area);
    g.setColour (findColourAbove (*this, rotarySliderBodyColourId));
    // Leaves a 2 pixel ring of the handle colour around a 20 pixel disc.
    g.fillEllipse (area.reduced (2.0f));

    g.setColour (findColourAbove (*this, twoHandleSliderHandleColourId));
    g.setFont (makeFont (generalSansRegularTypeface(), 12.0f));
    g.drawText (label, getLocalBounds(), juce::Justification::centred, false);
}
} // namespace tolvan
