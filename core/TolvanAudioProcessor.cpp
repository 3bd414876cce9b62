#include "core/TolvanAudioProcessor.h"

#include "core/FileReplacement.h"
#include "core/ParameterIds.h"
#include "core/PresetFileNames.h"

#include <cmath>

namespace
{
/** How often the processor looks for a measured AUTO MATCH value while no editor is open. */
constexpr int autoMatchPollMs = 33;

/** Texts of the percentage controls: the whole percent, truncated (49.9 shows 49%). */
juce::String percentText (float value, int)
{
    return juce::String ((int) value) + "%";
}

/** Number with one decimal place and an explicit plus sign above 0. */
juce::String signedDecibelText (float value)
{
    return (value > 0.0f ? "+" : "") + juce::String (value, 1) + " dB";
}
} // namespace

//==============================================================================
TolvanAudioProcessor::TolvanAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      effect (*this)
{
    createParameterRecords();

    juce::Array<ParamData> records { powerParam, hostBypassParam, inputGainParam, outputGainParam,
                                     focusParam, pushParam, harmonicsParam, dimensionParam,
                                     harmonicsTypeParam, ceilingParam, linearPhaseParam, ditherParam,
                                     qualityParam, stereoParam, stereoLinkParam, helpParam };

    parameterManager.initialise (records, *this, StateIds::stateType);
    bypassParameter = parameterManager.getParameter (ParameterIds::hostBypass);
    ceilingParameter = parameterManager.getParameter (ParameterIds::ceiling);

    // Create the weak-reference master now, so host threads calling setStateInformation only
    // ever read it.
    juce::WeakReference<TolvanAudioProcessor> { this };

    presetManager = std::make_unique<tolvan::PresetManager> (*this, parameterManager,
                                                             getPresetsFolder().getFullPathName(),
                                                             StateIds::presetExtension, nullptr);
    presetManager->applyStateCallback = [this] (const void* data, int size) { applyPresetStateKeepingScale (data, size); };

    const auto defaultPreset = getDefaultPreset();

    if (defaultPreset.file.existsAsFile())
        presetManager->loadPreset (defaultPreset);

    inputLevelFollower.setAttack (1.0f);
    inputLevelFollower.setHold (2000.0f);
    inputLevelFollower.setRelease (4000.0f);
    inputLevelFollower.updateCoefficients();

    // Polls for a measured AUTO MATCH while no editor is open; an open one hands it over on its
    // own refresh at the same rate.
    startTimer (autoMatchPollMs);
    constructing = false;
}

TolvanAudioProcessor::~TolvanAudioProcessor()
{
    stopTimer();

    // Posted restores that run after this point find no processor and do nothing.
    masterReference.clear();
}

