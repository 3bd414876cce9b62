/*
 * Times a loudness meter, the building of gain compensation curves, and the running of a
 * gain-compensated processor. The last two use a small processor template that applies a stateless
 * function to each sample, so the base class can be measured with next to no shaping cost of its
 * own. Curve building is timed with a plain clock as the fastest of three runs, because it happens
 * once per prepare; the other two go through the repeated per-sample timer.
 */
#include "bench/Benchmark.h"

#include "dsp/saturation/GainCompensatedProcessor.h"
#include "dsp/metering/LufsMeter.h"

#include <chrono>
#include <cmath>

namespace
{
// Seeded noise in [-0.5, 0.5), the same on each run. One generator fills the channels in turn, so
// they are not copies of each other.
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples)
{
    juce::Random random (42);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

// Function must offer a static float apply (float). The audio hook and the measurement hook both
// run it, so the curve the base class measures belongs to the same function that shapes the audio.
template <typename Function>
class BenchStage : public juce::tavo::GainCompensatedProcessor
{
public:
    BenchStage() : GainCompensatedProcessor (-60.0f, 60.0f, 5.0f, 0.0f, -17.25f) {}

protected:
    void processSamples (const juce::dsp::AudioBlock<float>& block) override { apply (block); }
    void processMeasurement (const juce::dsp::AudioBlock<float>& block) override { apply (block); }
    // Empty because apply keeps nothing from one sample to the next.
    void resetMeasurement() override {}

private:
    // Writes in place. The block is const but is a view, so the samples it points to can still be
    // changed.
    static void apply (const juce::dsp::AudioBlock<float>& block)
    {
        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
        {
            auto* data = block.getChannelPointer (ch);

            for (size_t i = 0; i < block.getNumSamples(); ++i)
                data[i] = Function::apply (data[i]);
        }
    }
};

// Leaves samples as they are, so a row using it shows mainly the cost of the base class.
struct Identity
{
    static float apply (float x) { return x; }
};

// A costlier function: its first build, set against that of Identity, shows how far the shaper
// itself adds to the measuring time.
struct Tanh
{
    static float apply (float x) { return std::tanh (x); }
};

// Uses the steady clock, which is not moved by changes to the system time. The result is in
// fractional seconds; callers multiply by 1000.
double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** Milliseconds of a first prepare (the curve is measured) and of a second instance's prepare
    at the same rate (the curve is shared); the fastest of three. */
template <typename Function>
std::pair<double, double> buildTimesMs (double sampleRate)
{
    double first = 1.0e300, shared = 1.0e300;

    for (int run = 0; run < 3; ++run)
    {
        // Must come first in each run. Otherwise the second and third runs would find the curve
        // left by the run before, and the time of a first build would be lost.
        juce::tavo::GainCompensatedProcessor::clearSharedCurves();
        // Both are constructed before the clock starts, and a stays alive while b is prepared.
        BenchStage<Function> a, b;

        auto start = std::chrono::steady_clock::now();
        a.prepare (sampleRate, 512, 2);
        first = std::min (first, secondsSince (start) * 1000.0);

        start = std::chrono::steady_clock::now();
        // Same type, rate, block size and channel count as for a, so that b can take over the
        // curve a has just measured.
        b.prepare (sampleRate, 512, 2);
        shared = std::min (shared, secondsSince (start) * 1000.0);
    }

    return { first, shared };
}
} // namespace

ZENDRO_BENCHMARK ("Loudness meter", [] {
    std::vector<zendro::bench::Result> results;

    for (auto setup : { std::pair { 2, 512 }, std::pair { 2, 64 }, std::pair { 1, 24000 } })
    {
        // Named copies, not a structured binding: C++17 lambdas cannot capture those.
        const auto channels = setup.first, blockSize = setup.second;
        const auto sampleRate = 48000.0;
        // Exactly 64 blocks long, so the position wraps to 0 without ever leaving a partial block:
        // with 512, (32256 + 512) % 32768 is 0.
        const auto noise = makeNoise (channels, blockSize * 64);
        juce::tavo::LufsMeter meter;
        meter.prepare (sampleRate, blockSize, channels);
        int position = 0;

        const auto ns = zendro::bench::nanosecondsPerSample (blockSize, channels, [&] {
            // The meter gets a read-only view into the noise, so no copy is timed along with it.
            meter.process (juce::dsp::AudioBlock<const float> (noise).getSubBlock ((size_t) position, (size_t) blockSize));
            position = (position + blockSize) % noise.getNumSamples();
        });

        results.push_back ({ "Loudness meter",
                             std::to_string (channels) + " ch, block " + std::to_string (blockSize) + ", 48 kHz",
                             ns, "ns/sample/ch" });
    }

    return results;
});

ZENDRO_BENCHMARK ("Gain compensation table", [] {
    std::vector<zendro::bench::Result> results;

    for (auto rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0, 3072000.0 })
    {
        // Rounds to a tenth of a kilohertz and cuts the text to six characters: 44100 gives 441,
        // then 44.1, then "44.100"; 3072000 gives "3072.0".
        const auto label = std::to_string ((int) std::lround (rate / 100.0) / 10.0).substr (0, 6) + " kHz";
        const auto identity = buildTimesMs<Identity> (rate);
        const auto tanh = buildTimesMs<Tanh> (rate);

        results.push_back ({ "Gain compensation table", "first build, identity, " + label, identity.first, "ms" });
        results.push_back ({ "Gain compensation table", "first build, tanh, " + label, tanh.first, "ms" });
        results.push_back ({ "Gain compensation table", "shared curve, " + label, identity.second, "ms" });
    }

    return results;
});

ZENDRO_BENCHMARK ("Gain-compensated processor", [] {
    std::vector<zendro::bench::Result> results;
    const auto blockSize = 512;
    auto buffer = makeNoise (2, blockSize);

    BenchStage<Identity> stage;
    stage.prepare (96000.0, blockSize, 2);

    // No gain is set between prepare and this run, so the drive has nothing to glide to.
    const auto steady = zendro::bench::nanosecondsPerSample (blockSize, 2, [&] { stage.process (juce::dsp::AudioBlock<float> (buffer)); });
    results.push_back ({ "Gain-compensated processor", "identity, settled drive, 96 kHz", steady, "ns/sample/ch" });

    // Alternating targets keep the drive gliding, so every sample evaluates the curve.
    float target = 2.0f;
    const auto gliding = zendro::bench::nanosecondsPerSample (blockSize, 2, [&] {
        // A new target is set only once the previous glide has ended, so each glide runs its full
        // course.
        if (! stage.getCompensatedGain().isGliding())
        {
            // The initial 2.0 is never sent: being above 1, it turns into 0.3 on the first change,
            // and from then on the targets alternate between 3.0 and 0.3.
            target = target > 1.0f ? 0.3f : 3.0f;
            stage.setInputGain (target);
        }

        stage.process (juce::dsp::AudioBlock<float> (buffer));
    });
    results.push_back ({ "Gain-compensated processor", "identity, gliding drive, 96 kHz", gliding, "ns/sample/ch" });

    return results;
});
