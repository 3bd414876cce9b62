/*
 * Shows help for the registered target under the mouse. addHelpTarget() makes this object a mouse
 * listener on the target; mouseMove() and mouseExit() record an id and start helpTimer, and
 * timerCallback() turns that id into a bubble and a help text. Change messages go out when the
 * reported id changes, with -1 for no help. A second timer watches for the overlay or its parent
 * being hidden.
 */
#include "editor/help/InteractiveHelpComponent.h"

namespace juce::tavo
{
InteractiveHelpComponent::InteractiveHelpComponent()
{
    setInterceptsMouseClicks (false, false);
    addChildComponent (bubble);
    startTimer (visibilityTimer, 200);
}

InteractiveHelpComponent::~InteractiveHelpComponent()
{
    stopTimer (helpTimer);
    stopTimer (visibilityTimer);
    hideBubble();

    for (auto& entry : entries)
        if (auto* target = entry.target.getComponent())
            target->removeMouseListener (this);
}

void InteractiveHelpComponent::addHelpTarget (juce::Component& target, int helpId, const juce::String& title,
                                              const juce::String& text, juce::Rectangle<int> area)
{
    // Negative ids are refused because -1 stands for no help throughout.
    if (helpId < 0)
        return;

    entries.push_back ({ &target, helpId, area });
    titles.set (helpId, title);
    texts.set (helpId, text);
    target.addMouseListener (this, false);
}

// Targets may be deleted while registered, so this returns the first entry with the id whose
// target still exists.
const InteractiveHelpComponent::Entry* InteractiveHelpComponent::findLiveEntry (int helpId) const
{
    for (auto& entry : entries)
        if (entry.helpId == helpId && entry.target != nullptr)
            return &entry;

    return nullptr;
}

void InteractiveHelpComponent::mouseMove (const juce::MouseEvent& e)
{
    if (! enabled)
        return;

    for (auto& entry : entries)
    {
        auto* target = entry.target.getComponent();

        if (target == nullptr)
            continue;

        const auto onTarget = e.eventComponent == target
                           || (e.eventComponent != nullptr && e.eventComponent->getParentComponent() == target
                               && dynamic_cast<juce::ComboBox*> (target) != nullptr);

        if (! onTarget)
            continue;

        // The area is in the target's coordinates, and an empty one means the whole target. The
        // first matching entry wins, so an entry for a part must be registered before one for the
        // whole.
        if (! entry.area.isEmpty() && ! entry.area.contains (target->getLocalPoint (e.eventComponent, e.getPosition())))
            continue;

        if (entry.helpId != currentHelpId)
        {
            currentHelpId = entry.helpId;
            // Each new id restarts the wait: 250 ms, or 10 ms when bubbles are in use or one is
            // showing, so help follows the mouse quickly from target to target.
            startTimer (helpTimer, bubble.isVisible() || showBubble ? 10 : 250);
        }

        return;
    }

    if (currentHelpId != -1)
        clearHelp (10);
}

void InteractiveHelpComponent::mouseExit (const juce::MouseEvent& e)
{
    if (currentHelpId == -1)
        return;

    // Leaving one component can still leave the mouse inside a registered target, for example when
    // it moves onto a child; help then stays.
    for (auto& entry : entries)
        if (auto* target = entry.target.getComponent())
            if (target->contains (target->getLocalPoint (e.eventComponent, e.getPosition())))
                return;

    clearHelp (showBubble ? 10 : 250);
}

void InteractiveHelpComponent::clearHelp (int delayMs)
{
    currentHelpId = -1;
    currentHelpText.clear();
    // The bubble stays until this timer runs and finds id -1, while listeners hear of the loss at
    // once below.
    startTimer (helpTimer, delayMs);

    if (lastNotifiedId != -1)
    {
        lastNotifiedId = -1;
        sendChangeMessage();
    }
}

void InteractiveHelpComponent::showBubbleFor (juce::Component& target, const juce::String& text)
{
    juce::AttributedString attributed;
    attributed.append (text, bubbleFont, bubble.findColour (juce::BubbleComponent::backgroundColourId).contrasting());

    // JUCE centres a bubble above or below its target without keeping it inside the overlay:
    // when it would stick out at a side, it goes beside the target instead.
    bubble.setAllowedPlacement (juce::BubbleComponent::above | juce::BubbleComponent::below
                                | juce::BubbleComponent::left | juce::BubbleComponent::right);
    // The bubble hides itself after 1000 ms; the last false keeps it from deleting itself, which a
    // member must not do.
    bubble.showAt (&target, attributed, 1000, false, false);

    if (! getLocalBounds().contains (bubble.getBounds()))
    {
        bubble.setAllowedPlacement (juce::BubbleComponent::left | juce::BubbleComponent::right);
        bubble.showAt (&target, attributed, 1000, false, false);
    }
}

void InteractiveHelpComponent::hideBubble()
{
    bubble.setVisible (false);
}

void InteractiveHelpComponent::timerCallback (int timerId)
{
    auto resulting = (int) currentHelpId;

    if (timerId == helpTimer)
    {
        // Stopping first makes this timer one-shot; otherwise it would repeat at its interval.
        stopTimer (helpTimer);
        const auto* entry = findLiveEntry (resulting);

        if (resulting < 0 || entry == nullptr)
        {
            // No help, or a target that was deleted meanwhile.
            hideBubble();
            currentHelpText.clear();
            resulting = -1;
            currentHelpId = -1;
        }
        else
        {
            const auto title = titles[resulting], text = texts[resulting];

            if (showBubble && text.isEmpty())
            {
                hideBubble();
                currentHelpText.clear();
                resulting = -1;
            }
            else
            {
                if (showBubble)
                    showBubbleFor (*entry->target.getComponent(), text);

                // Title "A" and text "B" give two lines, A then B; if either is empty, the other
                // stands alone.
                currentHelpText = title.isEmpty() ? text : (text.isEmpty() ? title : title + "\n" + text);
            }
        }
    }
    else if (timerId == visibilityTimer)
    {
        auto* parent = getParentComponent();

        if (! isVisible() || (parent != nullptr && ! parent->isVisible()))
        {
            hideBubble();
            currentHelpText.clear();
            resulting = -1;
        }
    }

    announce (resulting);
}

void InteractiveHelpComponent::announce (int resultingId)
{
    // The visibility timer comes through here every 200 ms, so without this test listeners would
    // be notified at each tick.
    if (resultingId == lastNotifiedId)
        return;

    lastNotifiedId = resultingId;
    sendChangeMessage();
}
} // namespace juce::tavo
