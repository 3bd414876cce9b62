/*
 * Tests a processor that applies a drive gain, a nonlinearity supplied by a subclass, and a gain
 * that makes up for the loudness change. Small stages with known functions stand in for real
 * saturators, so the right compensation can be worked out by hand. prepare obtains a curve of
 * compensation against drive, either by passing noise through processMeasurement or from the
 * curves shared between instances; process then reads that curve while the drive glides. The
 * shared curves outlive a test, so the tests that count measurements or try odd ranges clear them
 * first.
 */
#include "dsp/saturation/GainCompensatedProcessor.h"

#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <cmath>
#include <thread>

using juce::tavo::CompensatedGain;
using juce::tavo::GainCompensatedProcessor;

namespace
{
// The chain's saturation settings.
constexpr float minimumDb = -60.0f, maximumDb = 60.0f, stepDb = 5.0f, chainTargetLufs = -17.25f;

/** A stage with a memoryless function; counts how often its measurement instance is reset. */
template <typename Function>
class FunctionStage : public GainCompensatedProcessor
{
public:
    // The default range from -60 to 60 dB in steps of 5 gives 25 drives, the number that the tests
    // below expect both as points and as measurement passes.
    explicit FunctionStage (float minDb = minimumDb, float maxDb = maximumDb, float step = stepDb)
        : GainCompensatedProcessor (minDb, maxDb, step, 0.0f, chainTargetLufs)
    {
    }

    /** Measurement passes over the half second of noise (the short identity probes not counted). */
    static inline std::atomic<int> measurementRuns { 0 };

protected:
    void processSamples (const juce::dsp::AudioBlock<float>& block) override { apply (block); }

    void processMeasurement (const juce::dsp::AudioBlock<float>& block) override
    {
        // Half a second is 11025 samples even at 22050 Hz, so a threshold of 1000 tells the noise
        // passes from the short probes. The counter is a static of the template, one per function
        // type, and atomic because stages also prepare on several threads.
        if (block.getNumSamples() > 1000)
            ++measurementRuns;

        apply (block);
    }

    // Nothing to clear, because the function keeps no state between samples.
    void resetMeasurement() override {}

private:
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

struct Identity
{
    static float apply (float x) { return x; }
};

struct HalfGain
{
    static float apply (float x) { return 0.5f * x; }
};

struct MutedBelowHalf
{
    // Samples under 0.5 in magnitude become exact zeros, so a quiet enough drive produces a silent
    // measurement.
    static float apply (float x) { return std::abs (x) < 0.5f ? 0.0f : x; }
};

struct Tanh
{
    static float apply (float x) { return std::tanh (x); }
};

// Distinct types keep the shared curves of different tests apart.
struct CountedIdentity : Identity {};
struct ThreadedIdentity : Identity {};

using IdentityStage = FunctionStage<Identity>;

/** Overall gain of the stage for a constant input, in dB, once the drive has settled. */
float settledGainDb (GainCompensatedProcessor& stage, float driveDb, int blockSize = 256)
{
    // The gain is set before the reset, so that the reset makes the drive jump to it instead of
    // gliding. Reversed, the block would start inside a ramp and its last sample could be read too
    // early.
    stage.setInputGain (juce::Decibels::decibelsToGain (driveDb, -1000.0f));
    stage.reset();

    juce::AudioBuffer<float> buffer (2, blockSize);
    const auto input = 1.0e-3f;

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), input, blockSize);

    stage.process (juce::dsp::AudioBlock<float> (buffer));
    // With a constant input and a memoryless stage, the last sample of one channel tells the whole
    // gain. Without compensation a drive of 6 dB reads 6; with a correct one it reads close to 0.
    return 20.0f * std::log10 (buffer.getSample (1, blockSize - 1) / input);
}

float maxMomentaryOf (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    // A new meter for each call, prepared for the whole buffer as one block, so no loudness from
    // an earlier signal can remain in the maximum.
    juce::tavo::LufsMeter meter;
    meter.prepare (sampleRate, buffer.getNumSamples(), buffer.getNumChannels());
    meter.process (juce::dsp::AudioBlock<const float> (buffer));
    return meter.getMaxMomentaryLoudness();
}
} // namespace

TEST_CASE ("With an identity nonlinearity the compensated output level stays flat across the drive range", "[dsp][gaincompensation]")
{
    const auto sampleRate = GENERATE (44100.0, 96000.0);
    IdentityStage stage;
    stage.prepare (sampleRate, 256, 2);

    REQUIRE (stage.getCompensatedGain().getPoints().size() == 25);

    // Grid points every 5 dB and drives between them (a parabola in linear gain would miss by
    // more than 1 dB there).
    for (float driveDb = -60.0f; driveDb <= 60.0f; driveDb += 0.7f)
    {
        INFO ("drive " << driveDb << " dB at " << sampleRate << " Hz");
        CHECK (std::abs (settledGainDb (stage, driveDb)) < 0.02f);
    }
}

