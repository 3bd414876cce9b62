/*
 * Compares the block-based convolution with a plain time-domain sum over many partitionings and
 * block sizes, then checks crossfades, bypass, reset, reloading, allocation and destruction.
 * Seeded responses and noise go through directConvolution for the expected output and through
 * runAgainstReference for the measured error. A response loaded before prepare is in force when
 * prepare returns; one loaded while running is built by the loader thread, so tests that need its
 * engine use waitForLoader or keep processing until it arrives.
 */
#include "dsp/convolution/Convolution.h"
#include "dsp/convolution/ConvolutionEngine.h"
#include "dsp/gain/CurvedSmoothedGain.h"
#include "dsp/convolution/MultichannelEngine.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <map>

using juce::tavo::Convolution;

namespace
{
constexpr double sampleRate = 48000.0;

/** A decaying random response, different in each channel. */
juce::AudioBuffer<float> makeResponse (int length, int numChannels, int seed)
{
    // One generator runs on through all channels, which makes them differ, and the seed makes the
    // data repeatable.
    juce::Random random (seed);
    juce::AudioBuffer<float> ir (numChannels, length);

    // Noise between -1 and 1 under an envelope that falls from 1 to about exp (-3) = 0.05, so the
    // end of the response is still loud enough for tail errors to show.
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < length; ++i)
            ir.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-3.0f * (float) i / (float) length));

    return ir;
}

juce::AudioBuffer<float> makeNoise (int length, int numChannels, int seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> x (numChannels, length);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < length; ++i)
            x.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    return x;
}

// Computes y[n] as the sum of h[k] x[n - k] in double precision, with silence before the first
// sample. The output is as long as the input; the ringing after it is cut off.
std::vector<std::vector<double>> directConvolution (const juce::AudioBuffer<float>& x, const juce::AudioBuffer<float>& ir)
{
    std::vector<std::vector<double>> y ((size_t) x.getNumChannels(), std::vector<double> ((size_t) x.getNumSamples(), 0.0));

    for (int ch = 0; ch < x.getNumChannels(); ++ch)
    {
        const auto* in = x.getReadPointer (ch);
        // A response with fewer channels than the signal is reused in turn, so a mono one serves
        // every channel.
        const auto* h = ir.getReadPointer (ch % ir.getNumChannels());
        auto& out = y[(size_t) ch];

        for (int n = 0; n < x.getNumSamples(); ++n)
        {
            double sum = 0.0;

            // k stops at n so that in[n - k] stays inside the buffer: at n = 2 with 100 taps, k
            // runs from 0 to 2.
            for (int k = 0, kEnd = juce::jmin (n + 1, ir.getNumSamples()); k < kEnd; ++k)
                sum += (double) h[k] * (double) in[n - k];

            out[(size_t) n] = sum;
        }
    }

    return y;
}

/** Runs the buffer through in place, in blocks of random length (0 to maxBlock). */
void processInRandomBlocks (Convolution& convolution, juce::AudioBuffer<float>& buffer, int maxBlock, int seed)
{
    juce::Random random (seed);
    juce::dsp::AudioBlock<float> block (buffer);

    for (int start = 0; start < buffer.getNumSamples();)
    {
        // nextInt excludes its bound, hence the + 1. A length of 0 sends an empty block and leaves
        // start where it was, and the last block is cut to what remains.
        const auto n = juce::jmin (random.nextInt (maxBlock + 1), buffer.getNumSamples() - start);
        convolution.process (block.getSubBlock ((size_t) start, (size_t) n));
        start += n;
    }
}

/** The largest error of the convolved signal against the reference, relative to the reference's
    peak. */
double runAgainstReference (Convolution& convolution, const juce::AudioBuffer<float>& x,
                            const std::vector<std::vector<double>>& reference, int maxBlock, int seed)
{
    // Works on a copy, because processing is in place and x belongs to a cached reference.
    auto y = x;
    processInRandomBlocks (convolution, y, maxBlock, seed);

    double peak = 0.0, error = 0.0;

    for (int ch = 0; ch < y.getNumChannels(); ++ch)
    {
        for (int i = 0; i < y.getNumSamples(); ++i)
        {
            const auto expected = reference[(size_t) ch][(size_t) i];
            peak = juce::jmax (peak, std::abs (expected));
            error = juce::jmax (error, std::abs ((double) y.getSample (ch, i) - expected));
        }
    }

    // The floor prevents a division by zero when the reference is silent.
    return error / juce::jmax (peak, 1.0e-9);
}

