/*
 * Checks the oversampler from outside: latency, passband gain, alias and image rejection, state
 * handling, allocation and agreement with reference computations. Tests that need filter stages
 * build them through makeOversampler, many of them looping over the shared table of product
 * configurations. An instance has to be prepared with initProcessing before it handles audio, and
 * an up pass is followed by a down pass on the same block, since the down pass reads the
 * oversampled samples held inside the object. Filter quality is measured with whole-cycle sines
 * and single DFT bins, while equivalence between two computations is checked sample by sample on
 * seeded noise.
 */
#include "dsp/oversampling/Oversampling.h"
#include "dsp/oversampling/OversamplingStages.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <complex>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using juce::tavo::Oversampling;

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;

// The two uses in the product: the core of the chain and its inner clipping section.
enum class Use { main, inner };

// One chain to test. The use picks the stopband attenuations, each stage doubles the rate so the
// factor is 1 << numStages, and integerLatency asks for a fractional delay that rounds the total
// latency to whole samples.
struct Config
{
    const char* name;
    Use use;
    Oversampling::FilterType type;
    int numStages;
    bool integerLatency;
};

// Returns a configured but unprepared instance, so the caller still has to call initProcessing
// with its sample rate and largest block size.
std::unique_ptr<Oversampling> makeOversampler (const Config& c)
{
    auto os = std::make_unique<Oversampling>();
    os->clearOversamplingStages();

    // These attenuations reappear as pass limits further down: the up values bound the images, the
    // down values bound the aliases. Changing them here means changing those tests and the JUCE
    // comparison, which repeats the numbers.
    const auto upDb = c.use == Use::main ? -90.0f : -80.0f;
    const auto downDb = c.use == Use::main ? -80.0f : -75.0f;

    // Stages share one specification, with a transition width of 0.05 in both directions. Two
    // stages therefore give a factor of 4 and three give 8.
    for (int i = 0; i < c.numStages; ++i)
        os->addOversamplingStage (c.type, 0.05f, upDb, 0.05f, downDb);

    os->setUsingIntegerLatency (c.integerLatency);
    return os;
}

constexpr auto iir = Oversampling::FilterType::halfBandPolyphaseIIR;
constexpr auto fir = Oversampling::FilterType::halfBandFIREquiripple;

// The order is part of the contract, because the latency tests pick entries by index: 0 to 2 are
// the main IIR chains, 3 to 5 the main FIR chains, 6 and 7 the inner ones. Insert new entries at
// the end.
const std::vector<Config>& productConfigs()
{
    static const std::vector<Config> configs {
        { "main IIR x2", Use::main, iir, 1, true },   { "main IIR x4", Use::main, iir, 2, true },
        { "main IIR x8", Use::main, iir, 3, true },   { "main FIR x2", Use::main, fir, 1, false },
        { "main FIR x4", Use::main, fir, 2, false },  { "main FIR x8", Use::main, fir, 3, false },
        { "inner IIR x4", Use::inner, iir, 2, true }, { "inner FIR x4", Use::inner, fir, 2, false },
    };
    return configs;
}

// Runs a stereo signal through up and down passes in blocks; returns the output of channel 0.
template <typename Generator>
std::vector<float> runThrough (Oversampling& os, int numSamples, int blockSize, Generator&& generator)
{
    // The generator receives the absolute sample index and is called once per channel for it, so
    // it must depend on that index alone. A generator that drew random numbers would feed the two
    // channels different signals.
    std::vector<float> output ((size_t) numSamples);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        // The last block may be short: 1000 samples in blocks of 64 give 15 full blocks and one of
        // 40.
        const auto length = std::min (blockSize, numSamples - start);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                buffer.setSample (ch, i, generator (start + i));

        // The block wraps the buffer's own memory, cut to the current length, so the down pass
        // writes its result over the input and the loop below reads it from there.
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) length);
        os.processSamplesUp (block);
        os.processSamplesDown (block);

        for (int i = 0; i < length; ++i)
            output[(size_t) (start + i)] = buffer.getSample (0, i);
    }

    return output;
}

// Complex amplitude of bin k of the last `length` samples.
std::complex<double> dftBin (const std::vector<float>& x, size_t offset, size_t length, double bin)
{
    // The bin has to be a whole number for a sine to complete full cycles in the window; otherwise
    // its energy would leak into neighbouring bins. The caller guarantees that offset + length
    // stays within x.
    std::complex<double> sum;

    for (size_t n = 0; n < length; ++n)
        sum += (double) x[offset + n] * std::polar (1.0, -twoPi * bin * (double) n / (double) length);

    // A sine of amplitude 1 sums to a magnitude of length / 2, so this scale makes the result read
    // as the amplitude itself. That holds for bins strictly between 0 and length / 2.
    return sum * (2.0 / (double) length);
}

// The floor turns a gain of zero into -400 dB instead of minus infinity.
double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-20)); }
} // namespace