TEST_CASE ("The compensation measures the stage's own function", "[dsp][gaincompensation]")
{
    const auto sampleRate = 48000.0;

    SECTION ("a fixed gain is undone exactly")
    {
        FunctionStage<HalfGain> stage;
        stage.prepare (sampleRate, 256, 2);

        // The output is 0.5 times drive times compensation, so the curve must equal 2 / drive: 2
        // at 0 dB, 0.002 at 60 dB. The drives include both ends of the range and values off the
        // grid.
        for (float driveDb : { -60.0f, -33.3f, 0.0f, 2.5f, 17.0f, 60.0f })
        {
            INFO ("drive " << driveDb << " dB");
            CHECK (std::abs (settledGainDb (stage, driveDb)) < 0.02f);
        }
    }

    SECTION ("a saturator's output stays at the target loudness")
    {
        FunctionStage<Tanh> stage;
        // One block holds 24000 samples, half a second at 48 kHz, which is long enough for the 400
        // ms window of a momentary loudness value.
        stage.prepare (sampleRate, 24000, 1);

        // The stage measures with pink noise; this is another pink noise (Kellet's economy
        // filter over a different seed) at the same level.
        juce::Random random (99);
        juce::AudioBuffer<float> noise (1, 24000);
        double b0 = 0.0, b1 = 0.0, b2 = 0.0;

        for (int i = 0; i < noise.getNumSamples(); ++i)
        {
            const auto white = 2.0 * random.nextDouble() - 1.0;
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            noise.setSample (0, i, (float) (b0 + b1 + b2 + white * 0.1848));
        }

        // The difference in dB becomes a linear gain: noise measured at -10 LUFS would be turned
        // down by 7.25 dB, a factor of 0.434. Its loudest window then sits on the target before
        // the drive is applied.
        noise.applyGain (juce::Decibels::decibelsToGain (chainTargetLufs - maxMomentaryOf (noise, sampleRate)));

        for (float driveDb : { -60.0f, -20.0f, -2.5f, 0.0f, 7.5f, 12.0f, 25.0f, 42.5f, 60.0f })
        {
            // Each drive works on a fresh copy, since processing happens in place.
            auto buffer = noise;
            stage.setInputGain (juce::Decibels::decibelsToGain (driveDb));
            stage.reset();
            stage.process (juce::dsp::AudioBlock<float> (buffer));

            // Two half-second pink noises differ in their loudest window, and a saturator's
            // gain depends on the level, so the match holds within 0.75 LU here.
            INFO ("drive " << driveDb << " dB");
            CHECK (maxMomentaryOf (buffer, sampleRate) == Approx (chainTargetLufs).margin (0.75));
        }
    }
}

TEST_CASE ("A drive change glides with the compensation following each sample", "[dsp][gaincompensation]")
{
    const auto sampleRate = 44100.0;
    const auto rampLength = 2205;
    IdentityStage stage;
    stage.prepare (sampleRate, 512, 2);
    // The reset settles the drive at 1, and the second setting then starts a glide from 1 to 10.
    // Without the reset in between, the starting value of the ramp would not be known.
    stage.setInputGain (1.0f);
    stage.reset();
    stage.setInputGain (10.0f);

    auto& gain = stage.getCompensatedGain();
    juce::AudioBuffer<float> buffer (2, 512);
    int processed = 0;

    SECTION ("compensated, the output stays at the input level")
    {
        while (processed < rampLength + 512)
        {
            buffer.clear();
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.1f, 512);

            // Read before processing because the ramp ends inside a block. The blocks start at 0,
            // 512 and so on up to 2560: the one at 2048 begins gliding and finishes the ramp at
            // sample 2205, and the one at 2560 is the first settled one.
            const auto glidingBefore = gain.isGliding();
            stage.process (juce::dsp::AudioBlock<float> (buffer));

            INFO ("block starting at " << processed);
            // A negative block gain marks a block in which no single compensation value applied,
            // because it followed the drive sample by sample.
            CHECK ((gain.getBlockCompensationGain() < 0.0f) == glidingBefore);
            CHECK (glidingBefore == (processed < rampLength));

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    CHECK (std::abs (20.0f * std::log10 (buffer.getSample (ch, i) / 0.1f)) < 0.02f);

            processed += 512;
        }
    }

    SECTION ("uncompensated, the drive rises linearly over the ramp")
    {
        // With compensation off, an identity function and an input of 1, the output samples are
        // the drive itself.
        gain.setCompensationEnabled (false);
        std::vector<float> drive;

        while (processed < rampLength + 512)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 512);

            stage.process (juce::dsp::AudioBlock<float> (buffer));
            drive.insert (drive.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 512);
            processed += 512;
        }

        // The first sample has already taken one step of 9 / 2205. Sample 1101 has taken 1102
        // steps and stands at 5.498, and sample 2204 arrives at 10, after which the value must be
        // exactly 10.
        CHECK (drive[0] == Approx (1.0f + 9.0f / rampLength).epsilon (1.0e-4));
        CHECK (drive[rampLength / 2 - 1] == Approx (5.5f).epsilon (1.0e-3));
        CHECK (drive[rampLength - 2] < 10.0f);
        CHECK (drive[rampLength - 1] == Approx (10.0f).epsilon (1.0e-4));
        CHECK (drive.back() == 10.0f);
    }
}

