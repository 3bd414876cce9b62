#include "processing/Effect.h"

#include "dsp/gain/Decibels.h"
#include "dsp/filters/FilterCutoff.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>
#include <utility>

namespace
{
struct PushedTarget
{
    float restValue, start, end, skew, slope;
};

// Targets derived from Push, in the order the dynamics update applies them.
constexpr PushedTarget pushedTargets[] = {
    { 0.0f, -60.0f, 60.0f, 1.0f, 0.45f },       //  0 clip drive, dB
    { 0.0f, -60.0f, 60.0f, 1.0f, -0.175f },     //  1 clip trim, dB
    { -8.0f, -80.0f, 0.0f, 1.0f, -0.11f },      //  2 compressor A threshold, dB
    { 2.0f, 1.0f, 100.0f, 0.25f, 0.5f },        //  3 compressor A ratio
    { 0.0f, -60.0f, 60.0f, 1.0f, -0.15f },      //  4 compressor A makeup, dB
    { 50.0f, 0.1f, 2000.0f, 0.25f, 1.0f },      //  5 compressor A attack, ms
    { 50.0f, 10.0f, 10000.0f, 0.25f, 0.4f },    //  6 compressor A release, ms
    { -4.2f, -80.0f, 0.0f, 1.0f, -0.17f },      //  7 compressor B threshold, dB
    { 2.0f, 1.0f, 100.0f, 0.25f, 1.0f },        //  8 compressor B ratio
    { 0.0f, -60.0f, 60.0f, 1.0f, -0.145f },     //  9 compressor B makeup, dB
    { 5.0f, 0.1f, 2000.0f, 0.25f, 1.0f },       // 10 compressor B attack, ms
    { 30.0f, 10.0f, 10000.0f, 0.25f, 0.4f },    // 11 compressor B release, ms
    { 0.0f, -60.0f, 60.0f, 1.0f, 0.1f },        // 12 limiter drive, dB
    { 0.0f, 0.0f, 100.0f, 1.0f, 1.0f },         // 13 limiter adaptive-release amount x 100
};

constexpr int numOversamplers = 7;
constexpr float compressorKneeDb = 6.0f;
constexpr float gainRampSeconds = 0.005f;
// Input and Output glide as the saturation's drive does.
constexpr double gainGlideSeconds = 0.05;
constexpr float outputClampLimit = 2.0f;

// Fixed level steps around the compressors: +1.5 dB into them, -0.5 dB after them.
const float compressorInputGain = std::pow (10.0f, 0.075f);
const float compressorOutputGain = std::pow (10.0f, -0.025f);

void buildOversamplerBank (juce::OwnedArray<juce::tavo::Oversampling>& bank,
                           float widthUp, float stopbandUp, float widthDown, float stopbandDown)
{
    using Oversampling = juce::tavo::Oversampling;

    for (int entry = 0; entry < numOversamplers; ++entry)
    {
        auto* oversampler = bank.add (new Oversampling());

        // Entry 0 keeps its single copying stage; 1 to 3 are IIR stages with a whole-sample
        // latency, 4 to 6 linear-phase FIR stages.
        if (entry == 0)
            continue;

        const auto isIIR = entry <= 3;
        const auto numStages = isIIR ? entry : entry - 3;
        oversampler->clearOversamplingStages();

        for (int stage = 0; stage < numStages; ++stage)
            oversampler->addOversamplingStage (isIIR ? Oversampling::FilterType::halfBandPolyphaseIIR
                                                     : Oversampling::FilterType::halfBandFIREquiripple,
                                               widthUp, stopbandUp, widthDown, stopbandDown);

        oversampler->setUsingIntegerLatency (isIIR);
    }
}
} // namespace

