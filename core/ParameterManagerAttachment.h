#pragma once

#include "core/MessageThreadPoll.h"
#include "core/ParameterManager.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

/** Binds one parameter of a tolvan::ParameterManager to a setter of its owner, typically a
    widget: the setter always runs on the message thread with the latest value, whatever thread
    changed the parameter; the other way, the owner's value changes and gestures go to the manager.

    Threading: the manager calls parameterValueChanged on the changing thread while it holds the
    parameter's lock, and the audio thread re-dispatches every other thread's change under that
    same lock. So the setter never runs inside that call, not even on the message thread: widget
    work under the lock would make the audio thread wait for it. A notification only stores the
    value and raises a flag (two atomics, so the audio thread neither locks nor allocates here);
    the setter then runs
    - at once, when the change came through this attachment's own setValue on the message thread
      (after the manager has returned and released the lock);
    - from a posted update, for any other change made on the message thread;
    - from the shared 60 Hz poll on the message thread (tolvan::MessageThreadPoll), for changes
      made on any other thread. A notification whose value the attachment already holds (the audio
      thread's echo of a message-thread edit) raises no flag at all.
    Several changes before the message thread runs give one setter call with the last value.
    Owners must tolerate being set to a value they already show.

    Construct and destroy on the message thread, or holding the message manager's lock (as
    JUCE's Linux VST3 wrapper builds its editor before the host's thread runs the messages).
    Telling threads apart needs no lock: the poll keeps the message thread as it last saw it.
    The setter is never called once destruction has begun.
*/
class ParameterManagerAttachment : public tolvan::ParameterManager::Listener,
                                   private tolvan::MessageThreadPoll::Client,
                                   private juce::AsyncUpdater
{
public:
    /** Listens to parameterID and caches its current value; does not call the setter (the owner
        shows the initial value, usually through resendLastValue). The setter may be empty. */
    ParameterManagerAttachment (tolvan::ParameterManager& manager, const juce::String& parameterID,
                                std::function<void (float)> setter);
    ~ParameterManagerAttachment() override;

    /** Any thread; see the class comment. */
    void parameterValueChanged (const juce::String& parameterID, float newValue) override;

    /** Sets the value in real units without a gesture. On the message thread the setter has run
        with the resulting value when this returns (when the value changed). */
    void setValue (float newValue);

    void beginGesture();
    void endGesture();

    /** Begin gesture, setValue, end gesture. */
    void setValueAsCompleteGesture (float newValue);

    /** Runs the setter again with the cached value: at once on the message thread, otherwise at
        the next poll. */
    void resendLastValue();

    /** The latest value reported for the parameter, in real units. */
    std::atomic<float> lastValue { 0.0f };

private:
    void handleAsyncUpdate() override;
    /** Calls the setter with the last value when one is pending. */
    void deliverPending() override;

    tolvan::ParameterManager& manager;
    const juce::String parameterID;
    std::function<void (float)> setter;

    /** Raised by a notification whose value the setter has not been given yet. */
    std::atomic<bool> valuePending { false };
    /** Message thread only: nesting depth of this attachment's own setValue calls. */
    int ownEditDepth = 0;

    juce::SharedResourcePointer<tolvan::MessageThreadPoll> poll;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterManagerAttachment)
};
