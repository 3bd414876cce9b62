/*
 * Draws two live spectra under a frequency grid and a filter curve, composing them off-screen
 * before copying them to the window. resized fixes the geometry, the frequency behind each pixel
 * column and the grid; setFocus only stores a value and marks the curve stale. The next paint
 * turns that value into three filters, samples their combined magnitude per column and rebuilds
 * the curve's path. Two flags link the steps: curveDirty leads to a new curve, and a new curve or
 * grid sets overlayDirty, so paint must update the curve before it tests the overlay.
 */
#include "editor/display/GraphComponent.h"

#include "core/TolvanAudioProcessor.h"
#include "widgets/lookandfeel/EditorColours.h"
#include "editor/display/ResponseCurveFilter.h"
#include "widgets/lookandfeel/TolvanStatics.h"

#include <cmath>

namespace
{
using ParamData = tolvan::ParameterManager::ParamData;

const std::vector<float>& displayGridFrequencies()
{
    static const std::vector<float> frequencies { 20.0f, 100.0f, 300.0f, 1000.0f, 3000.0f, 5000.0f, 10000.0f, 20000.0f };
    return frequencies;
}

double decibelsToLinear (float decibels)
{
    // -100 dB and below count as silence and give exactly 0; 6 dB gives 10^0.3, about 1.995.
    return decibels > -100.0f ? std::pow (10.0, (double) decibels / 20.0) : 0.0;
}

juce::String gridLabelText (float frequency)
{
    // The casts truncate, so only whole thousands label exactly: 3000 gives "3k", but 1500 would
    // give "1k".
    return frequency < 1000.0f ? juce::String ((int) frequency) : juce::String ((int) (frequency / 1000.0f)) + "k";
}
} // namespace

GraphComponent::GraphComponent (TolvanAudioProcessor& processorToUse)
    : inputSpectrum (processorToUse.getEffect(), processorToUse.getEffect().getInputFifo()),
      outputSpectrum (processorToUse.getEffect(), processorToUse.getEffect().getOutputFifo()),
      frequencyRange (ParamData::generateFrequencyRange (16.0f, 22000.0f, 0.0f, 1.0f)),
      labelFont (tolvan::makeFont (tolvan::generalSansSemiboldTypeface(), 11.0f))
{
    auto colourSpectrum = [this] (FFTComponent& spectrum, juce::Colour top, juce::Colour bottom)
    {
        spectrum.setFrequencyRange (frequencyRange);
        spectrum.setDecibelRange (decibelRange);
        spectrum.strokeColour = EditorColours::spectrumStroke;
        spectrum.fillTopColour = top;
        spectrum.fillBottomColour = bottom;

        if (spectrum.getHeight() > 0)
            spectrum.resized();
    };

    colourSpectrum (inputSpectrum, EditorColours::spectrumStroke.brighter (0.2f), EditorColours::spectrumStroke.brighter (0.1f));
    colourSpectrum (outputSpectrum, EditorColours::spectrumStroke.darker (0.6f), EditorColours::spectrumStroke.darker (0.3f));

    addAndMakeVisible (inputSpectrum);
    addAndMakeVisible (outputSpectrum);

    // paint covers the whole display with an opaque colour: what lies behind it need not be
    // painted each time the spectra move.
    setOpaque (true);

    gridFrequencies = displayGridFrequencies();
    focus = 0.5f;
    curveDirty = true;
}

GraphComponent::~GraphComponent()
{
    // An update posted by setFocus from another thread must not be delivered once the members are
    // gone.
    cancelPendingUpdate();
}

void GraphComponent::setFocus (float newFocus)
{
    // The value is stored before the flag: a paint that sees the flag also sees this focus or a
    // later one.
    focus.exchange (newFocus);
    curveDirty.exchange (true);

    // The spectra repaint only when they move, so the curve asks for its own repaint.
    if (juce::MessageManager::existsAndIsCurrentThread())
        repaint();
    else
        triggerAsyncUpdate();
}

