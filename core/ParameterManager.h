#pragma once

#include "core/ParameterIdQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tolvan
{
/** The registry of a plug-in's parameters over one juce::AudioProcessorValueTreeState.

    It builds the host parameters from ParamData records, keeps the records and the values of the
    parameters that are not shown to the host ("hidden" ones), reads and writes values in real
    units, forwards change gestures, calls per-parameter listeners and owns the plug-in state
    format (getStateInformation, setStateInformation, preset strip and merge).

    Threading: every change is queued by ID. At the start of every audio block
    processPendingChanges() calls each changed parameter's onAudioThreadChange once with its current
    value, so only the audio thread touches the processing chain. The audio thread is whichever
    thread last ran processPendingChanges(). Changes made on other threads go through a second
    queue whose writers are serialised by a lock only writers take; the audio thread never waits
    for it. Listeners of an ID are called under that ID's own (recursive) lock, in the order they
    were added; the audio thread's second call of them (its re-dispatch of another thread's
    change) only try-locks and is skipped while another thread holds the lock. Writes to the
    state tree are serialised by the state lock (getStateLock()), which getStateInformation holds
    while it copies the tree on a host thread.

    Registration (initialise) happens once, on one thread, before processing starts; after it the
    shape of every map is fixed, so other threads read them without locking.
*/
class ParameterManager : private juce::AudioProcessorValueTreeState::Listener,
                         private juce::ValueTree::Listener
{
public:
    //==============================================================================
    /** Value-type description of one parameter. */
    struct ParamData
    {
        enum Type
        {
            Bool = 0,
            Int = 1,
            Float = 2,
            Choice = 3
        };

        ParamData();
        ParamData (const ParamData&) = default;
        ParamData& operator= (const ParamData&) = default;

        int type = Float;
        juce::String name;
        juce::String parameterID;
        /** Unit label; the default float converter appends it directly (so " dB" has its space). */
        juce::String label;
        juce::StringArray choices;
        /** Range in real units; replaced by 0 .. choices - 1 for Choice records at registration. */
        juce::NormalisableRange<float> range { 0.0f, 1.0f };
        float defaultValue = 0.0f;
        /** False keeps the current value when a preset is applied. */
        bool restoreFromPreset = true;
        /** True leaves the parameter out of preset files and keeps its value on preset loads. */
        bool excludeFromPreset = false;
        /** True keeps the current value when a preset is applied; saved in the state. */
        bool isLocked = false;
        /** False: no host parameter; the value lives among the manager's hidden values. */
        bool isHostParameter = true;

        // The default converters of a record read the label and choices of the record they were
        // created on; copies share those functions rather than rebinding them.
        std::function<juce::String (float value, int maximumStringLength)> floatToText;
        std::function<float (const juce::String&)> textToFloat;
        std::function<juce::String (bool value, int maximumStringLength)> boolToText;
        std::function<bool (const juce::String&)> textToBool;
        std::function<juce::String (int value, int maximumStringLength)> intToText;
        std::function<int (const juce::String&)> textToInt;

        bool isMeta = false;
        bool isAutomatable = true;
        int versionHint = 1;
        /** A juce::AudioProcessorParameter::Category. */
        int category = 0;

        /** Called on the audio thread with the value in real units after it changed. */
        std::function<void (float newValue)> onAudioThreadChange;

        /** Lock state used when a restored state carries no lock flag for this parameter. */
        bool defaultLocked = false;

        /** A range on a base-2 logarithmic scale; lowerLimit and upperLimit are proportions
            (0 to 1) of the span that snapping keeps the value within. */
        static juce::NormalisableRange<float> generateFrequencyRange (float rangeStart, float rangeEnd,
                                                                      float lowerLimit, float upperLimit);
    };

    //==============================================================================
    /** Receives the changes of one parameter, on the thread that made them. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** newValue is in real units. */
        virtual void parameterValueChanged (const juce::String& parameterID, float newValue) = 0;
    };

    //==============================================================================
    ParameterManager();
    ~ParameterManager() override;

    /** Registers the records in array order and creates the value-tree state of type stateType
        for processor. Called once, before processing starts. */
    void initialise (juce::Array<ParamData> parameters, juce::AudioProcessor& processor,
                     const juce::String& stateType);

    /** Registration of one record; called by initialise for each record. */
    void addParameter (ParamData record);

    //==============================================================================
    /** The value in real units; 0 for an unregistered ID. Any thread. */
    float getValue (const juce::String& parameterID) const;

    /** Sets a value in real units without a gesture. Non-finite values are ignored. */
    void setValue (const juce::String& parameterID, float newValue);

    float getNormalisedValue (const juce::String& parameterID) const;
    void setNormalisedValue (const juce::String& parameterID, float normalisedValue);

    void beginChangeGesture (const juce::String& parameterID);
    void endChangeGesture (const juce::String& parameterID);

    void resetToDefault (const juce::String& parameterID);

    /** The value snapped to the record's range. */
    float constrainLinkedValue (const juce::String& parameterID, float value) const;

    //==============================================================================
    /** The manager's copy of a record. An unregistered ID gives a shared empty record. */
    ParamData& getParamData (const juce::String& parameterID);

    /** The host parameter, or null for a hidden or unregistered ID. */
    juce::RangedAudioParameter* getParameter (const juce::String& parameterID) const;

    juce::AudioProcessorValueTreeState& getValueTreeState();

    /** Held around every write to the state tree; see the class comment. */
    juce::CriticalSection& getStateLock() noexcept { return stateLock; }

    /** Sets a property of the state tree's root under the state lock (no undo). */
    void setStateProperty (const juce::Identifier& name, const juce::var& value);

    /** A property of the state tree's root, or defaultValue when absent. */
    juce::var getStateProperty (const juce::Identifier& name, const juce::var& defaultValue) const;

    //==============================================================================
    void addListener (const juce::String& parameterID, Listener* listener);
    void removeListener (const juce::String& parameterID, Listener* listener);

    //==============================================================================
    /** First thing in every audio block: applies every change queued since the last block. */
    void processPendingChanges();

    //==============================================================================
    /** Writes the state stream into destData, replacing its contents. Any thread. */
    void getStateInformation (juce::MemoryBlock& destData);

    /** Replaces the state by the tree in data. A stream that does not hold a valid tree of the
        current state type changes nothing; returns whether the state was replaced. Message thread. */
    bool setStateInformation (const void* data, int sizeInBytes);

    /** Strips a state stream into preset content in place; false (state unchanged) when it is not
        a valid tree of the current state type. */
    bool prepareStateForPreset (juce::MemoryBlock& state);

    /** Merges preset content into the current state and applies the result through applyState,
        or directly when applyState is empty. Returns false, having applied nothing, when the data
        is not a valid preset of the current state type. Message thread. */
    bool applyPresetState (const void* data, int sizeInBytes,
                           std::function<void (const void* data, int size)> applyState);

private:
    //==============================================================================
    /** Listeners called first-added first (JUCE 7.0.5's ListenerList calls them in reverse).
        Safe against adding and removing during a call, which happens under the same lock. */
    class OrderedListeners
    {
    public:
        // Room for nested calls, so calling never allocates.
        OrderedListeners() { activePositions.reserve (16); }

        void add (Listener* listener);
        void remove (Listener* listener);
        void call (const juce::String& parameterID, float newValue);

    private:
        std::vector<Listener*> listeners;
        std::vector<size_t*> activePositions;
    };

    struct ListenerEntry
    {
        juce::CriticalSection lock;
        OrderedListeners list;
    };

    struct HiddenValue
    {
        std::atomic<float> value { 0.0f };
    };

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    /** The audio thread's second report of a change made on another thread; never waits. */
    void redispatchChange (const juce::String& parameterID);
    void valueTreeRedirected (juce::ValueTree& tree) override;

    const juce::String* findRegisteredId (const juce::String& parameterID) const;
    HiddenValue* findHidden (const juce::String& parameterID) const;
    void setHiddenValue (const juce::String& parameterID, float newValue);

    void writeHiddenValuesToState (juce::ValueTree& tree) const;
    void writeLockStatesToState (juce::ValueTree& tree) const;
    void readLockStatesFromState (const juce::ValueTree& tree);
    juce::ValueTree findParameterChild (const juce::ValueTree& tree, const ParamData& record) const;
    static void removeParameterChild (juce::ValueTree& tree, const juce::String& parameterID);

    /** The tree in a state stream, or an invalid tree unless it is a valid tree of our type. */
    juce::ValueTree readStateTree (const void* data, int sizeInBytes) const;

    /** Prepares a tree about to replace the state: values that are not finite numbers and missing
        parameters take the current values, the others become legal values of their parameters. */
    void completeTree (juce::ValueTree& tree) const;
    void replaceUnusableValues (juce::ValueTree& tree) const;

    void queueChange (ParameterIdQueue& queue, const juce::String& registeredId) noexcept;

    juce::ValueTree copyStateWithHiddenAndLockValues();

    //==============================================================================
    juce::AudioProcessorValueTreeState::ParameterLayout parameterLayout;
    std::unique_ptr<juce::AudioProcessorValueTreeState> valueTreeState;
    juce::StringArray changedIds;
    ParameterIdQueue pendingFromOtherThreads;
    ParameterIdQueue pendingFromAudioThread;
    juce::CriticalSection otherThreadsWriterLock;
    std::atomic<bool> queueOverflowed { false };
    std::map<juce::String, ParamData> paramData;
    std::map<juce::String, std::unique_ptr<ListenerEntry>> listeners;
    std::atomic<juce::Thread::ThreadID> audioThreadId { nullptr };
    std::map<juce::String, std::unique_ptr<HiddenValue>> hiddenValues;
    std::vector<juce::String> registrationOrder;
    juce::Identifier stateType;
    juce::CriticalSection stateLock;
    bool initialised = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterManager)
};
} // namespace tolvan