TEST_CASE ("Oversampler latency reported and measured by phase", "[dsp][oversampling]")
{
    // The reported latency includes the fractional delay, the uncompensated one is that of the
    // filters alone. They agree for the FIR entries here because those do not ask for whole
    // latency.
    struct Case { Config config; float reported; float uncompensated; };
    // For example, 3.0809 is rounded up to 4 by a delay of 0.9191, but 4.6213 goes to 6, since the
    // 0.3787 needed to reach 5 is below the smallest delay allowed. The main FIR values follow
    // from 55 samples per stage at that stage's input rate: 55, then 55 + 27.5, then 55 + 27.5 +
    // 13.75.
    const auto c = GENERATE (Case { productConfigs()[0], 4.0f, 3.0809f }, Case { productConfigs()[1], 6.0f, 4.6213f },
                             Case { productConfigs()[2], 7.0f, 5.3916f }, Case { productConfigs()[3], 55.0f, 55.0f },
                             Case { productConfigs()[4], 82.5f, 82.5f },  Case { productConfigs()[5], 96.25f, 96.25f },
                             Case { productConfigs()[6], 5.0f, 4.2919f }, Case { productConfigs()[7], 73.5f, 73.5f });

    auto os = makeOversampler (c.config);
    os->initProcessing (48000.0, 256);

    INFO (c.config.name);
    REQUIRE (os->getOversamplingFactor() == (size_t) (1 << c.config.numStages));
    CHECK (os->getUncompensatedLatency() == Approx (c.uncompensated).margin (1.0e-4));
    CHECK (os->getLatencyInSamples() == c.reported);

    // An IIR stage's impulse peak is not at its latency: measure the phase delay of a
    // bin-exact low-frequency sine instead.
    constexpr int length = 16384;
    // The low frequency keeps the phase unambiguous. One cycle lasts 4096 samples, so delays below
    // 2048 samples cannot wrap, and the largest latency here is 96.25.
    constexpr int cycles = 4;
    const auto out = runThrough (*os, 2 * length, 256,
                                 [] (int n) { return (float) std::sin (twoPi * cycles * n / length); });
    std::vector<float> in ((size_t) length);

    // The reference covers the same stretch of time as the second half of the output. The first
    // half is left out so that the filters' start-up does not disturb the measurement.
    for (int n = 0; n < length; ++n)
        in[(size_t) n] = (float) std::sin (twoPi * cycles * (n + length) / length);

    // Dividing by the input bin cancels the phase of the sine itself and leaves that of the
    // oversampler. A delay of d samples shows as a phase of -d * 2 pi * cycles / length, which the
    // next line inverts.
    const auto phase = std::arg (dftBin (out, length, length, cycles) / dftBin (in, 0, length, cycles));
    const auto measured = -phase / (twoPi * cycles / length);
    CHECK (measured == Approx (c.reported).margin (0.01));
}

TEST_CASE ("Oversampler passband is flat to 0.45 of the base rate", "[dsp][oversampling]")
{
    const auto config = GENERATE (from_range (productConfigs()));
    auto os = makeOversampler (config);
    os->initProcessing (48000.0, 512);

    constexpr int length = 4096;
    // The bins are whole numbers of cycles in 4096 samples, for example 1843 / 4096 = 0.44995.
    const auto bin = GENERATE (41, 410, 819, 1229, 1638, 1843); // 0.01 ... 0.45 of the base rate

    const auto out = runThrough (*os, 2 * length, 512,
                                 [bin] (int n) { return (float) std::sin (twoPi * bin * n / length); });
    // The input has amplitude 1, so the bin amplitude of the settled second half is already the
    // gain.
    const auto gainDb = toDb (std::abs (dftBin (out, length, length, bin)));

    INFO (config.name << " at " << (double) bin / length << " fs: " << gainDb << " dB");
    CHECK (std::abs (gainDb) <= 0.01);
}

