#include "editor/display/FFTComponent.h"

#include "core/ParameterManager.h"
#include "editor/display/NativeWindowState.h"

#include <cmath>

namespace
{
constexpr int threadStopTimeoutMs = 500;
// Room for one point per pixel column of the widest window plus the closing points, so the work
// paths never grow while the analysis runs.
constexpr int reservedPathCoordinates = 18000;
// The native window's state needs a round trip to the display server: asked every 8th tick of the poll.
constexpr int ticksPerWindowQuery = 8;
constexpr float dirtyMargin = 2.0f;
// The outline's points (at most one per column) and the stroke's parts built from them: a
// quadrilateral per segment and a small polygon per joint (below).
constexpr int reservedOutlinePoints = 8192;
constexpr int reservedStrokeCoordinates = 120000;
constexpr float strokeHalfWidth = 0.5f;
// Steps of a round joint's arc: within 0.02 of a pixel of the circle at this width, where JUCE's
// curved joint takes steps of 0.1 (up to 31 segments on each turn).
constexpr float jointArcStep = 0.5f;

float signedArea (const juce::Point<float>* points, int count) noexcept
{
    auto sum = 0.0f;

    for (int i = 0; i < count; ++i)
    {
        const auto p = points[i], q = points[(i + 1) % count];
        sum += p.x * q.y - q.x * p.y;
    }

    return sum;
}
} // namespace

void FFTComponent::buildStrokeArea (juce::Path& area, const std::vector<juce::Point<float>>& points)
{
    // Each segment is a quadrilateral; at each joint the outer side's gap between two of them is
    // closed by a pie slice of the round joint, whose straight sides are exactly the segments'
    // ends, so the parts meet edge to edge there. Every part runs the same way round, so where
    // they overlap (the inner side of a turn) the non-zero winding rule adds them up.
    area.clear();

    juce::Point<float> previousNormal;
    bool hasPrevious = false;
    constexpr int maxSlicePoints = 16;
    std::array<juce::Point<float>, maxSlicePoints> slice;

    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const auto a = points[i];
        const auto b = points[i + 1];
        const auto delta = b - a;
        const auto length = delta.getDistanceFromOrigin();

        if (length <= 0.0f)
            continue;

        const juce::Point<float> normal { -delta.y / length * strokeHalfWidth, delta.x / length * strokeHalfWidth };

        if (hasPrevious)
        {
            // Normals turn as the directions do; the gap opens on the side away from the turn.
            const auto cross = previousNormal.x * normal.y - previousNormal.y * normal.x;
            const auto dot = previousNormal.x * normal.x + previousNormal.y * normal.y;
            const auto turn = std::atan2 (cross, dot);
            const auto outer = cross > 0.0f ? -1.0f : 1.0f;
            const auto startAngle = std::atan2 (previousNormal.y * outer, previousNormal.x * outer);
            const auto steps = juce::jlimit (1, maxSlicePoints - 2, (int) std::ceil (std::abs (turn) / jointArcStep));
            int count = 0;
            slice[(size_t) count++] = a;

            for (int k = 0; k <= steps; ++k)
            {
                const auto angle = startAngle + turn * (float) k / (float) steps;
                slice[(size_t) count++] = k == steps ? a + normal * outer
                                                     : a + juce::Point<float> (strokeHalfWidth * std::cos (angle), strokeHalfWidth * std::sin (angle));
            }

            slice[1] = a + previousNormal * outer;

            if (std::abs (turn) > 1.0e-4f)
            {
                // The same way round as the quadrilaterals below, whose signed area is negative.
                const auto reversed = signedArea (slice.data(), count) > 0.0f;
                area.startNewSubPath (slice[reversed ? (size_t) count - 1 : 0]);

                for (int k = 1; k < count; ++k)
                    area.lineTo (slice[(size_t) (reversed ? count - 1 - k : k)]);

                area.closeSubPath();
            }
        }

        area.startNewSubPath (a + normal);
        area.lineTo (b + normal);
        area.lineTo (b - normal);
        area.lineTo (a - normal);
        area.closeSubPath();

        previousNormal = normal;
        hasPrevious = true;
    }
}


