/*
 * Proves that running a series of state-variable filters through processSVFCascade changes nothing
 * compared with running them one after another. Series holds the filters and offers both paths:
 * the plain one calls each filter's process, and the cascade one asks each filter for a section
 * and hands the array over in a single call. Equal series are built twice and fed equal blocks,
 * then samples and filter states are compared as bytes. Further tests cover when a filter must
 * refuse to give a section and that the cascade call does not allocate.
 */
#include "dsp/filters/MultiModeSVF.h"
#include "dsp/filters/StateVariableFilter.h"
#include "dsp/filters/SVFCascade.h"
#include "support/AllocationCounter.h"

#include <catch2/catch.hpp>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using juce::tavo::MultiModeSVF;
using juce::tavo::StateVariableFilter;
using juce::tavo::SVFCascadeSection;

namespace
{
constexpr double rate = 96000.0;

/** A series of filters built twice with the same settings: one copy runs filter after filter
    through their own process, the other through the cascade. */
struct Series
{
    // At most one pointer is set, and both processing paths test multiMode, then fixed, then fall
    // back to the gain. The order of the entries in the vector is the signal order.
    struct Filter
    {
        std::unique_ptr<MultiModeSVF> multiMode;
        std::unique_ptr<StateVariableFilter> fixed;
        float gain = 0.0f; // neither: a plain gain
    };

    std::vector<Filter> filters;

    // All settings are made before prepare, so the filter starts on them and has no later change
    // to glide to.
    void addMultiMode (MultiModeSVF::Type type, float frequencyHz, float q, float gain, int numChannels)
    {
        Filter f;
        f.multiMode = std::make_unique<MultiModeSVF>();
        f.multiMode->setType (type);
        f.multiMode->setFrequency (frequencyHz);
        f.multiMode->setQ (q);
        f.multiMode->setGain (gain);
        f.multiMode->prepare (rate, 512, numChannels);
        filters.push_back (std::move (f));
    }

    void addFixed (StateVariableFilter::Type type, float frequencyHz, float q, int numChannels)
    {
        Filter f;
        f.fixed = std::make_unique<StateVariableFilter>();
        f.fixed->setType (type);
        f.fixed->setCutoffFrequency (frequencyHz);
        f.fixed->setQ (q);
        f.fixed->prepare (rate, 512, numChannels);
        filters.push_back (std::move (f));
    }

    void addGain (float gain)
    {
        Filter f;
        f.gain = gain;
        filters.push_back (std::move (f));
    }

    // The block is a view of the caller's samples, so each filter works in place on the output of
    // the one before, even through the const reference.
    void processOneByOne (const juce::dsp::AudioBlock<float>& block)
    {
        for (auto& f : filters)
        {
            if (f.multiMode != nullptr)
                f.multiMode->process (block);
            else if (f.fixed != nullptr)
                f.fixed->process (block);
            else
                block.multiplyBy (f.gain);
        }
    }

