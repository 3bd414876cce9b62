#pragma once

#include "core/ParameterManager.h"
#include "widgets/lookandfeel/RecolouredIcon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tolvan
{
class ButtonAttachment;

/** A toggle button bound to a boolean parameter and drawn as an icon on a square background:
    the on-background while on, the hover-background while a mouse is over it (touch: only while
    dragging), else nothing; the on or the off icon in the icon colour, centred in the icon
    rectangle. JUCE's highlight and down flags are ignored. The seven framework icon toggles are
    this with their colours, icons and sizes.

    An empty parameter ID gives an unbound button its owner drives. Message thread only. */
class IconToggleButton : public juce::ToggleButton
{
public:
    struct Look
    {
        int onBackgroundColourId = 0, hoverBackgroundColourId = 0, iconColourId = 0;
        float iconWidth = 20.0f, iconHeight = 20.0f;
        /** Pixels the icon rectangle moves right while off and left while on. */
        float stateShift = 0.0f;
        bool hasBackground = true;
    };

    IconToggleButton (ParameterManager& manager, juce::String parameterID, Look look,
                      std::unique_ptr<juce::Drawable> onIcon, std::unique_ptr<juce::Drawable> offIcon);
    ~IconToggleButton() override;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void enablementChanged() override;

    /** Hovered as the widgets count it: a mouse over it, a touch only while dragging. */
    bool isHoveredByPointer() const;

protected:
    ParameterManager& parameterManager;
    juce::String parameterID;
    std::unique_ptr<ButtonAttachment> attachment;
    RecolouredIcon onIcon, offIcon;

private:
    Look look;

    JUCE_DECLARE_NON_COPYABLE (IconToggleButton)
};

/** Stereo on/off: two rings or one. */
class StereoToggleButton : public IconToggleButton
{
public:
    StereoToggleButton (ParameterManager& manager, juce::String parameterID);
};

/** Economy mode: a filled or an outlined leaf. */
class EcoToggleButton : public IconToggleButton
{
public:
    EcoToggleButton (ParameterManager& manager, juce::String parameterID);
};

/** Polarity or side flip; the icon moves a pixel towards the filled half. */
class FlipToggleButton : public IconToggleButton
{
public:
    FlipToggleButton (ParameterManager& manager, juce::String parameterID);
};

/** Tempo sync: one icon in both states. */
class SyncToggleButton : public IconToggleButton
{
public:
    SyncToggleButton (ParameterManager& manager, juce::String parameterID);
};

/** Lock: a closed or an open padlock. */
class LockToggleButton : public IconToggleButton
{
public:
    LockToggleButton (ParameterManager& manager, juce::String parameterID);
};

/** Sidechain input: one icon in both states. */
class SidechainToggleButton : public IconToggleButton
{
public:
    SidechainToggleButton (ParameterManager& manager, juce::String parameterID);
};

/** Zoom: no background; a magnifier with a plus while off and with a minus while on. */
class ZoomToggleButton : public IconToggleButton
{
public:
    ZoomToggleButton (ParameterManager& manager, juce::String parameterID);
};

/** A switch: a rounded track with a round thumb at its left (off) or right (on) end. Bound
    like the icon toggles. Message thread only. */
class ThumbToggleButton : public juce::ToggleButton
{
public:
    ThumbToggleButton (ParameterManager& manager, juce::String parameterID);
    ~ThumbToggleButton() override;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void enablementChanged() override;

private:
    ParameterManager& parameterManager;
    juce::String parameterID;
    std::unique_ptr<ButtonAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE (ThumbToggleButton)
};
} // namespace tolvan