FFTComponent::FFTComponent (Effect& effectToUse, DisplayFifo& fifoToRead)
    : effect (effectToUse),
      previousMagnitudes (binCount, 0.0f),
      smoothedMagnitudes (binCount, 0.0f),
      fifo (fifoToRead),
      frequencyRange (tolvan::ParameterManager::ParamData::generateFrequencyRange (20.0f, 20000.0f, 0.0f, 1.0f)),
      history (fftSize, 0.0f)
{
    poll->add (*this);

    if (! juce::approximatelyEqual (smoothingRate, 60.0))
        smoothingRate = 60.0;

    smoothingCoefficient = std::exp (-4.470036 / (smoothingRate * 0.5));

    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), (size_t) fftSize,
                                                              juce::dsp::WindowingFunction<float>::hann, true);
    workStrokePath.preallocateSpace (reservedPathCoordinates);
    workFillPath.preallocateSpace (reservedPathCoordinates);
    strokePath.preallocateSpace (reservedPathCoordinates);
    fillPath.preallocateSpace (reservedPathCoordinates);
    pendingStrokePath.preallocateSpace (reservedPathCoordinates);
    pendingFillPath.preallocateSpace (reservedPathCoordinates);
    workStrokeArea.preallocateSpace (reservedStrokeCoordinates);
    strokeArea.preallocateSpace (reservedStrokeCoordinates);
    pendingStrokeArea.preallocateSpace (reservedStrokeCoordinates);
    outlinePoints.reserve ((size_t) reservedOutlinePoints);

    for (auto w : window)
        windowSum += w;

    thread.startThread();
}

FFTComponent::~FFTComponent()
{
    stopAnalysis();
    poll->remove (*this);
}

void FFTComponent::stopAnalysis()
{
    thread.stopThread (threadStopTimeoutMs);
}

void FFTComponent::setFrequencyRange (juce::NormalisableRange<float> range)
{
    const juce::SpinLock::ScopedLockType lock (rangeLock);
    frequencyRange = range;
    ++layoutGeneration;
}

void FFTComponent::setDecibelRange (juce::NormalisableRange<float> range)
{
    const juce::SpinLock::ScopedLockType lock (rangeLock);
    decibelRange = range;
    ++layoutGeneration;
}

bool FFTComponent::isWindowShowing()
{
    // Both questions go to the display server (JUCE asks it whether the window is minimised):
    // between queries the last answer holds.
    if (pollTicks++ % ticksPerWindowQuery != 0)
        return analysisWanted.load();

    return isShowing() && windowState.isViewable (*this);
}

void FFTComponent::deliverPending()
{
    const auto showing = isWindowShowing();

    if (showing != analysisWanted.exchange (showing) && showing)
        thread.notify();

    bool changed = false;
    juce::Rectangle<float> dirty;
    {
        const juce::SpinLock::ScopedLockType lock (pathLock);

        if (pathsPending)
        {
            strokePath.swapWithPath (pendingStrokePath);
            fillPath.swapWithPath (pendingFillPath);
            strokeArea.swapWithPath (pendingStrokeArea);
            pathsPending = false;
            // The slot now holds what was on screen until now. The fill is the outline closed
            // along the bottom, so it changes exactly when the outline does and bounds it.
            changed = fillPath != pendingFillPath;

            if (changed)
                dirty = fillPath.getBounds().getUnion (pendingFillPath.getBounds());
        }
    }

    // Only where the old or the new spectrum is drawn: above the highest peak of both the
    // display stays as it is. The margin covers half the stroke and the antialiased edge.
    if (changed)
        repaint (dirty.expanded (dirtyMargin).getSmallestIntegerContainer().getIntersection (getLocalBounds()));
}

void FFTComponent::parentHierarchyChanged()
{
    // Put on the screen or taken off it: look again at the next tick, not at the next query.
    pollTicks = 0;
}

void FFTComponent::visibilityChanged()
{
    pollTicks = 0;
}

void FFTComponent::enablementChanged()
{
    analysisEnabled = isEnabled();
}

void FFTComponent::paint (juce::Graphics& g)
{
    g.setColour (strokeColour);
    g.fillPath (strokeArea);
    g.setGradientFill (fillGradient);
    g.fillPath (fillPath);
}

