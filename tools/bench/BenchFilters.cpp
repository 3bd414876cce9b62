/*
 * Times several filter classes on stereo noise at 48 kHz and returns one row for each setting and
 * block size. The benchmark lambda builds and prepares a filter, then hands measure a callback
 * that processes one block. measure copies the same noise into its work buffer ahead of each
 * callback, so the filter's state runs on from block to block while its input repeats. Settings
 * are fixed before the timing starts, except in the gliding cases, which change one inside the
 * callback. Where two rows share filter objects, the second starts from the state the first left.
 */
#include "bench/Benchmark.h"

#include "dsp/filters/MultiModeSVF.h"
#include "dsp/filters/OnePoleFilter.h"
#include "dsp/filters/StateVariableFilter.h"
#include "processing/MidSideFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
// caseName spells this rate out as "48 kHz", so the two have to change together.
constexpr double benchRate = 48000.0;
constexpr int benchChannels = 2;
// The two sizes separate fixed per-block cost from per-sample cost: work done once per call is
// spread over 64 samples in one row and over 512 in the other.
const int benchBlockSizes[] = { 64, 512 };

// The fixed seed gives the same samples on each call with the same size, which keeps rows
// comparable. One generator runs on through both channels, so left and right differ. nextFloat
// lies in [0, 1), which maps to [-0.5, 0.5): 0.75 becomes (1.5 - 1) * 0.5 = 0.25.
juce::AudioBuffer<float> makeNoise (int blockSize)
{
    juce::AudioBuffer<float> buffer (benchChannels, blockSize);
    juce::Random random (1234);

    for (int ch = 0; ch < benchChannels; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.5f);

    return buffer;
}

// For example, "SVF low-pass" with 64 gives "SVF low-pass, 48 kHz, block 64".
std::string caseName (const std::string& what, int blockSize)
{
    return what + ", 48 kHz, block " + std::to_string (blockSize);
}

// The filters are stable and the input is refilled from a saved copy each block, so the cost is
// that of steady processing of noise, never of denormals or runaway values.
template <typename Process>
double measure (int blockSize, Process&& process)
{
    const auto source = makeNoise (blockSize);
    // The block is a view of this buffer's memory, not a copy. The refill below must therefore
    // write into the same storage, which copyFrom does, as it never reallocates.
    juce::AudioBuffer<float> buffer (source);
    juce::dsp::AudioBlock<float> block (buffer);

    // The refill sits inside the timed callback, so two channel copies per block are part of each
    // figure. They are the same for all rows of one block size.
    return zendro::bench::nanosecondsPerSample (blockSize, benchChannels, [&]
    {
        for (int ch = 0; ch < benchChannels; ++ch)
            buffer.copyFrom (ch, 0, source, ch, 0, blockSize);

        process (block);
    });
}
} // namespace

