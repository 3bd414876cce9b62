/*
 * Turns a JUCE rotary slider into the framework's knob, in three parts: drawing helpers, the
 * look-and-feel that uses them, and the slider itself. Slider::paint calls drawRotarySlider, which
 * works out the disk's geometry, then draws either the plain face with its pointer or the
 * illustrated knob. Mouse handling keeps fineDrag and JUCE's drag sensitivity in step, so both
 * must change together. The slider owns the look-and-feel it draws with, which the destructor has
 * to detach first. The result is cached as an image, so a state change that affects drawing needs
 * a repaint.
 */
#include "widgets/controls/RotarySlider.h"

#include "widgets/lookandfeel/ColourLookup.h"
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/attachments/SliderAttachment.h"
#include "widgets/controls/SliderBehaviour.h"
#include "widgets/lookandfeel/TolvanStatics.h"

namespace tolvan
{
namespace
{
// The enabled test comes first, so a disabled knob shows neither the hover ring nor the lifted arc
// colour.
bool isHovered (const juce::Slider& slider)
{
    return slider.isEnabled() && slider.isMouseOverOrDragging();
}

// Angles run clockwise from twelve o'clock, as in JUCE's arcs, hence sine for x and a subtracted
// cosine for y, which grows downwards. An angle of pi / 2 gives the point straight to the right of
// the centre.
juce::Point<float> onCircle (juce::Point<float> centre, float angle, float distance)
{
    return { centre.x + std::sin (angle) * distance, centre.y - std::cos (angle) * distance };
}

// Takes the top-left corner of a box with side c, not its centre, so callers subtract c / 2 from
// the point they aim at.
void drawLayeredDisc (juce::Graphics& g, juce::Point<float> topLeft, float c)
{
    const juce::Rectangle<float> disc (topLeft.x, topLeft.y, c, c);
    g.setColour (juce::Colour (0xFF8E2A23));
    g.fillEllipse (disc);
    g.setColour (juce::Colour (0xFFCE4330));
    g.fillEllipse (disc.reduced (0.11f * c));
    g.setColour (juce::Colour (0xFFF6905D).withAlpha ((juce::uint8) 0xD9));
    g.fillEllipse (topLeft.x + 0.22f * c, topLeft.y + 0.24f * c, 0.34f * c, 0.34f * c);
}

juce::Path wedge (juce::Point<float> apex, float angle, float radius)
{
    constexpr auto halfWidth = juce::MathConstants<float>::pi / 8.0f;
    juce::Path p;
    p.startNewSubPath (apex);
    p.lineTo (onCircle (apex, angle - halfWidth, radius));
    // No new sub-path is started here, so the arc joins the line from the apex and closeSubPath
    // completes a single 45 degree slice.
    p.addCentredArc (apex.x, apex.y, radius, radius, 0.0f, angle - halfWidth, angle + halfWidth);
    p.closeSubPath();
    return p;
}
} // namespace

//==============================================================================
RotarySlider::RotarySliderLnf::Geometry RotarySlider::RotarySliderLnf::geometryFor (int x, int y, int width, int height, int style)
{
    Geometry k;
    // A margin of 15 pixels stays free on each side for the hover ring. An area of 100 by 80 at
    // the origin leaves 70 by 50, so the disk is 50 across, centred at (50, 40), with a ring 3
    // wide in style 1 and 5.5 in other styles. Areas under 30 pixels give a diameter of 0, not a
    // negative one.
    const auto innerW = (float) juce::jmax (width - 30, 0);
    const auto innerH = (float) juce::jmax (height - 30, 0);
    k.centre = { (float) x + 15.0f + innerW / 2.0f, (float) y + 15.0f + innerH / 2.0f };
    k.diameter = juce::jmin (innerW, innerH);
    k.ringWidth = (style == 1 ? 0.06f : 0.11f) * k.diameter;
    k.style = style;
    return k;
}

void RotarySlider::RotarySliderLnf::drawHoverRing (juce::Graphics& g, const Geometry& k)
{
    const auto D = k.diameter;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x12));
    // The 7 pixel stroke is centred 3.5 outside the disk, so it covers the band from the disk's
    // edge to 7 pixels beyond, inside the 15 pixel margin.
    g.drawEllipse (k.centre.x - D / 2.0f - 3.5f, k.centre.y - D / 2.0f - 3.5f, D + 7.0f, D + 7.0f, 7.0f);
}

