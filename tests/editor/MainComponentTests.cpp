// The main panel's behaviour: the bypass veil, the input-level display, AUTO MATCH, tooltips,
// the FOCUS slider driving the curve, the resize corner and the host's control query.

#include "editor/EditorTestHelpers.h"

#include <catch2/catch.hpp>

#include <cmath>

namespace
{
using zendro::test::OpenEditor;

// Takes the plain value, such as 100 for focus, and normalises it because setValueNotifyingHost
// expects 0 to 1. The change goes in as a host's would, and the pumping lets the editor's
// message-thread updates run before the caller checks anything. An unknown id ends the test here
// instead of dereferencing null.
void setParameter (TolvanAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.getParameterManager().getParameter (id);
    REQUIRE (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    zendro::test::pumpMessages (60);
}
} // namespace

TEST_CASE ("With power off the veil covers the panel below the header and takes the clicks meant for the controls",
           "[editor][bypass]")
{
    OpenEditor f;
    auto& main = f.main();
    auto* knob = &main.getPushKnob();

    CHECK_FALSE (main.getBypassOverlay().isVisible());
    // getComponentAt returns the frontmost visible component at a point, so the same point tells
    // whether the knob or the veil would get a click. The points are design coordinates of the 600
    // x 600 layout.
    CHECK (main.getComponentAt (96, 428) == knob);

    setParameter (f.processor, ParameterIds::power, 0.0f);
    CHECK (main.getBypassOverlay().isVisible());
    CHECK (main.getComponentAt (96, 428) == &main.getBypassOverlay());
    // These two must stay in front of the veil: power could not be switched back on from the panel
    // if the veil took the bypass button's clicks.
    CHECK (main.getComponentAt (300, 580) == &main.getBypassButton());
    CHECK (main.getComponentAt (572, 24) == &main.getSettingsButton());

    // The band beside DEEP is lightened by the veil; the header above it is not.
    const auto image = f.snapshot();
    zendro::test::saveRendering (image, "editor-600-power-off");
    // 89/255 is about 0.35 of the way from header to panel colour: red goes from 185 to about 197,
    // green and blue from 28 to about 31. The tolerance of 3 is smaller than the step of 12 in
    // red, so an unveiled band would fail.
    CHECK (zendro::test::isNear (image.getPixelAt (4, 270), juce::Colour (0xFFB91C1C).interpolatedWith (juce::Colour (0xFFDC2626), 89.0f / 255.0f), 3));
    CHECK (zendro::test::isNear (image.getPixelAt (300, 44), juce::Colour (0xFFB91C1C)));

    setParameter (f.processor, ParameterIds::power, 1.0f);
    CHECK_FALSE (main.getBypassOverlay().isVisible());
}

TEST_CASE ("An editor opened while power is off shows the veil at once", "[editor][bypass]")
{
    zendro::test::initialiseJuce();
    TolvanAudioProcessor processor;
    // Set before the editor exists, and no messages are pumped afterwards, so the veil has to be
    // up by the time createEditorIfNeeded returns.
    processor.getParameterManager().setValue (ParameterIds::power, 0.0f);
    std::unique_ptr<TolvanAudioProcessorEditor> editor (dynamic_cast<TolvanAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    CHECK (editor->getMainComponent().getBypassOverlay().isVisible());
}

TEST_CASE ("The input level reads in dB with one decimal, and -Inf dB at and below -80 dB", "[editor][level]")
{
    struct Case { float level; const char* text; };
    // 0.00005 is about -86 dB, so it falls under the -80 dB floor although it is not zero; a level
    // of 2 is 6.02 dB and shows that values above full scale are not clamped.
    for (const auto& c : { Case { 0.0f, "-Inf dB" }, Case { 1.0f, "0.0 dB" }, Case { 0.00005f, "-Inf dB" },
                           Case { std::pow (10.0f, -12.34f / 20.0f), "-12.3 dB" }, Case { 2.0f, "6.0 dB" } })
    {
        CAPTURE (c.level);
        CHECK (TolvanEditorComponent::formatInputLevel (c.level) == c.text);
    }

    OpenEditor f;
    // No audio runs here, so the value written stays until the editor's refresh reads it: 0.5 is
    // -6.02 dB, shown as -6.0.
    f.processor.inputLevel = 0.5f;
    zendro::test::pumpMessages (80);
    CHECK (f.main().getInputLevelLabel().getText() == "-6.0 dB");
}

TEST_CASE ("AUTO MATCH raises one request however often it is clicked before the next block, and stays drawn on",
           "[editor][automatch]")
{
    OpenEditor f;
    auto& button = f.main().getAutoMatchButton();
    CHECK (button.getToggleState());
    CHECK_FALSE (f.processor.autoMatchRequested.load());

    // triggerClick only posts the click, so both arrive during the pumping below. No block is
    // processed, so nothing on the audio side can consume the request before it is checked.
    button.triggerClick();
    button.triggerClick();
    zendro::test::pumpMessages (30);
    CHECK (f.processor.autoMatchRequested.load());
    CHECK (button.getToggleState());
}

TEST_CASE ("A measured AUTO MATCH reaches Output Max while the editor is open and after it has closed", "[editor][automatch]")
{
    OpenEditor f;
    f.processor.prepareToPlay (48000.0, 480);

    // The open editor's refresh hands the value over; once it has closed, the processor's own.
    const auto matchAt = [&f] (float level)
    {
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;

        for (int block = 0; block < 3; ++block)
        {
            // processBlock works in place, so the buffer holds the previous block's output and has
            // to be refilled each time to keep the input at the given level.
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, 480);

            // The request goes in ahead of the third 10 ms block, after two blocks at the same
            // level have passed through the processor.
            if (block == 2)
                f.processor.autoMatchRequested = true;

            f.processor.processBlock (buffer, midi);
        }

        const auto expected = juce::Decibels::gainToDecibels (level);
        // Waits for the value instead of pumping a fixed time, since it reaches the parameter
        // through the message thread. The three levels expect about -18.06, -12.04 and -6.02 dB,
        // far enough apart that a value left from the previous call cannot pass the 0.06 dB
        // tolerance.
        return zendro::test::pumpMessagesUntil ([&] { return std::abs (f.processor.getParameterManager().getValue ("ceiling") - expected) < 0.06f; });
    };

    // Rising levels: the held level would hold a louder one for two seconds.
    CHECK (matchAt (0.125f));
    // Closing destroys only the editor; the processor and its prepared state carry on, so the next
    // match has to arrive without an editor.
    f.close();
    CHECK (matchAt (0.25f));
    f.open();
    CHECK (matchAt (0.5f));
}

TEST_CASE ("Tooltips show only with help on, except the help button's and the logo's", "[editor][tooltips]")
{
    OpenEditor f;
    auto& main = f.main();
    auto& tips = main.getTooltipWindow();
    auto& knob = main.getPushKnob();

    CHECK_FALSE (main.areTooltipsEnabled());
    // getTipFor is asked directly, so no mouse hover or tooltip delay is involved.
    CHECK (tips.getTipFor (knob).isEmpty());
    CHECK (tips.getTipFor (main.getHelpButton()) == "TOOLTIPS : Toggle Tooltips on/off.");

    main.getHelpButton().triggerClick();
    zendro::test::pumpMessages (30);
    CHECK (main.areTooltipsEnabled());
    CHECK (tips.getTipFor (knob) == "PUSH : Adds intensity and impact. ");
    CHECK (tips.getTipFor (main.getSettingsButton()) == "SETTINGS : Provides access to several additional parameters. ");

    // The help value lives in the state, hidden from the host.
    CHECK (f.processor.getParameterManager().getValue (ParameterIds::help) > 0.5f);
}

TEST_CASE ("The FOCUS value, from the slider or the host, moves the curve", "[editor][curve]")
{
    OpenEditor f;
    auto& graph = f.main().getGraph();

    setParameter (f.processor, ParameterIds::focus, 100.0f);
    CHECK (f.main().getFocusSlider().getValue() == Approx (100.0));
    // Recomputes the curve at once, so the check does not depend on when the display next
    // refreshes itself.
    graph.updateResponseCurve();
    CHECK (graph.getCurveDecibels().back() == Approx (6.0f).margin (0.1f));

    setParameter (f.processor, ParameterIds::focus, 0.0f);
    graph.updateResponseCurve();
    CHECK (graph.getCurveDecibels().back() == Approx (-5.0f).margin (0.1f));
}

TEST_CASE ("The resize corner follows the window's width, and controls answer the host's query with their parameter",
           "[editor][window]")
{
    OpenEditor f;
    f.editor->setSize (750, 750);
    // The corner's side is the width / 25: 750 gives 30 at 750 - 30 = 720. At 800 x 600 it is 32,
    // placed at 768 and 568, where a side taken from the height would be 24.
    CHECK (f.editor->getResizeCorner().getBounds() == juce::Rectangle<int> (720, 720, 30, 30));
    f.editor->setSize (800, 600);
    CHECK (f.editor->getResizeCorner().getBounds() == juce::Rectangle<int> (768, 568, 32, 32));

    auto& manager = f.processor.getParameterManager();
    CHECK (f.editor->getControlParameterIndex (f.main().getPushKnob()) == manager.getParameter (ParameterIds::push)->getParameterIndex());
    CHECK (f.editor->getControlParameterIndex (f.main().getBypassButton()) == manager.getParameter (ParameterIds::power)->getParameterIndex());
    // -1 is the answer for no host parameter. The help value is a parameter too, but one hidden
    // from the host, so its button answers just as AUTO MATCH does.
    CHECK (f.editor->getControlParameterIndex (f.main().getHelpButton()) == -1);
    CHECK (f.editor->getControlParameterIndex (f.main().getAutoMatchButton()) == -1);
}