void FFTComponent::resized()
{
    {
        const juce::SpinLock::ScopedLockType lock (pathLock);
        analysisBounds = getLocalBounds().toFloat();
    }
    ++layoutGeneration;
    fillGradient = juce::ColourGradient (fillTopColour, 0.0f, 0.0f, fillBottomColour, 0.0f, (float) getHeight(), false);
}

juce::Path FFTComponent::getStrokePath() const
{
    const juce::SpinLock::ScopedLockType lock (pathLock);
    return pathsPending ? pendingStrokePath : strokePath;
}

float FFTComponent::magnitudeToY (float magnitude, float height, const juce::NormalisableRange<float>& decibels) noexcept
{
    auto dB = magnitude > 0.0f ? juce::jmax (20.0f * std::log10 (magnitude), -100.0f) : -100.0f;
    dB = juce::jlimit (decibels.start, decibels.end, dB);
    const auto normalised = decibels.convertTo0to1 (dB);
    return (1.0f - normalised) * (height + 2.0f * margin);
}

float FFTComponent::pullNewestSamples (int count) noexcept
{
    auto largest = 0.0f;

    // Everything ready goes through the ring, so a backlog (the FIFO filled while no editor read
    // it, or a late pass) leaves exactly the newest fftSize samples and never runs past the end.
    while (count > 0)
    {
        const auto chunk = juce::jmin (count, fftSize - writePosition);
        fifo.pop (history.data() + writePosition, chunk);
        const auto extremes = juce::FloatVectorOperations::findMinAndMax (history.data() + writePosition, chunk);
        largest = juce::jmax (largest, std::abs (extremes.getStart()), std::abs (extremes.getEnd()));
        writePosition = (writePosition + chunk) % fftSize;
        count -= chunk;
    }

    return largest;
}

bool FFTComponent::runAnalysisPass()
{
    // Every pass takes all that arrived, so the display follows the audio with no backlog; with
    // nothing new (a stalled host) the last spectrum stays on screen.
    const auto ready = fifo.getNumReady();

    if (ready <= 0 || ! analysisEnabled.load())
        return false;

    const auto largest = pullNewestSamples (ready);

    float floorMagnitude = 0.0f;
    {
        const juce::SpinLock::ScopedLockType lock (rangeLock);
        floorMagnitude = juce::Decibels::decibelsToGain (decibelRange.start, -1000.0f);
    }

    // No bin can exceed (largest sample) x (sum of the window) / binCount, drawn 4 times larger;
    // half the floor leaves room for rounding in the decibel conversion.
    const auto floorSample = 0.5f * floorMagnitude * (float) binCount / (4.0f * windowSum);
    quietSamples = largest < floorSample ? quietSamples + ready : 0;

    const auto c = (float) smoothingCoefficient;

    if (quietSamples >= fftSize)
    {
        // The transform would give bins below the floor: let the smoothing decay what was there.
        auto loudest = 0.0f;

        for (int k = 0; k < binCount; ++k)
        {
            smoothedMagnitudes[(size_t) k] = c * previousMagnitudes[(size_t) k];
            magnitudes[(size_t) k] = smoothedMagnitudes[(size_t) k];
            previousMagnitudes[(size_t) k] = smoothedMagnitudes[(size_t) k];
            loudest = juce::jmax (loudest, std::abs (smoothedMagnitudes[(size_t) k]));
        }

        const auto generation = layoutGeneration.load();

        if (4.0f * loudest < 0.5f * floorMagnitude)
        {
            // The outline lies on the floor: once published for this layout it cannot change.
            if (floorOutlineGeneration == generation)
                return true;

            rebuildPaths();
            floorOutlineGeneration = generation;
            return true;
        }

        floorOutlineGeneration = -1;
        rebuildPaths();
        return true;
    }

    floorOutlineGeneration = -1;
    ++transformCount;

    const auto tail = (size_t) (fftSize - writePosition);
    std::copy (history.begin() + writePosition, history.end(), fftData.begin());
    std::copy (history.begin(), history.begin() + writePosition, fftData.begin() + (std::ptrdiff_t) tail);

    juce::FloatVectorOperations::multiply (fftData.data(), window.data(), fftSize);
    fft.performFrequencyOnlyForwardTransform (fftData.data(), false);

    for (int k = 0; k < binCount; ++k)
    {
        const auto magnitude = fftData[(size_t) k] / (float) binCount;
        smoothedMagnitudes[(size_t) k] = (1.0f - c) * magnitude + c * previousMagnitudes[(size_t) k];
        magnitudes[(size_t) k] = smoothedMagnitudes[(size_t) k];
        previousMagnitudes[(size_t) k] = smoothedMagnitudes[(size_t) k];
    }

    rebuildPaths();
    return true;
}