//==============================================================================
Effect::Effect (juce::AudioProcessor& ownerToUse) : owner (ownerToUse)
{
    juce::ignoreUnused (owner);

    inputGain.processor.setGainLinear (0.0f);
    outputGain.processor.setGainLinear (0.0f);

    // A host automating a gain, or a drag on IN or OUT, glides instead of stepping the output.
    for (auto* stage : { &inputGain, &outputGain })
        stage->processor.setRampDurationSeconds (gainGlideSeconds);

    preFilter.setTiltA (false, 1.0f);
    preFilter.setFocus (true, 0.5f);
    postFilter.setTiltA (false, 1.0f);
    postFilter.setFocus (false, 0.5f);

    for (auto* filter : { &preFilter, &postFilter })
    {
        filter->setCrossfadeTime (0.05);
        filter->setImpulseResponseLength (2048);
    }

    harmonicsMixer.setMixingRule (juce::tavo::DryWetMixer::linear);

    saturation[1] = std::make_unique<SaturationProcessing> (3);
    saturation[0] = std::make_unique<SaturationProcessing> (2);
    saturation[2] = std::make_unique<SaturationProcessing> (4);

    hardClipper.reset();
    hardClipper.initLookupTable (2, 10001, -2.0f, 2.0f);
    softClipper.reset();
    softClipper.initLookupTable (2, 10001, -40.0f, 40.0f);

    clipMixer.setMixingRule (juce::tavo::DryWetMixer::linear);

    for (auto* dynamics : { &dynamicsA, &dynamicsB })
    {
        const auto isA = dynamics == &dynamicsA;
        dynamics->setLink (1.0f);
        dynamics->setOutputClamp (false);
        dynamics->setDetector (isA, 50.0f);
        dynamics->setOutputFilterEnabled (isA);
        dynamics->setGainSmoothing (0);
        dynamics->setMode (0);
        dynamics->updateGainComputer();
    }

    dither.setBitDepth (16);
    dither.setSilenceSwitch (true);
    dither.setFilterIndex (1);
    dither.setMode (juce::tavo::Dither::highPassedTriangular);

    buildOversamplerBank (mainOversamplers, 0.05f, -90.0f, 0.05f, -80.0f);
    buildOversamplerBank (innerOversamplers, 0.05f, -80.0f, 0.05f, -75.0f);

    toneDirty = false;
    dynamicsDirty = false;
    prepareDirty = false;
    linkDirty = false;
}

Effect::~Effect() = default;

//==============================================================================
void Effect::setFocus (float newFocus) noexcept
{
    focus = newFocus;
    toneDirty = true;
}

void Effect::setDimension (float newDimension) noexcept
{
    dimension = newDimension;
    toneDirty = true;
}

void Effect::setHarmonics (float newHarmonics) noexcept
{
    harmonics = newHarmonics;
    toneDirty = true;
}

void Effect::setHarmonicsType (int newType) noexcept
{
    harmonicsType = newType;
    toneDirty = true;
}

void Effect::setPush (float newPush) noexcept
{
    push = newPush;
    dynamicsDirty = true;
}

void Effect::setCeiling (float newCeilingDb) noexcept
{
    ceiling = newCeilingDb;
    dynamicsDirty = true;
}

void Effect::setLinearPhase (bool shouldBeLinearPhase) noexcept
{
    linearPhase = shouldBeLinearPhase;
    prepareDirty = true;
}

void Effect::setQuality (int newQuality) noexcept
{
    quality = newQuality;
    prepareDirty = true;
}

void Effect::setStereoLink (bool shouldLink) noexcept
{
    stereoLink = shouldLink;
    linkDirty = true;
}

void Effect::setStereo (bool shouldProcessStereo) noexcept
{
    stereo = shouldProcessStereo;
}

void Effect::setDither (int newDitherMode) noexcept
{
    ditherMode = newDitherMode;
}

void Effect::setOffline (bool isOffline) noexcept
{
    preFilter.setWaitsForImpulseResponses (isOffline);
    postFilter.setWaitsForImpulseResponses (isOffline);
}

void Effect::setInputGainDecibels (float decibels) noexcept
{
    setStageGain (inputGain, inputGainSet, decibels);
}

void Effect::setOutputGainDecibels (float decibels) noexcept
{
    setStageGain (outputGain, outputGainSet, decibels);
}

void Effect::setStageGain (Gain& stage, bool& wasSet, float decibels) noexcept
{
    stage.processor.setGainLinear (juce::tavo::decibelsToGain (decibels));

    // The first value replaces the silent one of construction at once: playback starts at the
    // set gain rather than fading in from nothing.
    if (! std::exchange (wasSet, true))
        stage.processor.reset();
}

void Effect::setEnabled (bool shouldBeEnabled, bool immediate)
{
    // The output gain belongs to the processed path alone (see processWet): it stays enabled and
    // the chain's own crossfade takes it in and out with that path.
    MixableEffectBase::setEnabled (shouldBeEnabled, immediate);
}