void prepareWith (Convolution& convolution, const juce::AudioBuffer<float>& ir, int maxBlock, int numChannels,
                  double rate = sampleRate)
{
    // Loads posted before prepare are built by prepare itself.
    convolution.loadImpulseResponse (ir, rate);
    convolution.prepare ({ rate, (juce::uint32) maxBlock, (juce::uint32) numChannels });
}

struct Reference
{
    juce::AudioBuffer<float> ir, signal;
    std::vector<std::vector<double>> output;
};

const Reference& referenceFor (int irLength)
{
    // Catch2 runs a test case again for each generated combination, so the slow direct sums are
    // kept for the whole run. References into a std::map stay valid when other lengths are added.
    static std::map<int, Reference> cache;
    auto& r = cache[irLength];

    // An empty output marks an entry that the lookup has only just created.
    if (r.output.empty())
    {
        r.ir = makeResponse (irLength, 2, irLength);
        // Long enough for the last tail segment to be heard, short enough to keep the test quick.
        r.signal = makeNoise (juce::jmin (irLength, 10000) + 4096, 2, 7);
        // The costly step: for 10000 taps the signal has 14096 samples, which means over 90
        // million products per channel.
        r.output = directConvolution (r.signal, r.ir);
    }

    return r;
}
} // namespace

namespace
{
// Handed straight to Convolution's constructor. In the cases below, mode -1 builds no tail
// engines, 0 computes tails in whole blocks, 1 spreads their work over the blocks, and 2 and 3 use
// background threads.
struct Partitioning { int latency, headSize, engineMode; };

void checkAgainstDirectConvolution (int irLength, int maxBlock, Partitioning setup)
{
    CAPTURE (irLength, maxBlock, setup.latency, setup.headSize, setup.engineMode);

    const auto& reference = referenceFor (irLength);
    Convolution convolution (setup.latency, setup.headSize, setup.engineMode);
    prepareWith (convolution, reference.ir, maxBlock, 2);

    // Rules out a stand-by or resampled response before the audio is compared.
    REQUIRE (convolution.getCurrentIRSize() == irLength);
    // The seed mixes block size and response length, so combinations get different block patterns.
    // The limit is relative to the peak of the reference.
    REQUIRE (runAgainstReference (convolution, reference.signal, reference.output, maxBlock, maxBlock + irLength) < 2.0e-5);
}
} // namespace

TEST_CASE ("Convolution matches a direct convolution for every partitioning", "[dsp][convolution]")
{
    // With a latency of 2048, a response of 2048 samples still fits the head (the engine set test
    // shows it for a block of 256), and 2049 is one sample more.
    const auto irLength = GENERATE (1, 100, 2048, 2049, 10000);
    // 480 and 1023 are not powers of two. Between 1023 and 1024 a latency of 2048 stops spreading
    // its tail, and 4096 is longer than the latency itself.
    const auto maxBlock = GENERATE (32, 64, 128, 480, 1023, 1024, 4096);
    const auto setup = GENERATE (Partitioning { 0, 0, 1 }, Partitioning { 2048, 0, -1 },
                                 Partitioning { 2048, 0, 0 }, Partitioning { 2048, 0, 1 });

    checkAgainstDirectConvolution (irLength, maxBlock, setup);
}