void FFTComponent::rebuildPaths()
{
    juce::NormalisableRange<float> frequencies, decibels;
    {
        const juce::SpinLock::ScopedLockType lock (rangeLock);
        frequencies = frequencyRange;
        decibels = decibelRange;
    }

    float width = 0.0f, height = 0.0f;
    {
        const juce::SpinLock::ScopedLockType lock (pathLock);
        width = analysisBounds.getWidth();
        height = analysisBounds.getHeight();
    }

    auto toY = [&] (float magnitude) { return magnitudeToY (4.0f * std::abs (magnitude), height, decibels); };

    workStrokePath.clear();
    workStrokePath.startNewSubPath (-1.0f, toY (magnitudes[0]));
    outlinePoints.clear();
    outlinePoints.push_back ({ -1.0f, toY (magnitudes[0]) });
    auto addPoint = [this] (float x, float y)
    {
        workStrokePath.lineTo (x, y);

        if (outlinePoints.size() < (size_t) reservedOutlinePoints)
            outlinePoints.push_back ({ x, y });
    };

    const auto binWidth = (float) (effect.getSampleRate() * 0.5 / binCount);
    const auto last = juce::jmin (std::ceil (frequencies.end / binWidth), (float) (binCount - 1));

    // Many bins share a pixel column above a few hundred hertz: each column shows the largest of
    // them, so a tone is drawn at its level wherever its energy falls within the column.
    int columnX = -1;
    float columnMagnitude = 0.0f;
    auto frequency = 0.0f;

    for (int k = 1; (float) k < last; ++k)
    {
        frequency += binWidth;
        const auto x = juce::roundToInt (frequencies.convertTo0to1 (juce::jlimit (frequencies.start, frequencies.end, frequency)) * width);
        const auto magnitude = std::abs (magnitudes[(size_t) k]);

        if (x > columnX)
        {
            if (columnX >= 0)
                addPoint ((float) columnX, toY (columnMagnitude));

            columnX = x;
            columnMagnitude = magnitude;
        }
        else
        {
            columnMagnitude = juce::jmax (columnMagnitude, magnitude);
        }
    }

    if (columnX >= 0)
        addPoint ((float) columnX, toY (columnMagnitude));

    addPoint (width + 5.0f, height + 5.0f);
    buildStrokeArea (workStrokeArea, outlinePoints);

    workFillPath.clear();
    workFillPath.addPath (workStrokePath);
    workFillPath.lineTo (-5.0f, height + 5.0f);
    workFillPath.closeSubPath();

    const juce::SpinLock::ScopedLockType lock (pathLock);
    pendingStrokePath.swapWithPath (workStrokePath);
    pendingFillPath.swapWithPath (workFillPath);
    pendingStrokeArea.swapWithPath (workStrokeArea);
    pathsPending = true;
}

//==============================================================================
FFTComponent::FFTThread::FFTThread (FFTComponent& ownerToUse)
    : juce::Thread ("FFT Thread"), owner (ownerToUse)
{
}

FFTComponent::FFTThread::~FFTThread()
{
    stopThread (15);
}

void FFTComponent::FFTThread::run()
{
    while (! threadShouldExit())
    {
        // Nobody sees the spectrum: sleep until the window shows again (or the thread is stopped).
        if (! owner.analysisWanted.load())
        {
            wait (-1);
            continue;
        }

        owner.runAnalysisPass();
        wait (1000 / analysisRate);
    }
}