float Effect::getPushedValue (int index) const noexcept
{
    if (index < 0 || index >= (int) std::size (pushedTargets))
        return 0.0f;

    const auto& target = pushedTargets[index];
    const juce::NormalisableRange<float> range (target.start, target.end, 0.0f, target.skew);
    const auto base = range.convertTo0to1 (target.restValue);
    return range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, push * target.slope + base));
}

//==============================================================================
void Effect::applyPendingUpdates()
{
    if (toneDirty.exchange (false))
        updateHarmonicsAndTone();

    if (dynamicsDirty.exchange (false))
        updatePushAndCeiling();

    if (linkDirty.exchange (false))
        updateStereoLink();

    if (prepareDirty.exchange (false))
    {
        // On the audio thread: a prepare that starts no thread.
        const juce::ScopedValueSetter<bool> onAudioThread (rePreparing, true);
        MixableEffectBase::prepare (getSampleRate(), numChannels, maxBlockSize);
    }
}

void Effect::prepareSaturationStages (double mainRate, int mainBlock)
{
    // A rate the stages were prepared at before has its curves in the process already, so
    // preparing is quick and needs no helper (nor a wait for one).
    const auto known = std::find (preparedMainRates.begin(), preparedMainRates.end(), mainRate) != preparedMainRates.end();
    const auto measures = ! known && std::any_of (saturation.begin(), saturation.end(), [mainRate] (const auto& stage) {
        return stage->getLastMeasuredSampleRate() != mainRate;
    });

    if (! known)
        preparedMainRates[nextPreparedMainRate++ % preparedMainRates.size()] = mainRate;

    if (! measures)
    {
        for (auto& stage : saturation)
            stage->prepare (mainRate, mainBlock, 2);

        return;
    }

    // At a main rate new to them the stages measure their compensation curves, which takes up
    // to a few hundred ms in all (most at 384 kHz) and stalls the block that re-prepares after a
    // Quality change. The stages are independent of each other, so they measure side by side on
    // helpers that live as long as the chain, and the stall is that of the slowest one. A helper
    // that does not run leaves its stage to this thread.
    std::array<bool, std::tuple_size_v<decltype (stageHelpers)>> handedOver {};

    for (size_t i = 0; i < stageHelpers.size(); ++i)
    {
        auto& stage = *saturation[i + 1];
        handedOver[i] = stageHelpers[i].begin (stage, mainRate, mainBlock);

        if (! handedOver[i])
            stage.prepare (mainRate, mainBlock, 2);
    }

    saturation[0]->prepare (mainRate, mainBlock, 2);

    for (size_t i = 0; i < stageHelpers.size(); ++i)
        if (handedOver[i])
            stageHelpers[i].finish();
}

void Effect::updateHarmonicsAndTone() noexcept
{
    const auto h = harmonics;
    const auto type = juce::jlimit (0, 2, harmonicsType.load());
    activeSaturation = type;

    const auto wetShare = juce::jlimit (0.0f, 1.0f, std::min (h, 0.25f) * 4.0f);

    struct Character
    {
        float slope, offset, driveScale, filterScale;
    };

    static constexpr Character characters[] = {
        { 0.528f, 0.132f, 48.0f, 5.0f },    // GRIT
        { 0.37f, 0.33f, 36.0f, 4.0f },      // PURE
        { 0.33f, 0.33f, 48.0f, 5.0f },      // WARM
    };

    const auto& character = characters[type];
    const auto g = (0.66f * h) * character.slope / 0.66f + character.offset;
    const auto driveDb = character.driveScale * g;
    const auto f = character.filterScale * std::max (g, 0.5f);

    const auto drive = juce::tavo::decibelsToGain (driveDb);

    for (auto& stage : saturation)
        stage->setInputGain (drive);

    harmonicsMixer.setWetMixProportion (wetShare);
    harmonicsMixer.update();

    midSideFilter.setDimension (std::min (dimension, 1.0f));

    preFilter.setTiltB (true, juce::tavo::decibelsToGain (2.0f * f));
    preFilter.setFocus (true, focus);
    postFilter.setTiltB (true, juce::tavo::decibelsToGain (-2.0f * f));

    // The 22 kHz low-pass must stay below the main rate's Nyquist frequency: at a main rate of
    // 32 kHz it would otherwise sit above it and the filter would diverge.
    const auto mainRate = getSampleRate() * (double) std::max (1, mainFactor);
    const auto lowPassHz = (float) std::min (22000.0, juce::tavo::maximumCutoffRatio * mainRate);

    const auto butterworthQ = 1.0f / std::sqrt (2.0f);
    preFilter.setLowPass (false, 1000.0f, 1.0f, false);
    preFilter.setHighPass (true, 10.0f, butterworthQ, true);
    postFilter.setLowPass (true, lowPassHz, butterworthQ, false);
    postFilter.setHighPass (false, 1000.0f, 1.0f, false);

    preFilter.setLinearPhaseEnabled (linearPhase);
    postFilter.setLinearPhaseEnabled (linearPhase);

    for (auto& stage : saturation)
        stage->setCompensationEnabled (true);
}