TEST_CASE ("At the linear-phase stages' settings the convolution stays within 5e-7 of full scale", "[dsp][convolution]")
{
    // The linear-phase FIR stages' case: a 2049-tap linear-phase low-pass of unity gain, latency
    // 2048, head engines at the block size and a spread tail, full-scale noise in. The error
    // against a double-precision convolution was at most 3.1e-7 before the transforms and the
    // multiply-accumulate were vectorised, so staying under 5e-7 keeps the output within 1e-6
    // of full scale of what it was.
    constexpr int taps = 2049;
    juce::AudioBuffer<float> ir (2, taps);

    for (int ch = 0; ch < 2; ++ch)
    {
        // Cutoffs are fractions of the sample rate. Two different ones reveal swapped channels.
        const auto cutoff = ch == 0 ? 0.45 : 0.1;
        double sum = 0.0;
        std::vector<double> h ((size_t) taps);

        for (int k = 0; k < taps; ++k)
        {
            // Distance from the centre tap, 1024: t runs from -1024 to 1024, and this symmetry is
            // what makes the phase linear.
            const auto t = (double) (k - taps / 2);
            // At t = 0 the quotient would be 0 / 0, so its limit of 2 x cutoff is used.
            const auto sinc = t == 0.0 ? 2.0 * cutoff : std::sin (2.0 * juce::MathConstants<double>::pi * cutoff * t) / (juce::MathConstants<double>::pi * t);
            // A Hamming window, which lowers the outermost taps to 0.54 - 0.46 = 0.08 of their
            // value.
            h[(size_t) k] = sinc * (0.54 - 0.46 * std::cos (2.0 * juce::MathConstants<double>::pi * k / (taps - 1)));
            sum += h[(size_t) k];
        }

        // The sum of the taps is the gain at 0 Hz, so dividing by it makes that 1. The rounding to
        // float happens before the reference is computed, so it does not count as an error of the
        // engine.
        for (int k = 0; k < taps; ++k)
            ir.setSample (ch, k, (float) (h[(size_t) k] / sum));
    }

    const auto x = makeNoise (taps + 8192, 2, 31);
    const auto reference = directConvolution (x, ir);
    const auto maxBlock = GENERATE (64, 512);
    CAPTURE (maxBlock);

    Convolution convolution (2048, 0, 1);
    prepareWith (convolution, ir, maxBlock, 2);

    auto y = x;
    juce::dsp::AudioBlock<float> block (y);

    // The signal has 10241 samples, one more than a multiple of both block sizes, so the last
    // block is a single sample.
    for (int start = 0; start < y.getNumSamples(); start += maxBlock)
        convolution.process (block.getSubBlock ((size_t) start, (size_t) juce::jmin (maxBlock, y.getNumSamples() - start)));

    // An absolute error, unlike in runAgainstReference, because the limit is stated against full
    // scale.
    double error = 0.0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < y.getNumSamples(); ++i)
            error = juce::jmax (error, std::abs ((double) y.getSample (ch, i) - reference[(size_t) ch][(size_t) i]));

    UNSCOPED_INFO ("largest error " << error);
    CHECK (error < 5.0e-7);
}

TEST_CASE ("Convolution with background tails matches a direct convolution", "[dsp][convolution][threads]")
{
    // Modes 2 and 3 compute tail steps on "Convolution" threads and hand them back at every
    // half-block boundary.
    const auto irLength = GENERATE (1, 100, 2048, 2049, 10000);
    const auto maxBlock = GENERATE (32, 64, 128, 480, 1023, 1024, 4096);
    // Of these lengths only 10000 exceeds the head size of 4096 in mode 3. The engine set test
    // shows a response of 3000 falling back to mode 1.
    const auto setup = GENERATE (Partitioning { 2048, 0, 2 }, Partitioning { 2048, 4096, 3 });

    checkAgainstDirectConvolution (irLength, maxBlock, setup);
}

TEST_CASE ("Convolution with short tail blocks matches a direct convolution", "[dsp][convolution][threads]")
{
    // Tails of 64 or 256 samples against long responses use the 4 x block FFT with three times the
    // input segments, also when spread or run in the background.
    const auto irLength = GENERATE (2049, 10000);
    const auto setup = GENERATE (Partitioning { 64, 0, 0 }, Partitioning { 64, 0, 1 }, Partitioning { 64, 0, 2 },
                                 Partitioning { 64, 1024, 3 }, Partitioning { 256, 0, 1 }, Partitioning { 256, 2048, 3 });
    // Both block sizes stay below half the latency, 32 and 128. At half of 2048 the engine set
    // test sees spreading switched off.
    const auto maxBlock = setup.latency == 64 ? 16 : 100;

    checkAgainstDirectConvolution (irLength, maxBlock, setup);
}

