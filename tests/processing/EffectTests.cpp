/*
 * Runs Effect on synthetic signals and checks what a host and its user rely on: latency, output
 * ceiling, bypass, mono processing, display data, robustness, allocation-free processing and the
 * targets derived from Push. Apart from a few cases that use Effect directly, a test fills in
 * Settings, builds a Chain from them and sends audio through run or process. The chain keeps its
 * state between those calls, and the tests for stale audio depend on it. GENERATE repeats a case
 * for each combination of its values, with newly built objects every time.
 */
#include "processing/Effect.h"

#include "support/AllocationCounter.h"
#include "support/BareProcessor.h"
#include "support/ChainTestSignals.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using namespace zendro::test;

// The defaults describe a neutral stereo chain at 48 kHz, with gains at 0 dB, Push, Harmonics and
// Dimension at 0 and dither off, so a test states only where it departs from that.
struct Settings
{
    double sampleRate = 48000.0;
    int quality = 1;
    bool linearPhase = false;
    // The size handed to prepare. run may be given another one to imitate a host that sends
    // shorter or longer blocks.
    int blockSize = 512;
    int channels = 2;
    float inputGainDb = 0.0f;
    float outputGainDb = 0.0f;
    float push = 0.0f, harmonics = 0.0f, dimension = 0.0f;
    float ceilingDb = -1.0f;
    int dither = 0;
};

/** A chain as the processor leaves it after its first block: every setter called once, prepared,
    switched on, and the pending updates consumed. */
struct Chain
{
    explicit Chain (const Settings& s) : settings (s)
    {
        effect.setInputGainDecibels (s.inputGainDb);
        effect.setOutputGainDecibels (s.outputGainDb);
        effect.setFocus (0.5f);
        effect.setPush (s.push);
        effect.setHarmonics (s.harmonics);
        effect.setDimension (s.dimension);
        effect.setHarmonicsType (0);
        effect.setCeiling (s.ceilingDb);
        effect.setLinearPhase (s.linearPhase);
        effect.setDither (s.dither);
        effect.setQuality (s.quality);
        effect.setStereo (true);
        effect.setStereoLink (true);
        // Comes after the setters so that it already sees the quality and the filter mode. The
        // immediate switch-on that follows keeps a crossfade out of the start of the test.
        effect.prepare (s.sampleRate, s.channels, s.blockSize);
        effect.setEnabled (true, true);

        Buffer silence (s.channels, s.blockSize);
        silence.clear();
        process (silence);
        // Drops what the silent block left behind, so the first audio of a test meets an empty
        // history.
        effect.reset();
    }

    // Overwrites the buffer with the result and passes on its actual length, which need not be the
    // prepared one.
    void process (Buffer& buffer)
    {
        effect.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
    }

    /** Processes the whole signal in blocks of the given size (the prepared size by default). */
    Buffer run (const Buffer& input, int blockSize = 0)
    {
        // Zero or less selects the prepared size.
        blockSize = blockSize > 0 ? blockSize : settings.blockSize;
        Buffer output (input);
        Buffer block (input.getNumChannels(), blockSize);

        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            const auto n = std::min (blockSize, input.getNumSamples() - start);
            // process takes its length from the buffer, so the block must have exactly n samples.
            // One second at 48 kHz in blocks of 37 ends with a piece of 11; shrinking to it reuses
            // the storage already there.
            block.setSize (input.getNumChannels(), n, false, false, true);

            for (int c = 0; c < input.getNumChannels(); ++c)
                block.copyFrom (c, 0, output, c, start, n);

            process (block);

            for (int c = 0; c < input.getNumChannels(); ++c)
                output.copyFrom (c, start, block, c, 0, n);
        }

        return output;
    }

    // Whole samples, as needed to index delayed audio; the effect itself can report a fraction.
    int roundedLatency() const { return juce::roundToInt (effect.getLatencyInSamples()); }

    Settings settings;
    // Declared before effect because effect is constructed from it and must be destroyed first.
    zendro::test::BareProcessor owner;
    Effect effect { owner };
};