void Effect::updatePushAndCeiling() noexcept
{
    using juce::tavo::decibelsToGain;

    clipMixer.setWetMixProportion (0.5f);
    clipMixer.update();

    clipDriveGain.setTargetValue (decibelsToGain (getPushedValue (0)));
    clipTrimGain.setTargetValue (decibelsToGain (getPushedValue (1)));

    dynamicsA.setThreshold (getPushedValue (2));
    dynamicsA.setRatio (getPushedValue (3));
    dynamicsA.setKnee (compressorKneeDb);
    dynamicsAMakeup.setTargetValue (decibelsToGain (getPushedValue (4)));
    dynamicsA.setAutoMakeup (false);
    dynamicsA.setAttack (getPushedValue (5));
    dynamicsA.setRelease (getPushedValue (6));
    dynamicsA.setOutputSmoothingTime (10.0f);

    dynamicsB.setThreshold (getPushedValue (7));
    dynamicsB.setRatio (getPushedValue (8));
    dynamicsB.setKnee (compressorKneeDb);
    dynamicsBMakeup.setTargetValue (decibelsToGain (getPushedValue (9)));
    dynamicsB.setAutoMakeup (false);
    dynamicsB.setAttack (getPushedValue (10));
    dynamicsB.setRelease (getPushedValue (11));

    limiter.enableAdaptiveRelease (true);
    limiter.setCeilingOffset (0.0f);
    limiter.setLookahead (5.0f);
    limiter.setCeiling (ceiling);
    limiter.getTruePeakStage().setCeiling (decibelsToGain (ceiling), ceiling);
    limiter.setRelease (50.0f);
    limiter.setKnee (5.0f, 0.0f);
    limiter.enableTruePeakDetection (true);
    // The interpolated peaks count at their own level (a linear scale of 1, i.e. no extra
    // margin): the interpolator is the one true-peak meters use, so this is what keeps the true
    // peak at the ceiling without giving up loudness below it.
    limiter.setTruePeakScale (0.0f);
    limiter.setAdaptiveAmount (getPushedValue (13) * 0.01f);

    limiterDrive.setTargetValue (decibelsToGain (std::min (getPushedValue (12), 60.0f)));
}

void Effect::updateStereoLink() noexcept
{
    const auto link = stereoLink ? 1.0f : 0.0f;
    dynamicsA.setLink (link);
    dynamicsB.setLink (link);
    limiter.setLink (juce::jlimit (0.0f, 1.0f, link));
}

void Effect::updateLatency() noexcept
{
    if (! juce::isPositiveAndBelow (mainOversamplerIndex, numOversamplers)
        || ! juce::isPositiveAndBelow (innerOversamplerIndex, numOversamplers))
    {
        latency = 0.0f;
        return;
    }

    const auto factor = (float) mainFactor;
    // Whole samples for the integer-latency (IIR) entries, the stages' fractional latency for the
    // others.
    const auto main = mainOversamplers[mainOversamplerIndex]->getLatencyInSamples();
    const auto inner = innerOversamplers[innerOversamplerIndex]->getLatencyInSamples();

    const auto firLatency = [] (const LinearPhaseFiltering& filter)
    {
        return filter.isLinearPhaseEnabled() ? filter.getCurrentImpulseResponseLength() / 2 : 0;
    };

    const auto fir = (float) (firLatency (preFilter) + firLatency (postFilter));
    const auto look = (float) limiter.getLatencyInSamples();
    const auto truePeak = (float) limiter.getTruePeakLatency();

    // The anti-aliased clippers add about one sample at the clip rate.
    latency = main + fir / factor + (inner + 1.0f / (float) clipFactor) / factor + look / factor + truePeak;
}