TEST_CASE ("Reset clears the history of every engine", "[dsp][convolution][threads]")
{
    const auto setup = GENERATE (Partitioning { 0, 0, 1 }, Partitioning { 2048, 0, 0 }, Partitioning { 2048, 0, 1 },
                                 Partitioning { 2048, 0, 2 }, Partitioning { 2048, 4096, 3 });
    CAPTURE (setup.latency, setup.headSize, setup.engineMode);

    const auto& reference = referenceFor (10000);
    Convolution convolution (setup.latency, setup.headSize, setup.engineMode);
    prepareWith (convolution, reference.ir, 256, 2);

    // Fills the engines with unrelated history. 5000 is not a multiple of 2048, so the reset comes
    // in the middle of a tail block, and whatever survives it adds to the error measured next.
    auto noise = makeNoise (5000, 2, 123);
    processInRandomBlocks (convolution, noise, 256, 4);
    convolution.reset();

    REQUIRE (runAgainstReference (convolution, reference.signal, reference.output, 256, 5) < 2.0e-5);
}

TEST_CASE ("Convolution splits blocks longer than the prepared maximum", "[dsp][convolution]")
{
    const auto& reference = referenceFor (2049);
    Convolution convolution (2048);
    // Prepared for blocks of 64 but then fed up to 700 samples at a time.
    prepareWith (convolution, reference.ir, 64, 2);

    REQUIRE (runAgainstReference (convolution, reference.signal, reference.output, 700, 3) < 2.0e-5);
}

TEST_CASE ("Before any load the convolution passes the signal unchanged at 44100 Hz", "[dsp][convolution]")
{
    Convolution convolution (2048);
    convolution.prepare ({ 44100.0, 256, 2 });
    REQUIRE (convolution.getCurrentIRSize() == 1);

    const auto x = makeNoise (3000, 2, 11);
    auto y = x;
    juce::dsp::AudioBlock<float> block (y);

    // Eleven full blocks leave a last one of 184 samples.
    for (size_t start = 0; start < 3000; start += 256)
        convolution.process (block.getSubBlock (start, juce::jmin ((size_t) 256, 3000 - start)));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 3000; ++i)
            REQUIRE (y.getSample (ch, i) == Approx (x.getSample (ch, i)).margin (1.0e-6));
}

TEST_CASE ("Convolution engines pick their FFT size from the block and the segment length", "[dsp][convolution]")
{
    // The expected segment counts equal length / (fftSize - blockSize), rounded down, plus 1:
    // 10000 / (256 - 64) gives 52 + 1 = 53, and 8192 / (512 - 128) gives 21 + 1 = 22. An FFT of 4
    // x block goes with three input segments per response segment, one of 2 x block with a single
    // one. For a block of 128 the change falls between 8191 and 8192 samples. Maximum blocks are
    // rounded up to a power of two, so 200 becomes 256 and 0 becomes 1.
    struct Case { size_t segmentLength, maxBlock, blockSize, fftSize, numSegments, numInputSegments; };
    const auto c = GENERATE (Case { 100, 64, 64, 128, 2, 2 },
                             Case { 10000, 64, 64, 256, 53, 159 },
                             Case { 10000, 200, 256, 512, 40, 40 },
                             Case { 8191, 128, 128, 256, 64, 64 },
                             Case { 8192, 128, 128, 512, 22, 66 },
                             Case { 1, 0, 1, 2, 2, 2 });

    std::vector<float> samples (c.segmentLength, 0.5f);
    juce::tavo::ConvolutionEngine engine (samples.data(), c.segmentLength, c.maxBlock);

    CAPTURE (c.segmentLength, c.maxBlock);
    REQUIRE (engine.getBlockSize() == c.blockSize);
    REQUIRE (engine.getFFTSize() == c.fftSize);
    REQUIRE (engine.getNumSegments() == c.numSegments);
    REQUIRE (engine.getNumInputSegments() == c.numInputSegments);
}

