/*
 * Shapes audio with a one-sample feedback loop: the slow state in couplingState is subtracted from
 * the scaled input, the difference drives a saturating curve that gives a voltage, and two terms
 * derived from that sample move the slow state on the next one. The voltage, less its rest value,
 * passes a 20 Hz high-pass and is inverted, scaled and clamped into the output. prepare sizes the
 * per-channel states and must come before process; setType works before or after it. Both restart
 * the states at rest values and run silence through process. Groups of four channels use SSE2
 * where available, the rest scalar code with the same arithmetic, so a change to one step belongs
 * in both.
 */
#include "dsp/saturation/TriodeStage.h"

#include <algorithm>
#include <iterator>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 #define ZENDRO_TRIODE_SSE2 1
#else
 #define ZENDRO_TRIODE_SSE2 0
#endif

namespace juce::tavo
{
namespace
{
constexpr int settleSamples = 2048;

// One row per type, indexed by the type number; the row count also sets the range of types that
// setEquilibrium accepts.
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

// A starting point at which the loop nearly stands still under silence. I0 is the plate term that
// V0 produces, (300 - V0) * 1e-5: for type 2, (300 - 183.44919) * 1e-5 = 0.0011655081. That almost
// cancels the leak 0.001 * X0 = 0.0011655107, so the slow state barely moves.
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

            // Rates up to 44.1 kHz and from 88.2 kHz share the end rows, but between them only
            // exactly 48 kHz matches. 64 kHz gives nullptr, and the caller then keeps the rest
            // values it already has.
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
    // Type 2 has a single row for every rate, so this choice does not depend on the sample rate.
    setEquilibrium (2);
}

void TriodeStage::setType (int newType)
{
    type = newType;
    setEquilibrium (newType);

    // Before prepare there are no states to restart, and prepare resets by itself. Afterwards a
    // type change discards the running state and pays for the settling run on the calling thread.
    if (! couplingState.empty())
        reset();
}

void TriodeStage::setEquilibrium (int forType) noexcept
{
    // An out-of-range type keeps the shape and rest values of the last valid one, although setType
    // has already stored the number.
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
    // The leak of 0.001 per unit of f removes 10 / rate of the slow state per sample, so on its
    // own it decays with a time constant of 0.1 s at any rate. At 44.1 kHz f is about 0.2268.
    timeStep = 10000.0f * (float) sampleRateReciprocal;

    // A negative count would turn into a huge size in the cast.
    const auto channels = (size_t) std::max (0, numChannels);
    couplingState.assign (channels, 0.0f);
    gridTerm.assign (channels, 0.0f);
    plateTerm.assign (channels, 0.0f);
    plateVoltage.assign (channels, 0.0f);

    highPass.prepare (newSampleRate, settleSamples, (int) channels);
    // Sized here for the settling run, so that reset can reuse it without allocating. The host's
    // block size is not needed because process works in place, sample by sample.
    workBuffer.setSize ((int) channels, settleSamples);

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
        // process overwrites its block, so the buffer still holds the output of the previous run
        // and must be silenced again.
        workBuffer.clear();
        // The output is thrown away; the run matters for the states it leaves, including those of
        // the high-pass. 2048 samples are about 46 ms at 44.1 kHz.
        process (juce::dsp::AudioBlock<float> (workBuffer));
    }
}

void TriodeStage::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    // Channels beyond the prepared count have no state and pass through untouched.
    const auto numChannels = std::min (block.getNumChannels(), couplingState.size());

    size_t channel = 0;

#if ZENDRO_TRIODE_SSE2
    // Four channels fill a vector; fewer run faster as overlapping scalar steps, which compute
    // the same bits.
    for (; channel + 3 < numChannels; channel += 4)
    {
        float* channels[] = { block.getChannelPointer (channel), block.getChannelPointer (channel + 1),
                              block.getChannelPointer (channel + 2), block.getChannelPointer (channel + 3) };
        processVector<4> (channels, channel, block.getNumSamples());
    }
