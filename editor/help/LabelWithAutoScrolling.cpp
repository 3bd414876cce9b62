/*
 * Slides a child label sideways through a four-state cycle: pause, scroll left, pause, scroll
 * back. A timer feeds the current time to advance, which moves a fractional offset and calls
 * resized to place the label. Changing the text, font or start position goes through restart,
 * which returns the cycle to its first pause.
 */
#include "editor/help/LabelWithAutoScrolling.h"

#include <cmath>

namespace juce::tavo
{
LabelWithAutoScrolling::LabelWithAutoScrolling()
{
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
    lastChangeMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (timerIntervalMs);
}

void LabelWithAutoScrolling::setText (const juce::String& newText)
{
    text = newText;
    textWidth = juce::roundToInt (std::ceil (label.getFont().getStringWidthFloat (text)));
    restart();
}

void LabelWithAutoScrolling::setFont (const juce::Font& font)
{
    label.setFont (font);
    // Measures again, since textWidth depends on the font.
    setText (text);
}

void LabelWithAutoScrolling::setStartX (int x)
{
    startX = x;
    restart();
}

void LabelWithAutoScrolling::setSpeedFactor (double secondsPerPixel)
{
    // A factor of 0 would divide the step by zero and send the label to infinity.
    if (secondsPerPixel > 0.0 && std::isfinite (secondsPerPixel))
        speedFactor = secondsPerPixel;
}

void LabelWithAutoScrolling::setPauseFactor (double seconds)
{
    if (seconds >= 0.0 && std::isfinite (seconds))
        pauseFactor = seconds;
}

void LabelWithAutoScrolling::restart()
{
    offset = startX;
    state = pauseAtStart;
    lastChangeMs = juce::Time::getMillisecondCounterHiRes();
    resized();
}

void LabelWithAutoScrolling::timerCallback()
{
    advance (juce::Time::getMillisecondCounterHiRes());
}

void LabelWithAutoScrolling::advance (double nowMs)
{
    const auto elapsed = (nowMs - lastChangeMs) / 1000.0;
    // A held button shortens both the pause and the time per pixel: the default 1.5 s pause
    // becomes 0.15 s, and 50 pixels per second become 500.
    const auto f = isMouseButtonDown (true) ? 0.1 : 1.0;

    if (state == pauseAtStart || state == pauseAtEnd)
    {
        if (elapsed >= f * pauseFactor)
        {
            state = state == pauseAtStart ? scrollingLeft : scrollingBack;
            lastChangeMs = nowMs;
        }
    }
    else if (state == scrollingLeft)
    {
        offset -= elapsed / (f * speedFactor);
        // With startX 0 and a width of 100, a 250 pixel text ends at -150, while a 60 pixel text
        // gives 0 and ends where it began.
        const auto end = (double) juce::jmin (startX, getWidth() - textWidth);

        if (offset <= end)
        {
            offset = end;
            state = pauseAtEnd;
        }

        // Scrolling restarts the clock at each step, so elapsed covers one step; a pause leaves it
        // alone, so elapsed covers the whole pause.
        lastChangeMs = nowMs;
    }
    else
    {
        offset += elapsed / (f * speedFactor);

        if (offset >= startX)
        {
            offset = startX;
            state = pauseAtStart;
        }

        lastChangeMs = nowMs;
    }

    resized();
}

void LabelWithAutoScrolling::resized()
{
    label.setBounds (juce::roundToInt (offset), 0, textWidth + 10, getHeight());

    if (label.getText() != text)
        label.setText (text, juce::dontSendNotification);
}
} // namespace juce::tavo