TEST_CASE ("The engine set splits the response by latency, head size and mode", "[dsp][convolution]")
{
    // mode is what is asked for and effectiveMode what the engine set settles on. The counts add
    // up both channels, so 2 tails means one per channel.
    struct Case { int irLength, maxBlock, latency, headSize, mode, effectiveMode; size_t tails, backgrounds; };
    const auto c = GENERATE (Case { 10000, 512, 2048, 0, 1, 1, 2, 0 },
                             Case { 10000, 1023, 2048, 0, 1, 1, 2, 0 },
                             Case { 10000, 1024, 2048, 0, 1, 0, 2, 0 },  // too large a block to spread
                             Case { 2048, 256, 2048, 0, 1, 1, 0, 0 },    // fits the head
                             Case { 10000, 256, 0, 0, 1, 0, 0, 0 },      // no latency: uniform
                             Case { 10000, 256, 2048, 0, -1, -1, 0, 0 },
                             Case { 10000, 256, 2048, 4096, 3, 3, 2, 2 },
                             Case { 3000, 256, 2048, 4096, 3, 1, 2, 0 }, // shorter than the head size
                             Case { 10000, 256, 2048, 1024, 3, 3, 2, 0 });// split inside the head

    // A mono response for a two-channel set: there are still two head engines, one per channel.
    const auto ir = makeResponse (c.irLength, 1, 1);
    juce::tavo::MultichannelEngine engine (ir, c.maxBlock, c.maxBlock, 2, c.latency, c.headSize, c.mode);

    CAPTURE (c.irLength, c.maxBlock, c.latency, c.headSize, c.mode);
    REQUIRE (engine.getEngineMode() == c.effectiveMode);
    REQUIRE (engine.getNumHeadEngines() == 2);
    REQUIRE (engine.getNumTailEngines() == c.tails);
    REQUIRE (engine.getNumBackgroundEngines() == c.backgrounds);
}

namespace
{
// A single tap is a plain gain, so the output level for an input of ones tells which response is
// playing.
juce::AudioBuffer<float> constantResponse (float value)
{
    juce::AudioBuffer<float> ir (1, 1);
    ir.setSample (0, 0, value);
    return ir;
}

// Returns false after 5000 polls of 1 ms instead of hanging, so the caller's REQUIRE reports a
// stuck loader.
bool waitForLoader (Convolution& convolution)
{
    for (int i = 0; i < 5000 && convolution.isLoaderBusy(); ++i)
        juce::Thread::sleep (1);

    return ! convolution.isLoaderBusy();
}

/** Processes ones in blocks and returns the output. */
std::vector<float> processOnes (Convolution& convolution, int numSamples, int blockSize)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (1, blockSize);

    // Works in whole blocks, so numSamples is rounded up to a multiple of blockSize.
    for (int done = 0; done < numSamples; done += blockSize)
    {
        // Refilled for each block, because the previous output has overwritten the ones.
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (0, i, 1.0f);

        convolution.process (juce::dsp::AudioBlock<float> (buffer));

        for (int i = 0; i < blockSize; ++i)
            out.push_back (buffer.getSample (0, i));
    }

    return out;
}
} // namespace