ZENDRO_BENCHMARK ("Filters", []
{
    std::vector<zendro::bench::Result> results;
    // Sets the flush-to-zero mode of this thread until the lambda returns, so it covers the
    // callbacks that measure runs below.
    juce::ScopedNoDenormals noDenormals;

    for (const auto blockSize : benchBlockSizes)
    {
        {
            using Type = juce::tavo::StateVariableFilter::Type;
            const std::pair<Type, const char*> types[] = { { Type::lowPass, "low-pass" }, { Type::normalisedBandPass, "normalised band-pass" },
                                                           { Type::highPass, "high-pass" }, { Type::allPass, "all-pass" } };

            // The binding called name is used for the row's label but not inside the callback,
            // since C++17 lambdas cannot capture structured bindings.
            for (const auto& [type, name] : types)
            {
                // A new filter per type, so no row inherits the state or coefficients of the one
                // before.
                juce::tavo::StateVariableFilter filter;
                filter.setType (type);
                filter.setCutoffFrequency (2000.0f);
                filter.prepare (benchRate, blockSize, benchChannels);

                results.push_back ({ "Filters", caseName (std::string ("SVF ") + name, blockSize),
                                     measure (blockSize, [&] (auto& block) { filter.process (block); }), "ns/sample/ch" });
            }
        }

        {
            using Type = juce::tavo::MultiModeSVF::Type;
            using Saturation = juce::tavo::MultiModeSVF::Saturation;

            // Pairs a response with an integrator saturation, so the last two entries time the
            // same low-pass and differ in the saturation alone.
            struct Setting { Type type; Saturation saturation; const char* name; };
            const Setting settings[] = { { Type::bell, Saturation::none, "bell" },
                                         { Type::tilt, Saturation::none, "tilt" },
                                         { Type::lowPass, Saturation::tanh, "low-pass, tanh integrators" },
                                         { Type::lowPass, Saturation::arctangent, "low-pass, atan integrators" } };

            for (const auto& setting : settings)
            {
                // As above, the setters come before prepare and nothing changes during timing, so
                // these rows show the cost with fixed settings.
                juce::tavo::MultiModeSVF filter;
                filter.setType (setting.type);
                filter.setGain (2.0f);
                filter.setSaturation (setting.saturation);
                filter.prepare (benchRate, blockSize, benchChannels);

                results.push_back ({ "Filters", caseName (std::string ("multi-mode ") + setting.name, blockSize),
                                     measure (blockSize, [&] (auto& block) { filter.process (block); }), "ns/sample/ch" });
            }

            // Always gliding: every block retargets the coefficients, so the per-sample path runs.
            juce::tavo::MultiModeSVF filter;
            filter.setType (Type::tilt);
            filter.prepare (benchRate, blockSize, benchChannels);
            // Counts blocks across callbacks. It lives outside the lambda and is captured by
            // reference, because a local inside would start again at zero for each block.
            int flip = 0;

            results.push_back ({ "Filters", caseName ("multi-mode tilt, gliding", blockSize),
                                 measure (blockSize, [&] (auto& block)
                                 {
                                     // Odd blocks get 2.0 and even ones 0.5: the first call raises
                                     // flip to 1 and picks 2.0, the second to 2 and picks 0.5. Two
                                     // successive blocks thus never ask for the same gain.
                                     filter.setGain ((++flip & 1) != 0 ? 2.0f : 0.5f);
                                     // In the rows above, prepare follows the setters. Here the
                                     // gain changes after prepare, so update is called before the
                                     // block is processed.
                                     filter.update();
                                     filter.process (block);
                                 }),
                                 "ns/sample/ch" });
        }

        {
            // Six filters in series as the minimum-phase chain runs them: filter after filter, and
            // all in one pass.
            using SVF = juce::tavo::StateVariableFilter;
            using Multi = juce::tavo::MultiModeSVF;
            // Both rows below run these same six filters, two here and four in multi, so the rows
            // differ in how the work is ordered and not in the filters' settings.
            SVF passes[2];
            Multi multi[4];

            for (auto& pass : passes)
            {
                pass.setType (SVF::Type::highPass);
                pass.setCutoffFrequency (30.0f);
                pass.prepare (benchRate, blockSize, benchChannels);
            }

            // The position in this list is the position in multi, and so the place in the series
            // after the two high-pass filters.
            const Multi::Type multiTypes[] = { Multi::Type::tilt, Multi::Type::highPass, Multi::Type::highShelf, Multi::Type::tilt };

            for (size_t k = 0; k < 4; ++k)
            {
                multi[k].setType (multiTypes[k]);
                multi[k].setGain (1.5f);
                multi[k].prepare (benchRate, blockSize, benchChannels);
            }

            // Each filter goes over the whole block, both channels, before the next one starts,
            // which makes six passes over the audio.
            results.push_back ({ "Filters", caseName ("six in series, one by one", blockSize),
                                 measure (blockSize, [&] (auto& block)
                                 {
                                     for (auto& pass : passes)
                                         pass.process (block);

                                     for (auto& filter : multi)
                                         filter.process (block);
                                 }),
                                 "ns/sample/ch" });

            results.push_back ({ "Filters", caseName ("six in series, one pass", blockSize),
                                 measure (blockSize, [&] (auto& block)
                                 {
                                     // The sections are gathered inside the callback, so the cost
                                     // of fetching all six for each block counts towards this row.
                                     juce::tavo::SVFCascadeSection sections[6];
                                     passes[0].getCascadeSection (sections[0], benchChannels);
                                     passes[1].getCascadeSection (sections[1], benchChannels);

                                     // The offset of 2 leaves the first two places to passes:
                                     // multi[0] goes to sections[2] and multi[3] to sections[5],
                                     // the same order as in the row above.
                                     for (size_t k = 0; k < 4; ++k)
                                         multi[k].getCascadeSection (sections[k + 2], benchChannels);

                                     // Takes exactly a left and a right pointer, so this row
                                     // relies on benchChannels being 2.
                                     juce::tavo::processSVFCascade (sections, 6, block.getChannelPointer (0), block.getChannelPointer (1),
                                                                    block.getNumSamples());
                                 }),
                                 "ns/sample/ch" });
        }

        {
            using Type = juce::tavo::OnePoleFilter::Type;
            const std::pair<Type, const char*> types[] = { { Type::lowPass, "low-pass" }, { Type::highPass, "high-pass" }, { Type::allPass, "all-pass" } };

            for (const auto& [type, name] : types)
            {
                // One filter serves both rows of a type: the per-sample row goes on from the state
                // that the block row left behind.
                juce::tavo::OnePoleFilter filter;
                filter.setType (type);
                filter.setCutoffFrequency (100.0f);
                filter.prepare (benchRate, blockSize, benchChannels);

                results.push_back ({ "Filters", caseName (std::string ("one-pole ") + name, blockSize),
                                     measure (blockSize, [&] (auto& block) { filter.process (block); }), "ns/sample/ch" });

                // The dynamics processor runs the filter one sample at a time.
                results.push_back ({ "Filters", caseName (std::string ("one-pole ") + name + " per sample", blockSize),
                                     measure (blockSize, [&] (auto& block)
                                     {
                                         // One channel is finished before the next begins. The
                                         // channel index goes along with each sample, since a
                                         // single filter object serves both.
                                         for (int ch = 0; ch < benchChannels; ++ch)
                                         {
                                             auto* samples = block.getChannelPointer ((size_t) ch);
                                             for (size_t i = 0; i < block.getNumSamples(); ++i)
                                                 samples[i] = filter.processSample (ch, samples[i]);
                                         }
                                     }),
                                     "ns/sample/ch" });
            }
        }

        for (const auto gliding : { false, true })
        {
            MidSideFilter filter;
            filter.prepare (benchRate, blockSize);
            filter.setDimension (0.7f);
            // reset comes last, when the filter is prepared and already holds the dimension of
            // 0.7.
            filter.reset();
            int flip = 0;

            results.push_back ({ "Filters", caseName (gliding ? "mid/side, dimension gliding" : "mid/side, dimension 0.7", blockSize),
                                 measure (blockSize, [&] (auto& block)
                                 {
                                     // The first call asks for 0.7, the value already set, so the
                                     // first real change comes with the second block, which asks
                                     // for 0.3. Without gliding, flip stays at 0 and the dimension
                                     // is left alone.
                                     if (gliding)
                                         filter.setDimension ((++flip & 1) != 0 ? 0.7f : 0.3f);

                                     filter.process (block);
                                 }),
                                 "ns/sample/ch" });
        }
    }

    return results;
});