/** Delay, in main-rate samples, of the chain's two filter stages run live on their own. */
double liveFilterDelay (const Effect& effect, double mainRate)
{
    // Fresh filters take over only the settings of the chain's own, so measuring them leaves the
    // state of the chain untouched.
    LinearPhaseFiltering pre, post;
    pre.setSettings (effect.getPreFilter().getSettings());
    post.setSettings (effect.getPostFilter().getSettings());

    const auto input = lowBandNoise (2, (int) mainRate, mainRate, 0.02f);
    // The input is copied in 100 samples late and the same 100 is subtracted at the end. This
    // leaves room for a result below zero: a measured 97 would mean a delay of -3.
    const int offset = 100;
    Buffer output (2, input.getNumSamples() + offset);
    output.clear();

    for (int c = 0; c < 2; ++c)
        output.copyFrom (c, offset, input, c, 0, input.getNumSamples());

    // The stages run in series over the same buffer, the second on the output of the first, so the
    // measured delay is that of both together.
    for (auto* stage : { &pre, &post })
    {
        stage->setLinearPhaseEnabled (false);
        stage->prepare (mainRate, 512);

        juce::dsp::AudioBlock<float> whole (output);

        for (size_t start = 0; start < whole.getNumSamples(); start += 512)
        {
            // The length is rarely a multiple of 512: 48100 samples leave a last sub-block of 484.
            auto block = whole.getSubBlock (start, std::min<size_t> (512, whole.getNumSamples() - start));
            stage->process (block);
        }
    }

    return measureDelay (input, output, 2 * offset, 0) - offset;
}

// For messages only. The index is not checked, so quality must lie between 0 and 3.
const char* qualityName (int quality)
{
    static const char* names[] = { "Draft", "Good", "Excellent", "Pristine" };
    return names[quality];
}
} // namespace

//==============================================================================
TEST_CASE ("Effect reports the latency of every Quality at the common rates", "[processing][effect][latency]")
{
    struct Row
    {
        double sampleRate;
        // Host-rate samples, indexed by quality. In time they barely move with the rate: 541
        // samples at 48 kHz and 1069 at 96 kHz are both a little over 11 ms.
        int latencies[4];
    };

    const auto row = GENERATE (Row { 44100.0, { 562, 498, 498, 499 } },
                               Row { 48000.0, { 611, 541, 541, 542 } },
                               Row { 96000.0, { 1211, 1069, 1069, 1070 } });
    const auto quality = GENERATE (0, 1, 2, 3);

    CAPTURE (row.sampleRate, qualityName (quality));

    SECTION ("after a prepare")
    {
        Settings s;
        s.sampleRate = row.sampleRate;
        s.quality = quality;
        Chain chain (s);
        REQUIRE (chain.roundedLatency() == row.latencies[quality]);
        // Each quality step doubles the internal rate: 0, 1, 2 and 3 give factors of 1, 2, 4 and
        // 8.
        REQUIRE (chain.effect.getMainOversamplingFactor() == (1 << quality));
    }

    SECTION ("after a Quality change re-prepares the chain at the next block")
    {
        Settings s;
        s.sampleRate = row.sampleRate;
        // Starts from a quality other than the one under test, so the switch is a real change: 1
        // is reached from 3, and 0, 2 and 3 from 1.
        s.quality = quality == 1 ? 3 : 1;
        Chain chain (s);

        chain.effect.setQuality (quality);
        // The new quality takes effect while a block is processed, so latency and factor are read
        // only after this one.
        Buffer block (2, s.blockSize);
        block.clear();
        chain.process (block);

        REQUIRE (chain.roundedLatency() == row.latencies[quality]);
        REQUIRE (chain.effect.getMainOversamplingFactor() == (1 << quality));
    }
}