TEST_CASE ("Oversampler folds sines above the base Nyquist far down", "[dsp][oversampling]")
{
    const auto config = GENERATE (from_range (productConfigs()));
    const auto factor = (double) (1 << config.numStages);
    // Only the down filters matter here, because the sine is written straight into the oversampled
    // signal. The limit is thus the down attenuation given to the stages.
    const auto limitDb = config.use == Use::main ? -80.0 : -75.0;

    auto os = makeOversampler (config);
    constexpr int blockSize = 256;
    os->initProcessing (48000.0, blockSize);

    // Frequencies in base-rate units, from the first stage's stop band up to near the top rate's Nyquist.
    for (const auto frequency : { 0.55, 0.62, 0.7, 0.8, 0.9, 0.97, 1.05, 1.3, 1.6, 1.9, 2.3, 2.9, 3.4, 3.9 })
    {
        // A chain can carry frequencies up to half its top rate, so the list is cut per factor: a
        // factor of 2 stops after 0.97, a factor of 4 after 1.9, and a factor of 8 uses the whole
        // list.
        if (frequency >= 0.49 * factor)
            continue;

        // Starts each frequency from cleared filters, so the tail of the previous sine is not
        // counted as alias power.
        os->reset();
        constexpr int numBlocks = 64;
        juce::AudioBuffer<float> buffer (2, blockSize);
        double outputPower = 0.0;
        int measured = 0;

        for (int b = 0; b < numBlocks; ++b)
        {
            juce::dsp::AudioBlock<float> block (buffer);
            // The up pass is run to obtain a writable view of the oversampled buffer. Its contents
            // are replaced by the test sine before the down pass reads them.
            auto up = os->processSamplesUp (block);

            for (size_t ch = 0; ch < up.getNumChannels(); ++ch)
                for (size_t i = 0; i < up.getNumSamples(); ++i)
                {
                    // The index counts oversampled samples across blocks, which keeps the sine's
                    // phase continuous; a jump at each block start would add broadband energy to
                    // the result. With a factor of 4, a frequency of 1.3 advances 0.325 cycles per
                    // sample and would fold to 0.3 of the base rate.
                    const auto n = (double) b * blockSize * factor + (double) i;
                    up.setSample ((int) ch, (int) i, (float) std::sin (twoPi * frequency / factor * n));
                }

            os->processSamplesDown (block);

            // The first 32 blocks let the filters settle, and the remaining 32 give 8192 measured
            // samples. Whatever is left in the output is alias, since the sine lies above the base
            // Nyquist.
            if (b >= numBlocks / 2)
                for (int i = 0; i < blockSize; ++i, ++measured)
                    outputPower += juce::square ((double) buffer.getSample (0, i));
        }

        // Relative to the power of the unit sine that went in.
        const auto aliasDb = 10.0 * std::log10 (std::max (outputPower / measured / 0.5, 1.0e-30));
        INFO (config.name << " sine at " << frequency << " fs folds to " << aliasDb << " dB");
        CHECK (aliasDb <= limitDb);
    }
}

TEST_CASE ("Oversampler up pass suppresses the images of a base-rate sine", "[dsp][oversampling]")
{
    const auto config = GENERATE (from_range (productConfigs()));
    const auto factor = 1 << config.numStages;
    // The images are removed by the up filters, so the limit is their attenuation.
    const auto limitDb = config.use == Use::main ? -90.0 : -80.0;

    auto os = makeOversampler (config);
    constexpr int length = 4096;
    os->initProcessing (48000.0, length);

    for (const auto bin : { 410, 1229, 1843 })
    {
        os->reset();
        std::vector<float> upsampled;
        juce::AudioBuffer<float> buffer (2, length);

        // The buffer holds a whole number of cycles, so the second pass continues the first
        // without a phase jump. Only its samples remain in the vector, by which time the filters
        // have settled.
        for (int pass = 0; pass < 2; ++pass)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (ch, i, (float) std::sin (twoPi * bin * i / length));

            juce::dsp::AudioBlock<float> block (buffer);
            auto up = os->processSamplesUp (block);
            // The samples are copied because the view points into the oversampler's own buffer,
            // which later passes write to again.
            upsampled.assign (up.getChannelPointer (0), up.getChannelPointer (0) + up.getNumSamples());
            os->processSamplesDown (block);
        }

        // The window spans the same time as the base-rate block, so the sine keeps its bin number
        // although there are factor times as many samples.
        const auto total = (size_t) (length * factor);
        const auto wanted = std::abs (dftBin (upsampled, 0, total, bin));

        // Raising the rate leaves copies of the sine on both sides of each multiple of the base
        // rate. For bin 410 and a factor of 4 the candidates are 3686, 4506, 7782 and 8602; the
        // last is skipped because it lies above the new Nyquist bin, 8192.
        for (int m = 1; m <= factor / 2; ++m)
            for (const auto image : { m * length - bin, m * length + bin })
            {
                if (image >= (int) total / 2)
                    continue;

                // The level is taken relative to the wanted sine, so the passband gain does not
                // enter into the result.
                const auto imageDb = toDb (std::abs (dftBin (upsampled, 0, total, image)) / wanted);
                INFO (config.name << " input at " << (double) bin / length << " fs, image at "
                                  << (double) image / length << " fs: " << imageDb << " dB");
                CHECK (imageDb <= limitDb);
            }
    }
}

TEST_CASE ("Fractional delay rule", "[dsp][oversampling]")
{
    struct Case { float latency, delay; };
    // The delay fills up to the next whole sample, or to the one after it when the gap would be
    // below 0.618. So 3.2 needs 0.8, while 3.5 takes 1.5 rather than 0.5, and 3.39 takes 1.61. A
    // latency that is already whole gets no delay.
    const auto c = GENERATE (Case { 3.2f, 0.8f }, Case { 3.5f, 1.5f }, Case { 4.0f, 0.0f }, Case { 0.0f, 0.0f },
                             Case { 3.3f, 0.7f }, Case { 3.39f, 1.61f }, Case { 3.999f, 1.001f });

    INFO ("latency " << c.latency);
    CHECK (Oversampling::getFractionalDelayFor (c.latency) == Approx (c.delay).margin (1.0e-5));
}

