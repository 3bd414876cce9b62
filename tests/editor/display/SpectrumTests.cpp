// The live spectra: what a pass takes from its FIFO, where a tone is drawn, and the lifetime of
// the analysis threads.

#include "editor/EditorTestHelpers.h"
#include "editor/display/FFTComponent.h"
#include "editor/display/SpectrumRaster.h"
#include "support/BareXDisplay.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <dlfcn.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int width = 600, height = 171;

/** A spectrum on a FIFO of its own, laid out as the display lays it out, its thread stopped so
    the test runs the passes. */
struct Spectrum : zendro::test::JuceInitialised
{
    Spectrum()
    {
        processor.prepareToPlay (sampleRate, 512);
        spectrum.setFrequencyRange (range);
        spectrum.setBounds (0, 0, width, height);
        spectrum.stopAnalysis();
    }

    void pushSine (double frequency, float amplitude, int count)
    {
        for (int i = 0; i < count; ++i, ++phase)
            fifo.push (amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) phase / sampleRate));
    }

    void pushSilence (int count)
    {
        for (int i = 0; i < count; ++i)
            fifo.push (0.0f);
    }

    /** Passes of 800 new samples (one 60th of a second), long enough for the smoothing to settle. */
    void settleOnSine (double frequency, float amplitude)
    {
        for (int pass = 0; pass < 80; ++pass)
        {
            pushSine (frequency, amplitude, 800);
            spectrum.runAnalysisPass();
        }
    }

    /** The highest point of the outline (smallest y) and its column. */
    juce::Point<float> peak() const
    {
        juce::Point<float> best { -1.0f, 1.0e9f };
        const auto outline = spectrum.getStrokePath();
        juce::Path::Iterator it (outline);

        while (it.next())
            if (it.elementType == juce::Path::Iterator::lineTo && it.x1 >= 0.0f && it.x1 <= (float) width && it.y1 < best.y)
                best = { it.x1, it.y1 };

        return best;
    }

    float lowestPoint() const
    {
        float lowest = 1.0e9f;
        const auto outline = spectrum.getStrokePath();
        juce::Path::Iterator it (outline);

        while (it.next())
            if (it.elementType == juce::Path::Iterator::lineTo && it.x1 >= 0.0f && it.x1 <= (float) width)
                lowest = std::min (lowest, it.y1);

        return lowest;
    }

    TolvanAudioProcessor processor;
    DisplayFifo fifo;
    juce::NormalisableRange<float> range { tolvan::ParameterManager::ParamData::generateFrequencyRange (16.0f, 25000.0f, 0.0f, 1.0f) };
    juce::NormalisableRange<float> decibels { -80.0f, 0.0f, 0.01f, 1.0f };
    FFTComponent spectrum { processor.getEffect(), fifo };
    long phase = 0;
};
} // namespace

TEST_CASE ("A spectrum publishes no outline before it has a size, and one once laid out", "[editor][spectrum]")
{
    Spectrum f;
    f.spectrum.setBounds ({});
    f.pushSine (1000.0, 0.1f, 800);
    f.spectrum.runAnalysisPass();
    CHECK (f.spectrum.getStrokePath().isEmpty());

    f.spectrum.setBounds (0, 0, width, height);
    f.pushSine (1000.0, 0.1f, 800);
    f.spectrum.runAnalysisPass();
    CHECK (f.spectrum.getStrokePath().getBounds().getRight() >= (float) width);
}

TEST_CASE ("A -20 dBFS sine is drawn in its own column at the height the level mapping gives, at 1, 3 and 10 kHz",
           "[editor][spectrum]")
{
    // 3 kHz falls exactly on bin 512 at 48 kHz: the neighbouring bins in its column are 6 dB
    // down or empty, so a column that showed its first bin drew this tone low or not at all.
    const auto frequency = GENERATE (1000.0, 3000.0, 10000.0);
    CAPTURE (frequency);

    Spectrum f;
    f.settleOnSine (frequency, 0.1f);

    // The drawn level is 4 x (bin magnitude / 4096); a sine of amplitude 0.1 gives 0.4.
    const auto expectedColumn = (float) juce::roundToInt (f.range.convertTo0to1 ((float) frequency) * (float) width);
    const auto expectedY = FFTComponent::magnitudeToY (0.4f, (float) height, f.decibels);
    const auto oneAndAHalfDecibels = 1.5f / 80.0f * (height + 2.0f);

    const auto top = f.peak();
    CHECK (std::abs (top.x - expectedColumn) <= 1.0f);
    CHECK (top.y >= expectedY - 0.2f);
    CHECK (top.y <= expectedY + oneAndAHalfDecibels);
}