TEST_CASE ("Effect's measured delay matches the latency it reports", "[processing][effect][latency]")
{
    const auto sampleRate = GENERATE (44100.0, 48000.0, 96000.0);
    const auto quality = GENERATE (0, 1, 2, 3);
    const auto linearPhase = GENERATE (false, true);

    CAPTURE (sampleRate, qualityName (quality), linearPhase);

    Settings s;
    s.sampleRate = sampleRate;
    s.quality = quality;
    s.linearPhase = linearPhase;
    Chain chain (s);

    // Quiet enough that every stage works in its linear range.
    const auto input = lowBandNoise (2, (int) sampleRate / 2, sampleRate, 0.02f);
    const auto output = chain.run (input);

    const auto reported = chain.effect.getLatencyInSamples();
    // The search range grows with the latency: 541 samples give 2 * 541 + 100 = 1182, well beyond
    // the expected match.
    const auto measured = measureDelay (input, output, 2 * chain.roundedLatency() + 100, 0);

    // Run live, the tone filters add their own (minimum-phase) group delay, which the latency
    // does not count; as linear-phase FIRs they add exactly what it counts.
    const auto filterDelay = linearPhase ? 0.0 : liveFilterDelay (chain.effect, sampleRate * chain.effect.getMainOversamplingFactor())
                                                     / chain.effect.getMainOversamplingFactor();

    CAPTURE (reported, measured, filterDelay);
    // Compares with the rounded latency, the whole number a host can compensate. One sample of
    // tolerance covers that rounding and the error of the measurement.
    REQUIRE (std::abs (measured - filterDelay - juce::roundToInt (reported)) <= 1.0);
}

TEST_CASE ("Effect keeps driven noise under Output Max at every Quality", "[processing][effect][ceiling]")
{
    const auto quality = GENERATE (0, 1, 2, 3);
    const auto push = GENERATE (0.0f, 0.5f);
    CAPTURE (qualityName (quality), push);

    Settings s;
    s.quality = quality;
    // Noise at 0.25 RMS raised by 12 dB comes close to an RMS of 1.0, far over the ceiling of -1
    // dB, so the limiter has to work throughout.
    s.inputGainDb = 12.0f;
    s.push = push;
    Chain chain (s);

    const auto input = pinkNoise (2, 3 * 48000, 0.25f, 5);
    const auto output = chain.run (input);

    // -1 dB is a gain of about 0.891. The sample peak may not pass it at all, while the true peak,
    // estimated between samples, gets 0.01 dB of tolerance.
    const auto ceilingGain = std::pow (10.0f, s.ceilingDb / 20.0f);
    const auto sample = samplePeak (output);
    const auto truePeakDb = 20.0 * std::log10 (truePeak (output, 0));

    CAPTURE (20.0 * std::log10 (sample), truePeakDb);
    REQUIRE (sample <= ceilingGain);
    REQUIRE (truePeakDb <= s.ceilingDb + 0.01);

    // The limiter gives away no level: the driven noise reaches the ceiling.
    REQUIRE (sample > ceilingGain * 0.944f); // within 0.5 dB
}

TEST_CASE ("Effect follows a lowered Output Max", "[processing][effect][ceiling]")
{
    Settings s;
    s.inputGainDb = 12.0f;
    Chain chain (s);

    // The chain was prepared at -1 dB. Since the peak is taken over the whole output, the new
    // limit of about 0.501 must hold from the first block after the change.
    chain.effect.setCeiling (-6.0f);
    const auto output = chain.run (pinkNoise (2, 48000, 0.25f, 9));

    REQUIRE (samplePeak (output) <= std::pow (10.0f, -6.0f / 20.0f));
}

