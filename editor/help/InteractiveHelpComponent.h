#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <vector>

namespace juce::tavo
{
/** Watches registered components and, when the pointer rests on one, publishes its help (title
    and text) to change listeners, optionally in a speech bubble beside it.

    The first rest on a target waits 250 ms (10 ms when bubbles are on or one is showing); leaving
    every target clears the help after 10 ms. Listeners hear a change message whenever the
    announced help id changes (-1 for none) and read getCurrentHelpText. Add the overlay above the
    targets (it intercepts no clicks); it listens to their mouse moves.

    Targets are held through safe pointers: a target deleted before the overlay is skipped and
    never dereferenced. Message thread only; the current id is atomic for readers elsewhere. */
class InteractiveHelpComponent : public juce::Component,
                                 public juce::MultiTimer,
                                 public juce::ChangeBroadcaster
{
public:
    InteractiveHelpComponent();
    ~InteractiveHelpComponent() override;

    /** Registers a target with its help id, title and text; area (in the target's coordinates)
        narrows the target to a part of it, an empty one means all of it. */
    void addHelpTarget (juce::Component& target, int helpId, const juce::String& title, const juce::String& text,
                        juce::Rectangle<int> area = {});

    void setShowBubble (bool shouldShow) noexcept { showBubble = shouldShow; }
    void setHelpEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    void setBubbleFont (const juce::Font& font) { bubbleFont = font; }

    /** How often the overlay checks that it (and its parent) are still visible. */
    void setVisibilityCheckInterval (int milliseconds) { startTimer (visibilityTimer, juce::jmax (10, milliseconds)); }

    int getCurrentHelpId() const noexcept { return currentHelpId; }
    int getLastNotifiedId() const noexcept { return lastNotifiedId; }
    const juce::String& getCurrentHelpText() const noexcept { return currentHelpText; }
    bool isBubbleVisible() const { return bubble.isVisible(); }

    /** Timer ids. */
    static constexpr int helpTimer = 1, visibilityTimer = 2;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void timerCallback (int timerId) override;

private:
    struct Entry
    {
        juce::Component::SafePointer<juce::Component> target;
        int helpId = -1;
        juce::Rectangle<int> area;
    };

    const Entry* findLiveEntry (int helpId) const;
    void clearHelp (int delayMs);
    void showBubbleFor (juce::Component& target, const juce::String& text);
    void hideBubble();
    void announce (int resultingId);

    std::vector<Entry> entries;
    juce::StringArray titles, texts;
    std::atomic<int> currentHelpId { -1 };
    int lastNotifiedId = -1;
    juce::String currentHelpText;
    bool showBubble = false, enabled = true;
    juce::BubbleMessageComponent bubble;
    juce::Font bubbleFont { 13.0f };

    JUCE_DECLARE_NON_COPYABLE (InteractiveHelpComponent)
};
} // namespace juce::tavo
