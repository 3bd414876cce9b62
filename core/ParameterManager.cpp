#include "core/ParameterManager.h"

#include "core/TreeStreamCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tolvan
{
namespace
{
const juce::Identifier paramType ("PARAM");
const juce::Identifier paramIdProperty ("id");
const juce::Identifier paramValueProperty ("value");
const juce::Identifier hiddenParamType ("hidden_param");
const juce::Identifier hiddenNameProperty ("param_name");
const juce::Identifier hiddenValueProperty ("param_val");
const juce::Identifier lockedParamType ("locked_param");
const juce::Identifier lockedNameProperty ("locked_param_name");
const juce::Identifier isLockedProperty ("is_locked");

/** The parameter ID a child names in one of its properties. Only a text names one: JUCE turns
    a NaN into text through an int, which is undefined, and no number is an ID of ours. */
juce::String idIn (const juce::var& property)
{
    return property.isString() ? property.toString() : juce::String();
}

/** A value a state may hold for a parameter: a number (or a bool), finite. */
bool isFiniteNumber (const juce::var& value)
{
    return (value.isInt() || value.isInt64() || value.isDouble() || value.isBool()) && std::isfinite ((double) value);
}

ParameterManager::ParamData emptyRecord;
} // namespace

//==============================================================================
void ParameterManager::OrderedListeners::add (Listener* listener)
{
    if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void ParameterManager::OrderedListeners::remove (Listener* listener)
{
    const auto it = std::find (listeners.begin(), listeners.end(), listener);

    if (it == listeners.end())
        return;

    const auto index = (size_t) std::distance (listeners.begin(), it);
    listeners.erase (it);

    // A call in progress must neither skip the next listener nor call the removed one.
    for (auto* position : activePositions)
        if (*position > index)
            --*position;
}

void ParameterManager::OrderedListeners::call (const juce::String& parameterID, float newValue)
{
    size_t position = 0;

    // Deeper nesting than the reserved room means a listener feeding back into its own
    // parameter without end; stop rather than allocate.
    if (activePositions.size() == activePositions.capacity())
        return;

    activePositions.push_back (&position);

    for (; position < listeners.size(); ++position)
    {
        auto* listener = listeners[position];
        listener->parameterValueChanged (parameterID, newValue);
    }

    activePositions.pop_back();
}

//==============================================================================
ParameterManager::ParameterManager()
{
}

ParameterManager::~ParameterManager()
{
    if (valueTreeState != nullptr)
    {
        valueTreeState->state.removeListener (this);

        for (auto& id : registrationOrder)
            if (paramData[id].isHostParameter)
                valueTreeState->removeParameterListener (id, this);
    }
}

void ParameterManager::initialise (juce::Array<ParamData> parameters, juce::AudioProcessor& processor,
                                   const juce::String& type)
{
    jassert (! initialised);
    initialised = true;

    for (auto& record : parameters)
        addParameter (record);

    stateType = juce::Identifier (type);
    valueTreeState = std::make_unique<juce::AudioProcessorValueTreeState> (processor, nullptr, stateType,
                                                                           std::move (parameterLayout));

    for (auto& id : registrationOrder)
        if (paramData[id].isHostParameter)
            valueTreeState->addParameterListener (id, this);

    changedIds.ensureStorageAllocated ((int) registrationOrder.size());

    for (auto& [id, hidden] : hiddenValues)
    {
        juce::ValueTree child (hiddenParamType);
        child.setProperty (hiddenNameProperty, id, nullptr);
        child.setProperty (hiddenValueProperty, (double) hidden->value.load (std::memory_order_relaxed), nullptr);
        valueTreeState->state.appendChild (child, nullptr);
    }

    valueTreeState->state.addListener (this);
}

void ParameterManager::addParameter (ParamData r)
{
    if (r.parameterID.isEmpty() || paramData.count (r.parameterID) > 0)
        return;

    const juce::ParameterID id (r.parameterID, r.versionHint);

    // What every kind of host parameter takes from the record, and its text functions.
    auto attributes = [&r] (auto base, auto toText, auto fromText)
    {
        return base.withLabel (r.label)
            .withCategory ((juce::AudioProcessorParameter::Category) r.category)
            .withMeta (r.isMeta)
            .withAutomatable (r.isAutomatable)
            .withStringFromValueFunction (toText)
            .withValueFromStringFunction (fromText);
    };

    std::unique_ptr<juce::RangedAudioParameter> parameter;

    switch (r.type)
    {
        case ParamData::Bool:
            parameter = std::make_unique<juce::AudioParameterBool> (
                id, r.name, r.defaultValue != 0.0f, // NaN counts as on
                attributes (juce::AudioParameterBoolAttributes(), r.boolToText, r.textToBool));
            break;

        case ParamData::Int:
            parameter = std::make_unique<juce::AudioParameterInt> (
                id, r.name, juce::roundToInt (r.range.start), juce::roundToInt (r.range.end),
                juce::roundToInt (r.defaultValue),
                attributes (juce::AudioParameterIntAttributes(), r.intToText, r.textToInt));
            break;

        case ParamData::Choice:
            r.range = juce::NormalisableRange<float> (0.0f, (float) std::max (0, r.choices.size() - 1), 1.0f, 1.0f);
            parameter = std::make_unique<juce::AudioParameterChoice> (
                id, r.name, r.choices, juce::roundToInt (r.defaultValue),
                attributes (juce::AudioParameterChoiceAttributes(), r.intToText, r.textToInt));
            break;

        case ParamData::Float:
        default:
        {
            // Typed text that reads as NaN leaves the value where it is; an infinity is the end of
            // the range it points to, so a shown "-Inf" (the output gain's bottom) reads back as
            // the value it shows.
            auto textToFloat = [this, parameterID = r.parameterID, convert = r.textToFloat,
                                range = r.range] (const juce::String& text)
            {
                const auto value = convert (text);

                if (std::isnan (value))
                    return getValue (parameterID);

                return std::isinf (value) ? (value < 0.0f ? range.start : range.end) : value;
            };

            parameter = std::make_unique<juce::AudioProcessorValueTreeState::Parameter> (
                id, r.name, r.range, r.defaultValue,
                attributes (juce::AudioProcessorValueTreeStateParameterAttributes(), r.floatToText, textToFloat));
            break;
        }
    }

    if (r.isHostParameter)
    {
        parameterLayout.add (std::move (parameter));
    }
    else if (hiddenValues.count (r.parameterID) == 0)
    {
        auto hidden = std::make_unique<HiddenValue>();
        hidden->value.store (r.defaultValue, std::memory_order_relaxed);
        hiddenValues.emplace (r.parameterID, std::move (hidden));
    }

    r.defaultLocked = r.isLocked;
    const auto key = r.parameterID;
    paramData.emplace (key, std::move (r));
    listeners.emplace (key, std::make_unique<ListenerEntry>());
    registrationOrder.push_back (key);
    queueChange (pendingFromAudioThread, *findRegisteredId (key));
}

//==============================================================================
const juce::String* ParameterManager::findRegisteredId (const juce::String& parameterID) const
{
    const auto it = paramData.find (parameterID);
    return it != paramData.end() ? &it->first : nullptr;
}

ParameterManager::HiddenValue* ParameterManager::findHidden (const juce::String& parameterID) const
{
    const auto it = hiddenValues.find (parameterID);
    return it != hiddenValues.end() ? it->second.get() : nullptr;
}

float ParameterManager::getValue (const juce::String& parameterID) const
{
    if (auto* p = getParameter (parameterID))
        return p->convertFrom0to1 (p->getValue());

    if (auto* hidden = findHidden (parameterID))
        return hidden->value.load (std::memory_order_relaxed);

    return 0.0f;
}

void ParameterManager::setValue (const juce::String& parameterID, float newValue)
{
    if (! std::isfinite (newValue))
        return;

    if (auto* p = getParameter (parameterID))
    {
        const auto& range = p->getNormalisableRange();
        const auto normalised = range.convertTo0to1 (range.snapToLegalValue (newValue));
        p->setValue (normalised);
        p->sendValueChangedMessageToListeners (normalised);
        return;
    }

    setHiddenValue (parameterID, newValue);
}

void ParameterManager::setHiddenValue (const juce::String& parameterID, float newValue)
{
    if (auto* hidden = findHidden (parameterID))
    {
        hidden->value.store (newValue, std::memory_order_relaxed);
        parameterChanged (parameterID, newValue);
    }
}

float ParameterManager::getNormalisedValue (const juce::String& parameterID) const
{
    if (auto* p = getParameter (parameterID))
    {
        const auto& range = p->getNormalisableRange();
        return range.convertTo0to1 (range.snapToLegalValue (getValue (parameterID)));
    }

    if (auto* hidden = findHidden (parameterID))
        return paramData.at (parameterID).range.convertTo0to1 (hidden->value.load (std::memory_order_relaxed));

    return 0.0f;
}

void ParameterManager::setNormalisedValue (const juce::String& parameterID, float normalisedValue)
{
    if (! std::isfinite (normalisedValue))
        return;

    if (auto* p = getParameter (parameterID))
    {
        p->setValue (normalisedValue);
        p->sendValueChangedMessageToListeners (normalisedValue);
        return;
    }

    if (findHidden (parameterID) != nullptr)
        setHiddenValue (parameterID, paramData.at (parameterID).range.convertFrom0to1 (normalisedValue));
}

void ParameterManager::beginChangeGesture (const juce::String& parameterID)
{
    if (auto* p = getParameter (parameterID))
        p->beginChangeGesture();
}

void ParameterManager::endChangeGesture (const juce::String& parameterID)
{
    if (auto* p = getParameter (parameterID))
        p->endChangeGesture();
}

void ParameterManager::resetToDefault (const juce::String& parameterID)
{
    if (auto* p = getParameter (parameterID))
        setValue (parameterID, p->convertFrom0to1 (p->getDefaultValue()));
    else if (findHidden (parameterID) != nullptr)
        setValue (parameterID, paramData.at (parameterID).defaultValue);
}

float ParameterManager::constrainLinkedValue (const juce::String& parameterID, float value) const
{
    const auto it = paramData.find (parameterID);
    return it != paramData.end() ? it->second.range.snapToLegalValue (value) : value;
}

//==============================================================================
ParameterManager::ParamData& ParameterManager::getParamData (const juce::String& parameterID)
{
    const auto it = paramData.find (parameterID);

    // An unknown ID must not grow the map, which other threads read without a lock.
    jassert (it != paramData.end());
    return it != paramData.end() ? it->second : emptyRecord;
}

juce::RangedAudioParameter* ParameterManager::getParameter (const juce::String& parameterID) const
{
    return valueTreeState != nullptr ? valueTreeState->getParameter (parameterID) : nullptr;
}

juce::AudioProcessorValueTreeState& ParameterManager::getValueTreeState()
{
    jassert (valueTreeState != nullptr);
    return *valueTreeState;
}

void ParameterManager::setStateProperty (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedLock sl (stateLock);
    valueTreeState->state.setProperty (name, value, nullptr);
}

juce::var ParameterManager::getStateProperty (const juce::Identifier& name, const juce::var& defaultValue) const
{
    const juce::ScopedLock sl (stateLock);
    return valueTreeState->state.getProperty (name, defaultValue);
}

//==============================================================================
void ParameterManager::addListener (const juce::String& parameterID, Listener* listener)
{
    const auto it = listeners.find (parameterID);

    if (listener == nullptr || it == listeners.end())
        return;

    const juce::ScopedLock sl (it->second->lock);
    it->second->list.add (listener);
}

void ParameterManager::removeListener (const juce::String& parameterID, Listener* listener)
{
    const auto it = listeners.find (parameterID);

    if (listener == nullptr || it == listeners.end())
        return;

    const juce::ScopedLock sl (it->second->lock);
    it->second->list.remove (listener);
}

void ParameterManager::parameterChanged (const juce::String& parameterID, float newValue)
{
    const auto it = listeners.find (parameterID);

    if (it == listeners.end())
        return;

    // The queues carry the registered ID itself, so no string is created or freed on the way.
    const auto& registeredId = it->first;

    {
        const juce::ScopedLock sl (it->second->lock);
        it->second->list.call (registeredId, newValue);
    }

    if (juce::Thread::getCurrentThreadId() == audioThreadId.load (std::memory_order_relaxed))
    {
        queueChange (pendingFromAudioThread, registeredId);
    }
    else
    {
        // Any number of threads may change parameters at once; the queue takes one writer.
        const juce::ScopedLock sl (otherThreadsWriterLock);
        queueChange (pendingFromOtherThreads, registeredId);
    }
}

void ParameterManager::queueChange (ParameterIdQueue& queue, const juce::String& registeredId) noexcept
{
    // A full queue drops the ID, and with it possibly the last change of that parameter: the next
    // audio pass then applies every parameter's current value, so none is left stale.
    if (! queue.push (registeredId))
        queueOverflowed.store (true, std::memory_order_release);
}

void ParameterManager::redispatchChange (const juce::String& parameterID)
{
    const auto it = listeners.find (parameterID);

    if (it == listeners.end())
        return;

    const auto& registeredId = it->first;

    // The listeners have already been told of this change on the thread that made it; this is
    // their second call. A thread holding the parameter's lock is telling the same listeners of a
    // change of this parameter right now, so the audio thread skips the echo rather than wait.
    {
        const juce::ScopedTryLock sl (it->second->lock);

        if (sl.isLocked())
            it->second->list.call (registeredId, getValue (registeredId));
    }

    queueChange (pendingFromAudioThread, registeredId);
}

void ParameterManager::processPendingChanges()
{
    audioThreadId.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    juce::String id;

    while (pendingFromOtherThreads.pop (id))
        redispatchChange (id);

    while (pendingFromAudioThread.pop (id))
        changedIds.addIfNotAlreadyThere (id);

    if (queueOverflowed.exchange (false, std::memory_order_acquire))
        for (const auto& registered : registrationOrder)
            changedIds.addIfNotAlreadyThere (registered);

    for (auto& changed : changedIds)
    {
        const auto& record = paramData.find (changed)->second;

        if (record.onAudioThreadChange)
            record.onAudioThreadChange (getValue (changed));
    }

    changedIds.clearQuick();
}

void ParameterManager::valueTreeRedirected (juce::ValueTree& tree)
{
    for (const auto& child : tree)
    {
        if (! child.hasType (hiddenParamType))
            continue;

        const auto id = idIn (child.getProperty (hiddenNameProperty));
        const auto it = paramData.find (id);

        if (it == paramData.end() || it->second.isHostParameter)
            continue;

        const auto value = child.getProperty (hiddenValueProperty, it->second.defaultValue);
        setValue (id, (float) (double) value);
    }
}

//==============================================================================
void ParameterManager::writeHiddenValuesToState (juce::ValueTree& tree) const
{
    for (auto& [id, hidden] : hiddenValues)
    {
        const auto value = (double) hidden->value.load (std::memory_order_relaxed);
        auto child = tree.getChildWithProperty (hiddenNameProperty, id);

        if (child.isValid())
        {
            child.setProperty (hiddenValueProperty, value, nullptr);
        }
        else
        {
            juce::ValueTree newChild (hiddenParamType);
            newChild.setProperty (hiddenNameProperty, id, nullptr);
            newChild.setProperty (hiddenValueProperty, value, nullptr);
            tree.appendChild (newChild, nullptr);
        }
    }
}

void ParameterManager::writeLockStatesToState (juce::ValueTree& tree) const
{
    for (auto& [id, record] : paramData)
    {
        auto child = tree.getChildWithProperty (lockedNameProperty, id);

        if (! child.isValid())
        {
            child = juce::ValueTree (lockedParamType);
            child.setProperty (lockedNameProperty, id, nullptr);
            tree.appendChild (child, nullptr);
        }

        child.setProperty (isLockedProperty, record.isLocked, nullptr);
    }
}

void ParameterManager::readLockStatesFromState (const juce::ValueTree& tree)
{
    for (auto& [id, record] : paramData)
    {
        // A flag that is not a number counts as missing: JUCE would read a text through an int
        // that overflows on long digit runs.
        const auto child = tree.getChildWithProperty (lockedNameProperty, id);
        const auto& flag = child.getProperty (isLockedProperty);
        record.isLocked = child.isValid() && isFiniteNumber (flag) ? (bool) flag : record.defaultLocked;
    }
}

juce::ValueTree ParameterManager::findParameterChild (const juce::ValueTree& tree, const ParamData& record) const
{
    return record.isHostParameter ? tree.getChildWithProperty (paramIdProperty, record.parameterID)
                                  : tree.getChildWithProperty (hiddenNameProperty, record.parameterID);
}

void ParameterManager::removeParameterChild (juce::ValueTree& tree, const juce::String& parameterID)
{
    // Matched as juce::ValueTree::getChildWithProperty matches, which JUCE's value-tree state
    // uses to find a parameter's child: a number can match a text there.
    const juce::var id (parameterID);

    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild (i);

        if (child.getProperty (paramIdProperty) == id
            || (child.hasType (hiddenParamType) && child.getProperty (hiddenNameProperty) == id))
            tree.removeChild (i, nullptr);
    }
}

juce::ValueTree ParameterManager::readStateTree (const void* data, int sizeInBytes) const
{
    // JUCE's reader trusts the counts in the stream; damaged bytes must not reach it.
    if (data == nullptr || sizeInBytes <= 0 || ! isCompleteTreeStream (data, (size_t) sizeInBytes))
        return {};

    auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);

    // A tree of another type would be taken over and then refuse every preset of ours.
    if (! tree.isValid() || ! tree.hasType (stateType))
        return {};

    // A cut-off stream still reads as a tree, missing whatever was cut; a complete one writes
    // back to exactly the bytes it was read from.
    juce::MemoryOutputStream rewritten;
    tree.writeToStream (rewritten);

    if (rewritten.getDataSize() > (size_t) sizeInBytes
        || std::memcmp (rewritten.getData(), data, rewritten.getDataSize()) != 0)
        return {};

    // An identifying property that is not a text names nothing of ours. JUCE would turn a NaN
    // one into text through an int, which is undefined, and getChildWithProperty lets a number
    // match any text; such properties go before anything looks at them.
    for (auto child : tree)
        for (auto* name : { &paramIdProperty, &hiddenNameProperty, &lockedNameProperty })
            if (child.hasProperty (*name) && ! child.getProperty (*name).isString())
                child.removeProperty (*name, nullptr);

    return tree;
}