//==============================================================================
TEST_CASE ("Effect while bypassed plays the input after input gain, delayed by the rounded latency", "[processing][effect][bypass]")
{
    const auto quality = GENERATE (0, 1, 3);
    const auto immediate = GENERATE (true, false);
    CAPTURE (qualityName (quality), immediate);

    // Input and output gain are opposite and Push is up, so processing, or an output gain that
    // leaks into the bypass path, would show as a wrong level.
    Settings s;
    s.quality = quality;
    s.inputGainDb = -6.0f;
    s.outputGainDb = 6.0f; // not applied while bypassed, nor the dither
    s.dither = 1;
    s.push = 0.5f;
    Chain chain (s);

    const auto gain = std::pow (10.0f, -6.0f / 20.0f);
    // Read while the chain is still enabled; the check below therefore also requires that
    // bypassing does not shift the audio in time.
    const auto delay = chain.roundedLatency();
    const auto input = whiteNoise (2, 94 * 512, 0.5f);

    // Half a second of processed audio, then the switch; the delay line must hold the audio of
    // the processed stretch already.
    const auto switchAt = 24064;
    auto output = input;
    Buffer block (2, s.blockSize);

    for (int start = 0; start < input.getNumSamples(); start += s.blockSize)
    {
        if (start == switchAt)
            chain.effect.setEnabled (false, immediate);

        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, start, s.blockSize);

        chain.process (block);

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, block, c, 0, s.blockSize);
    }

    // With a ramp the crossfade lasts 0.035 s; from then on only the delayed input is heard.
    const auto bypassFrom = switchAt + (immediate ? 0 : (int) std::ceil (0.035 * s.sampleRate) + s.blockSize);

    // With a latency of 541, the first sample checked after an immediate switch, 24064, must equal
    // input sample 23523 times 0.501, which went in before the switch.
    for (int c = 0; c < 2; ++c)
        for (int i = bypassFrom; i < input.getNumSamples(); ++i)
            REQUIRE (output.getSample (c, i) == Approx (gain * input.getSample (c, i - delay)).margin (1.0e-6));
}

TEST_CASE ("Effect never plays its bypass path through the output gain while it switches", "[processing][effect][bypass]")
{
    // Found by the host validation battery: with the output gain applied after the crossfade,
    // the unlimited dry input was raised by the output gain while the chain switched.
    Settings s;
    s.inputGainDb = 24.0f;
    s.outputGainDb = 24.0f;
    s.ceilingDb = -12.0f;
    Chain chain (s);

    const auto input = whiteNoise (2, 64 * 512, 0.9f);
    const auto inputGain = std::pow (10.0f, 24.0f / 20.0f);
    // The processed path peaks at the ceiling plus the output gain, -12 + 24 = 12 dB or about
    // 3.98. The dry path peaks at 0.9 * 15.85, about 14.3; with the output gain on top it would
    // reach about 226.
    const auto processedPeak = std::pow (10.0f, (24.0f - 12.0f) / 20.0f);
    const auto bypassedPeak = 0.9f * inputGain;
    auto output = input;
    Buffer block (2, s.blockSize);

    for (int start = 0, index = 0; start < input.getNumSamples(); start += s.blockSize, ++index)
    {
        // Goes into bypass at block 16 and back at block 48, both times with a ramp. The 32 blocks
        // between are far longer than a crossfade, so both directions run to their end.
        if (index == 16 || index == 48)
            chain.effect.setEnabled (index == 48, false);

        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, start, s.blockSize);

        chain.process (block);

        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, block, c, 0, s.blockSize);
    }

    // The crossfade mixes the two paths; it never goes above the louder of them.
    REQUIRE (samplePeak (output) <= std::max (processedPeak, bypassedPeak) * 1.001f);
}

TEST_CASE ("Effect replays no stale audio when it comes back from bypass", "[processing][effect][bypass]")
{
    const auto quality = GENERATE (0, 1, 3);
    const auto immediate = GENERATE (true, false);
    CAPTURE (qualityName (quality), immediate);

    Settings s;
    s.quality = quality;
    s.push = 0.5f;
    Chain chain (s);

    // Loud audio fills every stage, then the chain is bypassed while the input falls silent.
    auto loud = whiteNoise (2, 24576, 0.9f);
    // The result is dropped; the run only serves to fill delay lines, filters and dynamics with
    // loud audio.
    chain.run (loud);
    chain.effect.setEnabled (false, true);

    Buffer silence (2, 24576);
    silence.clear();
    // This silence reaches the chain while it is bypassed, so a stage that stands still in bypass
    // would keep its loud content until the switch back.
    chain.run (silence);

    // Coming back on, neither the dry nor the wet side may still hold the loud audio.
    chain.effect.setEnabled (true, immediate);
    const auto output = chain.run (silence);

    // 1.0e-6 is -120 dB, so what remains after noise at 0.9 has to be practically nothing. The
    // whole run counts, including the first block after the switch.
    REQUIRE (samplePeak (output) < 1.0e-6f);
}

