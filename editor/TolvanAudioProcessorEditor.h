#pragma once

#include "core/MessageThreadPoll.h"
#include "editor/RepaintPacer.h"
#include "editor/TolvanEditorComponent.h"
#include "widgets/lookandfeel/PluginLookAndFeel.h"
#include "widgets/controls/ResizeCorner.h"

#include <juce_audio_processors/juce_audio_processors.h>

class TolvanAudioProcessor;

/** The plug-in window: one TolvanEditorComponent laid out at 600 x 600 and scaled uniformly to
    the window, which the host or the corner grip resizes between 450 and 900 pixels square.

    The scale lives in the plug-in state ("scale_fac_id"), written through the parameter
    manager's locked state-property calls because a host may save the state on another thread at
    the same moment. The window's look-and-feel is also made the desktop default while it lives,
    so menus and tooltips draw with it. Message thread only.
*/
class TolvanAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   private juce::ComponentListener
{
public:
    explicit TolvanAudioProcessorEditor (TolvanAudioProcessor& processor);
    ~TolvanAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    int getControlParameterIndex (juce::Component& component) override;

    TolvanEditorComponent& getMainComponent() noexcept { return mainComponent; }
    tolvan::ResizeCorner& getResizeCorner() noexcept { return *resizeCorner; }

    /** The scale a stored "scale_fac_id" opens at: a missing value is 1.0, one that is not a finite
        number after conversion is 1.0 too, then clamped to the allowed range. */
    static float scaleFromStoredValue (const juce::var& stored);

    static constexpr float minScale = 0.75f;
    static constexpr float maxScale = 1.5f;
    static constexpr int designWidth = TolvanEditorComponent::designWidth;
    static constexpr int designHeight = TolvanEditorComponent::designHeight;

private:
    // The corner grip sits above the scaled panel; a tip or a dimming screen inside the panel
    // that reaches the corner must still look as if it lay above the grip.
    void componentVisibilityChanged (juce::Component&) override;
    void componentMovedOrResized (juce::Component&, bool, bool) override;
    void updateResizeCornerCover();

    TolvanAudioProcessor& processor;
    juce::SharedResourcePointer<tolvan::MessageThreadPoll> poll;
    /** The window's display frames drive the shared poll while they come. */
    juce::VBlankAttachment frames { this, [this] { poll->frameArrived(); } };
    TolvanEditorComponent mainComponent;
    PluginLookAndFeel lookAndFeel;
    std::unique_ptr<tolvan::ResizeCorner> resizeCorner;
    /** Windows only: repaints where the system gives no vertical blank. */
    std::unique_ptr<RepaintPacer> repaintPacer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvanAudioProcessorEditor)
};
