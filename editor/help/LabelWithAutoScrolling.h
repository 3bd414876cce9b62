#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce::tavo
{
/** A one-line label that scrolls text wider than itself to the left and back, pausing at each
    end; a held mouse button makes it ten times faster with pauses ten times shorter. Text that
    fits never moves.

    The speed factor is seconds per pixel and must be positive (other values are ignored, so the
    offset stays finite); the pause factor is seconds. Message thread only. */
class LabelWithAutoScrolling : public juce::Component,
                               public juce::Timer
{
public:
    enum State { pauseAtStart = 0, scrollingLeft = 1, pauseAtEnd = 2, scrollingBack = 3 };

    LabelWithAutoScrolling();

    void setText (const juce::String& newText);
    void setFont (const juce::Font& font);
    void setStartX (int x);

    /** Seconds per pixel; ignored unless positive and finite. */
    void setSpeedFactor (double secondsPerPixel);
    /** Seconds at each end; ignored when negative or not finite. */
    void setPauseFactor (double seconds);

    double getSpeedFactor() const noexcept { return speedFactor; }
    double getOffset() const noexcept { return offset; }
    int getState() const noexcept { return state; }
    int getTextWidth() const noexcept { return textWidth; }
    juce::Label& getLabel() noexcept { return label; }

    /** One step at a time in milliseconds (the timer passes the real time). */
    void advance (double nowMs);

    void timerCallback() override;
    void resized() override;
    void paint (juce::Graphics&) override {}

    static constexpr int timerIntervalMs = 30;

private:
    void restart();

    juce::Label label;
    juce::String text;
    int textWidth = 0, startX = 0;
    double offset = 0.0;
    int state = pauseAtStart;
    double lastChangeMs = 0.0;
    double speedFactor = 0.02, pauseFactor = 1.5;
};
} // namespace juce::tavo