TEST_CASE ("A new response is held, then crossfaded in on the curved ramp", "[dsp][convolution][threads]")
{
    Convolution convolution (0);
    prepareWith (convolution, constantResponse (1.0f), 64, 1);

    // 480 samples of fade after 96 samples of hold.
    convolution.setCrossfadeParameters (0.01, 0.002);
    // Lets the first response settle at its level before the new one is loaded.
    processOnes (convolution, 256, 64);

    convolution.loadImpulseResponse (constantResponse (0.5f), sampleRate);
    REQUIRE (waitForLoader (convolution));

    // The engine is already waiting, so sample 0 of this run is the first sample of the hold. Hold
    // and fade take 96 + 480 = 576 of the 1024 samples.
    const auto out = processOnes (convolution, 1024, 64);
    REQUIRE (convolution.getCurrentIRSize() == 1);

    juce::tavo::CurvedSmoothedGain expectedFade;
    // With a ramp time of 0 the gain goes straight to 1. The second reset then sets up the real
    // ramp of 0.01 s, which leads from there down to 0.
    expectedFade.reset (sampleRate, 0.0);
    expectedFade.setTargetValue (1.0f);
    expectedFade.reset (sampleRate, 0.01);
    expectedFade.setTargetValue (0.0f);

    // out = g x 1 + (1 - g) x 0.5, so the old engine's weight is g = 2 out - 1.
    for (size_t i = 0; i < out.size(); ++i)
    {
        // getNextValue moves the ramp on by one step, so it may be called only once per sample and
        // not during the hold: sample 96 takes the first step.
        const auto expected = i < 96 ? 1.0f : expectedFade.getNextValue();
        CAPTURE (i);
        REQUIRE (2.0f * out[i] - 1.0f == Approx (expected).margin (1.0e-5));
    }

    REQUIRE_FALSE (convolution.isCrossfading());
}

TEST_CASE ("A response loaded during a crossfade waits until that crossfade has finished", "[dsp][convolution][threads]")
{
    Convolution convolution (0);
    prepareWith (convolution, constantResponse (1.0f), 64, 1);
    // No hold this time, so the 480 samples of fade start with the next block that finds a new
    // engine.
    convolution.setCrossfadeParameters (0.01, 0.0);

    convolution.loadImpulseResponse (constantResponse (0.5f), sampleRate);
    REQUIRE (waitForLoader (convolution));
    // Only 64 of the 480 samples pass, which leaves the fade running while the second response is
    // loaded.
    processOnes (convolution, 64, 64);
    REQUIRE (convolution.isCrossfading());

    convolution.loadImpulseResponse (constantResponse (0.25f), sampleRate);
    REQUIRE (waitForLoader (convolution));

    // The first fade runs to its end towards 0.5 ...
    auto out = processOnes (convolution, 448, 64);
    // 64 + 448 = 512 samples cover the whole fade. The engine for 0.25 was ready throughout, yet
    // the level settles at 0.5.
    REQUIRE (out.back() == Approx (0.5f));
    REQUIRE_FALSE (convolution.isCrossfading());

    // ... and only then does the waiting engine start its own fade, from 0.5 towards 0.25.
    out = processOnes (convolution, 64, 64);
    REQUIRE (convolution.isCrossfading());
    // The first sample of the second fade must still be close to 0.5; a jump here would be audible
    // as a click.
    REQUIRE (out.front() == Approx (0.5f).margin (1.0e-3));

    // With the 64 samples before it this makes 576, enough to finish the second fade.
    out = processOnes (convolution, 512, 64);
    REQUIRE (out.back() == Approx (0.25f));
    REQUIRE_FALSE (convolution.isCrossfading());
}

TEST_CASE ("Convolution processing, engine changes and reset allocate nothing", "[dsp][convolution][threads]")
{
    struct Setup { int latency, headSize, engineMode, maxBlock; };
    // The two mode 1 setups at latency 2048 differ in the tail: a block of 256 spreads it, 1024
    // computes it in whole blocks.
    const auto setup = GENERATE (Setup { 0, 0, 1, 256 }, Setup { 2048, 0, 0, 256 }, Setup { 2048, 0, 1, 256 },
                                 Setup { 2048, 0, 1, 1024 }, Setup { 2048, 0, 2, 256 }, Setup { 2048, 4096, 3, 256 });
    CAPTURE (setup.latency, setup.headSize, setup.engineMode, setup.maxBlock);

    Convolution convolution (setup.latency, setup.headSize, setup.engineMode);
    prepareWith (convolution, makeResponse (10000, 2, 1), setup.maxBlock, 2);
    convolution.setCrossfadeParameters (0.005, 0.001);

    auto signal = makeNoise (setup.maxBlock, 2, 5);
    juce::dsp::AudioBlock<float> block (signal);

    for (int i = 0; i < 8; ++i)
        convolution.process (block);

    // The load copies its response (an allocation the caller makes); what follows must not allocate.
    convolution.loadImpulseResponse (makeResponse (5000, 2, 2), sampleRate);
    REQUIRE (waitForLoader (convolution));

    {
        // The new engine is ready before counting starts. 64 blocks are at least 16384 samples,
        // far more than the 48 of hold and 240 of fade, so the pick-up, the crossfade and the
        // retirement of the old engine all fall inside the scope.
        zendro::test::ScopedAllocationCounter counter;

        for (int i = 0; i < 64; ++i)
            convolution.process (block);

        convolution.reset();

        // Gives uneven lengths, starting with an empty block; for a maximum of 256, i = 7 gives
        // 259 % 256 = 3.
        for (int i = 0; i < 64; ++i)
            convolution.process (block.getSubBlock (0, (size_t) (i * 37) % (size_t) setup.maxBlock));

        REQUIRE (counter.getCount() == 0);
    }

    // Confirms that the engine change really took place, without which the count above would prove
    // little.
    REQUIRE (convolution.getCurrentIRSize() == 5000);
}

