/*
 * Checks the tooltip window, the logo and the resize corner, mostly by drawing them into images
 * and reading the pixels back. Tooltip layout is asked directly of the window's look-and-feel,
 * which splits a tip at its colon into a title and a body, so no tip has to appear on screen. A
 * helper turns a picture into bands of inked rows, which the tests compare with the margins.
 * Whether a component may show its tip depends on the order of the queries, because a suppressed
 * tip returns once other components have been asked about.
 */
#include "resources/EditorIcons.h"
#include "widgets/BoundWidgetTestHelpers.h"
#include "widgets/controls/HelpToggleButton.h"
#include "widgets/controls/LogoComponent.h"
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/PluginLookAndFeel.h"
#include "widgets/controls/ResizeCorner.h"
#include "widgets/lookandfeel/TolvanStatics.h"
#include "widgets/controls/TooltipWindowComponent.h"
#include "widgets/WidgetTestHelpers.h"

#include <catch2/catch.hpp>

using namespace zendro::test;
using Lnf = tolvan::TooltipWindowComponent::TooltipWindowLnf;

namespace
{
/** Rows holding ink (text) brighter than the tooltip's background, as [first, last] bands. */
std::vector<juce::Range<int>> inkBands (const juce::Image& image)
{
    // The end of each range is exclusive: ink on rows 16 to 23 gives { 16, 24 }. A limit of
    // getEnd() <= 29 therefore allows row 28 as the last one.
    std::vector<juce::Range<int>> bands;
    bool inBand = false;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        bool ink = false;

        // Brightness ignores alpha. Pixels that were not drawn are transparent black, so they
        // count as blank.
        for (int x = 0; x < image.getWidth(); ++x)
            ink = ink || image.getPixelAt (x, y).getBrightness() > 0.6f;

        // A blank row closes a band, so lines of text with at least one blank row between them get
        // an entry each. The second branch runs only inside a band, where back() exists.
        if (ink && ! inBand)
            bands.push_back ({ y, y + 1 });
        else if (ink)
            bands.back().setEnd (y + 1);

        inBand = ink;
    }

    return bands;
}

// Draws through the look-and-feel in effect for the window, so the window itself isn't shown. Only
// the size of bounds is used; the picture starts at (0, 0).
juce::Image drawTip (tolvan::TooltipWindowComponent& window, const juce::String& tip, juce::Rectangle<int> bounds)
{
    juce::Image image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    juce::Graphics g (image);
    window.getLookAndFeel().drawTooltip (g, tip, bounds.getWidth(), bounds.getHeight());
    return image;
}

std::unique_ptr<juce::Drawable> editorLogo()
{
    // Parses the SVG anew on each call, and the caller owns the result.
    return juce::Drawable::createFromImageData (EditorIcons::editorLogoSvg, (size_t) EditorIcons::editorLogoSvgSize);
}
} // namespace

TEST_CASE ("Tooltip bounds: 206 wide and the body's height plus 51, a title alone boxed to its size, kept inside the parent's area", "[widgets][tooltip]")
{
    initialiseJuce();
    tolvan::TooltipWindowComponent window;
    // A cast to a reference throws when the type doesn't match, so another look-and-feel on the
    // window fails the test here.
    auto& lnf = dynamic_cast<Lnf&> (window.getLookAndFeel());
    const juce::Rectangle<int> area (0, 0, 600, 600);
    const juce::String tip ("BYPASS : Bypasses the plugin.");
    // The body is the text after the colon, leading space included, as the tip above splits.
    const auto height = (int) (Lnf::layoutTooltipText (" Bypasses the plugin.", juce::Colours::white).getHeight() + 51.0f);
    // Guards the cases below: a body laid out with no height would leave just the constant 51 to
    // compare with.
    REQUIRE (height > 51);

    struct Case
    {
        juce::Point<int> pointer;
        juce::Rectangle<int> expected;
    };

    // With an area 600 wide, 600 - 206 = 394 is the furthest left edge that still fits. A tip that
    // would overrun is moved back until it touches the edge, in x and y separately, and keeps its
    // size.
    const Case cases[] = {
        { { 100, 100 }, { 100, 100, 206, height } },
        { { 394, 100 }, { 394, 100, 206, height } }, // ends exactly at the right edge
        { { 500, 100 }, { 394, 100, 206, height } }, // moved left
        { { 100, 590 }, { 100, 600 - height, 206, height } }, // moved up
        { { 599, 599 }, { 394, 600 - height, 206, height } },
    };

    for (const auto& c : cases)
    {
        INFO (c.pointer.toString());
        CHECK (lnf.getTooltipBounds (tip, c.pointer, area) == c.expected);
    }

    // No colon or an empty body: all title, boxed to the title with 16 on every side, never wider
    // than a tip with a body.
    const auto titleWidth = tolvan::makeFont (tolvan::generalSansSemiboldTypeface(), 11.0f).getStringWidthFloat ("SETTINGS");
    // 16 on both sides add 32 to the title's width, rounded up so that the title isn't cut. The
    // height of 44 leaves 12 for the line between its margins.
    const juce::Rectangle<int> titleOnly (10, 10, (int) std::ceil (titleWidth + 32.0f), 44);
    CHECK (titleOnly.getWidth() < 206);
    CHECK (lnf.getTooltipBounds ("SETTINGS", { 10, 10 }, area) == titleOnly);
    CHECK (lnf.getTooltipBounds ("SETTINGS:  ", { 10, 10 }, area) == titleOnly);
    CHECK (lnf.getTooltipBounds ("SETTINGS", { 590, 590 }, area).getBottomRight() == area.getBottomRight());
    CHECK (lnf.getTooltipBounds ("A TITLE SO LONG THAT IT WOULD NOT FIT ANY BOX", { 10, 10 }, area).getWidth() == 206);

    // A long body wraps within 174 pixels onto more lines, and the tip grows with it.
    const auto longTip = lnf.getTooltipBounds ("FOCUS : Moves the tonal balance between deep and open, "
                                               "with the curve shown in the display above.", { 10, 10 }, area);
    CHECK (longTip.getHeight() > height + 10);
}