void RotarySlider::RotarySliderLnf::drawFace (juce::Graphics& g, const Geometry& k, const juce::Component& colourSource,
                                              bool hovered, float arcFrom, float arcTo)
{
    const auto D = k.diameter;
    const auto cx = k.centre.x, cy = k.centre.y;

    // The rim is a full disk that the body then covers except for a band ringWidth wide, so the
    // rim has to be painted first.
    g.setColour (findColourAbove (colourSource, rotarySliderRimColourId));
    g.fillEllipse (cx - D / 2.0f, cy - D / 2.0f, D, D);

    const auto bodySide = juce::jmax (0.0f, D - 2.0f * k.ringWidth);
    g.setColour (findColourAbove (colourSource, rotarySliderBodyColourId));
    g.fillEllipse (juce::Rectangle<float> (bodySide, bodySide).withCentre ({ cx, cy }));

    // Shrinking the side by the stroke's own width puts the shade's outer edge exactly on the
    // body's edge.
    const auto shadeSide = juce::jmax (0.0f, bodySide - 0.05f * D);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x1A));
    g.drawEllipse (juce::Rectangle<float> (shadeSide, shadeSide).withCentre ({ cx, cy }), 0.05f * D);

    auto valueColour = findColourAbove (colourSource, rotarySliderValueColourId);

    if (hovered)
        valueColour = hoverColour (valueColour);

    g.setColour (valueColour);

    // The radius is the middle of the rim band, so the stroke fills it: with a diameter of 50 and
    // a ring of 3 it is 23.5, and the arc covers 22 to 25. The minimum of 3 keeps a tiny knob's
    // radius from collapsing.
    const auto arcRadius = juce::jmax (D / 2.0f - k.ringWidth / 2.0f, 3.0f);
    juce::Path arc;
    arc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, arcFrom, arcTo, true);
    g.strokePath (arc, juce::PathStrokeType (k.ringWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void RotarySlider::RotarySliderLnf::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                      float sliderPos, float startAngle, float endAngle,
                                                      juce::Slider& slider)
{
    const auto style = (int) slider.getProperties().getWithDefault (juce::Identifier (rotarySliderStyleProperty), 1);
    const auto k = geometryFor (x, y, width, height, style);
    const auto D = k.diameter;
    const auto R = D / 2.0f;

    const auto pointerInset = (style == 1 ? 0.18f : 0.25f) * D;
    const auto pointerRadius = juce::jmax (R - pointerInset, 5.0f);
    // With the range set in the constructor, pi to 3 pi, position 0 points to six o'clock, 0.25 to
    // nine o'clock and 0.5 to twelve.
    const auto angle = startAngle + sliderPos * (endAngle - startAngle);
    const auto hovered = isHovered (slider);

    if (hovered)
        drawHoverRing (g, k);

    // Too small for a disk: the hover ring is all there is (the pointer's minimum radius would
    // otherwise still draw it on nothing).
    if (D <= 0.0f)
        return;

    // The cast lets this look-and-feel draw other sliders too, which then get the plain face. The
    // hover ring is already painted, so both styles share it.
    if (auto* knob = dynamic_cast<RotarySlider*> (&slider); knob != nullptr && knob->isShowingAlternateStyle())
    {
        drawIllustratedKnob (g, { k.centre.x - R, k.centre.y - R, D, D }, angle);
        return;
    }

    drawFace (g, k, slider, hovered, startAngle, angle);

    const auto pointerW = style == 1 ? 1.0f : 0.5f;
    const auto pointerH = style == 1 ? 12.0f : 8.0f;
    juce::Path pointer;
    // The pointer is built upright around the origin and only then rotated and moved to the
    // centre; in the other order it would swing about the component's corner. In style 1 with a
    // diameter of 100 it spans 32 down to 20 pixels from the centre, before the stroke widens it.
    pointer.addRectangle (-pointerW / 2.0f, -pointerRadius, pointerW, pointerH);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (k.centre.x, k.centre.y));
    g.strokePath (pointer, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Colour RotarySlider::RotarySliderLnf::hoverColour (juce::Colour c)
{
    // The lifted component as a whole is truncated, in single precision (0xFE stays 0xFE).
    auto lift = [] (juce::uint8 v) { return (juce::uint8) (255.0f - (float) (255 - v) * 0.7692308f); };
    // A component of 0 becomes 58 and 128 becomes 157, while 255 stays as it is.
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
}

juce::Slider::SliderLayout RotarySlider::RotarySliderLnf::getSliderLayout (juce::Slider& slider)
{
    return TolvanLookAndFeel::getSliderLayout (slider);
}

// Sizes are fractions of the radius r, so the picture scales as a whole; only the final outline
// has a pixel minimum. Layers are painted from back to front, so their order is part of the
// design.
void RotarySlider::RotarySliderLnf::drawIllustratedKnob (juce::Graphics& g, juce::Rectangle<float> bounds, float angle)
{
    const auto r = bounds.getWidth() / 2.0f;
    const juce::Point<float> centre (bounds.getX() + r, bounds.getY() + bounds.getHeight() / 2.0f);
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;

    auto fill = [&g] (juce::Colour colour, juce::Rectangle<float> area)
    {
        g.setColour (colour);
        g.fillEllipse (area);
    };

    fill (juce::Colours::black.withAlpha ((juce::uint8) 0x29), bounds.translated (0.0f, 0.05f * r));
    fill (juce::Colour (0xFF97481D), bounds);
    fill (juce::Colour (0xFFE79B39), bounds.reduced (0.045f * r));
    fill (juce::Colour (0xFFFAC658), bounds.reduced (0.095f * r));
    fill (juce::Colour (0xFFBE3C25), bounds.reduced (0.17f * r));
    fill (juce::Colour (0xFFFFCF5B), bounds.reduced (0.225f * r));

    g.setColour (juce::Colour (0xFFFFE78B).withAlpha ((juce::uint8) 0xD9));

    for (int i = 0; i < 8; ++i)
    {
        // Odd and even marks alternate between an outer and an inner circle, and the added angle
        // turns the set so it does not line up with the other two.
        const auto p = onCircle (centre, (float) i * twoPi / 8.0f + 0.35f, (i % 2 == 1 ? 0.6f : 0.32f) * r);
        g.fillEllipse (p.x - 0.06f * r, p.y - 0.06f * r, 0.12f * r, 0.084f * r);
    }

    for (int i = 0; i < 7; ++i)
    {
        const auto c = 0.26f * r;
        // Seven is odd, so the last and the first disc are neighbours on the same inner circle.
        const auto p = onCircle (centre, (float) i * twoPi / 7.0f + 0.16f, (i % 2 == 1 ? 0.56f : 0.47f) * r);
        drawLayeredDisc (g, { p.x - c / 2.0f, p.y - c / 2.0f }, c);
    }

    g.setColour (juce::Colour (0xFF4F7734));

    for (int i = 0; i < 9; ++i)
    {
        const auto p = onCircle (centre, (float) i * twoPi / 9.0f + 0.6f, (i % 2 == 1 ? 0.68f : 0.29f) * r);
        g.fillEllipse (p.x - 0.035f * r, p.y - 0.02f * r, 0.07f * r, 0.04f * r);
    }

    // The slice's tip sits 0.1 r out from the centre along the pointer, so its 0.93 r radius
    // reaches 1.03 r, just past the knob's edge.
    const auto apex = onCircle (centre, angle, 0.1f * r);
    const auto outerWedge = wedge (apex, angle, 0.93f * r);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x42));
    g.fillPath (outerWedge, juce::AffineTransform::translation (0.0f, 0.06f * r));
    g.setColour (juce::Colour (0xFF97481D));
    g.fillPath (outerWedge);

    const std::pair<float, juce::uint32> layers[] = {
        { 0.89f, 0xFFE79B39 }, { 0.85f, 0xFFFAC658 }, { 0.79f, 0xFFBE3C25 }, { 0.74f, 0xFFFFCF5B }
    };

    // The slices share tip and angles and differ only in radius, so the larger must come first;
    // each smaller one leaves a coloured band along the outer curve.
    for (const auto& [radius, argb] : layers)
    {
        g.setColour (juce::Colour (argb));
        g.fillPath (wedge (apex, angle, radius * r));
    }

    const auto c = 0.23f * r;
    const auto discCentre = apex + juce::Point<float> (std::sin (angle), -std::cos (angle)) * (0.51f * r);
    drawLayeredDisc (g, { discCentre.x - c / 2.0f, discCentre.y - c / 2.0f }, c);

    g.setColour (juce::Colour (0xFF97481D).withAlpha ((juce::uint8) 0xCC));
    g.strokePath (outerWedge, juce::PathStrokeType (juce::jmax (0.035f * r, 1.0f), juce::PathStrokeType::curved,
                                                    juce::PathStrokeType::rounded));
}