TEST_CASE ("Oversampler fractional delay makes the latency whole", "[dsp][oversampling]")
{
    struct Case { Config config; float fraction; };
    // Prepared at 44.1 kHz, the IIR chains must show the same fractions as at 48 kHz, since
    // latency in samples does not depend on the rate. For the FIR chains 82.5 + 1.5 gives 84 and
    // 96.25 + 0.75 gives 97.
    const auto c = GENERATE (Case { productConfigs()[0], 1.0f - 0.0809f }, Case { productConfigs()[1], 2.0f - 0.6213f },
                             Case { productConfigs()[2], 2.0f - 0.3916f }, Case { productConfigs()[6], 1.0f - 0.2919f },
                             Case { { "main FIR x4, integer", Use::main, fir, 2, true }, 1.5f },
                             Case { { "main FIR x8, integer", Use::main, fir, 3, true }, 0.75f },
                             Case { { "main FIR x2, integer", Use::main, fir, 1, true }, 0.0f });

    auto os = makeOversampler (c.config);
    os->initProcessing (44100.0, 128);

    INFO (c.config.name);
    const auto d = os->getFractionalDelay();
    CHECK (d == Approx (c.fraction).margin (1.0e-4));
    // A delay is either absent or within [0.618, 1.618), a range exactly one sample wide, so each
    // fractional latency has one solution.
    CHECK ((d == 0.0f || (d >= 0.618f && d < 1.618f)));
    const auto total = os->getUncompensatedLatency() + d;
    CHECK (total == Approx (std::round (total)).margin (1.0e-4));
    // The sum is compared with a margin, but the reported latency must be exactly a whole number.
    CHECK (os->getLatencyInSamples() == std::round (total));
}

TEST_CASE ("Oversampler with whole latency leaves the fractional delay alone", "[dsp][oversampling]")
{
    // FIR x2 latency is 55: the integer-latency instance must match the plain one exactly.
    auto plain = makeOversampler ({ "FIR x2", Use::main, fir, 1, false });
    // Differs from the plain instance only in the request for whole latency.
    auto whole = makeOversampler ({ "FIR x2 integer", Use::main, fir, 1, true });
    plain->initProcessing (48000.0, 64);
    whole->initProcessing (48000.0, 64);
    REQUIRE (whole->getFractionalDelay() == 0.0f);
    REQUIRE (whole->getLatencyInSamples() == 55.0f);

    // The fixed seed makes the noise the same on every run.
    juce::Random random (7);
    std::vector<float> noise (1000);
    for (auto& x : noise)
        x = random.nextFloat() * 2.0f - 1.0f;

    const auto source = [&noise] (int n) { return noise[(size_t) n]; };
    // The vectors are compared without tolerance, so even a rounding difference from a delay stage
    // that should be idle would fail.
    REQUIRE (runThrough (*plain, 1000, 64, source) == runThrough (*whole, 1000, 64, source));
}

TEST_CASE ("Fresh oversampler passes audio through unchanged", "[dsp][oversampling]")
{
    // No stages are added, so the factor is 1 and there is no latency to compensate.
    Oversampling os;
    REQUIRE (os.getOversamplingFactor() == 1);
    REQUIRE (os.getLatencyInSamples() == 0.0f);
    REQUIRE (os.getUncompensatedLatency() == 0.0f);
    REQUIRE (os.getNumChannels() == 2);

    SECTION ("not prepared: empty up block, untouched output")
    {
        juce::AudioBuffer<float> buffer (2, 16);
        buffer.clear();
        buffer.setSample (0, 3, 0.5f);
        juce::dsp::AudioBlock<float> block (buffer);
        // Callers must expect an empty view from an unprepared instance. The down pass and reset
        // that follow must cope with that state as well.
        const auto up = os.processSamplesUp (block);
        REQUIRE (up.getNumChannels() == 0);
        REQUIRE (up.getNumSamples() == 0);
        os.processSamplesDown (block);
        REQUIRE (buffer.getSample (0, 3) == 0.5f);
        os.reset();
    }

    SECTION ("prepared: identity")
    {
        os.initProcessing (48000.0, 32);
        REQUIRE (os.getFractionalDelay() == 0.0f);
        const auto out = runThrough (os, 100, 32, [] (int n) { return std::sin (0.1f * (float) n); });

        // Exact equality is right here, because without stages no arithmetic should touch the
        // samples.
        for (int n = 0; n < 100; ++n)
            REQUIRE (out[(size_t) n] == std::sin (0.1f * (float) n));
    }
}