TEST_CASE ("Tooltips show only while switched on, the help button's and the logo's always, a press suppresses until the pointer moves on",
           "[widgets][tooltip]")
{
    ProcessorFixture f;
    tolvan::TooltipWindowComponent window;
    tolvan::HelpToggleButton help (f.manager(), {});
    tolvan::LogoComponent logo;
    juce::Slider knob, other;
    juce::Component plain; // not a tooltip client
    help.setTooltip ("HELP : Shows what each control does.");
    logo.setTooltip ("ZENDRO : Version 1.0");
    knob.setTooltip ("PUSH : Intensity and impact.");
    other.setTooltip ("DIMENSION : Stereo width.");

    // Tips are still switched off here, so the knob's empty tip shows the rule and the first two
    // checks show the exceptions to it.
    CHECK (window.getTipFor (help) == help.getTooltip());
    CHECK (window.getTipFor (logo) == logo.getTooltip());
    CHECK (window.getTipFor (knob).isEmpty());

    window.setTooltipsEnabled (true);
    CHECK (window.getTipFor (knob) == knob.getTooltip());
    CHECK (window.getTipFor (plain).isEmpty());

    window.getTipFor (knob); // the pointer is on the knob, its tip showing, and it is pressed
    // Suppression applies to the component asked about last, which is why the query for the knob
    // has to come right before it.
    window.suppressCurrentTip();
    CHECK (window.getTipFor (knob).isEmpty());
    // Asked a second time because the suppression has to last while the pointer stays on the knob,
    // not for one query only.
    CHECK (window.getTipFor (knob).isEmpty());
    CHECK (window.getTipFor (help) == help.getTooltip()); // help's tips are never suppressed
    CHECK (window.getTipFor (other) == other.getTooltip());
    // Other components were asked about in between, which counts as the pointer having moved on,
    // so the knob's tip is back.
    CHECK (window.getTipFor (knob) == knob.getTooltip());

    knob.setEnabled (false);
    help.setEnabled (false);
    // Being disabled outweighs the exception as well: even the help button loses its tip.
    CHECK (window.getTipFor (knob).isEmpty());
    CHECK (window.getTipFor (help).isEmpty());
}

TEST_CASE ("The tooltip draws a title line over the wrapped body, in the colours above it or its own", "[widgets][tooltip]")
{
    initialiseJuce();
    PluginLookAndFeel product;
    juce::Component editor;
    editor.setLookAndFeel (&product);
    tolvan::TooltipWindowComponent window;
    // Makes the window a child, so that it gets the editor's palette, without making it visible.
    editor.addChildComponent (window);

    const juce::String tip ("BYPASS : Bypasses the plugin, keeping the latency the host knows, so nothing moves in time.");
    const auto bounds = window.getLookAndFeel().getTooltipBounds (tip, { 0, 0 }, { 0, 0, 600, 600 });
    auto image = drawTip (window, tip, bounds);
    saveRendering (image, "tooltip");

    CHECK (image.getPixelAt (0, 0).getAlpha() == 0); // rounded corner
    // (8, 8) is past the rounded corner but still within the 16-pixel margin, so it shows plain
    // background.
    CHECK (isNear (image.getPixelAt (8, 8), juce::Colour (0xFF450A0A), 1));
    const auto bands = inkBands (image);
    // Has to stop the test on failure, because bands[1] is read further down.
    REQUIRE (bands.size() >= 3); // the title and at least two body lines
    CHECK (bands.front().getStart() >= 16);
    CHECK (bands.front().getEnd() <= 29);
    CHECK (bands[1].getStart() >= 36);
    CHECK (bands.back().getEnd() <= bounds.getHeight() - 12);

    // Only the title, in capitals.
    image = drawTip (window, "settings", window.getLookAndFeel().getTooltipBounds ("settings", { 0, 0 }, { 0, 0, 600, 600 }));
    saveRendering (image, "tooltip-title-only");
    CHECK (inkBands (image).size() == 1);

    // A window on its own (on the desktop) falls back to its own look-and-feel's grey.
    editor.removeChildComponent (&window);
    image = drawTip (window, tip, bounds);
    CHECK (isNear (image.getPixelAt (8, 8), juce::Colour (0xFF000000), 1));
    editor.setLookAndFeel (nullptr);
}

