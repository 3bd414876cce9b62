#include "editor/visualisation/AudioVisualisationMasterClock.h"
#include "editor/visualisation/LevelMeterComponent.h"
#include "editor/visualisation/SpectrumAnalyzerComponent.h"
#include "support/JuceTestHelpers.h"
#include "widgets/WidgetTestHelpers.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using juce::tavo::AudioVisualisationComponent;
using juce::tavo::AudioVisualisationMasterClock;
using juce::tavo::LevelMeterComponent;
using juce::tavo::SpectrumAnalyzerComponent;
using juce::tavo::SpectrumBallistics;
using zendro::test::isNear;

namespace
{
/** A concrete analyser: draws its first channel as a filled curve. */
struct Analyser : SpectrumAnalyzerComponent
{
    void drawSpectrum (juce::Graphics& g) override
    {
        ++drawn;
        drawSpectrumCurve (g, 0);
    }

    int drawn = 0;
};

/** A plain visualisation that counts its analyses. */
struct Counting : AudioVisualisationComponent
{
    void updateVisualisation() override
    {
        AudioVisualisationComponent::updateVisualisation();
        ++updates;
    }

    int updates = 0;
};

void push (AudioVisualisationComponent& c, const std::vector<float>& left, const std::vector<float>& right, float gain = 1.0f)
{
    const float* channels[] = { left.data(), right.data() };
    c.pushSamples (channels, 2, 0, (int) left.size(), 0, gain);
}

/** An analyser of one channel prepared at 48 kHz and drawing, its timer stopped so that the test
    drives the refreshes. */
void prepareAnalyser (Analyser& analyser, double inputLength, int points, float lowestHz, float highestHz,
                      float attackMs, float releaseMs)
{
    analyser.setNumChannels (1);
    analyser.setInputLength (inputLength, false);
    analyser.setRefreshRate (30);
    analyser.setBallisticsTimes (attackMs, releaseMs);
    analyser.setDisplayPoints (points, lowestHz, highestHz);
    analyser.prepare (48000.0, 512, true);
    analyser.prepareDisplay();
    analyser.startDrawing();
    analyser.stopRefreshTimer();
}

std::vector<float> sine (int length, double cyclesPerSample, double amplitude)
{
    std::vector<float> x ((size_t) length);

    for (size_t n = 0; n < x.size(); ++n)
        x[n] = (float) (amplitude * std::sin (2.0 * 3.141592653589793 * cyclesPerSample * (double) n));

    return x;
}
} // namespace

TEST_CASE ("The visualisation base sizes its rings from the settings and mixes pushed channels into them", "[editor][visualisation]")
{
    zendro::test::initialiseJuce();
    Counting c;

    c.setRefreshRate (30);
    CHECK (c.getRefreshPeriodMs() == 33);
    c.setRefreshRate (60);
    CHECK (c.getRefreshPeriodMs() == 17);

    c.setInputLength (10.0, true);
    c.prepare (48000.0, 512, true);
    CHECK (c.isPrepared());
    CHECK (c.getInputFrameLength() == 480);

    c.setInputLength (100.0, false);
    c.prepare (48000.0, 512, true);
    REQUIRE (c.getInputFrameLength() == 100);

    // The ring receives gain times the mean of the channels.
    push (c, std::vector<float> (60, 1.0f), std::vector<float> (60, 0.5f), 2.0f);
    std::vector<float> latest (100);
    c.copyLatestInput (0, latest.data(), 100);
    CHECK (latest[99] == Approx (1.5f));
    CHECK (latest[40] == Approx (1.5f));
    CHECK (latest[39] == 0.0f);

    // A block longer than 7 frames less one sample keeps its first 699 samples; writes wrap.
    std::vector<float> ramp (1000);

    for (size_t n = 0; n < ramp.size(); ++n)
        ramp[n] = (float) n;

    push (c, ramp, ramp);
    c.copyLatestInput (0, latest.data(), 100);
    CHECK (latest[99] == 698.0f);
    push (c, ramp, ramp);
    c.copyLatestInput (0, latest.data(), 100);
    CHECK (latest[99] == 698.0f);
    CHECK (latest[0] == 599.0f);

    c.releaseInput();
    CHECK_FALSE (c.isPrepared());
    push (c, ramp, ramp); // ignored: not prepared
}