TEST_CASE ("Effect with Stereo Processing off gives identical outputs", "[processing][effect][stereo]")
{
    const auto quality = GENERATE (0, 1, 2);
    CAPTURE (qualityName (quality));

    Settings s;
    s.quality = quality;
    s.push = 0.5f;
    s.dimension = 0.5f;
    s.inputGainDb = 6.0f;
    Chain chain (s);
    // Changed after the chain was prepared for stereo, so both channels still exist and must carry
    // the same signal.
    chain.effect.setStereo (false);

    const auto output = chain.run (pinkNoise (2, 48000, 0.25f, 21));

    // Exact equality holds only if one result reaches both outputs; two separate computations
    // could differ in the last bits.
    for (int i = 0; i < output.getNumSamples(); ++i)
        REQUIRE (output.getSample (0, i) == output.getSample (1, i));

    REQUIRE (samplePeak (output) > 0.1f);
}

TEST_CASE ("Effect replays nothing of channel 1 when Stereo Processing comes back on", "[processing][effect][stereo]")
{
    Settings s;
    s.push = 0.5f;
    Chain chain (s);

    // Loud audio on the right only, then mono processing of silence, then stereo again.
    auto rightOnly = whiteNoise (2, 24576, 0.9f);
    // Silences channel 0 and leaves the noise on channel 1, the one that could keep old audio
    // while processing is mono.
    rightOnly.clear (0, 0, rightOnly.getNumSamples());
    chain.run (rightOnly);

    Buffer silence (2, 24576);
    silence.clear();
    chain.effect.setStereo (false);
    chain.run (silence);

    chain.effect.setStereo (true);
    // Any of the noise that channel 1 still held through the mono stretch would come out in this
    // run.
    const auto output = chain.run (silence);

    REQUIRE (samplePeak (output) < 1.0e-6f);
}

TEST_CASE ("Effect sends the mean of its input and output to the display FIFOs", "[processing][effect][display]")
{
    Settings s;
    Chain chain (s);

    // Empties a FIFO into scratch memory of its full capacity, which is enough however much is
    // waiting. The silent block from the Chain constructor would otherwise come before the audio
    // under test.
    auto flush = [] (DisplayFifo& fifo)
    {
        std::vector<float> scratch ((size_t) DisplayFifo::getCapacity());
        fifo.pop (scratch.data(), fifo.getNumReady());
    };

    flush (chain.effect.getInputFifo());
    flush (chain.effect.getOutputFifo());

    auto input = whiteNoise (2, 512, 0.25f);
    // process overwrites block, so input keeps the original for the input display while block
    // becomes the reference for the output display.
    auto block = input;
    chain.process (block);

    std::vector<float> shown (512);
    // One sample is queued per host sample, so a block of 512 adds 512 to the emptied FIFO.
    REQUIRE (chain.effect.getInputFifo().getNumReady() == 512);
    chain.effect.getInputFifo().pop (shown.data(), 512);

    for (int i = 0; i < 512; ++i)
        REQUIRE (shown[(size_t) i] == Approx (0.5f * (input.getSample (0, i) + input.getSample (1, i))));

    REQUIRE (chain.effect.getOutputFifo().getNumReady() == 512);
    chain.effect.getOutputFifo().pop (shown.data(), 512);

    for (int i = 0; i < 512; ++i)
        REQUIRE (shown[(size_t) i] == Approx (0.5f * (block.getSample (0, i) + block.getSample (1, i))));

    // With stereo processing off the input side shows channel 0 alone.
    chain.effect.setStereo (false);
    block = input;
    chain.process (block);
    chain.effect.getInputFifo().pop (shown.data(), 512);

    // Compared exactly, as a single channel is passed on without the rounding of an average.
    for (int i = 0; i < 512; ++i)
        REQUIRE (shown[(size_t) i] == input.getSample (0, i));
}