void TolvanAudioProcessor::createParameterRecords()
{
    auto makeBool = [] (ParamData& p, const char* id, const char* name, bool defaultOn)
    {
        p.type = ParamData::Bool;
        p.parameterID = id;
        p.name = name;
        p.defaultValue = defaultOn ? 1.0f : 0.0f;
    };

    auto makeFloat = [] (ParamData& p, const char* id, const char* name, float start, float end,
                         float defaultValue, const char* label)
    {
        p.type = ParamData::Float;
        p.parameterID = id;
        p.name = name;
        p.range = juce::NormalisableRange<float> (start, end, 0.1f, 1.0f);
        p.defaultValue = defaultValue;
        p.label = label;
    };

    auto makeChoice = [] (ParamData& p, const char* id, const char* name, juce::StringArray choices,
                          int defaultIndex)
    {
        p.type = ParamData::Choice;
        p.parameterID = id;
        p.name = name;
        p.choices = std::move (choices);
        p.defaultValue = (float) defaultIndex;
    };

    auto global = [] (ParamData& p, bool automatable)
    {
        p.excludeFromPreset = true;
        p.isAutomatable = automatable;
    };

    makeBool (powerParam, ParameterIds::power, "Power", true);
    powerParam.onAudioThreadChange = [this] (float v)
    {
        powerOn = v > 0.5f;
        updateEnabledState();
    };

    makeBool (hostBypassParam, ParameterIds::hostBypass, "Host Bypass", false);
    global (hostBypassParam, true);
    hostBypassParam.onAudioThreadChange = [this] (float v)
    {
        hostBypassed = v > 0.5f;
        updateEnabledState();
    };

    // The gain ranges are symmetric about 0 dB, so a skew centred there is linear.
    makeFloat (inputGainParam, ParameterIds::inputGain, "Input", -60.0f, 60.0f, 0.0f, " dB");
    inputGainParam.floatToText = [] (float v, int) { return signedDecibelText (v); };
    inputGainParam.onAudioThreadChange = [this] (float v) { effect.setInputGainDecibels (v); };

    makeFloat (outputGainParam, ParameterIds::outputGain, "Output", -60.0f, 60.0f, 0.0f, " dB");
    outputGainParam.floatToText = [start = outputGainParam.range.start] (float v, int)
    {
        return juce::approximatelyEqual (v, start) ? juce::String ("-Inf") : signedDecibelText (v);
    };
    outputGainParam.onAudioThreadChange = [this, start = outputGainParam.range.start] (float v)
    {
        // The bottom of the range is silence.
        effect.setOutputGainDecibels (juce::approximatelyEqual (v, start) ? -200.0f : v);
    };

    makeFloat (focusParam, ParameterIds::focus, "Focus", 0.0f, 100.0f, 50.0f, "%");
    focusParam.floatToText = percentText;
    focusParam.onAudioThreadChange = [this] (float v) { effect.setFocus (v * 0.01f); };

    makeFloat (pushParam, ParameterIds::push, "Push", 0.0f, 100.0f, 0.0f, "%");
    pushParam.floatToText = percentText;
    pushParam.onAudioThreadChange = [this] (float v) { effect.setPush (v * 0.01f); };

    makeFloat (harmonicsParam, ParameterIds::harmonics, "Harmonics", 0.0f, 100.0f, 0.0f, "%");
    harmonicsParam.floatToText = percentText;
    harmonicsParam.onAudioThreadChange = [this] (float v) { effect.setHarmonics (v * 0.01f); };

    makeFloat (dimensionParam, ParameterIds::dimension, "Dimension", 0.0f, 100.0f, 0.0f, "%");
    dimensionParam.floatToText = percentText;
    dimensionParam.onAudioThreadChange = [this] (float v) { effect.setDimension (v * 0.01f); };

    makeChoice (harmonicsTypeParam, ParameterIds::harmonicsType, "Harmonics Type", { "GRIT", "PURE", "WARM" }, 1);
    harmonicsTypeParam.onAudioThreadChange = [this] (float v) { effect.setHarmonicsType (juce::roundToInt (v)); };

    makeFloat (ceilingParam, ParameterIds::ceiling, "Output Max", -60.0f, 0.0f, -0.1f, " dB");
    global (ceilingParam, true);
    ceilingParam.floatToText = [] (float v, int) { return juce::String (v, 1) + " dB"; };
    ceilingParam.onAudioThreadChange = [this] (float v) { effect.setCeiling (v); };

    makeBool (linearPhaseParam, ParameterIds::linearPhase, "Linear Phase", false);
    global (linearPhaseParam, false);
    linearPhaseParam.onAudioThreadChange = [this] (float v) { effect.setLinearPhase (v >= 0.5f); };

    makeChoice (ditherParam, ParameterIds::dither, "Dither", { "None", "Dither 16 bits", "Dither 24 bits" }, 0);
    global (ditherParam, false);
    ditherParam.onAudioThreadChange = [this] (float v) { effect.setDither (juce::roundToInt (v)); };

    makeChoice (qualityParam, ParameterIds::quality, "Quality", { "Draft", "Good", "Excellent", "Pristine" }, 1);
    global (qualityParam, false);
    qualityParam.onAudioThreadChange = [this] (float v) { effect.setQuality (juce::roundToInt (v)); };

    makeBool (stereoParam, ParameterIds::stereo, "Stereo Mode", true);
    global (stereoParam, false);
    stereoParam.onAudioThreadChange = [this] (float v) { effect.setStereo (v >= 0.5f); };

    makeBool (stereoLinkParam, ParameterIds::stereoLink, "Stereo Link", true);
    global (stereoLinkParam, false);
    stereoLinkParam.onAudioThreadChange = [this] (float v) { effect.setStereoLink (v >= 0.5f); };

    // The editor's help button; kept in the state, never shown to the host.
    makeBool (helpParam, ParameterIds::help, "Help", false);
    global (helpParam, false);
    helpParam.isHostParameter = false;
}

void TolvanAudioProcessor::updateEnabledState()
{
    effect.setEnabled (powerOn && ! hostBypassed, false);
}

//==============================================================================
const juce::String TolvanAudioProcessor::getName() const
{
    return "Zendro";
}

juce::AudioProcessorParameter* TolvanAudioProcessor::getBypassParameter() const
{
    // Wrappers ask for it on the audio thread, every block: looked up once, at construction.
    return bypassParameter;
}

