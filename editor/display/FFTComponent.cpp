#include "editor/display/FFTComponent.h"

#include "core/ParameterManager.h"
#include "editor/display/NativeWindowState.h"

#include <cmath>

namespace
{
constexpr int threadStopTimeoutMs = 500;
// The native window's state needs a round trip to the display server: asked every 8th tick of the poll.
constexpr int ticksPerWindowQuery = 8;
constexpr float dirtyMargin = 2.0f;
// The outline's points: at most one per column, plus the two ends.
constexpr int reservedOutlinePoints = 8192;
} // namespace

FFTComponent::FFTComponent (Effect& effectToUse, DisplayFifo& fifoToRead)
    : effect (effectToUse),
      previousMagnitudes (binCount, 0.0f),
      smoothedMagnitudes (binCount, 0.0f),
      binColumns (binCount, 0),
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
    for (auto* points : { &outline, &pendingOutline, &workOutline })
        points->reserve ((size_t) reservedOutlinePoints);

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

    const auto dirty = takeNewestOutline();

    if (! dirty.isEmpty())
        repaint (dirty);
}

juce::Rectangle<int> FFTComponent::takeNewestOutline()
{
    bool changed = false;
    juce::Rectangle<float> dirty;
    {
        const juce::SpinLock::ScopedLockType lock (pathLock);

        if (outlinePending)
        {
            outline.swap (pendingOutline);
            outlinePending = false;
            // The slot now holds what was on screen until now. The outline ends below the
            // bottom right corner, so its bounds hold all the fill below it too.
            changed = outline != pendingOutline;

            if (changed)
                dirty = juce::Rectangle<float>::findAreaContainingPoints (outline.data(), (int) outline.size())
                            .getUnion (juce::Rectangle<float>::findAreaContainingPoints (pendingOutline.data(), (int) pendingOutline.size()));
        }
    }

    // Only where the old or the new spectrum is drawn: above the highest peak of both the
    // display stays as it is. The margin covers half the stroke and the antialiased edge.
    if (! changed)
        return {};

    return dirty.expanded (dirtyMargin).getSmallestIntegerContainer().getIntersection (getLocalBounds());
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

void FFTComponent::drawOutline (juce::Image::BitmapData& image, juce::Rectangle<int> area, float scale, juce::Point<float> offset)
{
    raster.draw (image, area, outline, scale, offset, { strokeColour, fillTopColour, fillBottomColour, (float) getHeight() });
}

void FFTComponent::resized()
{
    {
        const juce::SpinLock::ScopedLockType lock (pathLock);
        analysisBounds = getLocalBounds().toFloat();
    }
    ++layoutGeneration;
}

juce::Path FFTComponent::getStrokePath() const
{
    const juce::SpinLock::ScopedLockType lock (pathLock);
    const auto& points = outlinePending ? pendingOutline : outline;
    juce::Path path;

    for (size_t i = 0; i < points.size(); ++i)
    {
        if (i == 0)
            path.startNewSubPath (points[i]);
        else
            path.lineTo (points[i]);
    }

    return path;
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
    {
        resting.store (true);
        return false;
    }

    const auto largest = pullNewestSamples (ready);
    resting.store (false);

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
            {
                resting.store (true);
                return true;
            }

            rebuildOutline();
            floorOutlineGeneration = generation;
            return true;
        }

        floorOutlineGeneration = -1;
        rebuildOutline();
        return true;
    }

    floorOutlineGeneration = -1;
    ++transformCount;

    const auto tail = (size_t) (fftSize - writePosition);
    std::copy (history.begin() + writePosition, history.end(), fftData.begin());
    std::copy (history.begin(), history.begin() + writePosition, fftData.begin() + (std::ptrdiff_t) tail);

    juce::FloatVectorOperations::multiply (fftData.data(), window.data(), fftSize);
    fft.performRealOnlyForwardTransform (fftData.data(), true);

    for (int k = 0; k < binCount; ++k)
    {
        const auto re = fftData[(size_t) (2 * k)], im = fftData[(size_t) (2 * k + 1)];
        const auto magnitude = std::sqrt (re * re + im * im) / (float) binCount;
        smoothedMagnitudes[(size_t) k] = (1.0f - c) * magnitude + c * previousMagnitudes[(size_t) k];
        magnitudes[(size_t) k] = smoothedMagnitudes[(size_t) k];
        previousMagnitudes[(size_t) k] = smoothedMagnitudes[(size_t) k];
    }

    rebuildOutline();
    return true;
}

void FFTComponent::rebuildOutline()
{
    juce::NormalisableRange<float> frequencies, decibels;
    {
        const juce::SpinLock::ScopedLockType lock (rangeLock);
        frequencies = frequencyRange;
        decibels = decibelRange;
    }

    // Read before the bounds: a layout that comes in between bumps it again, and the next pass
    // works the columns out anew.
    const auto generation = layoutGeneration.load();
    float width = 0.0f, height = 0.0f;
    {
        const juce::SpinLock::ScopedLockType lock (pathLock);
        width = analysisBounds.getWidth();
        height = analysisBounds.getHeight();
    }

    // Not laid out yet: an outline for no width would stay on screen as a stub at the left while
    // nothing replaces it (a display that starts with power off). The layout brings a new one.
    if (width <= 0.0f || height <= 0.0f)
        return;

    auto toY = [&] (float magnitude) { return magnitudeToY (4.0f * std::abs (magnitude), height, decibels); };

    workOutline.clear();
    workOutline.push_back ({ -1.0f, toY (magnitudes[0]) });
    auto addPoint = [this] (float x, float y)
    {
        if (workOutline.size() < (size_t) reservedOutlinePoints)
            workOutline.push_back ({ x, y });
    };

    // The bins' columns depend only on the layout and the rate: worked out again when either
    // changes, not for every bin of every pass.
    const auto sampleRate = effect.getSampleRate();

    if (generation != binColumnsGeneration || sampleRate != binColumnsSampleRate)
    {
        const auto binWidth = (float) (sampleRate * 0.5 / binCount);
        binColumnsLast = (int) juce::jmin (std::ceil (frequencies.end / binWidth), (float) (binCount - 1));
        auto frequency = 0.0f;

        for (int k = 1; k < binColumnsLast; ++k)
        {
            frequency += binWidth;
            binColumns[(size_t) k] = juce::roundToInt (frequencies.convertTo0to1 (juce::jlimit (frequencies.start, frequencies.end, frequency)) * width);
        }

        binColumnsGeneration = generation;
        binColumnsSampleRate = sampleRate;
    }

    // Many bins share a pixel column above a few hundred hertz: each column shows the largest of
    // them, so a tone is drawn at its level wherever its energy falls within the column.
    int columnX = -1;
    float columnMagnitude = 0.0f;

    for (int k = 1; k < binColumnsLast; ++k)
    {
        const auto x = binColumns[(size_t) k];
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

    const juce::SpinLock::ScopedLockType lock (pathLock);
    pendingOutline.swap (workOutline);
    outlinePending = true;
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
        wait (1000 / (owner.resting.load() ? restingAnalysisRate : analysisRate));
    }
}