//==============================================================================
TEST_CASE ("Effect's output stays finite and within the clamp", "[processing][effect][robustness]")
{
    enum class Signal { silence, dc, fullScaleNoise, nonFinite };

    struct Case
    {
        const char* name;
        Signal signal;
        double sampleRate;
        int quality;
        // The block size used for running only; the chain stays prepared for 512. Blocks of 4096
        // therefore also exercise the splitting of long blocks.
        int blockSize;
        int channels;
    };

    const auto testCase = GENERATE (Case { "silence", Signal::silence, 48000.0, 1, 512, 2 },
                                    Case { "DC", Signal::dc, 48000.0, 1, 512, 2 },
                                    Case { "full-scale noise", Signal::fullScaleNoise, 48000.0, 3, 512, 2 },
                                    Case { "32 kHz, Draft", Signal::fullScaleNoise, 32000.0, 0, 512, 2 },
                                    Case { "32 kHz, Good", Signal::fullScaleNoise, 32000.0, 1, 512, 2 },
                                    Case { "blocks of 1", Signal::fullScaleNoise, 48000.0, 1, 1, 2 },
                                    Case { "blocks of 37", Signal::fullScaleNoise, 48000.0, 1, 37, 2 },
                                    Case { "blocks of 512", Signal::fullScaleNoise, 48000.0, 2, 512, 2 },
                                    Case { "blocks of 4096", Signal::fullScaleNoise, 48000.0, 2, 4096, 2 },
                                    Case { "a mono bus", Signal::fullScaleNoise, 48000.0, 1, 512, 1 },
                                    Case { "a non-finite input", Signal::nonFinite, 48000.0, 1, 512, 2 });

    CAPTURE (testCase.name);

    Settings s;
    s.sampleRate = testCase.sampleRate;
    s.quality = testCase.quality;
    s.channels = testCase.channels;
    s.push = 0.5f;
    s.harmonics = 0.5f;
    s.dimension = 0.5f;
    // With 12 dB of input gain the DC of 0.5 becomes about 2 and full-scale noise peaks near 4, so
    // both have to be brought down to the ceiling.
    s.inputGainDb = 12.0f;
    Chain chain (s); // prepared for 512-sample blocks

    const auto numSamples = (int) testCase.sampleRate;
    Buffer input (testCase.channels, numSamples);

    switch (testCase.signal)
    {
        case Signal::silence:        input.clear(); break;
        case Signal::dc:             for (int c = 0; c < input.getNumChannels(); ++c) juce::FloatVectorOperations::fill (input.getWritePointer (c), 0.5f, numSamples); break;
        case Signal::fullScaleNoise: input = whiteNoise (testCase.channels, numSamples, 1.0f); break;
        case Signal::nonFinite:
            input = whiteNoise (testCase.channels, numSamples, 0.5f);
            // Both bad samples come early in a one-second signal. Recursive filters and envelopes
            // can hold on to such a value for good, so the long rest shows whether the chain
            // recovers.
            input.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
            input.setSample (1, 2000, std::numeric_limits<float>::infinity());
            break;
    }

    const auto output = chain.run (input, testCase.blockSize);

    // Checked before the peak, because NaN fails every comparison and a search for the maximum can
    // pass over it.
    REQUIRE (allFinite (output));
    REQUIRE (samplePeak (output) <= std::pow (10.0f, s.ceilingDb / 20.0f));

    // Silence must come out as exact zeros, so no stage may add an offset or noise of its own
    // while dither is off.
    if (testCase.signal == Signal::silence)
        REQUIRE (samplePeak (output) == 0.0f);
}