void GraphComponent::paint (juce::Graphics& g)
{
    // The spectra, the grid and the curve are composed in an image of the display's own pixels
    // and copied onto the screen in one go (JUCE's renderer would build edge tables of both
    // outlines' thousands of edges, and fill the curve's gradient, every frame). The image's
    // pixels lie on the window's: points map to them as
    // point * scale + offset, offset being where the display's origin falls within its pixel.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    {
        // The ground outside the image (which covers the spectra and the grid down to one unit
        // below them).
        const juce::Graphics::ScopedSaveState saved (g);
        g.excludeClipRegion ({ 0, 0, getWidth(), (int) spectrumHeight + 1 });
        g.fillAll (EditorColours::displayBackground);
    }

    // Written as a negated comparison so that a NaN scale also returns here, before it can size an
    // image.
    if (! (scale > 0.0f) || getWidth() <= 0)
        return;

    juce::Point<float> origin;

    if (auto* peer = getPeer())
        origin = peer->getComponent().getLocalPoint (this, juce::Point<float>()) * (float) peer->getPlatformScaleFactor();

    // floor keeps the offset in 0 to 1 for negative origins too: 10.25 gives 0.25 and -3.25 gives
    // 0.75.
    const juce::Point<float> offset { origin.x - std::floor (origin.x), origin.y - std::floor (origin.y) };
    // Rounded up so that a partly covered last pixel is included: 600 points at scale 1.5 with
    // offset 0.25 make 900.25, hence 901 pixels.
    const auto width = (int) std::ceil ((float) getWidth() * scale + offset.x);
    // The grid's strokes reach half a unit below the spectra, which end at spectrumHeight.
    const auto height = (int) std::ceil ((spectrumHeight + 1.0f) * scale + offset.y);
    const auto spectraBottom = juce::roundToInt (spectrumHeight * scale + offset.y);

    if (spectraImage.getWidth() != width || spectraImage.getHeight() != height)
        spectraImage = juce::Image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());

    // The clip in image pixels, rounded outwards. Only this area is composed again; pixels outside
    // it keep what an earlier paint left, and the context's clip keeps them off the screen.
    const auto area = (g.getClipBounds().toFloat() * scale + offset).getSmallestIntegerContainer().getIntersection (spectraImage.getBounds());

    if (area.isEmpty())
        return;

    // The grid and the Focus curve over the spectra are the same for every frame of a layout,
    // curve and scale: drawn once into pixels of their own, and from then on only blended in.
    if (curveDirty.exchange (false))
        updateResponseCurve();

    // Tested after updateResponseCurve, which sets overlayDirty. A window moved by a fraction of a
    // pixel changes only the offset, and that alone forces a redraw.
    if (overlayDirty || overlayImage.getBounds() != spectraImage.getBounds() || overlayScale != scale || overlayOffset != offset)
        drawOverlay (scale, offset);

    {
        // Both pixel accesses end with this block, before the image itself is drawn below.
        juce::Image::BitmapData pixels (spectraImage, juce::Image::BitmapData::readWrite);
        const juce::Image::BitmapData over (overlayImage, juce::Image::BitmapData::readOnly);
        const auto ground = EditorColours::displayBackground.getPixelARGB();

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            auto* line = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));
            // The spectra and the overlay blend with what is already there, so last frame's pixels
            // must be replaced first.
            std::fill (line + area.getX(), line + area.getRight(), ground);
        }

        // The image reaches below the spectra to hold the grid's stroke ends, so the outlines are
        // limited to their own rows. A clip wholly below them gives an empty area.
        const auto spectraArea = area.withBottom (juce::jmin (area.getBottom(), spectraBottom));
        inputSpectrum.drawOutline (pixels, spectraArea, scale, offset);
        outputSpectrum.drawOutline (pixels, spectraArea, scale, offset);

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            SpectrumRaster::blendOver (reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y)) + area.getX(),
                                       reinterpret_cast<const juce::PixelARGB*> (over.getLinePointer (y)) + area.getX(),
                                       area.getWidth());
        }
    }

    const juce::Graphics::ScopedSaveState saved (g);
    // Pixel for pixel: a whole-pixel placement, never resampled.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // The inverse of the point mapping above: with scale 2 and offset 0.5, pixel 20.5 returns to
    // point 10.
    g.drawImageTransformed (spectraImage, juce::AffineTransform::translation (-offset).scaled (1.0f / scale));
}