TEST_CASE ("Silence draws no spectrum: the outline lies below the component", "[editor][spectrum]")
{
    Spectrum f;

    for (int pass = 0; pass < 10; ++pass)
    {
        f.pushSilence (800);
        REQUIRE (f.spectrum.runAnalysisPass());
    }

    CHECK (f.lowestPoint() >= (float) height);

    // After a tone, silence lets the spectrum decay to the floor.
    f.settleOnSine (1000.0, 0.5f);
    CHECK (f.lowestPoint() < (float) height / 2.0f);

    for (int pass = 0; pass < 200; ++pass)
    {
        f.pushSilence (800);
        f.spectrum.runAnalysisPass();
    }

    CHECK (f.lowestPoint() >= (float) height);
}

TEST_CASE ("Each pass takes everything that is ready and analyses the newest 8192 samples", "[editor][spectrum]")
{
    Spectrum f;

    SECTION ("a FIFO that filled while nothing read it is drained in one pass")
    {
        f.pushSine (200.0, 0.5f, DisplayFifo::getCapacity());
        REQUIRE (f.fifo.getNumReady() == DisplayFifo::getCapacity());
        CHECK (f.spectrum.runAnalysisPass());
        CHECK (f.fifo.getNumReady() == 0);

        // So what arrives next is shown at once, with no backlog ahead of it.
        f.pushSine (3000.0, 0.5f, 800);
        f.spectrum.runAnalysisPass();
        CHECK (f.fifo.getNumReady() == 0);
    }

    SECTION ("a backlog larger than the history leaves only its newest samples")
    {
        // 8191 old samples of a low tone, then 8192 of a 10 kHz one: only the latter is analysed.
        f.pushSine (100.0, 0.5f, DisplayFifo::getCapacity() - FFTComponent::fftSize);
        f.pushSine (10000.0, 0.1f, FFTComponent::fftSize);
        REQUIRE (f.spectrum.runAnalysisPass());

        // One pass shows the tone at 0.138 of its level (the smoothing's first step).
        const auto top = f.peak();
        const auto tenKiloHertz = (float) juce::roundToInt (f.range.convertTo0to1 (10000.0f) * (float) width);
        const auto hundredHertz = (float) juce::roundToInt (f.range.convertTo0to1 (100.0f) * (float) width);
        CHECK (std::abs (top.x - tenKiloHertz) <= 1.0f);
        CHECK (top.x != hundredHertz);
    }

    SECTION ("no new samples: the pass is skipped and the last outline stays")
    {
        f.settleOnSine (1000.0, 0.1f);
        const auto before = f.spectrum.getStrokePath();
        CHECK_FALSE (f.spectrum.runAnalysisPass());
        CHECK (f.spectrum.getStrokePath() == before);
    }

    SECTION ("a disabled display skips its passes")
    {
        juce::Component parent;
        parent.addAndMakeVisible (f.spectrum);
        parent.setEnabled (false);
        f.pushSine (1000.0, 0.1f, 800);
        CHECK_FALSE (f.spectrum.runAnalysisPass());
        parent.setEnabled (true);
        CHECK (f.spectrum.runAnalysisPass());
        parent.removeChildComponent (&f.spectrum);
    }
}

TEST_CASE ("Two FFT threads run exactly while the editor is open, and are gone 500 ms after each close",
           "[editor][spectrum][threads]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;
    CHECK (zendro::test::countThreadsNamed ("FFT Thread") == 0);

    for (int round = 0; round < 5; ++round)
    {
        CAPTURE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        zendro::test::pumpMessages (20);
        CHECK (zendro::test::countThreadsNamed ("FFT Thread") == 2);
        editor.reset();
        juce::Thread::sleep (500);
        CHECK (zendro::test::countThreadsNamed ("FFT Thread") == 0);
    }
}

TEST_CASE ("Over silence the spectrum stops transforming once the history is silent, and its outline stops changing",
           "[editor][spectrum]")
{
    Spectrum f;
    f.settleOnSine (1000.0, 0.5f);
    const auto afterTone = f.spectrum.getTransformCount();

    // The last tone samples stay in the 8192-sample history for a few passes.
    for (int pass = 0; pass < 300; ++pass)
    {
        f.pushSilence (800);
        REQUIRE (f.spectrum.runAnalysisPass());
    }

    const auto transformsOverSilence = f.spectrum.getTransformCount() - afterTone;
    CHECK (transformsOverSilence <= FFTComponent::fftSize / 800 + 1);
    CHECK (f.lowestPoint() >= (float) height);

    // Once on the floor, a silent pass gives the very same outline, and the thread rests.
    const auto floor = f.spectrum.getStrokePath();
    f.pushSilence (800);
    f.spectrum.runAnalysisPass();
    CHECK (f.spectrum.getStrokePath() == floor);
    CHECK (f.spectrum.isResting());

    // Sound brings the transform back at once, and the full rate.
    const auto before = f.spectrum.getTransformCount();
    f.pushSine (1000.0, 0.5f, 800);
    f.spectrum.runAnalysisPass();
    CHECK (f.spectrum.getTransformCount() == before + 1);
    CHECK (f.lowestPoint() < (float) height);
    CHECK_FALSE (f.spectrum.isResting());
}

