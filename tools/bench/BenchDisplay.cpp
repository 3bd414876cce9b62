// The frequency display as the editor draws it with music playing: one analysis pass of a
// spectrum, and one frame of the display (both spectra, grid, curve, labels) painted with the
// software renderer into the kind of image a window's repaint uses, at the editor's sizes.

#include "bench/Benchmark.h"

#include "core/TolvanAudioProcessor.h"
#include "editor/display/GraphComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cmath>
#include <random>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int samplesPerPass = 800; // a 60th of a second
constexpr int framesPerSecond = 60;

/** Something with the spectral shape of a mix: pink-ish noise under a few tones whose levels
    move, so that consecutive outlines differ everywhere as they do with music. */
class MusicLikeSignal
{
public:
    float next()
    {
        const auto white = noise (rng);
        // Paul Kellet's economy pink filter.
        b0 = 0.99765f * b0 + white * 0.0990460f;
        b1 = 0.96300f * b1 + white * 0.2965164f;
        b2 = 0.57000f * b2 + white * 1.0526913f;
        auto sample = 0.05f * (b0 + b1 + b2 + white * 0.1848f);

        for (size_t i = 0; i < tones.size(); ++i)
        {
            phases[i] += tones[i] / sampleRate;
            sample += 0.05f * (1.0f + 0.5f * (float) std::sin (0.7 * (double) i + (double) count * 3.0e-5))
                      * (float) std::sin (juce::MathConstants<double>::twoPi * phases[i]);
        }

        ++count;
        return sample;
    }

private:
    std::mt19937 rng { 28u };
    std::uniform_real_distribution<float> noise { -1.0f, 1.0f };
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    std::array<double, 5> tones { 55.0, 110.0, 440.0, 1250.0, 3300.0 };
    std::array<double, 5> phases {};
    long long count = 0;
};

struct Display
{
    Display()
    {
        processor.prepareToPlay (sampleRate, 512);

        // Made beforehand, so that the passes' time holds the analysis alone.
        MusicLikeSignal signal;

        for (auto& sample : music)
            sample = signal.next();

        graph.setBounds (0, 0, 600, 200);

        for (auto* spectrum : { &graph.getInputSpectrum(), &graph.getOutputSpectrum() })
            spectrum->stopAnalysis();

        for (int pass = 0; pass < 120; ++pass)
            analyse();
    }

    /** A 60th of a second of signal into both FIFOs and one pass of each spectrum; returns the
        area the new outlines need repainted. */
    juce::Rectangle<int> analyse()
    {
        auto& effect = processor.getEffect();

        for (int i = 0; i < samplesPerPass; ++i)
        {
            const auto sample = music[next];
            next = (next + 1) % music.size();
            effect.getInputFifo().push (sample);
            effect.getOutputFifo().push (0.7f * sample);
        }

        juce::Rectangle<int> dirty;

        for (auto* spectrum : { &graph.getInputSpectrum(), &graph.getOutputSpectrum() })
        {
            spectrum->runAnalysisPass();
            dirty = dirty.getUnion (spectrum->takeNewestOutline());
        }

        return dirty;
    }

    /** One frame as a window repaints it: the dirty area of the display at the window's scale,
        into an image of the window's format. */
    void paint (juce::Image& frame, juce::Rectangle<int> dirty, float scale)
    {
        const auto area = (dirty.toFloat() * scale).getSmallestIntegerContainer();
        juce::LowLevelGraphicsSoftwareRenderer context (frame, {}, juce::RectangleList<int> (area));
        context.addTransform (juce::AffineTransform::scale (scale));
        juce::Graphics g (context);
        graph.paintEntireComponent (g, true);
    }

    TolvanAudioProcessor processor;
    GraphComponent graph { processor };
    std::vector<float> music = std::vector<float> ((size_t) sampleRate * 4);
    size_t next = 0;
};

double secondsOf (const std::function<void()>& work, int repeats)
{
    using Clock = std::chrono::steady_clock;
    auto best = 1.0e300;

    for (int run = 0; run < 3; ++run)
    {
        const auto start = Clock::now();

        for (int i = 0; i < repeats; ++i)
            work();

        best = std::min (best, std::chrono::duration<double> (Clock::now() - start).count() / repeats);
    }

    return best;
}
} // namespace

ZENDRO_BENCHMARK ("Frequency display", []
{
    std::vector<zendro::bench::Result> results;
    Display display;

    // Passes and frames alternate as they do on screen, so each frame draws a new outline; the
    // passes are timed on their own and taken off.
    const auto passSeconds = secondsOf ([&] { display.analyse(); }, 240) / 2.0;
    results.push_back ({ "Frequency display", "analysis pass, one spectrum", passSeconds * 1.0e6, "us" });
    results.push_back ({ "Frequency display", "analysis, both spectra, 60/s", 2.0 * passSeconds * framesPerSecond, "core" });

    for (const auto& sizeAndScale : { std::pair { 450, 0.75f }, std::pair { 600, 1.0f }, std::pair { 900, 1.5f } })
    {
        // Plain copies: a lambda may not capture a structured binding before C++20.
        const auto size = sizeAndScale.first;
        const auto scale = sizeAndScale.second;
        juce::Image frame (juce::Image::ARGB, juce::roundToInt (600.0f * scale), juce::roundToInt (200.0f * scale), true);
        const auto both = secondsOf ([&] { display.paint (frame, display.analyse(), scale); }, 240);
        const auto frameSeconds = juce::jmax (0.0, both - 2.0 * passSeconds);
        const auto name = "frame, " + std::to_string (size) + " px";
        results.push_back ({ "Frequency display", name, frameSeconds * 1.0e6, "us" });
        results.push_back ({ "Frequency display", name + ", 60/s", frameSeconds * framesPerSecond, "core" });
    }

    return results;
});