TEST_CASE ("Effect's last clamp bounds runaway samples and silences not-a-number", "[processing][effect][robustness]")
{
    // Values within -2 to 2 pass unchanged and infinities land on the nearer bound. NaN has no
    // nearer bound and compares false with everything, so it needs its own result of 0.
    REQUIRE (Effect::clampOutputSample (0.5f) == 0.5f);
    REQUIRE (Effect::clampOutputSample (3.0f) == 2.0f);
    REQUIRE (Effect::clampOutputSample (-5.0f) == -2.0f);
    REQUIRE (Effect::clampOutputSample (std::numeric_limits<float>::infinity()) == 2.0f);
    REQUIRE (Effect::clampOutputSample (-std::numeric_limits<float>::infinity()) == -2.0f);
    REQUIRE (Effect::clampOutputSample (std::numeric_limits<float>::quiet_NaN()) == 0.0f);
}

TEST_CASE ("Effect processes a host block longer than prepared like the same audio in prepared blocks", "[processing][effect][robustness]")
{
    Settings s;
    s.push = 0.5f;
    // Both are prepared for 512, so the 4096-sample blocks have to be cut into eight pieces inside
    // the effect.
    Chain inPieces (s), whole (s);

    const auto input = pinkNoise (2, 8192, 0.25f, 2);
    const auto expected = inPieces.run (input, 512);
    const auto output = whole.run (input, 4096);

    // Demands identical samples, so the cuts must fall where the 512-sample host blocks do, with
    // the state carried across each of them.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            REQUIRE (output.getSample (c, i) == expected.getSample (c, i));
}

TEST_CASE ("Effect prepared for blocks of 0 samples neither hangs nor crashes", "[processing][effect][robustness]")
{
    zendro::test::BareProcessor owner;
    Effect effect (owner);
    effect.setInputGainDecibels (0.0f);
    effect.setOutputGainDecibels (0.0f);
    // A loop that advances by the prepared size would never end with 0, so the 64 samples below
    // must still be consumed.
    effect.prepare (48000.0, 2, 0);

    auto block = whiteNoise (2, 64, 0.5f);
    effect.process (block.getArrayOfWritePointers(), 2, 64);
    REQUIRE (allFinite (block));
}

TEST_CASE ("Effect prepared at a sample rate of 0 stays finite and recovers at the next prepare", "[processing][effect][robustness]")
{
    BareProcessor owner;
    Effect effect (owner);
    effect.setInputGainDecibels (0.0f);
    effect.setOutputGainDecibels (0.0f);
    effect.prepare (0.0, 2, 512);
    auto block = whiteNoise (2, 512, 0.5f);
    // The block is processed in place, so each pass takes the output of the last. A NaN born from
    // a division by the rate would stay in it.
    for (int i = 0; i < 10; ++i)
        effect.process (block.getArrayOfWritePointers(), 2, 512);
    // CHECK lets the case go on after a failure, so the recovery is tested in any event.
    CHECK (allFinite (block));
    // Same object, now with a valid rate: nothing non-finite may survive in its state from the run
    // before.
    effect.prepare (48000.0, 2, 512);
    block = whiteNoise (2, 512, 0.5f);
    for (int i = 0; i < 10; ++i)
        effect.process (block.getArrayOfWritePointers(), 2, 512);
    CHECK (allFinite (block));
}