void ParameterManager::completeTree (juce::ValueTree& tree) const
{
    replaceUnusableValues (tree);

    // JUCE's value-tree state would set a parameter missing from the tree to its default; the
    // state format keeps its current value instead.
    for (const auto& id : registrationOrder)
    {
        if (! paramData.at (id).isHostParameter || tree.getChildWithProperty (paramIdProperty, id).isValid())
            continue;

        juce::ValueTree child (paramType);
        child.setProperty (paramIdProperty, id, nullptr);
        child.setProperty (paramValueProperty, (double) getValue (id), nullptr);
        tree.appendChild (child, nullptr);
    }
}

void ParameterManager::replaceUnusableValues (juce::ValueTree& tree) const
{
    // JUCE's value-tree state takes a host parameter's value from every child that carries its
    // ID, whatever the child's type (the last one wins). A value that is not a finite number
    // (NaN, or a text, which JUCE would parse with an int that overflows on long exponents) takes
    // the current value; a number becomes the value the parameter will hold, so the tree and the
    // parameters agree and a saved state does not depend on what was restored before it.
    for (auto child : tree)
    {
        auto* parameter = getParameter (idIn (child.getProperty (paramIdProperty)));

        if (parameter == nullptr || ! child.hasProperty (paramValueProperty))
            continue;

        const auto& stored = child.getProperty (paramValueProperty);
        const auto value = isFiniteNumber (stored)
                               ? parameter->convertFrom0to1 (parameter->convertTo0to1 ((float) (double) stored))
                               : parameter->convertFrom0to1 (parameter->getValue());
        child.setProperty (paramValueProperty, (double) value, nullptr);
    }

    // Hidden values are stored as given, but only finite numbers.
    for (auto child : tree)
    {
        if (child.hasType (hiddenParamType) && child.hasProperty (hiddenValueProperty)
            && ! isFiniteNumber (child.getProperty (hiddenValueProperty)))
        {
            const auto id = idIn (child.getProperty (hiddenNameProperty));
            child.setProperty (hiddenValueProperty, (double) getValue (id), nullptr);
        }
    }
}