TEST_CASE ("Oversampler block sizes and channel counts", "[dsp][oversampling]")
{
    SECTION ("three stages give factor 8 and 4096 samples from 512")
    {
        auto os = makeOversampler ({ "IIR x8", Use::main, iir, 3, true });
        os->initProcessing (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::dsp::AudioBlock<float> block (buffer);
        const auto up = os->processSamplesUp (block);
        REQUIRE (os->getOversamplingFactor() == 8);
        REQUIRE (up.getNumSamples() == 4096);
        REQUIRE (up.getNumChannels() == 2);
    }

    SECTION ("a one-channel block runs through channel 0 only")
    {
        // The mono instance is compared with a stereo one that has a silent right channel. Both
        // get the same left signal, so the left outputs must match exactly over 20 consecutive
        // blocks, including the state carried between them.
        const auto config = GENERATE (from_range (productConfigs()));
        auto mono = makeOversampler (config);
        auto stereo = makeOversampler (config);
        mono->initProcessing (48000.0, 64);
        stereo->initProcessing (48000.0, 64);

        juce::Random random (3);
        juce::AudioBuffer<float> monoBuffer (1, 64), stereoBuffer (2, 64);

        for (int b = 0; b < 20; ++b)
        {
            for (int i = 0; i < 64; ++i)
            {
                const auto x = random.nextFloat() - 0.5f;
                monoBuffer.setSample (0, i, x);
                stereoBuffer.setSample (0, i, x);
                stereoBuffer.setSample (1, i, 0.0f);
            }

            juce::dsp::AudioBlock<float> monoBlock (monoBuffer), stereoBlock (stereoBuffer);
            const auto up = mono->processSamplesUp (monoBlock);
            // The view has as many channels as the block passed in, not as many as the instance
            // was built for.
            REQUIRE (up.getNumChannels() == 1);
            stereo->processSamplesUp (stereoBlock);
            mono->processSamplesDown (monoBlock);
            stereo->processSamplesDown (stereoBlock);

            INFO (config.name << " block " << b);
            for (int i = 0; i < 64; ++i)
                REQUIRE (monoBuffer.getSample (0, i) == stereoBuffer.getSample (0, i));
        }
    }

    SECTION ("a maximum block size of 0 prepares and processes empty blocks")
    {
        const auto config = GENERATE (from_range (productConfigs()));
        auto os = makeOversampler (config);
        os->initProcessing (48000.0, 0);
        juce::AudioBuffer<float> buffer (2, 8);
        // A view of zero samples over a real buffer, which is the longest block an instance
        // prepared for 0 can take.
        juce::dsp::AudioBlock<float> empty = juce::dsp::AudioBlock<float> (buffer).getSubBlock (0, 0);
        const auto up = os->processSamplesUp (empty);
        REQUIRE (up.getNumSamples() == 0);
        os->processSamplesDown (empty);
        os->reset();

        // Prepares the same instance again with a larger size, which must make it fully usable.
        os->initProcessing (48000.0, 8);
        buffer.clear();
        juce::dsp::AudioBlock<float> block (buffer);
        REQUIRE (os->processSamplesUp (block).getNumSamples() == 8 * os->getOversamplingFactor());
        os->processSamplesDown (block);
    }
}

TEST_CASE ("Oversampler reset clears every state", "[dsp][oversampling]")
{
    const auto config = GENERATE (from_range (productConfigs()));
    auto os = makeOversampler (config);
    os->initProcessing (48000.0, 128);

    juce::Random random (11);
    std::vector<float> noise (2048);
    for (auto& x : noise)
        x = random.nextFloat() * 2.0f - 1.0f;

    const auto source = [&noise] (int n) { return noise[(size_t) n]; };
    const auto first = runThrough (*os, 2048, 128, source);
    // If any filter history, delay line or read position survived this call, the second run would
    // start differently and the vectors would not match.
    os->reset();
    const auto second = runThrough (*os, 2048, 128, source);

    INFO (config.name);
    REQUIRE (first == second);

    os->reset();
    // Silence would expose leftover state directly, as nothing else can make the output nonzero.
    const auto silence = runThrough (*os, 1024, 128, [] (int) { return 0.0f; });
    for (const auto x : silence)
        REQUIRE (x == 0.0f);
}

TEST_CASE ("Oversampler settles to exact silence after the input stops", "[dsp][oversampling]")
{
    const auto config = GENERATE (from_range (productConfigs()));
    auto os = makeOversampler (config);
    os->initProcessing (48000.0, 256);

    // The sine stops at sample 4800 and the output must be exactly zero from 24000 on, which
    // leaves 19200 samples to decay. A recursive filter only approaches zero by itself, so the
    // test relies on tiny states being set to zero.
    const auto out = runThrough (*os, 48000, 256, [] (int n) { return n < 4800 ? std::sin (0.05f * (float) n) : 0.0f; });

    INFO (config.name);
    for (size_t n = 24000; n < out.size(); ++n)
        REQUIRE (out[n] == 0.0f);
}

TEST_CASE ("Oversampler does not allocate while processing", "[dsp][oversampling]")
{
    const auto config = GENERATE (from_range (productConfigs()));
    auto os = makeOversampler (config);
    os->initProcessing (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    // Shorter and narrower than the prepared format, so that alternating it with full stereo
    // blocks would reveal buffers being resized on the fly.
    juce::AudioBuffer<float> mono (1, 300);
    juce::Random random (5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
    mono.clear();
    INFO (config.name); // before counting: the message itself allocates

    // Counting starts after preparation and buffer setup. The only assertion comes after the loop,
    // so the test framework's own allocations cannot enter the count.
    zendro::test::ScopedAllocationCounter counter;

    for (int b = 0; b < 50; ++b)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        auto up = os->processSamplesUp (block);
        // The output becomes the next round's input, so the level is halved each time and the
        // later rounds run on very small values.
        up.multiplyBy (0.5f);
        os->processSamplesDown (block);

        juce::dsp::AudioBlock<float> monoBlock (mono);
        os->processSamplesUp (monoBlock);
        os->processSamplesDown (monoBlock);
    }

    // Reset is held to the same rule as processing, which is why it comes before the count is
    // read.
    os->reset();

    REQUIRE (counter.getCount() == 0);
}

TEST_CASE ("Oversampler recovers from non-finite input", "[dsp][oversampling]")
{
    const auto config = GENERATE (from_range (productConfigs()));
    const auto bad = GENERATE (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
    auto os = makeOversampler (config);
    os->initProcessing (48000.0, 256);

    // One bad sample arrives at index 1000, inside the fourth block. A FIR filter pushes it out
    // after its own length, but a recursive filter would feed it back forever unless its state is
    // cleaned.
    const auto out = runThrough (*os, 16384, 256, [bad] (int n) { return n == 1000 ? bad : std::sin (0.05f * (float) n); });

    INFO (config.name);
    // Allows about 3000 samples to recover; from then on the output has to be finite, though its
    // value is not checked.
    for (size_t n = 4096; n < out.size(); ++n)
        REQUIRE (std::isfinite (out[n]));
}

TEST_CASE ("Oversampler refuses blocks longer than prepared", "[dsp][oversampling]")
{
    const auto config = GENERATE (from_range (productConfigs()));
    auto os = makeOversampler (config);
    os->initProcessing (48000.0, 64);

    juce::AudioBuffer<float> buffer (2, 65);
    buffer.clear();
    // Marks the one sample beyond the prepared size of 64. It has to survive both passes, which
    // shows that a refused block is left alone instead of being processed up to the limit.
    buffer.setSample (1, 64, 0.75f);
    juce::dsp::AudioBlock<float> block (buffer);

    REQUIRE (os->processSamplesUp (block).getNumSamples() == 0);
    os->processSamplesDown (block);
    REQUIRE (buffer.getSample (1, 64) == 0.75f);

    // Blocks within the prepared size still run.
    auto shorter = block.getSubBlock (0, 64);
    // The refusal must not disable the instance: the first 64 samples of the same buffer are
    // accepted.
    REQUIRE (os->processSamplesUp (shorter).getNumSamples() == 64 * os->getOversamplingFactor());
}

TEST_CASE ("Oversampler computes what JUCE's oversampler computes", "[dsp][oversampling]")
{
    const auto config = GENERATE (from_range (productConfigs()));
    auto ours = makeOversampler (config);
    ours->initProcessing (48000.0, 128);

    // The reference needs the same stages as makeOversampler creates, so its attenuations, widths
    // and latency setting have to be kept in step with that function.
    juce::dsp::Oversampling<float> reference (2);
    reference.clearOversamplingStages();
    const auto upDb = config.use == Use::main ? -90.0f : -80.0f;
    const auto downDb = config.use == Use::main ? -80.0f : -75.0f;
    const auto type = config.type == iir ? juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR
                                         : juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple;

    for (int i = 0; i < config.numStages; ++i)
        reference.addOversamplingStage (type, 0.05f, upDb, 0.05f, downDb);

    reference.setUsingIntegerLatency (config.integerLatency);
    reference.initProcessing (128);

    INFO (config.name);
    REQUIRE (ours->getLatencyInSamples() == Approx (reference.getLatencyInSamples()).margin (1.0e-4));

    juce::Random random (17);
    juce::AudioBuffer<float> a (2, 128), b (2, 128);

    for (int block = 0; block < 40; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
            {
                // One draw is written to both buffers, as each implementation overwrites its input
                // with its output.
                const auto x = random.nextFloat() * 2.0f - 1.0f;
                a.setSample (ch, i, x);
                b.setSample (ch, i, x);
            }

        juce::dsp::AudioBlock<float> blockA (a), blockB (b);
        auto upA = ours->processSamplesUp (blockA);
        auto upB = reference.processSamplesUp (blockB);
        REQUIRE (upA.getNumSamples() == upB.getNumSamples());

        // The up pass has to match bit-equal values on channel 1, whereas the final output of both
        // channels is compared with a small tolerance.
        for (size_t i = 0; i < upA.getNumSamples(); ++i)
            REQUIRE (upA.getSample (1, (int) i) == upB.getSample (1, (int) i));

        ours->processSamplesDown (blockA);
        reference.processSamplesDown (blockB);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                REQUIRE (a.getSample (ch, i) == Approx (b.getSample (ch, i)).margin (1.0e-6));
    }
}

TEST_CASE ("Oversampler gives a stereo block bit for bit what each channel gives alone", "[dsp][oversampling]")
{
    // Stereo blocks take the paired path through the all-pass branches, one-channel blocks the
    // plain one; both must compute the same numbers.
    const auto config = GENERATE (from_range (productConfigs()));
    INFO (config.name);

    // Three instances with identical settings keep separate state: one sees both channels
    // together, the others see one channel each.
    auto stereo = makeOversampler (config);
    auto left = makeOversampler (config);
    auto right = makeOversampler (config);

    for (auto* os : { stereo.get(), left.get(), right.get() })
        os->initProcessing (48000.0, 300);

    juce::Random random (23);
    juce::AudioBuffer<float> both (2, 300), alone[2] = { juce::AudioBuffer<float> (1, 300), juce::AudioBuffer<float> (1, 300) };
    size_t upMismatches = 0, downMismatches = 0;

    // Varied lengths, down to a single sample, make the states cross block borders at irregular
    // places. The first four blocks are loud, the last three faint.
    const int lengths[] = { 300, 1, 77, 256, 3, 300, 150 };

    for (size_t block = 0; block < std::size (lengths); ++block)
    {
        const auto length = lengths[block];

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
            {
                // Loud noise, then faint noise in which the states fall below the snap-to-zero
                // threshold.
                const auto x = (random.nextFloat() * 2.0f - 1.0f) * (block < 4 ? 1.0f : 1.0e-10f);
                both.setSample (ch, i, x);
                alone[ch].setSample (0, i, x);
            }

        auto blockBoth = juce::dsp::AudioBlock<float> (both).getSubBlock (0, (size_t) length);
        juce::dsp::AudioBlock<float> blocks[] = { juce::dsp::AudioBlock<float> (alone[0]).getSubBlock (0, (size_t) length),
                                                  juce::dsp::AudioBlock<float> (alone[1]).getSubBlock (0, (size_t) length) };
        auto upBoth = stereo->processSamplesUp (blockBoth);
        auto upLeft = left->processSamplesUp (blocks[0]);
        auto upRight = right->processSamplesUp (blocks[1]);
        REQUIRE (upBoth.getNumSamples() == upLeft.getNumSamples());

        for (size_t i = 0; i < upBoth.getNumSamples(); ++i)
        {
            // Comparing bytes is stricter than ==, which treats 0.0 and -0.0 as equal. Mismatches
            // are counted so that a failure reports their number instead of stopping at the first.
            upMismatches += std::memcmp (upBoth.getChannelPointer (0) + i, upLeft.getChannelPointer (0) + i, sizeof (float)) != 0 ? 1 : 0;
            upMismatches += std::memcmp (upBoth.getChannelPointer (1) + i, upRight.getChannelPointer (0) + i, sizeof (float)) != 0 ? 1 : 0;
        }

        stereo->processSamplesDown (blockBoth);
        left->processSamplesDown (blocks[0]);
        right->processSamplesDown (blocks[1]);

        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < 2; ++ch)
                downMismatches += std::memcmp (both.getReadPointer (ch) + i, alone[ch].getReadPointer (0) + i, sizeof (float)) != 0 ? 1 : 0;
    }

    CHECK (upMismatches == 0);
    CHECK (downMismatches == 0);
}

namespace
{
/** The equiripple stage as it was evaluated before its histories: the state of all N taps moved
    by two every sample, one output at a time. */
struct PreviousEquirippleStage
{
    // Takes its taps from the same JUCE design function for both directions, so only the
    // evaluation can differ from the stage under test. One object holds the state of a single
    // channel.
    PreviousEquirippleStage (float transitionWidth, float stopbandDbUp, float stopbandDbDown)
    {
        using Design = juce::dsp::FilterDesign<float>;
        const auto up = Design::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDbUp);
        const auto down = Design::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDbDown);
        firUp.assign (up->coefficients.begin(), up->coefficients.end());
        firDown.assign (down->coefficients.begin(), down->coefficients.end());
        stateUp.assign (firUp.size(), 0.0f);
        stateDown.assign (firDown.size(), 0.0f);
        // One slot for each position from 0 to quarter, as used by the down pass.
        second.assign (firDown.size() / 4 + 1, 0.0f);
    }

    void up (const float* in, float* out, size_t numSamples)
    {
        const auto n = firUp.size(), half = n / 2;

        for (size_t i = 0; i < numSamples; ++i)
        {
            // The factor of 2 makes up for the level lost when zeros are placed between the input
            // samples.
            stateUp[n - 1] = 2 * in[i];
            auto even = 0.0f;

            // The taps are symmetric, so the two states sharing a tap are added first and
            // multiplied once. In a half-band filter every second tap is zero apart from the
            // centre one, hence the step of 2. With 7 taps this uses the state pairs 0 and 6, then
            // 2 and 4. The order of the additions affects the last bits and must stay.
            for (size_t k = 0; k < half; k += 2)
                even += (stateUp[k] + stateUp[n - 1 - k]) * firUp[k];

            out[2 * i] = even;
            // The odd output sees nothing but the centre tap, so it is a scaled and delayed input
            // sample. With 7 taps it reads state 4, the previous input.
            out[2 * i + 1] = stateUp[half + 1] * firUp[half];

            // Only even slots are in use, so moving the state by two advances it one input sample.
            for (size_t k = 0; k + 2 < n; k += 2)
                stateUp[k] = stateUp[k + 2];
        }
    }

    void down (const float* work, float* out, size_t numSamples)
    {
        const auto n = firDown.size(), half = n / 2, quarter = half / 2;

        for (size_t i = 0; i < numSamples; ++i)
        {
            // Even samples go through the symmetric taps, odd samples only meet the centre tap and
            // wait in a separate ring.
            stateDown[n - 1] = work[2 * i];
            auto y = 0.0f;

            for (size_t k = 0; k < half; k += 2)
                y += (stateDown[k] + stateDown[n - 1 - k]) * firDown[k];

            // The slot is read before it is overwritten, giving a delay of quarter + 1 outputs.
            // With 7 taps the ring has 2 slots, so output i uses work[2 * i - 3], three samples
            // behind the newest one, exactly where centre tap 3 belongs.
            y += second[position] * firDown[half];
            second[position] = work[2 * i + 1];
            out[i] = y;

            for (size_t k = 0; k + 2 < n; k += 2)
                stateDown[k] = stateDown[k + 2];

            // The index runs downwards and wraps from 0 to quarter.
            position = position == 0 ? quarter : position - 1;
        }
    }

    std::vector<float> firUp, firDown, stateUp, stateDown, second;
    // Kept between calls, so splitting the signal into blocks does not change the result.
    size_t position = 0;
};
} // namespace