TEST_CASE ("The analyser reads a sine at its level and lets silence rise from -300 dB to -160 dB at the attack rate",
           "[editor][visualisation]")
{
    zendro::test::initialiseJuce();
    Analyser analyser;
    prepareAnalyser (analyser, 1000.0, 8, 100.0f, 10000.0f, 100.0f, 1000.0f);

    CHECK (analyser.getFFTSize() == 1024);
    CHECK (analyser.getDisplayFrameLength() == 513);

    // Silence: -160 dB in every bin; display values climb from -300 with c = exp(-2 pi 1000 / (30 x 100)).
    analyser.updateVisualisation();
    const auto* spectrum = analyser.getLatestSpectrum (0);

    for (int k = 0; k <= 512; ++k)
        REQUIRE (spectrum[k] == -160.0f);

    const auto c = std::exp (-2.0 * 3.141592653589793 * 1000.0 / (30.0 * 100.0));
    auto expected = -300.0;

    for (int step = 0; step < 4; ++step)
    {
        analyser.computeDisplay();
        expected = (expected + 160.0) * c - 160.0;

        for (auto v : analyser.getDisplayValues (0))
            CHECK (v == Approx (expected).margin (1.0e-3));
    }

    CHECK (analyser.getXPositions().back() == 1.0f);
    CHECK (analyser.getXPositions()[1] == Approx (1.0f / 7.0f));

    // A sine of amplitude 0.5 on bin 64 reads 20 log10 0.5 there (the normalised Hann window keeps
    // a bin-centred sine's level).
    const auto tone = sine (1000, 64.0 / 1024.0, 0.5);
    const float* channels[] = { tone.data() };
    analyser.pushSamples (channels, 1, 0, 1000, 0, 1.0f);
    analyser.updateVisualisation();
    CHECK (analyser.getLatestSpectrum (0)[64] == Approx (20.0 * std::log10 (0.5)).margin (0.2));
    CHECK (analyser.getLatestSpectrum (0)[200] < -60.0f);
}

TEST_CASE ("Display points above Nyquist read the last bin, never past it", "[editor][visualisation][faults]")
{
    zendro::test::initialiseJuce();
    // 1000 points from 20 to 30 kHz at 48 kHz: every point is between two bins (the Hermite
    // branch), and those above 24 kHz lie past the last bin (512 of 1024). Practically instant
    // ballistics, so a point shows its interpolated value.
    Analyser analyser;
    prepareAnalyser (analyser, 1024.0, 1000, 20000.0f, 30000.0f, 0.001f, 10.0f);

    auto noise = sine (1024, 0.31, 0.3);
    juce::Random random (7);

    for (auto& x : noise)
        x += 0.2f * (random.nextFloat() - 0.5f);

    const float* channels[] = { noise.data() };
    analyser.pushSamples (channels, 1, 0, 1024, 0, 1.0f);
    analyser.updateVisualisation();
    const auto lastBin = analyser.getLatestSpectrum (0)[512];

    for (int step = 0; step < 3; ++step)
        analyser.computeDisplay();

    const auto& values = analyser.getDisplayValues (0);
    const auto ratio = std::pow (1.5, 1.0 / 999.0);
    int above = 0;

    for (int j = 0; j < 1000; ++j)
    {
        const auto bin = 1024.0 * 20000.0 * std::pow (ratio, j) / 48000.0;

        if (bin * std::pow (ratio, -0.5) >= 512.0)
        {
            ++above;
            REQUIRE (values[(size_t) j] == Approx (lastBin).margin (1.0e-3));
        }
        else
        {
            REQUIRE (std::isfinite (values[(size_t) j]));
        }
    }

    CHECK (above > 200);
}

TEST_CASE ("Resizing while drawing stops and restarts drawing and re-allocates the display rings", "[editor][visualisation]")
{
    zendro::test::initialiseJuce();
    Analyser analyser;
    analyser.setNumChannels (1);
    analyser.setInputLength (1000.0, false);
    analyser.prepare (48000.0, 512, true);
    analyser.prepareDisplay();
    analyser.startDrawing();

    const auto tone = sine (1000, 0.1, 0.5);
    const float* channels[] = { tone.data() };
    analyser.pushSamples (channels, 1, 0, 1000, 0, 1.0f);
    analyser.updateVisualisation();
    REQUIRE (analyser.getLatestSpectrum (0)[102] > -20.0f);

    analyser.setSize (300, 120);
    CHECK (analyser.isDrawingActive());
    CHECK (analyser.isDisplayReady());
    CHECK (analyser.isRefreshTimerRunning());
    // New rings, reset to -300 dB.
    CHECK (analyser.getLatestSpectrum (0)[102] == -300.0f);

    // A changed input length re-prepares the display at the next refresh.
    analyser.setInputLength (3000.0, false);
    analyser.prepare (48000.0, 512, true);
    analyser.updateVisualisation();
    CHECK (analyser.getFFTSize() == 4096);
    CHECK (analyser.getDisplayFrameLength() == 2049);
    analyser.stopDrawing();
    CHECK_FALSE (analyser.isRefreshTimerRunning());
}

