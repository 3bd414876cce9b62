#include "core/ParameterManagerAttachment.h"

#include <algorithm>
#include <vector>

namespace
{
/** The message thread as the attachment is built there. Asked once: JUCE's own test takes a
    mutex, which the audio thread must not. */
juce::Thread::ThreadID currentMessageThread()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && messageManager->isThisTheMessageThread() ? juce::Thread::getCurrentThreadId()
                                                                                  : nullptr;
}
} // namespace

//==============================================================================
/** The one timer that hands changes made off the message thread to every attachment's setter.

    Shared rather than one timer per attachment: JUCE's timer thread walks and re-sorts one list of
    all running timers and posts a callback for each that is due, so an editor's worth of
    attachments would mean that many entries and callbacks per tick, all for flags that are
    almost never raised. One poller costs one callback per tick for all of them, and it runs only
    while attachments exist. Message thread only: attachments register in their constructor and
    leave in their destructor, so the poller never visits a destroyed one.
*/
class ParameterManagerAttachment::PendingValuePoller : private juce::Timer
{
public:
    PendingValuePoller() { attachments.reserve (64); }
    ~PendingValuePoller() override { stopTimer(); }

    void add (ParameterManagerAttachment* attachment)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        attachments.push_back (attachment);

        // About one display frame: host automation moves a knob as smoothly as it can be shown.
        if (! isTimerRunning())
            startTimerHz (60);
    }

    void remove (ParameterManagerAttachment* attachment)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        const auto it = std::find (attachments.begin(), attachments.end(), attachment);

        if (it == attachments.end())
            return;

        // A setter may destroy attachments, its own included, while a tick walks the list.
        if ((size_t) std::distance (attachments.begin(), it) < next)
            --next;

        attachments.erase (it);

        if (attachments.empty())
            stopTimer();
    }

private:
    void timerCallback() override
    {
        // A setter that destroys the last attachment destroys this poller too: keep it alive
        // until the walk is over.
        const juce::SharedResourcePointer<PendingValuePoller> keepAlive;

        for (next = 0; next < attachments.size();)
            attachments[next++]->deliverPendingValue();
    }

    std::vector<ParameterManagerAttachment*> attachments;
    /** During a tick: the index of the attachment to visit next. */
    size_t next = 0;
};

//==============================================================================
ParameterManagerAttachment::ParameterManagerAttachment (tolvan::ParameterManager& managerToUse,
                                                        const juce::String& parameterIDToUse,
                                                        std::function<void (float)> setterToUse)
    : manager (managerToUse),
      parameterID (parameterIDToUse),
      setter (std::move (setterToUse)),
      messageThread (currentMessageThread())
{
    // Built anywhere else, every change would wait for a poll that cannot run.
    jassert (messageThread != nullptr);

    poller->add (this);
    manager.addListener (parameterID, this);
    lastValue.store (manager.getValue (parameterID));
}

ParameterManagerAttachment::~ParameterManagerAttachment()
{
    // Once this returns no listener call of ours is running on any thread (the manager calls
    // listeners under the same lock), so nothing can raise the flag again.
    manager.removeListener (parameterID, this);
    poller->remove (this);
    cancelPendingUpdate();
}

void ParameterManagerAttachment::parameterValueChanged (const juce::String&, float newValue)
{
    if (! isMessageThread())
    {
        // The audio thread echoes every message-thread edit with the value the message thread
        // has just been given: nothing to hand over.
        if (newValue == lastValue.load (std::memory_order_relaxed))
            return;

        lastValue.store (newValue, std::memory_order_relaxed);
        valuePending.store (true, std::memory_order_release);
        return;
    }

    lastValue.store (newValue, std::memory_order_relaxed);
    valuePending.store (true, std::memory_order_release);

    // Our own setValue delivers once the manager has returned; anything else on the message
    // thread is delivered as soon as the current call has unwound.
    if (ownEditDepth == 0)
        triggerAsyncUpdate();
}

bool ParameterManagerAttachment::isMessageThread() const noexcept
{
    return messageThread != nullptr && juce::Thread::getCurrentThreadId() == messageThread;
}

void ParameterManagerAttachment::handleAsyncUpdate()
{
    deliverPendingValue();
}

void ParameterManagerAttachment::deliverPendingValue()
{
    if (valuePending.exchange (false, std::memory_order_acquire) && setter)
        setter (lastValue.load (std::memory_order_relaxed));
}

void ParameterManagerAttachment::setValue (float newValue)
{
    if (! isMessageThread())
    {
        manager.setValue (parameterID, newValue);
        return;
    }

    ++ownEditDepth;
    manager.setValue (parameterID, newValue);

    if (--ownEditDepth == 0)
        deliverPendingValue();
}

void ParameterManagerAttachment::beginGesture()
{
    manager.beginChangeGesture (parameterID);
}

void ParameterManagerAttachment::endGesture()
{
    manager.endChangeGesture (parameterID);
}

void ParameterManagerAttachment::setValueAsCompleteGesture (float newValue)
{
    beginGesture();
    setValue (newValue);
    endGesture();
}

void ParameterManagerAttachment::resendLastValue()
{
    valuePending.store (true, std::memory_order_release);

    if (isMessageThread())
    {
        cancelPendingUpdate();
        deliverPendingValue();
    }
}