TEST_CASE ("A load posted while processing is picked up by the loader", "[dsp][convolution][threads]")
{
    Convolution convolution (2048);
    prepareWith (convolution, constantResponse (1.0f), 128, 2);

    const auto before = convolution.getLastLoadTimeMs();
    convolution.loadImpulseResponse (makeResponse (3000, 2, 3), sampleRate);
    REQUIRE (convolution.getLastLoadTimeMs() >= before);

    auto signal = makeNoise (128, 2, 1);
    juce::dsp::AudioBlock<float> block (signal);

    // Processing goes on during the wait, as it would in a running host, for at most 5000 blocks.
    for (int i = 0; i < 5000 && convolution.getCurrentIRSize() != 3000; ++i)
    {
        convolution.process (block);
        juce::Thread::sleep (1);
    }

    REQUIRE (convolution.getCurrentIRSize() == 3000);
}

TEST_CASE ("A convolution destroyed while its loader builds an engine waits for it", "[dsp][convolution][threads]")
{
    for (int i = 0; i < 3; ++i)
    {
        auto convolution = std::make_unique<Convolution> (2048);
        prepareWith (*convolution, constantResponse (1.0f), 256, 1);
        // 524288 samples, about 11 s at 48 kHz, make the build long enough to overlap with the
        // destruction.
        convolution->loadImpulseResponse (makeResponse (1 << 19, 1, 4), sampleRate);

        // Give the loader a moment to start on it, then destroy everything under its feet.
        juce::Thread::sleep (i * 10);
        // This is the reset of the unique_ptr, which destroys the object, not Convolution::reset.
        // The sleeps of 0, 10 and 20 ms let it strike at different stages of the load.
        convolution.reset();
    }

    // Reaching this point without a crash or a hang is the whole result.
    SUCCEED();
}

TEST_CASE ("Convolution bypass fades to the dry signal and back", "[dsp][convolution]")
{
    Convolution convolution (0);
    prepareWith (convolution, constantResponse (0.5f), 256, 1);

    juce::AudioBuffer<float> buffer (1, 256);
    const auto run = [&] (bool bypassed)
    {
        float last = 0.0f;

        // 20 blocks are 5120 samples, about 107 ms, so the fade is over and the last sample shows
        // the settled level.
        for (int block = 0; block < 20; ++block)
        {
            for (int i = 0; i < 256; ++i)
                buffer.setSample (0, i, 1.0f);

            juce::dsp::AudioBlock<float> b (buffer);
            convolution.process (b, b, bypassed);
            last = buffer.getSample (0, 255);
        }

        return last;
    };

    // The order matters: each run starts from the state that the previous one left, so the second
    // fades into bypass and the third fades back out.
    REQUIRE (run (false) == Approx (0.5f));
    REQUIRE (run (true) == Approx (1.0f));
    REQUIRE (run (false) == Approx (0.5f));
}