TEST_CASE ("The tooltip window ignores the mouse, is not always on top and starts with the tips switched off", "[widgets][tooltip]")
{
    initialiseJuce();
    tolvan::TooltipWindowComponent window;
    CHECK_FALSE (window.isAlwaysOnTop());
    // Both start as true, the opposite of what is expected, so the checks pass only if the call
    // writes to them.
    bool clicksSelf = true, clicksChildren = true;
    window.getInterceptsMouseClicks (clicksSelf, clicksChildren);
    CHECK_FALSE (clicksSelf);
    CHECK_FALSE (clicksChildren);
    CHECK_FALSE (window.areTooltipsEnabled());
}

TEST_CASE ("The logo draws its drawing centred in the logo colour, a null drawing keeps it", "[widgets][logo]")
{
    initialiseJuce();
    PluginLookAndFeel product;
    tolvan::LogoComponent logo;

    auto empty = renderUnderParent (logo, product, { 0, 0, 171, 32 });
    CHECK (inkBands (empty).empty());

    logo.setDrawable (editorLogo());
    auto image = renderUnderParent (logo, product, { 0, 0, 171, 32 });
    saveRendering (image, "logo");
    juce::Colour brightest;

    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > brightest.getAlpha())
                brightest = image.getPixelAt (x, y);

    CHECK (isNear (brightest, juce::Colour (0xFFFEF2F2), 2));

    logo.setDrawable (nullptr);
    CHECK (renderUnderParent (logo, product, { 0, 0, 171, 32 }).getPixelAt (0, 0) == image.getPixelAt (0, 0));
    const auto again = renderUnderParent (logo, product, { 0, 0, 171, 32 });
    // Compares the whole picture, because a logo that had lost its drawing could still match at
    // the corner pixel checked above.
    int differing = 0;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            differing += again.getPixelAt (x, y) != image.getPixelAt (x, y) ? 1 : 0;
    CHECK (differing == 0);

    // Wider than the drawing's proportions: centred, the same margin on both sides.
    image = renderUnderParent (logo, product, { 0, 0, 300, 32 });
    saveRendering (image, "logo-wide");
    // The margins are left and 299 - right: ink from x = 40 to 259 gives 40 on both sides. Up to 3
    // pixels of difference are accepted.
    int left = 300, right = -1;
    for (int x = 0; x < 300; ++x)
        for (int y = 0; y < 32; ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0x40)
            {
                left = std::min (left, x);
                right = std::max (right, x);
            }
    CHECK (std::abs (left - (299 - right)) <= 3);
}

TEST_CASE ("The resize corner draws the grip in its own colour in the lower right, and resizes", "[widgets][resizecorner]")
{
    initialiseJuce();
    PluginLookAndFeel product;
    juce::Component editor;
    editor.setSize (600, 600);
    tolvan::ResizeCorner corner (&editor, nullptr);

    // Under the product palette: the dark red grip.
    auto image = renderUnderParent (corner, product, { 0, 0, 24, 24 });
    saveRendering (image, "resize-corner");
    // Both start at 24, one past the last pixel, and shrink to the topmost row and leftmost column
    // with ink. The colour kept is that of the last inked pixel in the scan.
    int inkTop = 24, inkLeft = 24;
    juce::Colour ink;

    for (int x = 0; x < 24; ++x)
        for (int y = 0; y < 24; ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0x80)
            {
                inkTop = std::min (inkTop, y);
                inkLeft = std::min (inkLeft, x);
                ink = image.getPixelAt (x, y);
            }

    CHECK (inkTop >= 9);  // drawn into (9, 9, 12, 12)
    CHECK (inkLeft >= 9);
    // Alpha is raised to full first, since an antialiased pixel may be partly transparent and only
    // its colour matters here.
    CHECK (isNear (ink.withAlpha ((juce::uint8) 0xFF), juce::Colour (0xFFB91C1C), 6));

    // Its own colour wins over the parent's.
    corner.setColour (tolvan::resizeCornerColourId, juce::Colours::blue);
    image = renderUnderParent (corner, product, { 0, 0, 24, 24 });
    CHECK (image.getPixelAt (20, 15).getBlue() > 0xC0);

    // Dragging resizes the component it was given.
    corner.setBounds (576, 576, 24, 24);
    // The pointer moves by 30 and 40 pixels, so 600 x 600 becomes 630 x 640.
    dragBy (corner, { 12.0f, 12.0f }, { 42.0f, 52.0f });
    CHECK (editor.getWidth() == 630);
    CHECK (editor.getHeight() == 640);
}