namespace
{
/** Unmaps and maps an X window over a connection of the test's own, as a host hides the window
    that holds a plug-in's editor. */
struct HostWindowControl
{
    HostWindowControl()
    {
        if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
        {
            openDisplay = reinterpret_cast<void* (*) (const char*)> (::dlsym (x11, "XOpenDisplay"));
            unmapWindow = reinterpret_cast<int (*) (void*, unsigned long)> (::dlsym (x11, "XUnmapWindow"));
            mapWindow = reinterpret_cast<int (*) (void*, unsigned long)> (::dlsym (x11, "XMapWindow"));
            sync = reinterpret_cast<int (*) (void*, int)> (::dlsym (x11, "XSync"));
        }

        if (openDisplay != nullptr)
            display = openDisplay (nullptr);
    }

    bool isUsable() const { return display != nullptr && unmapWindow != nullptr && mapWindow != nullptr && sync != nullptr; }

    void setMapped (juce::Component& window, bool mapped)
    {
        const auto handle = (unsigned long) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
        (mapped ? mapWindow : unmapWindow) (display, handle);
        sync (display, 0);
    }

    void* (*openDisplay) (const char*) = nullptr;
    int (*unmapWindow) (void*, unsigned long) = nullptr;
    int (*mapWindow) (void*, unsigned long) = nullptr;
    int (*sync) (void*, int) = nullptr;
    void* display = nullptr;
};

/** Feeds a tone into the spectrum's FIFO for a while, pumping the message loop, and returns how
    many transforms the analysis thread ran meanwhile. */
int transformsWhileFeeding (FFTComponent& spectrum, DisplayFifo& fifo, int milliseconds)
{
    const auto before = spectrum.getTransformCount();
    long phase = 0;

    for (int elapsed = 0; elapsed < milliseconds; elapsed += 20)
    {
        for (int i = 0; i < 960; ++i, ++phase)
            fifo.push (0.5f * (float) std::sin (0.13 * (double) phase));

        zendro::test::pumpMessages (20);
    }

    return spectrum.getTransformCount() - before;
}
} // namespace

TEST_CASE ("The analysis thread waits without work while its window does not show, and picks up when it shows again",
           "[editor][spectrum][threads][display]")
{
    zendro::test::initialiseJuce();

    if (! zendro::test::prepareBareXDisplay())
    {
        WARN ("no display: the window cannot be shown");
        return;
    }

    TolvanAudioProcessor processor;
    processor.prepareToPlay (sampleRate, 512);
    DisplayFifo fifo;

    // A host's window, with the editor's own native window inside it (as a plug-in is embedded).
    juce::Component hostWindow;
    hostWindow.setBounds (50, 50, 600, 200);
    hostWindow.addToDesktop (0);
    hostWindow.setVisible (true);

    juce::Component editor;
    editor.setBounds (0, 0, 600, 171);
    FFTComponent spectrum (processor.getEffect(), fifo);
    spectrum.setBounds (0, 0, 600, 171);
    editor.addAndMakeVisible (spectrum);
    editor.addToDesktop (0, hostWindow.getPeer()->getNativeHandle());
    editor.setVisible (true);
    zendro::test::pumpMessages (200);

    CHECK (transformsWhileFeeding (spectrum, fifo, 300) > 5);

    SECTION ("hidden by the component hierarchy")
    {
        editor.setVisible (false);
        zendro::test::pumpMessages (300);
        CHECK_FALSE (spectrum.isAnalysisWanted());
        CHECK (transformsWhileFeeding (spectrum, fifo, 400) <= 1);

        editor.setVisible (true);
        zendro::test::pumpMessages (300);
        CHECK (spectrum.isAnalysisWanted());
        CHECK (transformsWhileFeeding (spectrum, fifo, 300) > 5);
    }

    SECTION ("its host's window unmapped, which JUCE itself does not notice")
    {
        HostWindowControl control;

        if (! control.isUsable())
        {
            WARN ("no X11 library to unmap the window with");
            return;
        }

        control.setMapped (hostWindow, false);
        zendro::test::pumpMessages (300);
        CHECK (editor.isShowing());
        CHECK_FALSE (spectrum.isAnalysisWanted());
        CHECK (transformsWhileFeeding (spectrum, fifo, 400) <= 1);

        control.setMapped (hostWindow, true);
        zendro::test::pumpMessages (300);
        CHECK (spectrum.isAnalysisWanted());
        CHECK (transformsWhileFeeding (spectrum, fifo, 300) > 5);
    }

    editor.removeFromDesktop();
    hostWindow.removeFromDesktop();
}