TEST_CASE ("A curve is measured once per rate and shared by every instance", "[dsp][gaincompensation]")
{
    using Stage = FunctionStage<CountedIdentity>;
    GainCompensatedProcessor::clearSharedCurves();
    // The count is a static and the test body runs again for its section, so it has to start from
    // zero together with the cleared curves.
    Stage::measurementRuns = 0;

    Stage first, second;
    first.prepare (48000.0, 512, 2);
    CHECK (Stage::measurementRuns == 25);

    // Another block size and channel count at a known rate must not cause a measurement, for the
    // same instance or for a second one.
    first.prepare (48000.0, 1024, 1);
    second.prepare (48000.0, 64, 2);
    CHECK (Stage::measurementRuns == 25);
    CHECK (second.getCompensatedGain().getPoints().size() == 25);

    for (size_t i = 0; i < 25; ++i)
        CHECK (second.getCompensatedGain().getPoints()[i].y == first.getCompensatedGain().getPoints()[i].y);

    first.prepare (96000.0, 512, 2);
    CHECK (Stage::measurementRuns == 50);
    CHECK (first.getLastMeasuredSampleRate() == 96000.0);

    second.prepare (96000.0, 512, 2);
    CHECK (Stage::measurementRuns == 50);

    SECTION ("a stage with other settings measures its own curve")
    {
        // Same type and rate but another range: -10, -5, 0, 5 and 10 dB add five passes to the 50
        // so far.
        Stage narrow (-10.0f, 10.0f, 5.0f);
        narrow.prepare (48000.0, 512, 2);
        CHECK (Stage::measurementRuns == 55);
        CHECK (narrow.getCompensatedGain().getPoints().size() == 5);
    }
}

TEST_CASE ("Instances of one type with different functions do not share a curve", "[dsp][gaincompensation]")
{
    class ScaledStage : public GainCompensatedProcessor
    {
    public:
        // The scale is a run-time value, so the C++ type alone cannot tell these stages apart. No
        // settings key is set here either; the curves have to be separated by what the function
        // does to a signal.
        explicit ScaledStage (float scaleToUse) : GainCompensatedProcessor (minimumDb, maximumDb, stepDb, 0.0f, chainTargetLufs), scale (scaleToUse) {}

    protected:
        void processSamples (const juce::dsp::AudioBlock<float>& block) override { block.multiplyBy (scale); }
        void processMeasurement (const juce::dsp::AudioBlock<float>& block) override { block.multiplyBy (scale); }
        void resetMeasurement() override {}

    private:
        float scale;
    };

    GainCompensatedProcessor::clearSharedCurves();
    ScaledStage half (0.5f), quarter (0.25f), anotherHalf (0.5f);

    for (auto* stage : { &half, &quarter, &anotherHalf })
        stage->prepare (48000.0, 64, 2);

    for (float driveDb : { -41.0f, 0.0f, 23.0f })
    {
        CHECK (std::abs (settledGainDb (half, driveDb)) < 0.02f);
        CHECK (std::abs (settledGainDb (quarter, driveDb)) < 0.02f);
    }

    // Point 7 belongs to a drive of -60 + 7 * 5 = -25 dB, a gain of 0.0562. Half gain needs about
    // 35.6 there and quarter gain about 71.1, so sharing across different scales would be plain to
    // see.
    CHECK (anotherHalf.getCompensatedGain().getPoints()[7].y == half.getCompensatedGain().getPoints()[7].y);
}