bool TolvanAudioProcessor::hasEditor() const
{
    return true;
}

// createEditor is defined in the editor library (editor/TolvanAudioProcessorEditor.cpp).

bool TolvanAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto out = layouts.getMainOutputChannelSet();
    const auto in = layouts.getMainInputChannelSet();

    if (out != mono && out != stereo)
        return false;

    // The chain reads at most two input channels; anything wider would be silently dropped.
    if (! in.isDisabled() && in != mono && in != stereo)
        return false;

    return out == stereo || in != stereo;
}

//==============================================================================
void TolvanAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // Prepared for the wider of the two buses: a mono input feeding a stereo output is copied
    // to both channels before the chain runs.
    const auto channels = juce::jmax (getMainBusNumInputChannels(), getMainBusNumOutputChannels());
    effect.prepare (sampleRate, channels, maximumExpectedSamplesPerBlock);
    inputLevelFollower.prepare (sampleRate, 1);
    reportLatency();
    reset();
}

void TolvanAudioProcessor::reset()
{
    effect.reset();
    inputLevelFollower.reset (0.0f);
    inputLevel.store (0.0f);
}

void TolvanAudioProcessor::reportLatency()
{
    const auto latency = juce::roundToInt (effect.getLatencyInSamples());

    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void TolvanAudioProcessor::setNonRealtime (bool isNonRealtime) noexcept
{
    AudioProcessor::setNonRealtime (isNonRealtime);
    effect.setOffline (isNonRealtime);
}

void TolvanAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    parameterManager.processPendingChanges();

    const auto ins = getTotalNumInputChannels();
    const auto outs = getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    if (ins < outs && buffer.getNumChannels() > 1)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    replaceNonFiniteSamples (buffer);

    // Hosts also call with empty blocks; those neither clear the held level nor use up a pending
    // AUTO MATCH request.
    if (numSamples > 0 && buffer.getNumChannels() > 0)
    {
        measureInputLevel (buffer, ins, outs);

        if (autoMatchRequested.exchange (false))
            performAutoMatch (inputLevel.load());
    }

    reportLatency();

    effect.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
}

void TolvanAudioProcessor::replaceNonFiniteSamples (juce::AudioBuffer<float>& buffer) noexcept
{
    // A host or an upstream plug-in may hand over NaN or infinite samples, or finite ones so
    // large that the filters' sums overflow. Inside the chain one of them would stay in the
    // filters' and the level follower's state and ruin every later block, so before anything
    // reads the block NaN and infinities become silence and the rest is held within +400 dBFS,
    // far above any real audio, which passes bit for bit.
    constexpr auto limit = 1.0e20f;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[i] = std::isfinite (samples[i]) ? juce::jlimit (-limit, limit, samples[i]) : 0.0f;
    }
}

void TolvanAudioProcessor::measureInputLevel (const juce::AudioBuffer<float>& buffer, int ins, int outs)
{
    const auto* left = buffer.getReadPointer (0);
    const auto* right = juce::jmax (ins, outs) == 2 && buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr;
    const auto numSamples = buffer.getNumSamples();
    auto envelope = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = right != nullptr ? juce::jmax (std::abs (left[i]), std::abs (right[i])) : std::abs (left[i]);
        envelope = inputLevelFollower.processSample (0, x);
    }

    inputLevel.store (envelope);
}

void TolvanAudioProcessor::performAutoMatch (float level)
{
    if (ceilingParameter == nullptr)
        return;

    const auto decibels = level > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (level)) : -100.0f;
    const auto& range = ceilingParameter->getNormalisableRange();
    autoMatchValue.store (juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (range.snapToLegalValue (decibels))));
    autoMatchPending.store (true);
}

void TolvanAudioProcessor::setAutoMatchDeliveredByEditor (bool deliveredByEditor)
{
    if (deliveredByEditor)
        stopTimer();
    else
        startTimer (autoMatchPollMs);
}

void TolvanAudioProcessor::timerCallback()
{
    deliverAutoMatch();
}

void TolvanAudioProcessor::deliverAutoMatch()
{
    if (! autoMatchPending.exchange (false))
        return;

    if (ceilingParameter != nullptr)
    {
        ceilingParameter->beginChangeGesture();
        ceilingParameter->setValueNotifyingHost (autoMatchValue.load());
        ceilingParameter->endChangeGesture();
    }
}

//==============================================================================
void TolvanAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    parameterManager.getStateInformation (destData);
}

void TolvanAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::MemoryBlock copy;

    if (data != nullptr && sizeInBytes > 0)
        copy.append (data, (size_t) sizeInBytes);

    const auto generation = ++latestStateGeneration;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        restoreState (copy, generation);
        return;
    }

    juce::MessageManager::callAsync ([weak = juce::WeakReference<TolvanAudioProcessor> (this),
                                      state = std::move (copy), generation]
                                     {
                                         if (auto* processor = weak.get())
                                             processor->restoreState (state, generation);
                                     });
}

void TolvanAudioProcessor::restoreState (const juce::MemoryBlock& state, juce::uint32 generation)
{
    // A restore requested later has already been applied, or is about to be.
    if (generation != latestStateGeneration.load())
        return;

    parameterManager.setStateInformation (state.getData(), (int) state.getSize());
}

void TolvanAudioProcessor::applyPresetStateKeepingScale (const void* data, int sizeInBytes)
{
    const auto scale = parameterManager.getStateProperty (StateIds::scaleFactor, 1.0);

    // The current scale goes into the data itself, so it also survives a restore that has to be
    // posted to the message thread and runs after this returns.
    juce::MemoryBlock withScale;
    auto tree = juce::ValueTree::readFromData (data, (size_t) juce::jmax (0, sizeInBytes));

    if (tree.isValid())
    {
        tree.setProperty (StateIds::scaleFactor, scale, nullptr);

        {
            // The block has its final size only once the stream is gone; before that it carries
            // the stream's spare room, zeros after the tree.
            juce::MemoryOutputStream stream (withScale, false);
            tree.writeToStream (stream);
        }

        data = withScale.getData();
        sizeInBytes = (int) withScale.getSize();
    }

    if (constructing)
    {
        // The default preset, loaded while a host constructs the instance on a thread of its own.
        juce::MemoryBlock copy (data, (size_t) juce::jmax (0, sizeInBytes));
        restoreState (copy, ++latestStateGeneration);
    }
    else
    {
        setStateInformation (data, sizeInBytes);
    }

    parameterManager.setStateProperty (StateIds::scaleFactor, scale);
}

bool TolvanAudioProcessor::saveUserPreset (const juce::String& presetName)
{
    const auto folder = getUserPresetsFolder();
    const auto stem = tolvan::PresetFileNames::makeStem (presetName);

    // The extension is appended, never put in place of the text after a dot: "Mix v1.2" and
    // "Mix v1.3" are two presets. A name left empty or only dots names no file of its own.
    if (stem.isEmpty())
        return false;

    // JUCE reads a child path that begins with "~" as a home folder ("~nobody" would be
    // /nonexistent): behind "./" the stem is always a plain name inside the folder.
    const auto free = folder.getNonexistentChildFile ("./" + stem, {}, false);
    const auto fileName = free.getFileName() + StateIds::presetExtension;
    const auto file = tolvan::PresetFileNames::childFile (folder, fileName);

    // Nothing is written anywhere but directly inside the folder.
    if (free.getParentDirectory() != folder || file.getParentDirectory() != folder || file.getFileName() != fileName
        || fileName.getNumBytesAsUTF8() > (size_t) (tolvan::PresetFileNames::maximumFileNameBytes - tolvan::temporaryNameExtraBytes))
        return false;

    return presetManager->savePreset (file);
}

//==============================================================================
juce::File TolvanAudioProcessor::getMakerDataFolder()
{
   #if JUCE_LINUX || JUCE_BSD
    // The common data folder is /opt here, which users cannot write; presets live with the
    // user's data instead, under the same layout.
    const auto xdgDataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto dataRoot = juce::File::isAbsolutePath (xdgDataHome)
                              ? juce::File (xdgDataHome)
                              : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return dataRoot.getChildFile ("Tolvan Audio");
   #else
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory).getChildFile ("Tolvan Audio");
   #endif
}

juce::File TolvanAudioProcessor::getPresetsFolder()
{
    auto folder = getMakerDataFolder().getChildFile ("presets/").getChildFile ("Zendro");

    if (folder.getFullPathName().isNotEmpty() && ! folder.exists())
        folder.createDirectory();

    return folder;
}

tolvan::PresetManager::Preset TolvanAudioProcessor::getDefaultPreset()
{
    const auto folder = getPresetsFolder();
    const auto file = folder.getChildFile ("Factory/Default Preset").withFileExtension (StateIds::presetExtension);
    return { file, tolvan::PresetManager::getCategoryForFile (file, folder.getFullPathName()) };
}

juce::File TolvanAudioProcessor::getUserPresetsFolder()
{
    auto folder = getPresetsFolder().getChildFile ("User/");

    if (! folder.exists())
        folder.createDirectory();

    return folder;
}