juce::ValueTree ParameterManager::copyStateWithHiddenAndLockValues()
{
    // The two writes go to the copy, not the live tree, so a host thread asking for the state
    // never edits a tree the message thread is using; the bytes are the same either way.
    auto copy = valueTreeState->copyState();
    writeHiddenValuesToState (copy);
    writeLockStatesToState (copy);
    return copy;
}

void ParameterManager::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree copy;

    {
        const juce::ScopedLock sl (stateLock);
        copy = copyStateWithHiddenAndLockValues();
    }

    destData.reset();
    juce::MemoryOutputStream stream (destData, false);
    copy.writeToStream (stream);
}

bool ParameterManager::setStateInformation (const void* data, int sizeInBytes)
{
    auto tree = readStateTree (data, sizeInBytes);

    if (! tree.isValid())
        return false;

    const juce::ScopedLock sl (stateLock);
    completeTree (tree);
    valueTreeState->replaceState (tree);
    readLockStatesFromState (valueTreeState->state);
    return true;
}

bool ParameterManager::prepareStateForPreset (juce::MemoryBlock& state)
{
    auto tree = readStateTree (state.getData(), (int) state.getSize());

    if (! tree.isValid())
        return false;

    for (auto& [id, record] : paramData)
        if (record.excludeFromPreset)
            removeParameterChild (tree, id);

    for (int i = tree.getNumChildren(); --i >= 0;)
        if (tree.getChild (i).hasType (lockedParamType))
            tree.removeChild (i, nullptr);

    state.reset();
    juce::MemoryOutputStream stream (state, false);
    tree.writeToStream (stream);
    return true;
}