TEST_CASE ("The equiripple stage gives its previous evaluation bit for bit", "[dsp][oversampling]")
{
    // Both filter pairs the chain uses, blocks of every length up to the prepared maximum.
    const auto stopbands = GENERATE (std::make_pair (-90.0f, -80.0f), std::make_pair (-80.0f, -75.0f));
    CAPTURE (stopbands.first, stopbands.second);

    juce::tavo::Oversampling2TimesEquirippleFIR<float> stage (2, 0.05f, stopbands.first, 0.05f, stopbands.second);
    stage.initProcessing (64);
    stage.reset();
    // One reference for each channel, copied from the same freshly designed state.
    std::vector<PreviousEquirippleStage> previous (2, PreviousEquirippleStage (0.05f, stopbands.first, stopbands.second));

    juce::Random random (23);
    juce::AudioBuffer<float> input (2, 64), output (2, 64), expectedUp (2, 128), expectedDown (2, 64);
    size_t mismatches = 0;

    for (int block = 0; block < 60; ++block)
    {
        // Every seventh block has the full 64 samples; the others draw a length from 1 to 64.
        const auto numSamples = (size_t) (block % 7 == 0 ? 64 : 1 + random.nextInt (64));

        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < numSamples; ++i)
                input.setSample (ch, (int) i, random.nextFloat() * 2.0f - 1.0f);

        const juce::dsp::AudioBlock<const float> in (input.getArrayOfReadPointers(), 2, numSamples);
        stage.processSamplesUp (in);
        // This view is still read after the stage's down pass, both by the reference and by the
        // comparison, so it depends on that pass leaving the buffer intact.
        auto up = stage.getProcessedSamples (2, 2 * numSamples);
        juce::dsp::AudioBlock<float> out (output.getArrayOfWritePointers(), 2, numSamples);
        stage.processSamplesDown (out);

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& reference = previous[(size_t) ch];
            reference.up (input.getReadPointer (ch), expectedUp.getWritePointer (ch), numSamples);
            // The stage filters down what its own up pass left in its buffer.
            reference.down (up.getChannelPointer ((size_t) ch), expectedDown.getWritePointer (ch), numSamples);

            // Compares the whole block at once, so each channel adds at most one mismatch per
            // direction and block.
            mismatches += std::memcmp (up.getChannelPointer ((size_t) ch), expectedUp.getReadPointer (ch), 2 * numSamples * sizeof (float)) != 0;
            mismatches += std::memcmp (output.getReadPointer (ch), expectedDown.getReadPointer (ch), numSamples * sizeof (float)) != 0;
        }
    }

    CHECK (mismatches == 0);
}
