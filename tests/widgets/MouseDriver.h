/*
 * Calls a component's mouse handlers directly with events built by hand, so a test can act out a
 * press, drag and release. Call down() first: it stores the position and time that later events
 * report as the start of the gesture. The component is held by reference and must outlive the
 * driver.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zendro::test
{
/** Mouse events as JUCE's peer builds them, given to a component directly. */
struct MouseDriver
{
    explicit MouseDriver (juce::Component& c) : component (c) {}

    juce::MouseEvent event (juce::Point<float> position, juce::ModifierKeys mods, int clicks) const
    {
        // The last argument marks the mouse as moved once the position differs from the press:
        // pressed at (30, 11) and now at (30, 9) counts.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, juce::Time::getCurrentTime(), downPosition,
                                 downTime, clicks, position != downPosition);
    }

    void down (juce::Point<float> position, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        downPosition = position;
        downTime = juce::Time::getCurrentTime();
        component.mouseDown (event (position, mods.withFlags (juce::ModifierKeys::leftButtonModifier), clicks));
    }

    void drag (juce::Point<float> position)
    {
        component.mouseDrag (event (position, juce::ModifierKeys::leftButtonModifier, 1));
    }

    /** Up, and for a second click the double-click that JUCE sends right after it. */
    void up (juce::Point<float> position, int clicks = 1)
    {
        const auto e = event (position, {}, clicks);
        component.mouseUp (e);

        if (clicks >= 2)
            component.mouseDoubleClick (e);
    }

    juce::Component& component;
    juce::Point<float> downPosition;
    juce::Time downTime;
};
} // namespace zendro::test