TEST_CASE ("A spectrum drawn into pixels looks as JUCE strokes and fills its outline", "[editor][spectrum]")
{
    // A jagged outline as music draws it: one point per column, steep spikes and shallow slopes,
    // a few long low-frequency segments, off the bottom at both ends like the real one.
    std::vector<juce::Point<float>> points { { -1.0f, 173.0f } };
    juce::Random random (28);
    juce::Path outline;
    outline.startNewSubPath (points.front());

    for (int x = 0; x < width; x += x < 60 ? 15 : 1)
    {
        const auto y = x % 7 == 0 ? random.nextFloat() * 20.0f : 40.0f + 60.0f * std::sin ((float) x * 0.05f) + random.nextFloat() * 30.0f;
        points.push_back ({ (float) x, y });
        outline.lineTo (points.back());
    }

    points.push_back ({ width + 5.0f, height + 5.0f });
    outline.lineTo (points.back());
    juce::Path fill (outline);
    fill.lineTo (-5.0f, height + 5.0f);
    fill.closeSubPath();

    const juce::Colour ground (0xFFB91C1C), stroke (0xFFDC2626), top = stroke.brighter (0.2f), bottom = stroke.darker (0.3f);

    for (auto scale : { 0.75f, 1.0f, 1.5f, 2.0f })
    {
        const auto w = juce::roundToInt (width * scale), h = juce::roundToInt (height * scale);
        juce::Image expected (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (expected);
            g.fillAll (ground);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.setColour (stroke);
            g.strokePath (outline, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved));
            g.setGradientFill (juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, (float) height, false));
            g.fillPath (fill);
        }

        juce::Image actual (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (actual);
            g.fillAll (ground);
        }
        {
            juce::Image::BitmapData pixels (actual, juce::Image::BitmapData::readWrite);
            SpectrumRaster().draw (pixels, actual.getBounds(), points, scale, {}, { stroke, top, bottom, (float) height });
        }

        int largest = 0, differing = 0;
        const auto contrast = top.getRed() - ground.getRed();

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto e = expected.getPixelAt (x, y), a = actual.getPixelAt (x, y);
                const auto d = juce::jmax (std::abs (e.getRed() - a.getRed()), std::abs (e.getGreen() - a.getGreen()), std::abs (e.getBlue() - a.getBlue()));
                largest = juce::jmax (largest, d);
                differing += d > 2 ? 1 : 0;
            }

        INFO ("scale " << scale << ": " << differing << " pixels differ by more than 2 levels, by at most " << largest
                       << " (ground to fill " << contrast << ")");
        // Only antialiased pixels along the outline differ, by a small part of the contrast
        // between ground, line and fill.
        CHECK (largest <= contrast / 3);
        CHECK (differing < w * h / 50);
    }

    SECTION ("an outline that ends inside the image (made for a narrower layout) draws only where it lies")
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.fillAll (ground);
        }
        {
            juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
            const std::vector<juce::Point<float>> shortOutline { { -1.0f, 50.0f }, { 10.0f, 60.0f }, { 20.0f, 1.0e20f } };
            SpectrumRaster().draw (pixels, image.getBounds(), shortOutline, 1.0f, {}, { stroke, top, bottom, (float) height });
        }

        CHECK (image.getPixelAt (5, 100) != ground);
        CHECK (image.getPixelAt (30, 100) == ground);
        CHECK (image.getPixelAt (width - 1, height - 1) == ground);
    }
}

TEST_CASE ("Rows of premultiplied pixels blend over others exactly as JUCE's pixels blend", "[editor][spectrum]")
{
    juce::Random random (7);
    std::vector<juce::PixelARGB> dest (37), source (37);

    for (size_t i = 0; i < dest.size(); ++i)
    {
        dest[i] = juce::Colour ((juce::uint32) random.nextInt()).withAlpha ((juce::uint8) 255).getPixelARGB();
        // Premultiplied: no channel above the alpha; the ends of the range included.
        const auto alpha = (juce::uint8) (i % 5 == 0 ? 0 : i % 5 == 1 ? 255 : random.nextInt (256));
        source[i] = juce::Colour ((juce::uint32) random.nextInt()).withAlpha (alpha).getPixelARGB();
    }

    auto expected = dest;

    for (size_t i = 0; i < expected.size(); ++i)
        expected[i].blend (source[i]);

    SpectrumRaster::blendOver (dest.data(), source.data(), (int) dest.size());

    for (size_t i = 0; i < dest.size(); ++i)
    {
        CAPTURE (i);
        CHECK (dest[i].getNativeARGB() == expected[i].getNativeARGB());
    }
}