//==============================================================================
RotarySlider::RotarySlider (ParameterManager& manager, juce::String id, juce::String name)
    : ControlAttachedLabelEmitter (std::move (name), 500.0f),
      parameterManager (manager),
      parameterID (std::move (id))
{
    // Without an ID the attachment stays null and the owner sets the value.
    if (parameterID.isNotEmpty())
    {
        attachment = std::make_unique<SliderAttachment> (parameterManager, parameterID, *this);
        setAttachedParameterId (*this, parameterID);
    }

    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setSliderSnapsToMousePosition (false);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    setLookAndFeel (&lookAndFeel);
    // Added without being shown, because paint draws it by hand: a visible child would be painted
    // after the knob, and so over it.
    addChildComponent (dropShadow);

    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // One full turn from six o'clock round to six o'clock; the last argument stops a drag at the
    // ends instead of letting it wrap.
    setRotaryParameters (juce::MathConstants<float>::pi, 3.0f * juce::MathConstants<float>::pi, true);
    setMouseDragSensitivity (normalDragPixels);
    setBufferedToImage (true);
}

RotarySlider::~RotarySlider()
{
    // The look-and-feel is a member and dies before the Slider base, so the base must let go of it
    // first. The attachment is likewise released while the slider is still whole.
    setLookAndFeel (nullptr);
    removeChildComponent (&dropShadow);
    attachment.reset();
}