TEST_CASE ("Instances preparing at once on different threads measure a curve once", "[dsp][gaincompensation]")
{
    using Stage = FunctionStage<ThreadedIdentity>;
    GainCompensatedProcessor::clearSharedCurves();
    Stage::measurementRuns = 0;

    std::vector<std::unique_ptr<Stage>> stages;
    for (int i = 0; i < 4; ++i)
        stages.push_back (std::make_unique<Stage>());

    std::vector<std::thread> threads;
    // The lambda takes a raw pointer, which stays valid because the stages outlive the threads:
    // all are joined before anything is read. Four simultaneous calls must still add up to 25
    // passes, one curve's worth.
    for (auto& stage : stages)
        threads.emplace_back ([s = stage.get()] { s->prepare (88200.0, 512, 2); });

    for (auto& t : threads)
        t.join();

    CHECK (Stage::measurementRuns == 25);

    for (auto& stage : stages)
    {
        REQUIRE (stage->getCompensatedGain().getPoints().size() == 25);
        CHECK (stage->getCompensatedGain().getPoints()[3].y == stages[0]->getCompensatedGain().getPoints()[3].y);
    }
}

TEST_CASE ("Degenerate drive ranges give simple curves", "[dsp][gaincompensation]")
{
    GainCompensatedProcessor::clearSharedCurves();

    SECTION ("before the first prepare the stage passes the signal unchanged")
    {
        IdentityStage stage;
        juce::AudioBuffer<float> buffer (2, 64);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.3f, 64);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), -0.2f, 64);
        stage.process (juce::dsp::AudioBlock<float> (buffer));
        CHECK (buffer.getSample (0, 63) == 0.3f);
        CHECK (buffer.getSample (1, 0) == -0.2f);
    }

    SECTION ("a single drive gives one point, used at every drive")
    {
        // Minimum and maximum coincide, so there is one drive and its compensation is 1 / 0.5 = 2.
        // That constant is used at all drives, so the overall gain follows the drive: 12 dB in the
        // setting gives about 12 dB.
        FunctionStage<HalfGain> stage (0.0f, 0.0f, 5.0f);
        stage.prepare (44100.0, 64, 2);
        REQUIRE (stage.getCompensatedGain().getPoints().size() == 1);
        const auto y = stage.getCompensatedGain().getPoints()[0].y;
        CHECK (y == Approx (2.0f).epsilon (1.0e-4));

        for (float driveDb : { -30.0f, 0.0f, 12.0f })
            CHECK (settledGainDb (stage, driveDb) == Approx (driveDb + 20.0f * std::log10 (0.5f * y)).margin (1.0e-3));
    }

    SECTION ("a minimum above the maximum measures nothing and compensates by 1")
    {
        IdentityStage stage (10.0f, 0.0f, 5.0f);
        stage.prepare (44100.0, 64, 2);
        CHECK (stage.getCompensatedGain().getPoints().empty());
        CHECK (settledGainDb (stage, 6.0f) == Approx (6.0f).margin (1.0e-3));
    }

    SECTION ("drives at which the stage outputs silence give no point")
    {
        // Noise at -17.25 LUFS peaks well below 0.5, so at low drives nothing passes; the lowest
        // drive that lets a few peaks through needs a large but finite compensation, while a
        // silent result would give one of about 290 dB.
        FunctionStage<MutedBelowHalf> stage;
        stage.prepare (44100.0, 64, 2);
        const auto& points = stage.getCompensatedGain().getPoints();
        // Guards the call to front below, which is undefined on an empty vector.
        REQUIRE (! points.empty());
        CHECK (points.size() < 25);
        CHECK (points.front().x > 0.1f);

        for (const auto& p : points)
            CHECK (p.y < 1000.0f);
    }

    SECTION ("a step of zero measures the minimum only instead of hanging")
    {
        IdentityStage stage (-6.0f, 6.0f, 0.0f);
        stage.prepare (22050.0, 64, 2);
        CHECK (stage.getCompensatedGain().getPoints().size() == 1);
    }
}