void GraphComponent::resized()
{
    inputSpectrum.setBounds (0, 0, getWidth(), (int) spectrumHeight);
    outputSpectrum.setBounds (0, 0, getWidth(), (int) spectrumHeight);

    // Called directly rather than posted, because the column frequencies below need the range it
    // sets.
    handleAsyncUpdate();

    const auto width = getWidth();
    // One entry more than the width, so both edges have a point: a width of 600 gives indices 0 to
    // 600, the last at proportion 1.
    curveDecibels.assign ((size_t) width + 1, 1.0f);
    columnFrequencies.resize ((size_t) width + 1);

    for (int i = 0; i <= width; ++i)
        columnFrequencies[(size_t) i] = frequencyRange.convertFrom0to1 (width > 0 ? juce::jlimit (0.0f, 1.0f, (float) i / (float) width) : 0.0f);

    // decibelsToY reads this height, so it must be set before the curve is next computed.
    curveArea = { 0.0f, 0.0f, (float) width, spectrumHeight };
    // Vertical, as both x values are 0. It ends 30 units below the area, so at y 171 the blend is
    // only 121/151, about 80 percent, of the way to the bottom colour.
    curveGradient = juce::ColourGradient (EditorColours::curveFillTop, 0.0f, 50.0f,
                                          EditorColours::curveFillBottom, 0.0f, curveArea.getBottom() + 30.0f, false);
    rebuildGrid();
    curveDirty = true;
}

void GraphComponent::handleAsyncUpdate()
{
    // Replaces the narrower range given at construction. Both spectra and the grid take the same
    // range here, which keeps their x positions in agreement.
    static const auto displayRange = ParamData::generateFrequencyRange (16.0f, 25000.0f, 0.0f, 1.0f);

    frequencyRange = displayRange;
    gridFrequencies = displayGridFrequencies();
    outputSpectrum.setFrequencyRange (frequencyRange);
    inputSpectrum.setFrequencyRange (frequencyRange);
    rebuildGrid();
    repaint();
}

float GraphComponent::frequencyToX (float frequency) const noexcept
{
    // The frequency is limited before the conversion, so one outside the range lands on the
    // nearest edge.
    return (float) getWidth() * juce::jlimit (0.0f, 1.0f, frequencyRange.convertTo0to1 (juce::jlimit (frequencyRange.start, frequencyRange.end, frequency)));
}

void GraphComponent::rebuildGrid()
{
    // Labels and their positions are matched by index in paintOverChildren, so they are cleared
    // and filled together.
    gridPath.clear();
    gridLabels.clear();
    gridLabelX.clear();

    for (auto frequency : gridFrequencies)
    {
        // drawOverlay strokes this thin rectangle's outline with width 1, so the visible line is
        // about 1.5 units wide.
        gridPath.addRectangle (frequencyToX (frequency), 0.0f, 0.5f, spectrumHeight);
        gridLabels.add (gridLabelText (frequency));
        gridLabelX.add (juce::roundToInt (frequencyToX (frequency)));
    }

    baselinePath.clear();
    baselinePath.addRectangle (0.0f, spectrumHeight, 600.0f, 0.5f);
    overlayDirty = true;
    gridGradient = juce::ColourGradient (EditorColours::gridFade, 0.0f, 0.0f, EditorColours::gridLine, 0.0f, (float) getHeight(), false);
}

float GraphComponent::decibelsToY (float decibels) const noexcept
{
    // Values beyond 24 dB either way are pinned, so a deep low cut runs along the bottom edge. 0
    // dB gives n = 0.5 and y = 0.5 * 173 - 1 = 85.5.
    const auto n = curveRange.convertTo0to1 (juce::jlimit (-24.0f, 24.0f, decibels));
    return (1.0f - n) * juce::jmax (curveArea.getHeight() + 2.0f, 0.0f) + curveArea.getY() - 1.0f;
}