void RotarySlider::enableKeyboardToggle()
{
    if (keyboardToggleEnabled)
        return;

    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    keyboardToggleEnabled = true;
    repaint();
}

void RotarySlider::valueChanged()
{
    SliderBehaviour::sendValueText (*this, *this, parameterManager, parameterID);
}

void RotarySlider::resized()
{
    dropShadow.setBounds (getLocalBounds());
    juce::Slider::resized();
}

void RotarySlider::enablementChanged()
{
    juce::Slider::enablementChanged();
    SliderBehaviour::matchAlphaToEnabledState (*this);
}

// A move to another parent can change the inherited enabled state, so the alpha is matched again
// here.
void RotarySlider::parentHierarchyChanged()
{
    juce::Slider::parentHierarchyChanged();
    SliderBehaviour::matchAlphaToEnabledState (*this);
}

void RotarySlider::paint (juce::Graphics& g)
{
    dropShadow.paint (g);
    juce::Slider::paint (g);
}

bool RotarySlider::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto character = key.getTextCharacter();
    const auto isP = key.getKeyCode() == 'P' || key.getKeyCode() == 'p' || character == 'p' || character == 'P';

    // Shift is allowed, so a capital P works too. Without the toggle, P falls through and is
    // returned as unhandled.
    if (keyboardToggleEnabled && isEnabled() && isP && ! mods.isCtrlDown() && ! mods.isAltDown())
    {
        alternateStyle = ! alternateStyle;
        repaint();
        return true;
    }

    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    const auto interval = getInterval();
    double step = 0.0;

    if (key.isKeyCode (juce::KeyPress::leftKey) || key.isKeyCode (juce::KeyPress::downKey))
        step = -interval;
    else if (key.isKeyCode (juce::KeyPress::rightKey) || key.isKeyCode (juce::KeyPress::upKey))
        step = interval;

    // An interval of 0 also ends here, since an arrow key then gives no step (-0.0 equals 0.0),
    // and the key is left for others to handle.
    if (step == 0.0)
        return false;

    setValue (getValue() + step, juce::sendNotificationSync);
    return true;
}

void RotarySlider::mouseDown (const juce::MouseEvent& e)
{
    fineDrag = e.mods.isCtrlDown();
    setMouseDragSensitivity (fineDrag ? fineDragPixels : normalDragPixels);
    juce::Slider::mouseDown (e);

    if (keyboardToggleEnabled)
        grabKeyboardFocus();
}

void RotarySlider::mouseDrag (const juce::MouseEvent& e)
{
    // JUCE measures a drag from where it began, so changing only the sensitivity would rescale the
    // distance already covered: 125 pixels are half the range at 250 but a twentieth at 2500, and
    // the knob would jump. Hence the restart.
    if (e.mods.isCtrlDown() != fineDrag)
    {
        fineDrag = e.mods.isCtrlDown();
        SliderBehaviour::restartDrag (*this, e, fineDrag ? fineDragPixels : normalDragPixels);
    }

    // A knob disabled in mid-drag stops following the pointer.
    if (isEnabled())
        juce::Slider::mouseDrag (e);
}

void RotarySlider::mouseUp (const juce::MouseEvent& e)
{
    // Cleared before the base call, so code that runs as the drag ends already sees
    // isFineDragging() as false.
    fineDrag = false;
    setMouseDragSensitivity (normalDragPixels);
    juce::Slider::mouseUp (e);
}

void RotarySlider::mouseEnter (const juce::MouseEvent& e)
{
    SliderBehaviour::mouseEnter (*this, *this, e);
}

void RotarySlider::mouseExit (const juce::MouseEvent& e)
{
    SliderBehaviour::mouseExit (*this, *this, e, false);
}
} // namespace tolvan
