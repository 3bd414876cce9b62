// The live spectra: what a pass takes from its FIFO, where a tone is drawn, and the lifetime of
// the analysis threads.

#include "editor/EditorTestHelpers.h"
#include "editor/FFTComponent.h"

#include <catch2/catch.hpp>

#include <cmath>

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