TEST_CASE ("The analyser paints through its subclass and its curve helper", "[editor][visualisation]")
{
    zendro::test::initialiseJuce();
    Analyser analyser;
    analyser.setDisplayStyle ({ -100.0f, 0.0f, juce::Colour (0x80FECACA), juce::Colour (0xFFFEF2F2) });
    analyser.setSize (300, 120);
    prepareAnalyser (analyser, 2048.0, 200, 20.0f, 20000.0f, 0.001f, 10.0f);

    auto signal = sine (2048, 1000.0 / 48000.0, 0.5);
    juce::Random random (3);

    for (auto& x : signal)
        x += 0.01f * (random.nextFloat() - 0.5f);

    const float* channels[] = { signal.data() };
    analyser.pushSamples (channels, 1, 0, 2048, 0, 1.0f);
    analyser.updateVisualisation();

    juce::Image image (juce::Image::ARGB, 300, 120, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xFF450A0A));
        analyser.paintEntireComponent (g, false);
    }
    zendro::test::saveRendering (image, "visualisation-spectrum");

    CHECK (analyser.drawn == 1);
    // The 1 kHz peak (x about 0.67 of the width on 20 Hz .. 20 kHz) rises near the top (-6 dB).
    const auto peakX = juce::roundToInt (300.0 * std::log (1000.0 / 20.0) / std::log (1000.0));
    CHECK (image.getPixelAt (peakX, 20).getBrightness() > 0.5f);
    CHECK (image.getPixelAt (20, 20).getBrightness() < 0.3f);
}

TEST_CASE ("Ballistics follow with their coefficients; two stages settle on the input", "[editor][visualisation]")
{
    SpectrumBallistics b;
    b.setTimes (0.0f, 100.0f);
    b.prepare (30.0, 1);
    b.fill (-100.0f);
    CHECK (b.process (0, -20.0f) == -20.0f); // attack 0: at once
    const auto c = std::exp (-2.0 * 3.141592653589793 * 1000.0 / (30.0 * 100.0));
    CHECK (b.process (0, -40.0f) == Approx ((-20.0 + 40.0) * c - 40.0));

    b.twoStage = true;
    b.setTimes (10.0f, 50.0f, 2000.0f);
    b.prepare (30.0, 1);
    b.fill (0.0f);

    float y = 0.0f;

    for (int i = 0; i < 200; ++i)
        y = b.process (0, 1.0f);

    CHECK (y == Approx (1.0f).margin (1.0e-4));
}

TEST_CASE ("The master clock refreshes its components and never visits one that was destroyed", "[editor][visualisation][faults][threads]")
{
    zendro::test::initialiseJuce();
    auto clock = std::make_unique<AudioVisualisationMasterClock>();
    auto first = std::make_unique<Counting>(), second = std::make_unique<Counting>();

    for (auto* c : { first.get(), second.get() })
    {
        c->setVisible (true);
        c->prepare (48000.0, 512, true);
        c->prepareDisplay();
        clock->registerComponent (*c);
        c->startDrawing();
        // On the clock, the component runs no timer of its own.
        CHECK_FALSE (c->isRefreshTimerRunning());
    }

    CHECK (clock->getNumRegistered() == 2);
    clock->handleAsyncUpdate();
    CHECK (first->updates == 1);
    CHECK (second->updates == 1);

    // A destroyed component leaves the clock; the next refresh visits only the other.
    first.reset();
    CHECK (clock->getNumRegistered() == 1);
    clock->handleAsyncUpdate();
    CHECK (second->updates == 2);

    // Hidden or disabled components are not analysed.
    second->setVisualisationEnabled (false);
    clock->handleAsyncUpdate();
    CHECK (second->updates == 2);
    second->setVisualisationEnabled (true);

    clock->start (100);
    zendro::test::pumpMessages (100);
    CHECK (second->updates > 2);

    // A clock destroyed first detaches its components.
    clock.reset();
    second.reset();
}

TEST_CASE ("Visualisations destroyed while their timer runs stop it before anything else goes", "[editor][visualisation][faults][threads]")
{
    zendro::test::initialiseJuce();

    // A 1 ms refresh posts updates all the time; destroying the components while it runs must
    // neither let the timer post to a destroyed updater nor deliver an update afterwards. (Under
    // the sanitizers, a timer stopped only by its own base destructor shows as a use after free.)
    for (int round = 0; round < 20; ++round)
    {
        std::vector<std::unique_ptr<Analyser>> analysers;

        for (int i = 0; i < 5; ++i)
        {
            auto a = std::make_unique<Analyser>();
            a->setVisible (true);
            a->setRefreshRate (1000);
            a->setInputLength (256.0, false);
            a->prepare (48000.0, 256, true);
            a->prepareDisplay();
            a->startDrawing();
            analysers.push_back (std::move (a));
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (3));
        analysers.clear();
    }

    zendro::test::pumpMessages (20);
    SUCCEED();
}