//==============================================================================
void Effect::prepareEffect (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate;
    const auto channels = (int) spec.numChannels;

    // A prepare without a block size must still leave a usable chain: the work buffers hold one
    // sample and process() hands the stages one sample at a time.
    const auto blockSize = std::max (1, (int) spec.maximumBlockSize);

    inputGain.prepare (rate, channels, blockSize);
    outputGain.prepare (rate, channels, blockSize);

    // The host's prepare starts the helpers; a re-prepare on the audio thread uses what runs.
    if (! rePreparing)
        for (auto& helper : stageHelpers)
            helper.start();

    maxBlockSize = blockSize;
    numChannels = channels;

    const auto q = juce::jlimit (0, 3, quality);
    mainOversamplerIndex = (linearPhase && q > 0) ? q + 3 : q;
    innerOversamplerIndex = linearPhase ? 5 : 2;
    mainFactor = 1 << q;

    const auto mainRate = rate * mainFactor;
    const auto mainBlock = blockSize * mainFactor;
    const auto clipRate = mainRate * clipFactor;
    const auto clipBlock = mainBlock * clipFactor;

    mainOversamplers[mainOversamplerIndex]->initProcessing (rate, (size_t) blockSize);
    innerOversamplers[innerOversamplerIndex]->initProcessing (mainRate, (size_t) mainBlock);

    midSideFilter.prepare (mainRate, mainBlock);

    // The filter stages learn the switch before they are prepared: prepared first, a stage
    // turning linear phase on would play its live path (no latency) while the FIR's latency is
    // already reported, until its crossfade.
    for (auto* filter : { &preFilter, &postFilter })
        filter->setLinearPhaseEnabled (linearPhase);

    preFilter.prepare (mainRate, (juce::uint32) mainBlock);
    postFilter.prepare (mainRate, (juce::uint32) mainBlock);
    harmonicsMixer.prepare (mainRate, mainBlock);

    prepareSaturationStages (mainRate, mainBlock);

    clipMixer.prepare (clipRate, clipBlock);
    clipScratch.setSize (2, clipBlock, false, false, true);
    hardClipper.prepare (clipRate, clipBlock);
    softClipper.prepare (clipRate, clipBlock);

    dynamicsA.prepare ({ mainRate, (juce::uint32) mainBlock, 2 });
    dynamicsB.prepare ({ mainRate, (juce::uint32) mainBlock, 2 });

    dither.prepare (rate);

    limiter.prepare (mainRate, mainBlock, 10.0);
    limiter.prepareTruePeak (rate, blockSize, mainFactor == 1 ? 2.5 : 1.0);

    dryDelay.prepare (rate, blockSize, 2);
    delayedDry.setSize (2, blockSize, false, true, true);
    delayedDrySamples = 0;

    updateLatency();
    updateHarmonicsAndTone();
    updatePushAndCeiling();
    updateStereoLink();
    reset();
}

void Effect::reset()
{
    resetStages (true);

    // A glide still running takes its target.
    inputGain.processor.reset();
    outputGain.processor.reset();
}

void Effect::resetStages (bool includeDryDelay) noexcept
{
    midSideFilter.reset();
    preFilter.reset();
    postFilter.reset();
    harmonicsMixer.reset();

    for (auto& stage : saturation)
        stage->reset();

    clipMixer.reset();
    hardClipper.reset();
    softClipper.reset();
    dynamicsA.reset();
    dynamicsB.reset();
    dither.reset();
    limiter.reset (true);

    if (includeDryDelay)
        dryDelay.reset();

    if (juce::isPositiveAndBelow (mainOversamplerIndex, numOversamplers))
        mainOversamplers[mainOversamplerIndex]->reset();

    if (juce::isPositiveAndBelow (innerOversamplerIndex, numOversamplers))
        innerOversamplers[innerOversamplerIndex]->reset();

    const auto rate = getSampleRate();

    if (rate > 0.0)
    {
        const auto steps = (int) std::floor (rate * std::max (1, mainFactor) * gainRampSeconds);

        for (auto* ramp : { &clipDriveGain, &clipTrimGain, &dynamicsAMakeup, &dynamicsBMakeup, &limiterDrive })
        {
            ramp->reset (steps);
            ramp->setCurrentAndTargetValue (ramp->getTargetValue());
        }
    }

    wetPathStale = false;
}

