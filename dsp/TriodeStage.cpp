/*
 * Runs a nonlinear recursion with feedback on each channel: a slow state is stepped from two terms
 * of the previous sample, the scaled input minus that state goes through a tanh-like curve, and
 * the result is high-passed, inverted, scaled and clamped. setType picks the constants and rest
 * values, prepare sizes the state, and reset loads the rest values and sends silence through
 * process to settle it. process hands the channels in groups of four, two or one to a single
 * template.
 */
#include "dsp/TriodeStage.h"

#include <algorithm>
#include <iterator>

namespace juce::tavo
{
namespace
{
constexpr int settleSamples = 2048;

struct Shape
{
    float blend, bias, inputGain, outputGain;
};

constexpr Shape shapes[] = {
    { 0.3f, 0.6f, 0.2f, 0.06f },
    { 0.2f, 0.1f, 0.4f, 0.02f },
    { 0.0f, 0.0f, 1.0f, 0.016f },
    { 0.22f, 0.12f, 0.45f, 0.02f },
};

// Start values for silence: X0 for couplingState, I0 for plateTerm, V0 for plateVoltage. They
// belong together, since processChannels computes plateTerm as (300 - v) * 1e-5: the first row
// gives (300 - 177.28723) * 1e-5 = 0.00122713, its I0.
struct Rest
{
    float X0, I0, V0;
};

/** The rest state of a type at a rate, or nullptr where the type has no row for the rate. */
const Rest* findRest (int type, double rate) noexcept
{
    static constexpr Rest type0[] = { { 1.2273903f, 0.0012271276f, 177.28723f },
                                      { 1.2274057f, 0.0012271197f, 177.28802f },
                                      { 1.2275635f, 0.0012270381f, 177.29619f } };
    static constexpr Rest type1[] = { { 1.0956166f, 0.0010953539f, 190.46461f },
                                      { 1.0956315f, 0.0010953456f, 190.46544f },
                                      { 1.0957854f, 0.0010952598f, 190.47401f } };
    static constexpr Rest type2 = { 1.1655107f, 0.0011655081f, 183.44919f };
    static constexpr Rest type3[] = { { 1.0942782f, 0.0010923059f, 190.76941f },
                                      { 1.0943593f, 0.0010922604f, 190.77396f },
                                      { 1.0949498f, 0.0010919286f, 190.80714f },
                                      { 1.0950019f, 0.0010918992f, 190.81007f },
                                      { 1.0952973f, 0.0010917332f, 190.82668f } };

    switch (type)
    {
        case 0:
        case 1:
        {
            const auto* rows = type == 0 ? type0 : type1;

            // Rates between the rows, such as 64000, get nullptr, and setEquilibrium then keeps
            // the rest values it had.
            if (rate <= 44100.0) return rows;
            if (rate == 48000.0) return rows + 1;
            if (rate >= 88200.0) return rows + 2;
            return nullptr;
        }
        case 2:
            return &type2;
        case 3:
            if (rate <= 44100.0) return type3;
            if (rate == 48000.0) return type3 + 1;
            if (rate == 88200.0) return type3 + 2;
            if (rate == 96000.0) return type3 + 3;
            if (rate >= 176400.0) return type3 + 4;
            return nullptr;
        default:
            return nullptr;
    }
}
} // namespace

TriodeStage::TriodeStage()
{
    highPass.setType (StateVariableFilter::Type::highPass);
    highPass.setCutoffFrequency (20.0f);
    highPass.setQ (0.70710677f);
    // Type 2 has one rest row for every rate, so this finds values before prepare has set a rate.
    setEquilibrium (2);
}

void TriodeStage::setType (int newType)
{
    type = newType;
    setEquilibrium (newType);

    // Without channel state there is nothing to settle. Otherwise the change discards the running
    // state and costs a silent run of settleSamples.
    if (! couplingState.empty())
        reset();
}

void TriodeStage::setEquilibrium (int forType) noexcept
{
    if (forType < 0 || forType >= (int) std::size (shapes))
        return;

    const auto& shape = shapes[forType];
    blend = shape.blend;
    bias = shape.bias;
    inputGain = shape.inputGain;
    outputGain = shape.outputGain;

    if (const auto* rest = findRest (forType, sampleRate))
    {
        X0 = rest->X0;
        I0 = rest->I0;
        V0 = rest->V0;
    }
}

void TriodeStage::prepare (double newSampleRate, int, int numChannels)
{
    sampleRate = newSampleRate;
    sampleRateReciprocal = 1.0 / newSampleRate;
    // Step size of the recursion in processChannels, about 0.208 at 48000.
    timeStep = 10000.0f * (float) sampleRateReciprocal;

    const auto channels = (size_t) std::max (0, numChannels);
    couplingState.assign (channels, 0.0f);
    gridTerm.assign (channels, 0.0f);
    plateTerm.assign (channels, 0.0f);
    plateVoltage.assign (channels, 0.0f);

    highPass.prepare (newSampleRate, settleSamples, (int) channels);
    workBuffer.setSize ((int) channels, settleSamples);

    // Has to come last: it runs process, which needs the state vectors, the filter and workBuffer
    // at their new sizes.
    reset();
}

void TriodeStage::reset() noexcept
{
    highPass.reset();

    std::fill (couplingState.begin(), couplingState.end(), X0);
    std::fill (plateTerm.begin(), plateTerm.end(), I0);
    std::fill (gridTerm.begin(), gridTerm.end(), 0.0f);
    std::fill (plateVoltage.begin(), plateVoltage.end(), V0);

    if (workBuffer.getNumChannels() > 0)
    {
        // The silent run carries the state and the high-pass from the table values towards their
        // own resting point. The buffer is cleared each time because process writes its output
        // into it.
        workBuffer.clear();
        process (juce::dsp::AudioBlock<float> (workBuffer));
    }
}

void TriodeStage::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // Channels beyond the prepared count are left untouched. Seven channels go as four, two and
    // one.
    const auto numChannels = std::min (block.getNumChannels(), couplingState.size());
    size_t channel = 0;