TEST_CASE ("Convolution prepared with a maximum block of 0 does nothing and does not fail", "[dsp][convolution]")
{
    Convolution convolution (2048);
    convolution.prepare ({ sampleRate, 0, 2 });

    auto signal = makeNoise (16, 2, 1);
    const auto copy = signal;
    juce::dsp::AudioBlock<float> block (signal);
    convolution.process (block.getSubBlock (0, 0));
    // 16 samples against a prepared maximum of 0: the call has to return and leave the signal as
    // it was.
    convolution.process (block);
    convolution.reset();

    // Compared exactly, since a signal that is not processed has no rounding error.
    for (int i = 0; i < 16; ++i)
        REQUIRE (signal.getSample (0, i) == copy.getSample (0, i));
}

TEST_CASE ("Convolution fills output channels beyond its engines from the first channel", "[dsp][convolution]")
{
    Convolution convolution (0);
    // Prepared for one channel, while the output below has three; channels 1 and 2 have to repeat
    // the result of channel 0.
    prepareWith (convolution, constantResponse (0.5f), 64, 1);

    auto input = makeNoise (64, 1, 9);
    juce::AudioBuffer<float> output (3, 64);
    output.clear();
    juce::dsp::AudioBlock<float> out (output);
    convolution.process (juce::dsp::AudioBlock<const float> (input), out);

    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 64; ++i)
            REQUIRE (output.getSample (ch, i) == Approx (0.5f * input.getSample (0, i)).margin (1.0e-6));
}

TEST_CASE ("Load options reach the response preparation", "[dsp][convolution]")
{
    struct Case { std::vector<float> response; int trim, size, normalisation; int expectedLength; float expectedGain; };
    const auto c = GENERATE (Case { { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f }, 1, 0, 1, 1, 0.125f }, // trimmed, then energy
                             Case { { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f }, 0, 3, 0, 3, 0.0f },   // first 3 samples, delay 2
                             Case { { 2.0f, 0.0f, 0.0f }, 0, 0, 0, 3, 2.0f });

    juce::tavo::ImpulseResponseLoadRequest request;
    request.buffer.setSize (1, (int) c.response.size());

    for (size_t i = 0; i < c.response.size(); ++i)
        request.buffer.setSample (0, (int) i, c.response[i]);

    // Equal to the rate in prepare, so no resampling changes the expected lengths and gains.
    request.sampleRate = sampleRate;
    request.trim = c.trim;
    request.size = c.size;
    request.normalisation = c.normalisation;

    Convolution convolution (0);
    convolution.loadImpulseResponse (std::move (request));
    convolution.prepare ({ sampleRate, 64, 1 });
    REQUIRE (convolution.getCurrentIRSize() == c.expectedLength);

    const auto out = processOnes (convolution, 64, 64);
    // The input is all ones, so the first output sample equals the first tap of the prepared
    // response. In the second case the tap of 1 sits at delay 2, which makes this sample 0.
    REQUIRE (out[0] == Approx (c.expectedGain).margin (1.0e-6));
}

TEST_CASE ("Preparing again rebuilds the engines for the new block size and rate", "[dsp][convolution]")
{
    const auto& reference = referenceFor (10000);
    Convolution convolution (2048);
    prepareWith (convolution, reference.ir, 64, 2);
    REQUIRE (runAgainstReference (convolution, reference.signal, reference.output, 64, 1) < 2.0e-5);

    // A load at another rate is resampled for the first spec ...
    convolution.loadImpulseResponse (reference.ir, 96000.0);
    convolution.prepare ({ sampleRate, 64, 2 });
    // 10000 samples at 96000 Hz last as long as 5000 at 48000 Hz.
    REQUIRE (convolution.getCurrentIRSize() == 5000);

    // ... and a later load at the new spec's rate with a block that turns the tail to whole blocks.
    convolution.loadImpulseResponse (reference.ir, sampleRate);
    convolution.prepare ({ sampleRate, 1500, 2 });
    REQUIRE (convolution.getCurrentIRSize() == 10000);
    // 1500 is more than half the latency of 2048, so the tail is no longer spread. A match also
    // shows that nothing is left of the resampled response or of the first run's history.
    REQUIRE (runAgainstReference (convolution, reference.signal, reference.output, 1500, 2) < 2.0e-5);
}