#endif

    // Written as channel + 1 < numChannels because the unsigned numChannels - 1 would wrap for an
    // empty block. Seven channels split into four, two and one with SSE2, or two, two, two and one
    // without.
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

template <size_t numLanes>
void TriodeStage::processVector (float* const* channels, size_t firstChannel, size_t numSamples) noexcept
{
    static_assert (numLanes >= 1 && numLanes <= 4);

#if ZENDRO_TRIODE_SSE2
    // Up to four channels in the lanes of one vector, with the operations of processChannels in
    // the same order, so every channel comes out bit for bit as the scalar step leaves it. Unused
    // lanes run silence from a zero state and are never stored.
    alignas (16) float cIn[4] {}, aIn[4] {}, pIn[4] {}, vIn[4] {}, z1In[4] {}, z2In[4] {};

    for (size_t lane = 0; lane < numLanes; ++lane)
    {
        const auto index = firstChannel + lane;
        cIn[lane] = couplingState[index];
        aIn[lane] = gridTerm[index];
        pIn[lane] = plateTerm[index];
        vIn[lane] = plateVoltage[index];
        z1In[lane] = highPass.getFirstState ((int) index);
        z2In[lane] = highPass.getSecondState ((int) index);
    }

    auto c = _mm_load_ps (cIn), a = _mm_load_ps (aIn), p = _mm_load_ps (pIn), v = _mm_load_ps (vIn);
    auto z1 = _mm_load_ps (z1In), z2 = _mm_load_ps (z2In);

    const auto set = [] (float x) { return _mm_set1_ps (x); };
    // The scalar step evaluates 0.5f * f * (...) from left to right, so taking 0.5f * f once
    // beforehand changes no bit.
    const auto f = set (timeStep), halfF = set (0.5f * timeStep);
    const auto h = set (blend), hPlusOne = set (blend + 1.0f), b = set (bias), kIn = set (inputGain), kOut = set (outputGain);
    const auto load = set (plateLoad), restVoltage = set (V0);
    const auto step = highPass.getStepCoefficients();
    const auto g = set (step.g), hpGain = set (step.h), r2PlusG = set (step.r2PlusG);
    // Only the sign bit is set: and-not with it gives the absolute value, exclusive-or negates.
    const auto signMask = set (-0.0f);
    const auto conductionThreshold = _mm_set1_pd (-0.251096833179776);

    // std::clamp (x, lo, hi) with NaN passing through: max (lo, x) keeps x unless lo > x.
    const auto clamp = [] (__m128 x, __m128 lo, __m128 hi) { return _mm_min_ps (hi, _mm_max_ps (lo, x)); };
    // SSE2 has no blend instruction, so each mask lane must be all ones or all zeros for the bits
    // to be picked whole.
    const auto choose = [] (__m128 mask, __m128 yes, __m128 no) { return _mm_or_ps (_mm_and_ps (mask, yes), _mm_andnot_ps (mask, no)); };

    for (size_t i = 0; i < numSamples; ++i)
    {
        // Four samples straight into the vector: four stores to memory and a vector load of
        // them would wait for the stores on every sample.
        __m128 x;

        if constexpr (numLanes == 4)
        {
            x = _mm_setr_ps (channels[0][i], channels[1][i], channels[2][i], channels[3][i]);
        }
        else
        {
            alignas (16) float xIn[4] {};

            for (size_t lane = 0; lane < numLanes; ++lane)
                xIn[lane] = channels[lane][i];

            x = _mm_load_ps (xIn);
        }

        const auto k = _mm_add_ps (a, p);
        const auto inner = _mm_sub_ps (k, _mm_mul_ps (set (0.001f), c));
        // Both reads of c on the right must see the old value, as inner does.
        c = _mm_add_ps (c, _mm_mul_ps (f, _mm_sub_ps (k, _mm_mul_ps (set (0.001f), _mm_add_ps (c, _mm_mul_ps (halfF, inner))))));

        const auto e = _mm_sub_ps (_mm_mul_ps (clamp (x, set (-8.0f), set (8.0f)), kIn), c);

        const auto y = _mm_add_ps (_mm_add_ps (e, set (1.5f)), b);
        const auto m = _mm_andnot_ps (signMask, y);
        const auto o = _mm_add_ps (_mm_mul_ps (_mm_add_ps (m, set (3.0f)), m), set (6.0f));
        const auto T = _mm_div_ps (_mm_mul_ps (y, o), _mm_add_ps (_mm_mul_ps (m, o), set (12.0f)));
        const auto plate = _mm_sub_ps (set (200.0f), _mm_mul_ps (_mm_sub_ps (_mm_mul_ps (hPlusOne, T), h), load));

        const auto positiveGrid = _mm_mul_ps (plate, _mm_sub_ps (set (1.0f), _mm_mul_ps (_mm_add_ps (b, e), set (0.006f))));
        v = choose (_mm_cmpgt_ps (e, _mm_setzero_ps()), positiveGrid, plate);

        const auto u = _mm_sub_ps (v, restVoltage);
        // The high-pass written out in lanes; it has to follow highPass.processSample operation
        // for operation, or a channel's sound would depend on how it was grouped. z1 and z2 are
        // replaced only after bp and lp have used their old values.
        const auto hp = _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (u, _mm_mul_ps (r2PlusG, z1)), z2), hpGain);
        const auto bp = _mm_add_ps (_mm_mul_ps (g, hp), z1);
        const auto lp = _mm_add_ps (_mm_mul_ps (g, bp), z2);
        z1 = _mm_add_ps (bp, _mm_mul_ps (g, hp));
        z2 = _mm_add_ps (lp, _mm_mul_ps (g, bp));

        alignas (16) float out[4];
        _mm_store_ps (out, clamp (_mm_mul_ps (_mm_xor_ps (hp, signMask), kOut), set (-12.0f), set (12.0f)));

        for (size_t lane = 0; lane < numLanes; ++lane)
            channels[lane][i] = out[lane];

        const auto e3 = _mm_mul_ps (_mm_mul_ps (e, e), e);
        const auto conducting = _mm_add_ps (_mm_sub_ps (_mm_sub_ps (_mm_mul_ps (set (0.02942225f), e), set (0.22971919f)),
                                                        _mm_mul_ps (_mm_mul_ps (set (0.0006697137f), e), e)),
                                            _mm_mul_ps (_mm_sub_ps (set (8.42395e-6f), _mm_mul_ps (set (9.449697e-12f), e3)), e3));

        // The threshold is compared in double, as the scalar step does.
        const auto lowMask = _mm_castpd_ps (_mm_cmpgt_pd (_mm_cvtps_pd (e), conductionThreshold));
        const auto highMask = _mm_castpd_ps (_mm_cmpgt_pd (_mm_cvtps_pd (_mm_movehl_ps (e, e)), conductionThreshold));
        // Each double comparison yields a 64-bit mask, that is, two equal 32-bit words. Taking
        // words 0 and 2 of both halves gives one 32-bit mask per lane in channel order.
        const auto conductingMask = _mm_shuffle_ps (lowMask, highMask, _MM_SHUFFLE (2, 0, 2, 0));
        const auto W = choose (conductingMask, conducting, e);

        a = _mm_mul_ps (_mm_sub_ps (e, W), set (5.0e-6f));
        p = _mm_mul_ps (_mm_sub_ps (set (300.0f), v), set (1.0e-5f));
    }

    alignas (16) float cOut[4], aOut[4], pOut[4], vOut[4], z1Out[4], z2Out[4];
    _mm_store_ps (cOut, c);
    _mm_store_ps (aOut, a);
    _mm_store_ps (pOut, p);
    _mm_store_ps (vOut, v);
    _mm_store_ps (z1Out, z1);
    _mm_store_ps (z2Out, z2);

    // Only lanes that carry a channel are written back.
    for (size_t lane = 0; lane < numLanes; ++lane)
    {
        const auto index = firstChannel + lane;
        couplingState[index] = cOut[lane];
        gridTerm[index] = aOut[lane];
        plateTerm[index] = pOut[lane];
        plateVoltage[index] = vOut[lane];
        highPass.getFirstState ((int) index) = z1Out[lane];
        highPass.getSecondState ((int) index) = z2Out[lane];
    }
