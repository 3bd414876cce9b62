#include "host/PluginHost.h"

#include "core/TreeStreamCheck.h"

#include <cmath>

// The VST3 interfaces JUCE's hosting is built with (from the SDK copy JUCE ships), to ask a VST3
// plug-in for its latency directly.
#include <pluginterfaces/vst/ivstaudioprocessor.h>

namespace zendro::host
{
namespace vst2
{
// The opcodes the host sends a VST2 directly, from our own interface layer (formats/vst2).
#include <pluginterfaces/vst2.x/aeffectx.h>
} // namespace vst2

//==============================================================================
AudioThread::AudioThread() : thread ([this] { threadLoop(); })
{
}

AudioThread::~AudioThread()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        quit = true;
    }

    wake.notify_one();
    thread.join();
}

void AudioThread::run (const std::function<void()>& job)
{
    std::unique_lock<std::mutex> lock (mutex);
    pending = &job;
    finished = false;
    wake.notify_one();
    done.wait (lock, [this] { return finished; });
}

void AudioThread::threadLoop()
{
    std::unique_lock<std::mutex> lock (mutex);

    for (;;)
    {
        wake.wait (lock, [this] { return quit || pending != nullptr; });

        if (quit)
            return;

        const auto* job = pending;
        pending = nullptr;
        lock.unlock();
        (*job)();
        lock.lock();
        finished = true;
        done.notify_one();
    }
}

//==============================================================================
juce::AudioPluginFormatManager& getFormatManager()
{
    static juce::AudioPluginFormatManager manager;

    if (manager.getNumFormats() == 0)
        manager.addDefaultFormats();

    return manager;
}

#if JUCE_LINUX
} // namespace zendro::host