    // Returns false as soon as one filter refuses. No audio has been touched by then, because the
    // cascade call comes after every section has been collected.
    bool processAsCascade (const juce::dsp::AudioBlock<float>& block)
    {
        const auto numChannels = (int) block.getNumChannels();
        // Sections are collected again for each block and dropped on return, so whatever must last
        // between blocks has to end up in the filters themselves. This vector allocates, which is
        // why the allocation test uses its own array.
        std::vector<SVFCascadeSection> sections (filters.size());

        for (size_t k = 0; k < filters.size(); ++k)
        {
            auto& f = filters[k];

            if (f.multiMode != nullptr)
            {
                if (! f.multiMode->getCascadeSection (sections[k], numChannels))
                    return false;
            }
            else if (f.fixed != nullptr)
            {
                if (! f.fixed->getCascadeSection (sections[k], numChannels))
                    return false;
            }
            else
            {
                sections[k].output = SVFCascadeSection::Output::gain;
                // Both entries get the gain whatever the channel count, so a stereo block is
                // scaled alike on both sides.
                sections[k].low[0] = sections[k].low[1] = f.gain;
            }
        }

        // A null second pointer marks a mono block.
        juce::tavo::processSVFCascade (sections.data(), sections.size(), block.getChannelPointer (0),
                                       numChannels > 1 ? block.getChannelPointer (1) : nullptr, block.getNumSamples());
        return true;
    }
};

// The same arguments give the same settings in fresh filters, so two calls yield twins that share
// no state. Any number outside 0 to 2 selects the single section.
std::unique_ptr<Series> makeSeries (int which, int numChannels)
{
    using M = MultiModeSVF::Type;
    using S = StateVariableFilter::Type;
    auto series = std::make_unique<Series>();

    switch (which)
    {
        case 0: // the minimum-phase chain: two passes, both tilts and the focus filters
            // This series has nine filters and no plain gain. The allocation test relies on both
            // facts, so its array and loop must change along with this list.
            series->addFixed (S::lowPass, 18000.0f, 0.54f, numChannels);
            series->addFixed (S::lowPass, 18000.0f, 1.31f, numChannels);
            series->addFixed (S::highPass, 30.0f, 0.54f, numChannels);
            series->addFixed (S::highPass, 30.0f, 1.31f, numChannels);
            series->addMultiMode (M::tilt, 1000.0f, 0.70710677f, 1.4f, numChannels);
            series->addMultiMode (M::tilt, 4000.0f, 0.70710677f, 0.6f, numChannels);
            series->addMultiMode (M::highPass, 25.0f, 0.6f, 1.0f, numChannels);
            series->addMultiMode (M::highShelf, 12000.0f, 0.70710677f, 1.25f, numChannels);
            series->addMultiMode (M::tilt, 350.0f, 0.70710677f, 0.9f, numChannels);
            break;
        case 1: // the dimension stage's side path
            series->addMultiMode (M::tilt, 244.0f, 0.4775f, 2.4f, numChannels);
            series->addGain (0.65f);
            series->addMultiMode (M::bell, 127.8f, 0.799f, 0.8f, numChannels);
            break;
        case 2: // every other response, with extreme cut-offs and Q
            // The notch sits at 47000 Hz, just below the 48000 Hz Nyquist limit, and the all-pass
            // gets a Q of 0, so the limits applied to settings must agree in both paths.
            for (const auto type : { S::bandPass, S::normalisedBandPass, S::allPass, S::notch })
                series->addFixed (type, type == S::notch ? 47000.0f : 700.0f, type == S::allPass ? 0.0f : 7.0f, numChannels);

            // The low-pass cut-off is far above Nyquist and the low shelf has a gain close to
            // zero. With the four above this makes ten filters, longer than several of the test
            // blocks.
            for (const auto type : { M::lowPass, M::bandPass, M::bell, M::lowShelf, M::notch, M::allPass })
                series->addMultiMode (type, type == M::lowPass ? 1.0e6f : 2500.0f, type == M::bell ? 12.0f : 0.3f,
                                      type == M::lowShelf ? 1.0e-12f : 3.0f, numChannels);
            break;
        default: // one section alone
            series->addMultiMode (M::bell, 3000.0f, 2.0f, 2.0f, numChannels);
            break;
    }

    return series;
}
} // namespace