#else
    juce::ignoreUnused (channels, firstChannel, numSamples);
#endif
}

template <int numLanes>
void TriodeStage::processChannels (float* const* channels, size_t firstChannel, size_t numSamples) noexcept
{
    const auto f = timeStep;
    const auto h = blend, b = bias, kIn = inputGain, kOut = outputGain;
    const auto load = plateLoad, restVoltage = V0;

    // Two channels per loop: each sample depends on the one before, so only independent
    // channels can overlap. Each channel sees exactly the operations it would see alone.
    float c[numLanes], a[numLanes], p[numLanes], v[numLanes];

    // The states live in locals during the loop, since writes to the float samples could otherwise
    // force the compiler to reload the float members each time.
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
            // The midpoint method: a half step estimates c, and the slope there drives the full
            // step. With c = 1, k = 0 and f = 0.2268 the midpoint is 0.999887 and the new c about
            // 0.999773. k comes from the previous sample, which avoids solving for the present
            // voltage.
            c[lane] = c[lane] + f * (k - 0.001f * (c[lane] + 0.5f * f * (k - 0.001f * c[lane])));

            const auto e = std::clamp (channels[lane][i], -8.0f, 8.0f) * kIn - c[lane];

            // y o / (m o + 12) approximates tanh (y / 2)
            const auto y = e + 1.5f + b;
            const auto m = std::abs (y);
            const auto o = (m + 3.0f) * m + 6.0f;
            // This is (exp(m) - 1) / (exp(m) + 1) with the exponential cut after its cubic term,
            // and y restores the sign. For y = 2, o = 16 and T = 32 / 44 = 0.727, against tanh(1)
            // = 0.762. The denominator is at least 12, so it cannot vanish.
            const auto T = y * o / (m * o + 12.0f);
            // The blend shifts the curve but keeps T = 1 at 1: with h = 0.3, T = 0.5 gives 0.35
            // and T = 0 gives -0.3.
            const auto plate = 200.0f - ((h + 1.0f) * T - h) * load;

            // Both sides of the grid's two regimes are computed and one is selected: the signal
            // crosses them at audio rate, where a branch would be mispredicted.
            const auto positiveGrid = plate * (1.0f - (b + e) * 0.006f);
            // For positive e the voltage is scaled down further: with b = 0 and e = 5 the factor
            // is 0.97. At exactly 0 the plain value is used.
            v[lane] = e > 0.0f ? positiveGrid : plate;

            const auto r = highPass.processSample ((int) firstChannel + lane, v[lane] - restVoltage);
            // The voltage falls as the input rises, so the minus sign restores the input's
            // polarity.
            channels[lane][i] = std::clamp (-r * kOut, -12.0f, 12.0f);

            const auto e3 = e * e * e;
            const auto conducting = 0.02942225f * e - 0.22971919f - 0.0006697137f * e * e + (8.42395e-6f - 9.449697e-12f * e3) * e3;
            const auto W = (double) e > -0.251096833179776 ? conducting : e;

            // Zero below the threshold, where W equals e. At e = 1, W is about -0.201 and the term
            // about 6.0e-6, which pushes c up, so sustained positive drive lowers the following e.
            a[lane] = (e - W) * 5.0e-6f;
            // Must use the v selected above, since this closes the loop: a lower voltage raises c
            // on the next sample, which pulls e down again.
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