    for (; channel + 3 < numChannels; channel += 4)
    {
        float* channels[] = { block.getChannelPointer (channel), block.getChannelPointer (channel + 1),
                              block.getChannelPointer (channel + 2), block.getChannelPointer (channel + 3) };
        processChannels<4> (channels, channel, block.getNumSamples());
    }

    for (; channel + 1 < numChannels; channel += 2)
    {
        float* channels[] = { block.getChannelPointer (channel), block.getChannelPointer (channel + 1) };
        processChannels<2> (channels, channel, block.getNumSamples());
    }

    if (channel < numChannels)
    {
        float* channels[] = { block.getChannelPointer (channel) };
        processChannels<1> (channels, channel, block.getNumSamples());
    }
}

template <int numLanes>
void TriodeStage::processChannels (float* const* channels, size_t firstChannel, size_t numSamples) noexcept
{
    const auto f = timeStep;
    const auto h = blend, b = bias, kIn = inputGain, kOut = outputGain;
    const auto load = plateLoad, restVoltage = V0;

    // Two or four channels per loop: each sample depends on the one before, so only independent
    // channels can overlap. Each channel sees exactly the operations it would see alone.
    float c[numLanes], a[numLanes], p[numLanes], v[numLanes];

    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto index = firstChannel + (size_t) lane;
        c[lane] = couplingState[index];
        a[lane] = gridTerm[index];
        p[lane] = plateTerm[index];
        v[lane] = plateVoltage[index];
    }

    for (size_t i = 0; i < numSamples; ++i)
    {
        for (int lane = 0; lane < numLanes; ++lane)
        {
            // Two-stage step of dc/dt = a + p - 0.001 c
            const auto k = a[lane] + p[lane];
            // Midpoint rule: the inner bracket estimates c half a step ahead and the outer one
            // applies the slope found there. k comes from the previous sample's a and p, so the
            // feedback has one sample of delay and needs no iterative solver.
            c[lane] = c[lane] + f * (k - 0.001f * (c[lane] + 0.5f * f * (k - 0.001f * c[lane])));

            const auto e = std::clamp (channels[lane][i], -8.0f, 8.0f) * kIn - c[lane];

            // y o / (m o + 12) approximates tanh (y / 2)
            const auto y = e + 1.5f + b;
            const auto m = std::abs (y);
            const auto o = (m + 3.0f) * m + 6.0f;
            // For y = 2, o is 16 and T is 32 / 44 = 0.727, against tanh (1) = 0.762. The divisor
            // is at least 12, so it can't reach zero, and T stays between -1 and 1.
            const auto T = y * o / (m * o + 12.0f);
            // T near 1 gives 200 - load, T near -1 gives 200 + (2 h + 1) * load, so h widens the
            // swing on one side only.
            const auto plate = 200.0f - ((h + 1.0f) * T - h) * load;

            // Both sides of the grid's two regimes are computed and one is selected: the signal
            // crosses them at audio rate, where a branch would be mispredicted.
            const auto positiveGrid = plate * (1.0f - (b + e) * 0.006f);
            v[lane] = e > 0.0f ? positiveGrid : plate;

            // Taking off the rest voltage first keeps the large constant offset out of the filter.
            // Its channel index counts from the whole block, not from this group.
            const auto r = highPass.processSample ((int) firstChannel + lane, v[lane] - restVoltage);
            // The plate value falls as e rises; the minus sign turns the output back to the
            // input's polarity.
            channels[lane][i] = std::clamp (-r * kOut, -12.0f, 12.0f);

            const auto e3 = e * e * e;
            const auto conducting = 0.02942225f * e - 0.22971919f - 0.0006697137f * e * e + (8.42395e-6f - 9.449697e-12f * e3) * e3;
            // Up to the threshold W equals e, which makes the grid term exactly 0. Above it the
            // term is the scaled difference: e = 1 gives W of about -0.201 and a term of about
            // 6.0e-6.
            const auto W = (double) e > -0.251096833179776 ? conducting : e;

            a[lane] = (e - W) * 5.0e-6f;
            p[lane] = (300.0f - v[lane]) * 1.0e-5f;
        }
    }

    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto index = firstChannel + (size_t) lane;
        couplingState[index] = c[lane];
        gridTerm[index] = a[lane];
        plateTerm[index] = p[lane];
        plateVoltage[index] = v[lane];
    }
}
} // namespace juce::tavo
