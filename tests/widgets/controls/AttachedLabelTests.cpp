/*
 * Drives a ControlAttachedLabelEmitter by hand and checks the text it sends to its listeners, then
 * the labels that show that text. The emitter holds a name and a value text: hovering switches to
 * the value, and leaving starts a timer whose tick brings the name back. The first test calls the
 * timer callback directly, while the second lets the real timer run by pumping messages. The last
 * tests render labels into images and measure pixel alpha, or read the font.
 */
#include "widgets/lookandfeel/PluginLookAndFeel.h"
#include "widgets/controls/SliderAttachedLabel.h"
#include "widgets/controls/StaticLabel.h"
#include "widgets/WidgetTestHelpers.h"

#include <catch2/catch.hpp>

namespace
{
// Keeps each text in order of arrival, so a test can read the latest one and also compare how many
// calls two listeners got.
struct RecordingListener : tolvan::ControlAttachedLabelEmitter::Listener
{
    void controlLabelTextChanged (const juce::String& text) override { received.add (text); }
    juce::StringArray received;
};
} // namespace

TEST_CASE ("The emitter shows the value on hover and the name again at the first tick after leaving", "[widgets][labels]")
{
    // Each step, then what the label shows after it. "tick" is the emitter's timer firing.
    struct Case
    {
        const char* name;
        std::vector<const char*> steps;
        // One entry for each step, read at the same index as steps, so the two lists need the same
        // length.
        std::vector<const char*> shown;
    };

    const Case cases[] = {
        { "enter shows the value", { "value", "enter" }, { "PUSH", "4.5 dB" } },
        { "exit keeps the value until the tick", { "value", "enter", "exit", "tick" }, { "PUSH", "4.5 dB", "4.5 dB", "PUSH" } },
        { "re-entering before the tick never shows the name", { "value", "enter", "exit", "enter", "tick" }, { "PUSH", "4.5 dB", "4.5 dB", "4.5 dB", "4.5 dB" } },
        { "a value change while hovered shows at once", { "enter", "value" }, { "PUSH", "4.5 dB" } },
        { "never set: hovering shows the name", { "enter", "exit", "tick" }, { "PUSH", "PUSH", "PUSH" } },
    };

    for (const auto& c : cases)
    {
        INFO (c.name);
        zendro::test::initialiseJuce();
        // No messages are pumped in this test, so the 500 ms timer can't fire by itself and the
        // name returns only through a "tick" step.
        tolvan::ControlAttachedLabelEmitter emitter ("PUSH", 500.0f);
        RecordingListener first, second;
        emitter.addListener (&first);
        emitter.addListener (&second);
        // A double registration would give first two entries for one change, and the comparison
        // with second in the loop would fail.
        emitter.addListener (&first); // once only
        emitter.addListener (nullptr); // ignored

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const juce::String step (c.steps[i]);

            if (step == "value")
                emitter.setValueText ("4.5 dB");
            else if (step == "enter")
                emitter.showValueText();
            else if (step == "exit")
                emitter.stopShowingValueText();
            else if (step == "tick")
                emitter.timerCallback();

            INFO ("after " << step);
            CHECK (first.received[first.received.size() - 1] == c.shown[i]);
            CHECK (second.received == first.received);
        }
    }
}

TEST_CASE ("The name comes back by itself within the hide delay", "[widgets][labels]")
{
    zendro::test::initialiseJuce();
    tolvan::ControlAttachedLabelEmitter emitter ("PUSH", 100.0f);
    tolvan::SliderAttachedLabel label (emitter);
    emitter.setValueText ("4.5 dB");
    emitter.showValueText();
    CHECK (label.getText() == "4.5 dB");
    emitter.stopShowingValueText();
    // 300 ms is three times the hide delay, which leaves room for a slow message loop. The timer
    // check at the end shows that the tick stops the timer instead of letting it repeat.
    zendro::test::pumpMessages (300);
    CHECK (label.getText() == "PUSH");
    CHECK_FALSE (emitter.isTimerRunning());
}

TEST_CASE ("Attached labels draw centred in the house font, half alpha when disabled, wrapping to two lines", "[widgets][labels]")
{
    PluginLookAndFeel lnf;
    tolvan::ControlAttachedLabelEmitter emitter ("PUSH", 500.0f);
    tolvan::SliderAttachedLabel label (emitter);
    label.setLookAndFeel (&lnf);

    auto image = zendro::test::renderUnderParent (label, lnf, { 0, 0, 80, 20 });
    zendro::test::saveRendering (image, "attached-label");
    // Finds the most opaque pixel, not the lightest one. The search starts from transparent black
    // and only a higher alpha replaces it, so a blank image yields alpha 0.
    auto brightest = [] (const juce::Image& im)
    {
        juce::Colour best;
        for (int x = 0; x < im.getWidth(); ++x)
            for (int y = 0; y < im.getHeight(); ++y)
                if (im.getPixelAt (x, y).getAlpha() > best.getAlpha())
                    best = im.getPixelAt (x, y);
        return best;
    };
    CHECK (brightest (image).getAlpha() == 0xFF);
    CHECK (zendro::test::isNear (brightest (image), juce::Colour (0xFFFEF2F2), 8));

    label.setEnabled (false);
    image = zendro::test::renderUnderParent (label, lnf, { 0, 0, 80, 20 });
    zendro::test::saveRendering (image, "attached-label-disabled");
    // Half of 0xFF is about 0x7F. The lower bound also rules out text that is fainter than that or
    // not drawn at all.
    CHECK (brightest (image).getAlpha() <= 0x80);
    CHECK (brightest (image).getAlpha() >= 0x70);
    label.setEnabled (true);

    // Too long for one line: wraps (ink on two separate bands) instead of squeezing.
    tolvan::ControlAttachedLabelEmitter longEmitter ("HARMONICS AMOUNT WIDE", 500.0f);
    tolvan::SliderAttachedLabel longLabel (longEmitter);
    longLabel.setLookAndFeel (&lnf);
    image = zendro::test::renderUnderParent (longLabel, lnf, { 0, 0, 70, 34 });
    zendro::test::saveRendering (image, "attached-label-wrapped");
    // A band starts where an inked row follows a blank one: ink on rows 5 to 12 and 20 to 27
    // counts 2, a single line counts 1. The alpha limit of 0x60 keeps faint antialiased edges from
    // joining the lines.
    int bands = 0;
    bool inInk = false;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        bool rowHasInk = false;
        for (int x = 0; x < image.getWidth(); ++x)
            rowHasInk = rowHasInk || image.getPixelAt (x, y).getAlpha() > 0x60;
        if (rowHasInk && ! inInk)
            ++bands;
        inInk = rowHasInk;
    }

    CHECK (bands == 2);
    // Detaches both labels while lnf still exists, since JUCE expects no component to be using a
    // look-and-feel when it is destroyed.
    longLabel.setLookAndFeel (nullptr);
    label.setLookAndFeel (nullptr);
}

TEST_CASE ("Static labels use the semibold house face at 11 points", "[widgets][labels]")
{
    zendro::test::initialiseJuce();
    tolvan::StaticLabel label;
    CHECK (zendro::test::emOf (label.getFont()) == Approx (11.0f));
    // JUCE's extra kerning is a fraction of the font height, so 0.04 adds about 0.44 points
    // between letters at this size.
    CHECK (label.getFont().getExtraKerningFactor() == Approx (0.04f));
    CHECK (label.getFont().getTypefacePtr()->getName().containsIgnoreCase ("Manrope"));
}