bool ParameterManager::applyPresetState (const void* data, int sizeInBytes,
                                         std::function<void (const void* data, int size)> applyState)
{
    auto preset = readStateTree (data, sizeInBytes);

    if (! preset.isValid())
        return false;

    juce::ValueTree current;

    {
        const juce::ScopedLock sl (stateLock);
        writeHiddenValuesToState (valueTreeState->state);
        writeLockStatesToState (valueTreeState->state);
        current = valueTreeState->copyState();
    }

    for (auto& [id, record] : paramData)
    {
        if (! record.restoreFromPreset || record.excludeFromPreset || record.isLocked
            || ! findParameterChild (preset, record).isValid())
        {
            removeParameterChild (preset, id);
            const auto currentChild = findParameterChild (current, record);

            if (currentChild.isValid())
                preset.appendChild (currentChild.createCopy(), nullptr);
        }
    }

    for (int i = preset.getNumChildren(); --i >= 0;)
        if (preset.getChild (i).hasType (lockedParamType))
            preset.removeChild (i, nullptr);

    for (const auto& child : current)
        if (child.hasType (lockedParamType))
            preset.appendChild (child.createCopy(), nullptr);

    if (applyState)
    {
        juce::MemoryOutputStream stream;
        preset.writeToStream (stream);
        applyState (stream.getData(), (int) stream.getDataSize());
        return true;
    }

    const juce::ScopedLock sl (stateLock);
    completeTree (preset);
    valueTreeState->replaceState (preset);
    return true;
}
} // namespace tolvan