//==============================================================================
void Effect::process (float* const* channels, int numChannelsToProcess, int numSamples)
{
    const auto chunkSize = std::max (1, maxBlockSize);

    if (numSamples <= chunkSize || channels == nullptr)
    {
        MixableEffectBase::process (channels, numChannelsToProcess, numSamples);
        return;
    }

    // Channel pointers of one piece; the chain takes at most two channels.
    std::array<float*, 2> piece {};
    const auto pieceChannels = juce::jlimit (0, (int) piece.size(), numChannelsToProcess);

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        for (int c = 0; c < pieceChannels; ++c)
            piece[(size_t) c] = channels[c] + start;

        MixableEffectBase::process (piece.data(), pieceChannels, std::min (chunkSize, numSamples - start));
    }
}

void Effect::preProcess (juce::AudioBuffer<float>& buffer)
{
    inputGain.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
    wetRanThisBlock = false;
}

void Effect::postProcess (juce::AudioBuffer<float>& buffer)
{
    const auto mode = ditherMode.load();

    if (mode == 1 || mode == 2)
    {
        dither.setBitDepth (mode == 1 ? 16 : 24);
        dither.process (juce::dsp::AudioBlock<float> (buffer));
    }
}

void Effect::runDryDelay (const juce::dsp::AudioBlock<float>& input, const juce::dsp::AudioBlock<float>& output) noexcept
{
    // Ties to even, as the host sees the rounded latency.
    dryDelay.setDelay (std::nearbyint (latency));

    const auto channels = std::min<size_t> ({ input.getNumChannels(), output.getNumChannels(), 2 });
    const auto numSamples = std::min (input.getNumSamples(), output.getNumSamples());

    for (size_t c = 0; c < channels; ++c)
    {
        const auto* in = input.getChannelPointer (c);
        auto* out = output.getChannelPointer (c);

        // The block form runs in place, push then pop per sample, as the loop it replaces.
        if (out != in)
            std::copy (in, in + numSamples, out);

        dryDelay.process ((int) c, out, (int) numSamples);
    }
}

void Effect::processDry (juce::AudioBuffer<float>& buffer)
{
    applyPendingUpdates();
    updateLatency();

    juce::dsp::AudioBlock<float> block (buffer);

    if (wetRanThisBlock)
    {
        // The wet path already ran the delay on this block's input.
        const auto numSamples = std::min ((size_t) delayedDrySamples, block.getNumSamples());
        const auto channels = std::min (block.getNumChannels(), (size_t) delayedDry.getNumChannels());
        block.getSubsetChannelBlock (0, channels).getSubBlock (0, numSamples)
            .copyFrom (juce::dsp::AudioBlock<float> (delayedDry).getSubsetChannelBlock (0, channels).getSubBlock (0, numSamples));
        return;
    }

    wetPathStale = true;

    // The delayed sample of a channel is read after its own sample is written, so in place works.
    runDryDelay (block, block);
}

void Effect::processWet (juce::AudioBuffer<float>& buffer)
{
    applyPendingUpdates();

    if (wetPathStale)
    {
        resetStages (false);
        wetPathStale = false;
    }

    updateLatency();

    juce::dsp::AudioBlock<float> hostBlock (buffer);
    const auto numSamples = (int) hostBlock.getNumSamples();

    if (maxBlockSize <= 0)
        return;

    // process() never hands over more than the prepared maximum; a longer block can only come
    // through the base class directly, and then the dry delay is left to processDry.
    if (numSamples <= maxBlockSize)
    {
        juce::dsp::AudioBlock<float> dryOut (delayedDry);
        runDryDelay (hostBlock, dryOut.getSubBlock (0, (size_t) numSamples));
        delayedDrySamples = numSamples;
        wetRanThisBlock = true;
    }

    for (int start = 0; start < numSamples; start += maxBlockSize)
        processWetChunk (hostBlock.getSubBlock ((size_t) start, (size_t) std::min (maxBlockSize, numSamples - start)));

    // Here, before the crossfade with the bypass path, not after it: a gain applied to the mix
    // would also raise the unlimited dry input while the chain switches, by up to the full output
    // gain (+60 dB over 0.035 s when both gains are at the top).
    outputGain.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}

