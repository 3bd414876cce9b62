#pragma once

#include "core/ParameterManager.h"
#include "widgets/controls/ControlAttachedLabelEmitter.h"
#include "widgets/attachments/ChangeRelay.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tolvan
{
/** A knob face with two handles on its ring, each bound to its own parameter; the value arc
    runs from the first handle to the second. A value v sits at the angle v 2 pi + pi (a full turn
    from six o'clock). Dragging a handle moves its parameter round the ring as one change
    gesture (host parameters); a double-click returns the nearer handle's parameter to its
    default without a gesture; resting on a handle puts its value text on the attached labels.

    Message thread only; a parameter change on the message thread moves the handles at once, one
    from any other thread only raises a ChangeRelay's flag (lock-free, as the audio thread needs)
    and the shared poll moves them. */
class TwoHandleRotarySlider : public juce::Component,
                              public ControlAttachedLabelEmitter,
                              public juce::AsyncUpdater,
                              public ParameterManager::Listener
{
public:
    TwoHandleRotarySlider (juce::String name, ParameterManager& manager, juce::String firstParameterID,
                           juce::String secondParameterID, juce::String firstLabel = "1", juce::String secondLabel = "2");
    ~TwoHandleRotarySlider() override;

    /** The handles, 24 x 24 children: 0 for the first parameter, 1 for the second. */
    juce::Component& getHandle (int index) noexcept { return index == 0 ? firstHandle : secondHandle; }

    float getFirstAngle() const noexcept { return firstAngle; }
    float getSecondAngle() const noexcept { return secondAngle; }
    float getHandleOrbit() const noexcept { return handleOrbit; }
    bool isDragging() const noexcept { return dragging; }

    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void enablementChanged() override;

    void handleAsyncUpdate() override;
    void parameterValueChanged (const juce::String& parameterID, float newValue) override;

private:
    class Face : public juce::Component
    {
    public:
        explicit Face (TwoHandleRotarySlider& o) : owner (o) { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics& g) override;

    private:
        TwoHandleRotarySlider& owner;
    };

    class Handle : public juce::Component
    {
    public:
        explicit Handle (juce::String text) : label (std::move (text)) { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics& g) override;

    private:
        juce::String label;
    };

    /** The handle whose bounds hold the position (-1 for none), and the handle nearer to it. */
    int handleAt (juce::Point<int> position) const;
    int nearerHandle (juce::Point<int> position) const;
    const juce::String& parameterOf (int handle) const noexcept { return handle == 0 ? firstParameterID : secondParameterID; }
    juce::String valueTextOf (const juce::String& parameterID);
    void placeHandles();

    juce::String name;
    ParameterManager& parameterManager;
    juce::String firstParameterID, secondParameterID;
    Face face { *this };
    Handle firstHandle, secondHandle;
    float ringRadius = 0.0f, ringWidth = 0.0f, handleOrbit = 3.0f;
    float firstAngle = 0.0f, secondAngle = 0.0f;
    bool dragging = false;
    juce::String activeParameterID;
    juce::Point<int> grabOffset;
    int handleUnderPointer = -1;
    ChangeRelay changeRelay { [this] { handleAsyncUpdate(); } };

    JUCE_DECLARE_NON_COPYABLE (TwoHandleRotarySlider)
};
} // namespace tolvan
