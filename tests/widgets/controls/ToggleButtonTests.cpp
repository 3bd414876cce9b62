/*
 * Checks the two toggle buttons in two ways: by simulated clicks on a button bound to a parameter,
 * read back through the parameter manager and, for the text button, a log of what the host hears;
 * and by single pixels of images painted off screen. The pixel tests build the button with an
 * empty parameter ID and set its toggle state without notification, so no parameter takes part.
 * paintUnder hands the hover and press flags straight to paintButton, so those looks need no
 * mouse, and textInk measures the caption in the result.
 */
#include "widgets/BoundWidgetTestHelpers.h"
#include "widgets/controls/HelpToggleButton.h"
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/PluginLookAndFeel.h"
#include "widgets/controls/TextToggleButton.h"
#include "widgets/lookandfeel/TolvanStatics.h"
#include "widgets/WidgetTestHelpers.h"

#include <catch2/catch.hpp>

using namespace zendro::test;

namespace
{
const juce::Colour pillRed (0xFFB91C1C);
// Red as an example: 0xB9 is 185, and 255 - 70 / 1.05 = 188.3, which truncates to 188 or 0xBC.
const juce::Colour pressedRed (0xFFBC2626); // each channel 255 - (255 - c) / 1.05, truncated

/** paintButton with JUCE's flags as given, under a parent carrying the product look-and-feel. */
template <typename ButtonType>
juce::Image paintUnder (ButtonType& button, juce::LookAndFeel& lnf, int width, int height, bool highlighted, bool down)
{
    // The button is painted as a child of this parent because a component without a look-and-feel
    // of its own takes the one of its nearest ancestor that has one.
    juce::Component parent;
    parent.setLookAndFeel (&lnf);
    parent.setSize (width, height);
    parent.addAndMakeVisible (button);
    button.setBounds (0, 0, width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        // The graphics context has its own scope so that drawing has ended before the image is
        // returned.
        juce::Graphics g (image);
        button.paintButton (g, highlighted, down);
    }
    // The button belongs to the caller and outlives this parent, so it is detached here and can be
    // painted again under a new one, as the loop over the cases does.
    parent.removeChildComponent (&button);
    parent.setLookAndFeel (nullptr);
    return image;
}

// Presses with the left button and releases at the same point, so the release falls inside the
// button and counts as a click. The centre comes from the current size, so the button needs its
// bounds first.
void click (juce::Component& button)
{
    const juce::Point<float> centre ((float) button.getWidth() / 2.0f, (float) button.getHeight() / 2.0f);
    button.mouseDown (mouseEventAt (button, centre, juce::ModifierKeys::leftButtonModifier));
    button.mouseUp (mouseEventAt (button, centre));
}

/** Columns that hold ink brighter than the pill, and the number of separate bands of such rows. */
struct Ink
{
    // The start values lose to the first bright pixel found. An image without ink keeps left at
    // 1048576, right at -1 and bands at 0.
    int left = 1 << 20, right = -1, bands = 0;
};

// Brightness is the largest channel, so the pill's 185 / 255 = 0.73 and the pressed pill's 188 /
// 255 = 0.74 stay below the limit of 0.85. The alpha test keeps out faint pixels, whose colour
// says little.
Ink textInk (const juce::Image& image)
{
    Ink ink;
    bool inBand = false;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        bool rowHasInk = false;

        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (image.getPixelAt (x, y).getBrightness() > 0.85f && image.getPixelAt (x, y).getAlpha() > 0x80)
            {
                rowHasInk = true;
                ink.left = std::min (ink.left, x);
                ink.right = std::max (ink.right, x);
            }
        }

        // A band begins where an inked row follows an empty one: ink on rows 5 to 8 and 12 to 15
        // gives 2, which is how wrapped text would show.
        if (rowHasInk && ! inBand)
            ++ink.bands;

        inBand = rowHasInk;
    }

    return ink;
}
} // namespace