TEST_CASE ("The curve is evaluated between, at and beyond its points", "[dsp][gaincompensation]")
{
    CompensatedGain gain;
    // A curve without points evaluates to 0. The stage does not multiply by that value: the
    // section above with the minimum above the maximum shows it using 1 instead.
    CHECK (gain.evaluateCurve (2.0f) == 0.0f);

    gain.setPoints ({ { 1.0f, 0.5f } });
    CHECK (gain.evaluateCurve (0.1f) == 0.5f);
    CHECK (gain.evaluateCurve (100.0f) == 0.5f);

    SECTION ("two points: a straight line in dB")
    {
        gain.setPoints ({ { 1.0f, 1.0f }, { 10.0f, 0.1f } });
        CHECK (gain.getSegments().empty());
        // Halfway in dB, a drive of 10 dB gives -10 dB, or 0.316. A straight line in linear gain
        // would give 0.784 at the same place.
        CHECK (gain.evaluateCurve (std::sqrt (10.0f)) == Approx (std::sqrt (0.1f)).epsilon (1.0e-4));
        CHECK (gain.evaluateCurve (0.5f) == 1.0f);
        CHECK (gain.evaluateCurve (20.0f) == 0.1f);
    }

    SECTION ("three or more points: parabolas through neighbouring points")
    {
        // y = x^2 in linear terms is a straight line in dB, so every parabola is that line.
        gain.insertPoint (4.0f, 16.0f);
        // The point (1, 0.5) is still there from setPoints, so this call must replace its value
        // and the later repeat must not add a second one. The drives 1, 2, 4 and 8 remain,
        // inserted out of order, and fitCurve follows once they are all in.
        gain.insertPoint (1.0f, 1.0f);
        gain.insertPoint (2.0f, 4.0f);
        gain.insertPoint (8.0f, 64.0f);
        gain.insertPoint (1.0f, 1.0f);
        gain.fitCurve();

        REQUIRE (gain.getPoints().size() == 4);
        CHECK (gain.getSegments().size() == 3);

        for (float x : { 1.0f, 1.3f, 2.0f, 3.0f, 5.5f, 8.0f })
            CHECK (gain.evaluateCurve (x) == Approx (x * x).epsilon (1.0e-3));

        // Outside the points the end values are held and not extrapolated: x squared would give
        // 0.0625 here and 81 at 9.
        CHECK (gain.evaluateCurve (0.25f) == 1.0f);
        CHECK (gain.evaluateCurve (9.0f) == 64.0f);
    }
}

TEST_CASE ("Processing the compensated stage does not allocate", "[dsp][gaincompensation]")
{
    IdentityStage stage;
    // The measurement happens in prepare, before the counter exists, so its allocations are not
    // counted.
    stage.prepare (48000.0, 512, 2);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();

    zendro::test::ScopedAllocationCounter counter;

    for (int i = 0; i < 20; ++i)
    {
        // New gains arrive at blocks 0, 7 and 14, so drive changes also fall within the counted
        // stretch.
        if (i % 7 == 0)
            stage.setInputGain ((float) (i + 1));

        stage.process (juce::dsp::AudioBlock<float> (buffer));
    }

    stage.reset();
    REQUIRE (counter.getCount() == 0);
}

TEST_CASE ("A measurement taking several drive steps per pass gives the curve of one step per pass", "[dsp][gaincompensation]")
{
    struct GroupedTanh : Tanh {};

    class GroupedStage : public FunctionStage<GroupedTanh>
    {
    public:
        explicit GroupedStage (int channels)
        {
            setMeasurementChannels (channels);
            // The three channel counts share one C++ type, function and rate. The key gives each
            // its own curve; otherwise a later run could take over the earlier curve, measure
            // nothing and leave widestPass at 0.
            setMeasurementSettingsKey (channels);
        }

        int widestPass = 0;

    protected:
        void processMeasurement (const juce::dsp::AudioBlock<float>& block) override
        {
            if (block.getNumSamples() > 1000)
                widestPass = std::max (widestPass, (int) block.getNumChannels());

            // Hands over to the base class, so the function applied is the same tanh as in the
            // reference stage.
            FunctionStage<GroupedTanh>::processMeasurement (block);
        }
    };

    const auto channels = GENERATE (2, 3, 8);
    INFO (channels << " channels");

    FunctionStage<Tanh> reference;
    reference.prepare (44100.0, 256, 2);
    GroupedStage grouped (channels);
    grouped.prepare (44100.0, 256, 2);

    // The 25 drives do not divide evenly by 2, 3 or 8, so the last pass has fewer left to take.
    // The widest pass is therefore compared, not the last one.
    CHECK (grouped.widestPass == channels);

    // The two measurements draw different noise, which moves the points by hundredths of a dB;
    // a point measured at the wrong drive would be off by decibels.
    const auto& expected = reference.getCompensatedGain().getPoints();
    const auto& points = grouped.getCompensatedGain().getPoints();
    REQUIRE (points.size() == expected.size());

    for (size_t i = 0; i < points.size(); ++i)
    {
        INFO ("point " << i);
        // The drives must match exactly, since both stages walk the same grid. The compensations
        // are compared as a ratio in dB, where equal values give 0.
        CHECK (points[i].x == expected[i].x);
        CHECK (juce::Decibels::gainToDecibels (points[i].y / expected[i].y) == Approx (0.0f).margin (0.1f));
    }
}