void Effect::processWetChunk (const juce::dsp::AudioBlock<float>& hostBlock) noexcept
{
    const auto N = (int) hostBlock.getNumChannels();
    const auto S = hostBlock.getNumSamples();

    if (N == 0 || S == 0 || mainOversamplerIndex < 0)
        return;

    const auto monoInStereo = N == 2 && ! stereo;
    auto* left = hostBlock.getChannelPointer (0);
    auto* right = N > 1 ? hostBlock.getChannelPointer (1) : left;

    if (N == 2 && stereo)
    {
        for (size_t i = 0; i < S; ++i)
            inputFifo.push (0.5f * (left[i] + right[i]));
    }
    else
    {
        for (size_t i = 0; i < S; ++i)
            inputFifo.push (left[i]);
    }

    // With stereo processing off only channel 0 is heard, but channel 1 runs in step on a copy of
    // it: its stages then hold the same recent history as channel 0's, so turning stereo
    // processing back on continues smoothly instead of replaying what channel 1 held before.
    if (monoInStereo)
        juce::FloatVectorOperations::copy (right, left, (int) S);

    const auto working = hostBlock.getSubsetChannelBlock (0, (size_t) std::min (N, 2));

    auto& mainOversampler = *mainOversamplers[mainOversamplerIndex];
    auto& innerOversampler = *innerOversamplers[innerOversamplerIndex];

    auto up = mainOversampler.processSamplesUp (juce::dsp::AudioBlock<const float> (working));

    if (up.getNumSamples() > 0)
    {
        preFilter.process (up);

        harmonicsMixer.pushDrySamples (up, 1.0f);
        saturation[(size_t) activeSaturation]->process (up);
        harmonicsMixer.mixWetSamples (up);

        midSideFilter.process (up);
        postFilter.process (up);

        up.multiplyBy (compressorInputGain);
        dynamicsA.process (up);
        applyRamp (dynamicsAMakeup, up);
        dynamicsB.process (up);
        applyRamp (dynamicsBMakeup, up);
        up.multiplyBy (compressorOutputGain);
        applyRamp (clipDriveGain, up);

        auto clip = innerOversampler.processSamplesUp (juce::dsp::AudioBlock<const float> (up));

        if (clip.getNumSamples() > 0)
        {
            const auto clipChannels = std::min (clip.getNumChannels(), (size_t) clipScratch.getNumChannels());
            auto scratch = juce::dsp::AudioBlock<float> (clipScratch)
                               .getSubsetChannelBlock (0, clipChannels)
                               .getSubBlock (0, clip.getNumSamples());
            auto clipped = clip.getSubsetChannelBlock (0, clipChannels);

            scratch.copyFrom (clipped);
            hardClipper.process (clipped);
            clipMixer.pushDrySamples (clipped, 1.0f);
            clipped.copyFrom (scratch);
            softClipper.process (clipped);
            clipMixer.mixWetSamples (clipped);

            innerOversampler.processSamplesDown (up);
        }

        applyRamp (clipTrimGain, up);
        applyRamp (limiterDrive, up);
        limiter.process (up);

        auto down = working;
        mainOversampler.processSamplesDown (down);
    }

    limiter.processTruePeak (working);

    if (monoInStereo)
        juce::FloatVectorOperations::copy (right, left, (int) S);

    if (N == 2)
    {
        for (size_t i = 0; i < S; ++i)
        {
            outputFifo.push (0.5f * (left[i] + right[i]));
            left[i] = clampOutputSample (left[i]);
            right[i] = clampOutputSample (right[i]);
        }
    }
    else
    {
        for (size_t i = 0; i < S; ++i)
        {
            outputFifo.push (left[i]);
            left[i] = clampOutputSample (left[i]);
        }
    }
}

void Effect::applyRamp (Ramp& ramp, const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! ramp.isSmoothing())
    {
        block.multiplyBy (ramp.getTargetValue());
        return;
    }

    const auto channels = block.getNumChannels();

    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        const auto gain = ramp.getNextValue();

        for (size_t c = 0; c < channels; ++c)
            block.getChannelPointer (c)[i] *= gain;
    }
}

float Effect::clampOutputSample (float sample) noexcept
{
    // Written so that NaN fails both comparisons and becomes silence; infinities clamp.
    if (sample >= -outputClampLimit && sample <= outputClampLimit)
        return sample;

    if (sample > outputClampLimit)
        return outputClampLimit;

    if (sample < -outputClampLimit)
        return -outputClampLimit;

    return 0.0f;
}