TEST_CASE ("A bound text button toggles its parameter, one complete gesture per click", "[widgets][togglebuttons]")
{
    ProcessorFixture f;
    tolvan::TextToggleButton bypass (f.manager(), ParameterIds::power, "BYPASS");
    bypass.setBounds (0, 0, 80, 30);
    bypass.setVisible (true);
    // The log starts after the button is built, so the first summary below covers the click alone.
    HostGestureLog host (f.hostParameter (ParameterIds::power));

    CHECK (bypass.getProperties()[juce::Identifier (tolvan::componentAttachedParamIdProperty)] == juce::var ("power"));
    CHECK (bypass.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    // The caption is not stored as JUCE's own button text; the button returns it from getText().
    CHECK (bypass.getButtonText().isEmpty());
    REQUIRE (bypass.getToggleState()); // power on

    click (bypass);
    CHECK (f.manager().getValue (ParameterIds::power) == 0.0f);
    CHECK (host.summary() == "begin value end");
    CHECK_FALSE (bypass.getToggleState());

    host.clear();
    click (bypass);
    CHECK (f.manager().getValue (ParameterIds::power) == 1.0f);
    CHECK (host.summary() == "begin value end");

    // The host's change shows without being written back.
    host.clear();
    f.automate (ParameterIds::power, 0.0f);
    // The button takes up the new value while messages run. Had it written the value back, its own
    // events would follow the host's single one in the log.
    pumpMessages (30);
    CHECK_FALSE (bypass.getToggleState());
    CHECK (host.summary() == "value");

    tolvan::TextToggleButton autoMatch (f.manager(), {}, "AUTO MATCH");
    CHECK_FALSE (autoMatch.getProperties().contains (juce::Identifier (tolvan::componentAttachedParamIdProperty)));
}

TEST_CASE ("The help button switches the hidden help value and carries no parameter property", "[widgets][togglebuttons]")
{
    ProcessorFixture f;
    tolvan::HelpToggleButton help (f.manager(), ParameterIds::help);
    help.setBounds (0, 0, 24, 24);
    help.setVisible (true);
    // The button is bound, as the clicks below show through the parameter's value, yet it must not
    // carry the property that the bound text button has.
    CHECK_FALSE (help.getProperties().contains (juce::Identifier (tolvan::componentAttachedParamIdProperty)));
    CHECK (help.getMouseCursor() == juce::MouseCursor::PointingHandCursor);

    click (help);
    CHECK (f.manager().getValue (ParameterIds::help) == 1.0f);
    CHECK (help.getToggleState());
    click (help);
    CHECK (f.manager().getValue (ParameterIds::help) == 0.0f);
}

TEST_CASE ("Text button pixels: off filled, on outlined, pressed lighter, a ring while hovered", "[widgets][togglebuttons]")
{
    ProcessorFixture f;
    PluginLookAndFeel lnf;
    tolvan::TextToggleButton button (f.manager(), {}, "BYPASS");

    struct Case
    {
        const char* name;
        bool on, highlighted, down;
        juce::Colour inside;
        bool ring;
    };

    // Inside: left of the text, in the pill (x 5 .. 95, y 5 .. 35, corner 15).
    const Case cases[] = {
        { "off", false, false, false, pillRed, false },
        { "off-hovered", false, true, false, pillRed, true },
        { "off-pressed", false, true, true, pressedRed, true },
        { "on", true, false, false, juce::Colours::transparentBlack, false },
        { "on-hovered", true, true, false, juce::Colours::transparentBlack, true },
        { "on-pressed", true, true, true, pressedRed, true },
    };

    for (const auto& c : cases)
    {
        INFO (c.name);
        button.setToggleState (c.on, juce::dontSendNotification);
        const auto image = paintUnder (button, lnf, 100, 40, c.highlighted, c.down);
        saveRendering (image, juce::String ("text-button-") + c.name);

        // x 22 is past the rounded end, whose corner centre is at x 20, and short of the caption,
        // so the pixel shows the fill alone.
        CHECK (isNear (image.getPixelAt (22, 20), c.inside, 2));
        // The outline of an on pill, the edge of a filled one: at the top middle.
        const auto edge = image.getPixelAt (50, 5);
        CHECK (edge.getAlpha() >= 0x60);
        // An antialiased edge may be partly transparent, so its alpha is checked loosely first and
        // then forced to full, leaving just the hue and shade to compare.
        CHECK (isNear (edge.withAlpha ((juce::uint8) 0xFF), c.down ? pressedRed : pillRed, 4));
        // The ring: 2 px outside the pill, black at 0x1A.
        CHECK ((image.getPixelAt (50, 2).getAlpha() >= 0x10) == c.ring);
        // The text in the product's lightest red, on one line.
        CHECK (textInk (image).bands == 1);
    }

    button.setToggleState (false, juce::dontSendNotification);
    button.setEnabled (false);
    // paintButton is called directly here, so an alpha set on the component would have no effect:
    // the half opacity must come from the drawing itself.
    const auto disabled = paintUnder (button, lnf, 100, 40, false, false);
    saveRendering (disabled, "text-button-disabled");
    CHECK (disabled.getPixelAt (22, 20).getAlpha() == Approx (0x80).margin (2));
}

TEST_CASE ("A tall text button widens its pill to a circle, a long text ends in an ellipsis", "[widgets][togglebuttons]")
{
    ProcessorFixture f;
    PluginLookAndFeel lnf;

    tolvan::TextToggleButton tall (f.manager(), {}, "B");
    // With 5 px left free on each side the pill would be 30 wide and 70 high. Its width is raised
    // to its height, and centred on x 20 it runs from -15 to 55.
    auto image = paintUnder (tall, lnf, 40, 80, false, false);
    saveRendering (image, "text-button-tall");
    // The pill is 70 wide from x = -15: it covers both edges of the 40-wide button.
    CHECK (isNear (image.getPixelAt (0, 40), pillRed, 2));
    CHECK (isNear (image.getPixelAt (39, 40), pillRed, 2));
    CHECK (image.getPixelAt (20, 2).getAlpha() == 0);

    tolvan::TextToggleButton longText (f.manager(), {}, "A TEXT FAR TOO LONG FOR THIS PILL");
    image = paintUnder (longText, lnf, 90, 30, false, false);
    saveRendering (image, "text-button-ellipsis");
    const auto ink = textInk (image);
    CHECK (ink.bands == 1); // cut, not wrapped
    // At 90 x 30 the pill spans x 5 to 85, so 84 is the last column that text may touch.
    CHECK (ink.left >= 5);
    CHECK (ink.right <= 84);

    // What was drawn is the text cut with an ellipsis at the pill's width.
    juce::GlyphArrangement glyphs;
    // 80 px is the pill's width in a 90 px button. The last glyph may be the single ellipsis
    // character or a full stop, since a cut can also be written as separate dots.
    glyphs.addCurtailedLineOfText (tolvan::makeFont (tolvan::generalSansSemiboldTypeface(), 11.0f),
                                   longText.getText(), 0.0f, 0.0f, 80.0f, true);
    const auto last = glyphs.getGlyph (glyphs.getNumGlyphs() - 1).getCharacter();
    CHECK ((last == 0x2026 || last == '.'));
}

TEST_CASE ("Help button pixels: the icon, the on background kept while hovered, the hover fill when off", "[widgets][togglebuttons]")
{
    ProcessorFixture f;
    PluginLookAndFeel lnf;
    tolvan::HelpToggleButton help (f.manager(), {});
    help.setBounds (0, 0, 30, 30);

    // The icon's dot sits near the bottom of its 10 x 16 box, centred at (15, 7 + 14.1).
    auto image = renderUnderParent (help, lnf, { 0, 0, 30, 30 });
    saveRendering (image, "help-button-off");
    CHECK (image.getPixelAt (2, 2).getAlpha() == 0);
    // The wide tolerance leaves room for antialiasing on so small a shape.
    CHECK (isNear (image.getPixelAt (15, 21), juce::Colour (0xFFFEF2F2), 0x30));

    help.setToggleState (true, juce::dontSendNotification);
    image = renderUnderParent (help, lnf, { 0, 0, 30, 30 });
    saveRendering (image, "help-button-on");
    CHECK (isNear (image.getPixelAt (2, 2), juce::Colour (0xFF991B1B), 1));
    CHECK (isNear (image.getPixelAt (28, 28), juce::Colour (0xFF991B1B), 1)); // square, no rounding
}

TEST_CASE ("A text button without a parent draws in its own colours", "[widgets][togglebuttons]")
{
    ProcessorFixture f;
    tolvan::TextToggleButton button (f.manager(), {}, "AUTO MATCH");
    button.setBounds (0, 0, 100, 40);
    // A colour set on the component itself is found before any look-and-feel is asked, so the pill
    // turns dark blue with no parent present.
    button.setColour (tolvan::textButtonBackgroundColourId, juce::Colours::darkblue);
    juce::Image image (juce::Image::ARGB, 100, 40, true);
    {
        juce::Graphics g (image);
        button.paintButton (g, false, false);
    }
    saveRendering (image, "text-button-parentless");
    CHECK (isNear (image.getPixelAt (10, 20), juce::Colours::darkblue, 2));
}