namespace juce
{
// JUCE's own dispatch step (juce_linux_Messaging.cpp): with false it sleeps in poll() until an X
// event, a posted message or a timer's message arrives.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace zendro::host
{
#endif

void HostedPlugin::pumpMessages (int milliseconds)
{
   #if JUCE_LINUX
    // A DAW's event loop sleeps until something arrives. JUCE's runDispatchLoopUntil instead
    // polls and sleeps 1 ms at a time, a thousand wake-ups a second that would be counted
    // against the plug-in in every CPU measurement: wait for events, and let a one-shot timer
    // wake the loop at the end.
    // Timers count whole milliseconds and may fire a little early: the deadline keeps itself
    // running until the end has passed, so the wait always ends with a message.
    struct Deadline : juce::Timer
    {
        explicit Deadline (double endToUse) : end (endToUse) { restart(); }
        void timerCallback() override { restart(); }

        void restart()
        {
            const auto left = end - juce::Time::getMillisecondCounterHiRes();

            if (left < 0.0)
                stopTimer();
            else
                startTimer (juce::jmax (1, (int) std::ceil (left)));
        }

        const double end;
    };

    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    Deadline deadline { end };
    juce::dispatchNextMessageOnSystemQueue (true);

    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
   #else
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
   #endif
}

/** JUCE's Windows VST3 host loads a bundle only through the DLL inside it. */
static juce::String vst3ModuleOf (const juce::String& fileOrIdentifier)
{
   #if JUCE_WINDOWS
    const juce::File bundle (fileOrIdentifier);
    const auto module = bundle.getChildFile ("Contents/x86_64-win").getChildFile (bundle.getFileName());

    if (bundle.isDirectory() && bundle.hasFileExtension (".vst3") && module.existsAsFile())
        return module.getFullPathName();
   #endif

    return fileOrIdentifier;
}

std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::String& fileOrBundle, juce::String& error,
                                                  double sampleRate, int blockSize)
{
    const auto fileOrIdentifier = vst3ModuleOf (fileOrBundle);
    auto& formats = getFormatManager();
    juce::OwnedArray<juce::PluginDescription> types;
    juce::String formatName;

    for (auto* format : formats.getFormats())
    {
        if (! format->fileMightContainThisPluginType (fileOrIdentifier))
            continue;

        const auto before = types.size();
        format->findAllTypesForFile (types, fileOrIdentifier);

        if (types.size() > before)
        {
            formatName = format->getName();
            break;
        }
    }

    if (types.isEmpty())
    {
        error = juce::File::isAbsolutePath (fileOrIdentifier) && ! juce::File (fileOrIdentifier).exists()
                    ? "no such plug-in file: " + fileOrIdentifier
                    : "no plug-in found in: " + fileOrIdentifier;
        return nullptr;
    }

    std::unique_ptr<HostedPlugin> hosted (new HostedPlugin());
    hosted->instance = formats.createPluginInstance (*types[0], sampleRate, blockSize, error);

    if (hosted->instance == nullptr)
    {
        if (error.isEmpty())
            error = "the plug-in could not be created: " + fileOrIdentifier;

        return nullptr;
    }

    hosted->format = formatName == "VST3" ? Format::vst3 : formatName == "VST" ? Format::vst2 : Format::other;

    auto layout = hosted->instance->getBusesLayout();

    if (layout.inputBuses.size() > 0)
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();

    if (layout.outputBuses.size() > 0)
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();

    hosted->instance->setBusesLayout (layout);
    hosted->describeParameters();
    return hosted;
}

HostedPlugin::~HostedPlugin()
{
    if (instance != nullptr)
        instance->releaseResources();

    instance.reset();
    pumpMessages (5);
}

//==============================================================================
static juce::ValueTree readTree (const juce::MemoryBlock& state)
{
    // JUCE's reader trusts the counts in the stream: a damaged state could keep it busy for
    // minutes or exhaust the memory before the plug-in has even seen it.
    if (! tolvan::isCompleteTreeStream (state.getData(), state.getSize()))
        return {};

    return juce::ValueTree::readFromData (state.getData(), state.getSize());
}

juce::ValueTree HostedPlugin::readStateTree()
{
    return readTree (getPluginState());
}

void HostedPlugin::describeParameters()
{
    const auto tree = readStateTree();

    // The VST3 wrapper of JUCE gives each parameter the positive 31-bit hash of its ID.
    auto vst3IdOf = [] (const juce::String& id)
    {
        return juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
    };

    const auto& all = instance->getParameters();

    for (int i = 0; i < all.size(); ++i)
    {
        auto* p = all[i];
        Parameter info;
        info.index = i;
        info.parameter = p;
        info.name = p->getName (256);

        if (auto* hostedParameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            info.id = hostedParameter->getParameterID();

        for (const auto& child : tree)
        {
            if (! child.hasType ("PARAM"))
                continue;

            const auto childId = child.getProperty ("id").toString();

            if (format == Format::vst3 ? vst3IdOf (childId) == info.id : childId == info.id)
            {
                info.id = childId;
                info.hasRealUnits = true;
                info.defaultValue = (float) (double) child.getProperty ("value");
                break;
            }
        }

        if (! info.hasRealUnits)
            info.defaultValue = p->getDefaultValue();

        parameters.push_back (info);
    }

    if (format == Format::vst2 && tree.isValid())
        matchVst2Parameters (tree);

    // The real range: what the state says at the two ends of each parameter, and for a VST3 at
    // the default the parameter declares (the values at load may come from a default preset; a
    // VST2's interface declares no defaults, so there they stay). Each parameter is put back by
    // value; restoring a saved state instead would land later, on the plug-in's message thread,
    // over whatever the caller sets next.
    for (auto& info : parameters)
    {
        if (! info.hasRealUnits)
            continue;

        const auto normalised = info.parameter->getValue();
        info.parameter->setValue (0.0f);
        info.minimum = getValue (info);
        info.parameter->setValue (1.0f);
        info.maximum = getValue (info);

        if (format == Format::vst3)
        {
            info.parameter->setValue (info.parameter->getDefaultValue());
            info.defaultValue = getValue (info);
        }

        info.parameter->setValue (normalised);
    }
}

void HostedPlugin::matchVst2Parameters (const juce::ValueTree& tree)
{
    // A VST2 numbers its parameters. Each is moved to both ends of its range in turn: the one
    // state child whose value follows it is its own. The value is put back the same way.
    for (auto& info : parameters)
    {
        const auto normalised = info.parameter->getValue();
        info.parameter->setValue (0.0f);
        const auto low = readStateTree();
        info.parameter->setValue (1.0f);
        const auto high = readStateTree();
        info.parameter->setValue (normalised);

        juce::String match;
        int matches = 0;

        for (const auto& child : low)
        {
            if (! child.hasType ("PARAM"))
                continue;

            const auto id = child.getProperty ("id");

            if (child.getProperty ("value") != high.getChildWithProperty ("id", id).getProperty ("value"))
            {
                match = id.toString();
                ++matches;
            }
        }

        if (matches != 1 || findParameter (match) != nullptr)
            continue;

        info.id = match;
        info.hasRealUnits = true;
        info.defaultValue = (float) (double) tree.getChildWithProperty ("id", match).getProperty ("value");
    }
}

const HostedPlugin::Parameter* HostedPlugin::findParameter (const juce::String& id) const
{
    for (auto& p : parameters)
        if (p.id == id)
            return &p;

    return nullptr;
}

float HostedPlugin::getValue (const Parameter& parameter)
{
    if (parameter.hasRealUnits)
    {
        const auto tree = readStateTree();
        const auto child = tree.getChildWithProperty ("id", parameter.id);

        if (child.isValid())
            return (float) (double) child.getProperty ("value");
    }

    return parameter.parameter->getValue();
}

juce::String HostedPlugin::getText (const Parameter& parameter)
{
    // The plug-in's own text of its current value (a VST2 host parameter knows no other).
    return parameter.parameter->getCurrentValueAsText();
}

bool HostedPlugin::setValue (const Parameter& parameter, float value, juce::String& error)
{
    if (! std::isfinite (value))
    {
        error = "not a finite value for " + parameter.id;
        return false;
    }

    const auto low = juce::jmin (parameter.minimum, parameter.maximum);
    const auto high = juce::jmax (parameter.minimum, parameter.maximum);
    const auto tolerance = 1.0e-4f * juce::jmax (1.0f, high - low);

    if (value < low - tolerance || value > high + tolerance)
    {
        error = "value " + juce::String (value) + " is outside the range of " + parameter.id + " ("
                + juce::String (low) + " to " + juce::String (high) + ")";
        return false;
    }

    float normalised = value;

    if (parameter.hasRealUnits && format == Format::vst2)
    {
        // The ends of the range are the ends of the normalised range; the plug-in reads anything
        // between from text. What it cannot read (two-state words) goes to the nearer end.
        if (value == parameter.minimum || value == parameter.maximum)
            normalised = value == parameter.minimum ? 0.0f : 1.0f;
        else if (setVst2ValueFromText (parameter, value))
            return true;
        else if (std::abs (value - parameter.minimum) <= tolerance || std::abs (value - parameter.maximum) <= tolerance)
            normalised = std::abs (value - parameter.minimum) <= tolerance ? 0.0f : 1.0f;
        else
        {
            error = "value " + juce::String (value) + " cannot be given to " + parameter.id;
            return false;
        }
    }
    else if (parameter.hasRealUnits)
    {
        // Two-state parameters read only their own words as text; everything else reads numbers.
        if (parameter.parameter->getNumSteps() == 2)
            normalised = value >= 0.5f * (low + high) ? 1.0f : 0.0f;
        else
            normalised = parameter.parameter->getValueForText (juce::String (value, 6));
    }

    parameter.parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
    return true;
}

bool HostedPlugin::setVst2ValueFromText (const Parameter& parameter, float value)
{
    // A VST2 host parameter reads text only as a normalised number, so the plug-in reads the
    // value itself, as when a user types it into a DAW's parameter field. The host parameter
    // then sends what it landed on as an edit, as every other change is sent.
    char text[64] = {};
    juce::String (value, 6).copyToUTF8 (text, sizeof (text) - 1);

    if (juce::VSTPluginFormat::dispatcher (instance.get(), vst2::effString2Parameter, parameter.index, 0, text, 0.0f) == 0)
        return false;

    const auto reached = getValue (parameter);
    const auto tolerance = 1.0e-4f * juce::jmax (1.0f, std::abs (parameter.maximum - parameter.minimum));

    if (! (std::abs (reached - value) <= tolerance))
        return false;

    parameter.parameter->setValueNotifyingHost (parameter.parameter->getValue());
    return true;
}

//==============================================================================
juce::MemoryBlock HostedPlugin::getPluginState()
{
    juce::MemoryBlock blob;

    if (format == Format::vst2)
    {
        juce::MemoryBlock chunk;

        if (juce::VSTPluginFormat::getChunkData (instance.get(), chunk, false))
            return chunk;
    }

    instance->getStateInformation (blob);

    if (format != Format::vst3)
        return blob;

    juce::MemoryBlock component;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());

    return component;
}

void HostedPlugin::setPluginState (const juce::MemoryBlock& state, bool waitUntilApplied)
{
    if (format == Format::vst2 && juce::VSTPluginFormat::setChunkData (instance.get(), state.getData(), (int) state.getSize(), false))
    {
        if (waitUntilApplied)
            waitUntilStateApplied (state);

        return;
    }

    if (format != Format::vst3)
    {
        instance->setStateInformation (state.getData(), (int) state.getSize());
        return;
    }

    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    instance->setStateInformation (blob.getData(), (int) blob.getSize());

    if (waitUntilApplied)
        waitUntilStateApplied (state);
}

void HostedPlugin::waitUntilStateApplied (const juce::MemoryBlock& state)
{
    // Without an editor a Linux VST3 serves its messages on a thread of its own, so a restore
    // that the plug-in moves to its message thread lands a moment later. Wait for the values
    // to arrive, so what the caller does next is not overwritten by the restore.
    const auto target = readTree (state);
    const auto current = readStateTree();

    if (! target.isValid() || ! current.isValid() || target.getType() != current.getType())
    {
        pumpMessages (20);
        return;
    }

    // Each kind of child and the property that tells its value.
    struct Kind
    {
        const char *type, *key, *value;
    };

    static constexpr Kind kinds[] = { { "PARAM", "id", "value" },
                                      { "hidden_param", "param_name", "param_val" },
                                      { "locked_param", "locked_param_name", "is_locked" } };

    auto applied = [this, &target]
    {
        const auto now = readStateTree();

        for (const auto& child : target)
        {
            for (auto& kind : kinds)
            {
                if (! child.hasType (kind.type) || ! child.hasProperty (kind.value))
                    continue;

                const auto expected = (double) child.getProperty (kind.value);
                const auto actual = now.getChildWithProperty (kind.key, child.getProperty (kind.key));

                if (std::isfinite (expected) && actual.isValid()
                    && std::abs ((double) actual.getProperty (kind.value) - expected) > 1.0e-6 * juce::jmax (1.0, std::abs (expected)))
                    return false;
            }
        }

        return true;
    };

    if (applied())
    {
        // Nothing tells the values apart: give the plug-in's own message thread a moment, so the
        // restore does not land after the caller's next change.
        juce::Thread::sleep (30);
        return;
    }

    for (int waited = 0; waited < 2000 && ! applied(); waited += 5)
        pumpMessages (5);
}

juce::MemoryBlock HostedPlugin::getHostState()
{
    juce::MemoryBlock blob;
    instance->getStateInformation (blob);
    return blob;
}

void HostedPlugin::setHostState (const juce::MemoryBlock& state)
{
    instance->setStateInformation (state.getData(), (int) state.getSize());
}

//==============================================================================
void HostedPlugin::prepareSettled (double sampleRate, int blockSize)
{
    for (int pass = 0; pass < 2; ++pass)
    {
        instance->releaseResources();
        instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
        instance->prepareToPlay (sampleRate, blockSize);
        pumpMessages (10);

        if (pass == 0)
        {
            juce::AudioBuffer<float> silence (juce::jmax (2, instance->getTotalNumOutputChannels()), blockSize);
            silence.clear();
            process (silence);
            pumpMessages (10);
        }
    }
}

bool HostedPlugin::sendVst2SampleRate (double sampleRate)
{
    if (format != Format::vst2)
        return false;

    juce::VSTPluginFormat::dispatcher (instance.get(), vst2::effSetSampleRate, 0, 0, nullptr, (float) sampleRate);
    return true;
}

int HostedPlugin::getLatency()
{
    pumpMessages (10);

    for (int waited = 0; waited < 2000 && instance->getLatencySamples() != getPluginLatency(); waited += 5)
        pumpMessages (5);

    return instance->getLatencySamples();
}

int HostedPlugin::getPluginLatency()
{
    struct Reader : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            if (auto* component = client.getIComponentPtr())
                if (Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor (component); processor != nullptr)
                    latency = (int) processor->getLatencySamples();
        }