void GraphComponent::updateResponseCurve()
{
    if (getWidth() <= 0 || columnFrequencies.empty())
        return;

    ResponseCurveFilter highPass, highShelf, tilt;
    // Read once, so that a setFocus on another thread cannot mix two values within one curve.
    const auto v = focus.load();
    const auto root2 = std::sqrt (2.0f);
    const auto shelfQ = 1.0 / std::sqrt (2.0);

    // The halves meet at 0.5 without a jump: both give a 25 Hz low cut with the same q, a 2 dB
    // shelf and a 0 dB tilt. The tilt's corner does change from 350 to 575 Hz, but at 0 dB its
    // response is flat.
    if (v < 0.5f)
    {
        const auto u = 2.0f * v;
        const auto q = (1.25f / root2) + u * ((1.025f / root2) - (1.25f / root2));
        highPass.makeHighPass (curveSampleRate, 30.0f - 5.0f * u, q);
        highShelf.makeHighShelf (curveSampleRate, 5000.0, shelfQ, decibelsToLinear (2.0f * u));
        // Negative throughout this half, so lows rise and highs fall: a focus of 0.25 gives u =
        // 0.5 and a tilt of -2.5 dB.
        tilt.makeTiltShelf (curveSampleRate, 350.0, shelfQ, decibelsToLinear ((2.5f * u - 2.5f) * 2.0f));
    }
    else
    {
        const auto u = 2.0f * v - 1.0f;
        const auto q = (1.025f / root2) + u * ((0.8f / root2) - (1.025f / root2));
        highPass.makeHighPass (curveSampleRate, 25.0f + 15.0f * u, q);
        highShelf.makeHighShelf (curveSampleRate, 5000.0, shelfQ, decibelsToLinear (2.0f * (1.0f - u)));
        tilt.makeTiltShelf (curveSampleRate, 575.0, shelfQ, decibelsToLinear (6.0f * u));
    }

    for (size_t i = 0; i < columnFrequencies.size(); ++i)
    {
        const auto f = (double) columnFrequencies[i];
        // Filters in series multiply their magnitudes. The sample rate must be the one they were
        // designed at, or their corners would shift.
        const auto p = highPass.getMagnitudeForFrequency (f, curveSampleRate)
                     * highShelf.getMagnitudeForFrequency (f, curveSampleRate)
                     * tilt.getMagnitudeForFrequency (f, curveSampleRate);
        // The test keeps log10 from a magnitude of zero, and very small results stop at the same
        // -100 dB.
        curveDecibels[i] = p > 0.0 ? juce::jmax ((float) (20.0 * std::log10 (p)), -100.0f) : -100.0f;
    }

    curvePath.clear();
    curvePath.startNewSubPath (0.0f, decibelsToY (curveDecibels[0]));

    for (size_t i = 1; i < curveDecibels.size(); ++i)
        curvePath.lineTo ((float) i, decibelsToY (curveDecibels[i]));

    // The closing sides run 5 units outside the curve area, where drawOverlay's clip hides their
    // stroke; only the curve itself shows a line.
    curvePath.lineTo (curveArea.getRight() + 5.0f, curveArea.getBottom() + 5.0f);
    curvePath.lineTo (-5.0f, curveArea.getBottom() + 5.0f);
    curvePath.lineTo (-5.0f, decibelsToY (curveDecibels[0]));
    curvePath.closeSubPath();
    overlayDirty = true;
}

void GraphComponent::drawOverlay (float scale, juce::Point<float> offset)
{
    // Created cleared, since pixels left transparent let the spectra through when paint blends
    // this image over them.
    overlayImage = juce::Image (juce::Image::ARGB, spectraImage.getWidth(), spectraImage.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (overlayImage);
    // Must match the mapping paint uses for the spectra, or grid and curve would drift from them.
    g.addTransform (juce::AffineTransform::scale (scale).translated (offset));

    g.setGradientFill (gridGradient);
    g.strokePath (gridPath, juce::PathStrokeType (1.0f));

    // Set only after the grid is drawn, whose strokes reach below this area and would be cut off.
    g.reduceClipRegion (curveArea.toNearestInt());
    g.setGradientFill (curveGradient);
    g.fillPath (curvePath);
    g.setColour (EditorColours::curveStroke);
    g.strokePath (curvePath, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved));

    // Recorded last, as the state that paint compares with on the next frame.
    overlayDirty = false;
    overlayScale = scale;
    overlayOffset = offset;
}

void GraphComponent::paintOverChildren (juce::Graphics& g)
{
    g.setColour (EditorColours::gridLine);
    g.strokePath (baselinePath, juce::PathStrokeType (0.5f));

    g.setColour (EditorColours::gridLabel);
    g.setFont (labelFont);

    // Each label is centred in a box 30 wide: a line at x 100 gets 85 to 115.
    for (int i = 0; i < gridLabels.size(); ++i)
        g.drawText (gridLabels[i], gridLabelX[i] - 15, 179, 30, 30, juce::Justification::centredTop, true);
}