//==============================================================================
TEST_CASE ("Effect processes without allocating at every setting", "[processing][effect][realtime]")
{
    const auto quality = GENERATE (0, 1, 2, 3);
    const auto linearPhase = GENERATE (false, true);
    CAPTURE (qualityName (quality), linearPhase);

    Settings s;
    s.quality = quality;
    s.linearPhase = linearPhase;
    Chain chain (s);

    auto input = pinkNoise (2, 512, 0.5f, 4);
    auto block = input;
    // A first block before counting starts, so one-time work of the chain is not charged to the
    // settings below. The buffers are allocated by now as well.
    chain.process (block);

    Buffer longBlock (2, 2048);
    longBlock.clear();

    zendro::test::ScopedAllocationCounter counter;

    for (int step = 0; step < 24; ++step)
    {
        // x rises from 0 to 1 over the 24 steps, and each setter gets two turns: Push is set at
        // step 0 to 0 and at step 12 to about 0.52.
        const auto x = (float) step / 23.0f;

        switch (step % 12)
        {
            case 0:  chain.effect.setPush (x); break;
            case 1:  chain.effect.setHarmonics (x); break;
            case 2:  chain.effect.setDimension (x); break;
            case 3:  chain.effect.setHarmonicsType (step % 3); break;
            case 4:  chain.effect.setFocus (x); break;
            case 5:  chain.effect.setCeiling (-6.0f * x); break;
            case 6:  chain.effect.setStereoLink (step % 2 == 0); break;
            case 7:  chain.effect.setStereo (step % 2 == 0); break;
            case 8:  chain.effect.setDither (step % 3); break;
            case 9:  chain.effect.setInputGainDecibels (12.0f * x); break;
            case 10: chain.effect.setOutputGainDecibels (-6.0f * x); break;
            case 11: chain.effect.setEnabled (step % 2 != 0, false); break;
            default: break;
        }

        // Eight blocks are 4096 samples, about 85 ms, so a change is followed through its ramp and
        // beyond.
        for (int repeat = 0; repeat < 8; ++repeat)
        {
            // Restores the input, as process overwrote it. Both buffers have the same size, so the
            // copy needs no new memory.
            block = input;
            chain.process (block);
        }
    }

    // Bypass, mixing and the way back.
    chain.effect.setEnabled (false, false);

    for (int repeat = 0; repeat < 8; ++repeat)
        chain.process (block);

    chain.effect.setEnabled (true, true);
    chain.process (block);

    // A longer host block than prepared is cut into pieces without a new buffer.
    const auto countBeforeLongBlock = counter.getCount();
    chain.process (longBlock);

    REQUIRE (countBeforeLongBlock == 0);
    REQUIRE (counter.getCount() == 0);

    // The re-prepare after a Quality or Linear Phase change is the one block that may allocate;
    // the blocks after it must not.
    for (const auto change : { 0, 1 })
    {
        if (change == 0)
            chain.effect.setQuality ((quality + 1) % 4);
        else
            chain.effect.setLinearPhase (! linearPhase);

        block = input;
        chain.process (block);

        // Created only after the block that re-prepares, so the allocations permitted there are
        // not counted.
        zendro::test::ScopedAllocationCounter afterChange;

        for (int repeat = 0; repeat < 16; ++repeat)
        {
            block = input;
            chain.process (block);
        }

        REQUIRE (afterChange.getCount() == 0);
    }
}

//==============================================================================
TEST_CASE ("Effect derives its dynamics targets from Push", "[processing][effect][push]")
{
    // One dynamics target by index, with its value at Push 0 and at Push 1. Index 14 is 0 at both
    // ends.
    struct Row
    {
        int index;
        float atRest, atFull;
    };

    const auto row = GENERATE (Row { 0, 0.0f, 54.0f }, Row { 1, 0.0f, -21.0f }, Row { 2, -8.0f, -16.8f },
                               Row { 3, 2.0f, 45.1f }, Row { 4, 0.0f, -18.0f }, Row { 5, 50.0f, 2000.0f },
                               Row { 6, 50.0f, 1810.0f }, Row { 7, -4.2f, -17.8f }, Row { 8, 2.0f, 100.0f },
                               Row { 9, 0.0f, -17.4f }, Row { 10, 5.0f, 2000.0f }, Row { 11, 30.0f, 1407.0f },
                               Row { 12, 0.0f, 12.0f }, Row { 13, 0.0f, 100.0f }, Row { 14, 0.0f, 0.0f });
    CAPTURE (row.index);

    zendro::test::BareProcessor owner;
    // Neither prepared nor given any audio: the targets must follow from setPush alone and be
    // readable right after it.
    Effect effect (owner);

    effect.setPush (0.0f);
    REQUIRE (effect.getPushedValue (row.index) == Approx (row.atRest).margin (1.0e-3));

    // The last column of the table is rounded to the shown digits.
    effect.setPush (1.0f);
    // The margin is absolute, so a target of 2000 may be off by 0.6, just like one of 12.
    REQUIRE (effect.getPushedValue (row.index) == Approx (row.atFull).margin (0.6));
}
