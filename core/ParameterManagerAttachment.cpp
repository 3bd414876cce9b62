#include "core/ParameterManagerAttachment.h"

//==============================================================================
ParameterManagerAttachment::ParameterManagerAttachment (tolvan::ParameterManager& managerToUse,
                                                        const juce::String& parameterIDToUse,
                                                        std::function<void (float)> setterToUse)
    : manager (managerToUse),
      parameterID (parameterIDToUse),
      setter (std::move (setterToUse))
{
    poll->add (*this);
    manager.addListener (parameterID, this);
    lastValue.store (manager.getValue (parameterID));
}

ParameterManagerAttachment::~ParameterManagerAttachment()
{
    // Once this returns no listener call of ours is running on any thread (the manager calls
    // listeners under the same lock), so nothing can raise the flag again.
    manager.removeListener (parameterID, this);
    poll->remove (*this);
    cancelPendingUpdate();
}

void ParameterManagerAttachment::parameterValueChanged (const juce::String&, float newValue)
{
    if (! tolvan::MessageThreadPoll::isMessageThread())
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

void ParameterManagerAttachment::handleAsyncUpdate()
{
    tolvan::MessageThreadPoll::noteMessageThread();
    deliverPending();
}

void ParameterManagerAttachment::deliverPending()
{
    if (valuePending.exchange (false, std::memory_order_acquire) && setter)
        setter (lastValue.load (std::memory_order_relaxed));
}

void ParameterManagerAttachment::setValue (float newValue)
{
    if (! tolvan::MessageThreadPoll::isMessageThread())
    {
        manager.setValue (parameterID, newValue);
        return;
    }

    ++ownEditDepth;
    manager.setValue (parameterID, newValue);

    if (--ownEditDepth == 0)
        deliverPending();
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

    if (tolvan::MessageThreadPoll::isMessageThread())
    {
        cancelPendingUpdate();
        deliverPending();
    }
}