TEST_CASE ("Filters run as one cascade give the one-by-one result bit for bit", "[dsp][filters][svf]")
{
    const auto which = GENERATE (0, 1, 2, 3);
    const auto numChannels = GENERATE (1, 2);
    INFO ("series " << which << ", " << numChannels << " channel(s)");

    auto oneByOne = makeSeries (which, numChannels);
    auto cascade = makeSeries (which, numChannels);

    // Noise, a loud sine, silence, then values no filter should see (each channel its own).
    juce::AudioBuffer<float> input (numChannels, 3000);
    juce::Random random (11);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        for (int i = 0; i < 3000; ++i)
        {
            float x;

            if (i < 1200)
                x = (float) (random.nextDouble() * 2.0 - 1.0) * (ch == 0 ? 1.0f : 0.3f);
            else if (i < 2200)
                x = 4.0f * (float) std::sin (0.01 * i * (ch + 1));
            else if (i < 2900)
                x = 0.0f;
            else
                x = i == 2950 + ch ? std::numeric_limits<float>::infinity() : 1.0e-3f;

            input.setSample (ch, i, x);
        }
    }

    juce::AudioBuffer<float> expected (input), actual (input);
    size_t position = 0;

    // Blocks of uneven lengths, including a single sample, an empty block and blocks shorter
    // than the series.
    for (const size_t length : { 1, 0, 511, 3, 512, 64, 1000, 2, 907 })
    {
        const auto expectedBlock = juce::dsp::AudioBlock<float> (expected).getSubBlock (position, length);
        const auto actualBlock = juce::dsp::AudioBlock<float> (actual).getSubBlock (position, length);
        oneByOne->processOneByOne (expectedBlock);
        // This call must stay outside any conditional: a refusal leaves the block unfiltered, and
        // REQUIRE ends the test there.
        REQUIRE (cascade->processAsCascade (actualBlock));
        position += length;
    }

    REQUIRE (position == 3000);
    size_t mismatches = 0;

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < 3000; ++i)
            mismatches += std::memcmp (expected.getReadPointer (ch) + i, actual.getReadPointer (ch) + i, sizeof (float)) != 0 ? 1 : 0;

    CHECK (mismatches == 0);

    // The states carry on: both copies answer a further block alike.
    for (size_t k = 0; k < oneByOne->filters.size(); ++k)
    {
        // States are read from the fixed filters alone; multi-mode entries are compared through
        // their samples.
        if (auto* filter = oneByOne->filters[k].fixed.get())
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float a[] = { filter->getFirstState (ch), filter->getSecondState (ch) };
                const float b[] = { cascade->filters[k].fixed->getFirstState (ch), cascade->filters[k].fixed->getSecondState (ch) };
                CHECK (std::memcmp (a, b, sizeof (a)) == 0);
            }
        }
    }
}

TEST_CASE ("Filters that must run alone are not offered to a cascade", "[dsp][filters][svf]")
{
    SVFCascadeSection section;
    MultiModeSVF filter;
    filter.setType (MultiModeSVF::Type::bell);
    filter.prepare (rate, 512, 2);

    CHECK (filter.getCascadeSection (section, 2));
    CHECK (filter.getCascadeSection (section, 1));
    // The filter was prepared for two channels, and a section has to cover one or two, so both
    // three and zero are refused.
    CHECK_FALSE (filter.getCascadeSection (section, 3));
    CHECK_FALSE (filter.getCascadeSection (section, 0));

    // A new setting glides; once the glide is over the filter joins again.
    filter.setGain (3.0f);
    filter.update();
    CHECK_FALSE (filter.getCascadeSection (section, 2));
    // The cast drops any fraction of a sample, and the extra one makes up for it: a glide of 100.6
    // samples would need 101, not 100.
    juce::AudioBuffer<float> buffer (2, (int) (MultiModeSVF::glideSeconds * rate) + 1);
    buffer.clear();
    filter.process (juce::dsp::AudioBlock<float> (buffer));
    CHECK (filter.getCascadeSection (section, 2));

    filter.setSaturation (MultiModeSVF::Saturation::tanh);
    // Saturation has to rule the filter out at once, with no update or processing in between.
    CHECK_FALSE (filter.getCascadeSection (section, 2));

    StateVariableFilter fixed;
    fixed.prepare (rate, 512, 1);
    CHECK (fixed.getCascadeSection (section, 1));
    // Two channels were fine for the filter above, but this one was prepared for one, so the
    // prepared count limits the request too.
    CHECK_FALSE (fixed.getCascadeSection (section, 2));
}

TEST_CASE ("A cascade does not allocate", "[dsp][filters][svf]")
{
    auto series = makeSeries (0, 2);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    SVFCascadeSection sections[9];

    for (size_t k = 0; k < 9; ++k)
    {
        auto& f = series->filters[k];
        // The inner brackets make the whole choice one value, since REQUIRE cannot take apart a
        // bare conditional expression. Without a multi-mode filter the entry must hold a fixed
        // one.
        REQUIRE ((f.multiMode != nullptr ? f.multiMode->getCascadeSection (sections[k], 2)
                                         : f.fixed->getCascadeSection (sections[k], 2)));
    }

    // Created once the sections are filled, so the count covers the cascade call and not the
    // setup.
    zendro::test::ScopedAllocationCounter counter;
    juce::tavo::processSVFCascade (sections, 9, buffer.getWritePointer (0), buffer.getWritePointer (1), 512);
    CHECK (counter.getCount() == 0);
}