        void visitVSTClient (const VSTClient& client) override
        {
            if (auto* effect = reinterpret_cast<vst2::AEffect*> (client.getAEffectPtr()))
                latency = effect->initialDelay;
        }

        int latency = -1;
    };

    Reader reader;
    instance->getExtensions (reader);
    return reader.latency >= 0 ? reader.latency : instance->getLatencySamples();
}

void HostedPlugin::process (juce::AudioBuffer<float>& buffer)
{
    audioThread.run ([this, &buffer] { instance->processBlock (buffer, midi); });
}

//==============================================================================
juce::AudioBuffer<float> renderBuffer (HostedPlugin& plugin, const juce::AudioBuffer<float>& input, int blockSize,
                                       bool compensateLatency)
{
    const auto latency = compensateLatency ? plugin.getLatency() : 0;
    const auto numChannels = juce::jmax (2, input.getNumChannels());
    const auto inputLength = input.getNumSamples();
    const auto totalLength = inputLength + latency;

    juce::AudioBuffer<float> output (input.getNumChannels(), inputLength);
    output.clear();

    juce::AudioBuffer<float> block (numChannels, blockSize);

    plugin.runOnAudioThread ([&]
    {
        juce::MidiBuffer midi;

        for (int start = 0; start < totalLength; start += blockSize)
        {
            const auto n = juce::jmin (blockSize, totalLength - start);
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, n);
            view.clear();

            for (int c = 0; c < numChannels; ++c)
            {
                const auto source = juce::jmin (c, input.getNumChannels() - 1);
                const auto available = juce::jlimit (0, n, inputLength - start);

                if (available > 0)
                    view.copyFrom (c, 0, input, source, start, available);
            }

            plugin.getInstance().processBlock (view, midi);

            for (int i = 0; i < n; ++i)
            {
                const auto target = start + i - latency;

                if (target < 0 || target >= inputLength)
                    continue;

                for (int c = 0; c < output.getNumChannels(); ++c)
                    output.setSample (c, target, view.getSample (c, i));
            }
        }
    });

    return output;
}
} // namespace zendro::host