TEST_CASE ("Level meter bars follow the piecewise decibel scale", "[editor][visualisation]")
{
    // f: 1 at the floor, 0.75 at -48 dB, 0.5 at -18, 0.25 at -6, 0 at 0 dB.
    CHECK (LevelMeterComponent::scalePosition (-6.0f, -80.0f, false) == Approx (0.25f));
    CHECK (LevelMeterComponent::scalePosition (-48.0f, -80.0f, false) == Approx (0.75f));
    CHECK (LevelMeterComponent::scalePosition (-18.0f, -80.0f, false) == Approx (0.5f));
    CHECK (LevelMeterComponent::scalePosition (3.0f, -80.0f, false) == 0.0f);
    CHECK (LevelMeterComponent::scalePosition (-3.0f, -20.0f, true) == Approx (0.25f));
    CHECK (LevelMeterComponent::scalePosition (-8.0f, -20.0f, true) == Approx (0.5f));

    const auto bar = juce::Colour (0xFFFEF2F2), background = juce::Colour (0xFF450A0A);
    auto render = [&] (LevelMeterComponent& meter, int w, int h)
    {
        meter.setSize (w, h);
        return meter.createComponentSnapshot (meter.getLocalBounds(), false);
    };

    // Across: Wa = 100 from x 4; -6 dB draws 75 px, -48 dB 25 px, the floor nothing.
    LevelMeterComponent across (3);
    across.setColours (bar, juce::Colours::orange, background);
    across.setDisplayedLevel (0, juce::Decibels::decibelsToGain (-6.0f));
    across.setDisplayedLevel (1, juce::Decibels::decibelsToGain (-48.0f));
    across.setDisplayedLevel (2, juce::Decibels::decibelsToGain (-80.0f));
    const auto image = render (across, 108, 40);

    // Rows: (40 - 8 - 8) / 3 = 8 px thick, 4 px apart, from y 4.
    CHECK (isNear (image.getPixelAt (78, 6), bar, 2));
    CHECK (isNear (image.getPixelAt (80, 6), background, 2));
    CHECK (isNear (image.getPixelAt (28, 18), bar, 2));
    CHECK (isNear (image.getPixelAt (30, 18), background, 2));
    CHECK (isNear (image.getPixelAt (5, 30), background, 2));

    // Upright, with the read-out: the peak value above the bars; a clip turns them the clip colour.
    LevelMeterComponent upright (2);
    upright.setColours (bar, juce::Colours::orange, background);
    upright.setVertical (true);
    upright.setShowValue (true);
    upright.setDisplayedLevel (0, juce::Decibels::decibelsToGain (-6.0f));
    upright.setDisplayedLevel (1, juce::Decibels::decibelsToGain (-18.0f));
    upright.setPeakLevel (0, juce::Decibels::decibelsToGain (-3.5f));
    const auto uprightImage = render (upright, 40, 124);
    // Bar area 100 high from y 20: -6 dB rises 75 px, -18 dB 50 px.
    CHECK (isNear (uprightImage.getPixelAt (10, 120 - 74), bar, 2));
    CHECK (isNear (uprightImage.getPixelAt (10, 120 - 76), background, 2));
    CHECK (isNear (uprightImage.getPixelAt (30, 120 - 49), bar, 2));
    CHECK (isNear (uprightImage.getPixelAt (30, 120 - 51), background, 2));

    upright.setClipped (true);
    const auto clippedImage = render (upright, 40, 124);
    CHECK (isNear (clippedImage.getPixelAt (10, 110), juce::Colours::orange, 2));

    // Hanging bars on the -20 dB floor: -3 dB hangs a quarter of the bar area.
    LevelMeterComponent hanging (1);
    hanging.setColours (bar, juce::Colours::orange, background);
    hanging.setVertical (true);
    hanging.setInvertedStyle (true);
    hanging.setDisplayedLevel (0, juce::Decibels::decibelsToGain (-3.0f));
    const auto hangingImage = render (hanging, 20, 108);
    CHECK (isNear (hangingImage.getPixelAt (10, 4 + 24), bar, 2));
    CHECK (isNear (hangingImage.getPixelAt (10, 4 + 26), background, 2));

    hanging.resetLevels (0.5f);
    CHECK (hanging.getPeakLevel (0) == 0.5f);
    CHECK_FALSE (hanging.isClipped());

    zendro::test::saveRendering (zendro::test::sideBySide ({ image, uprightImage, clippedImage, hangingImage }, 8), "visualisation-level-meters");
}
