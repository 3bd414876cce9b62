/*
 * Draws popup menu parts into transparent off-screen images and judges them by the pixels that
 * come back. drawItem renders one ItemDrawing with a new PluginLookAndFeel; inkColumns and
 * inkRows, both built on inkSpan, reduce an area of the result to the first and last line with
 * bright ink. The tests compare those with positions worked out from the layout, a 1 px inset
 * followed by a 5 px margin, and use near for flat colours. The last two tests draw nothing and
 * query the font and the cursor directly.
 */
#include "widgets/lookandfeel/PluginLookAndFeel.h"
#include "widgets/WidgetTestHelpers.h"

#include <catch2/catch.hpp>

namespace
{
// Images keep premultiplied pixels, so a translucent colour reads back within a step or two.
bool near (const juce::Image& image, int x, int y, juce::uint32 argb)
{
    INFO ("pixel " << x << ", " << y << ": " << zendro::test::argbAt (image, x, y));
    // Green 0xF2 at alpha 0x4C, for example, is stored as 242 x 76 / 255 = 72 and comes back as 72
    // x 255 / 76, about 241.
    return zendro::test::isNear (image.getPixelAt (x, y), juce::Colour (argb), 4);
}
} // namespace

namespace
{
constexpr int itemWidth = 200;
constexpr int itemHeight = 24;

// The defaults describe an ordinary enabled item, so a section sets only the fields it is about.
struct ItemDrawing
{
    bool separator = false, active = true, highlighted = false, ticked = false, subMenu = false;
    bool rightAligned = false;
    juce::String text = "Linear Phase";
    juce::String shortcut;
};

juce::Image drawItem (const ItemDrawing& item, int height = itemHeight)
{
    zendro::test::initialiseJuce();
    PluginLookAndFeel lnf;
    lnf.rightAlignMenuItems = item.rightAligned;
    // Cleared to transparent, so any pixel with alpha was drawn by the look-and-feel.
    juce::Image image (juce::Image::ARGB, itemWidth, height, true);
    juce::Graphics g (image);
    // The two null pointers mean no icon and no text colour of the item's own.
    lnf.drawPopupMenuItem (g, { 0, 0, itemWidth, height }, item.separator, item.active, item.highlighted,
                           item.ticked, item.subMenu, item.text, item.shortcut, nullptr, nullptr);
    return image;
}

bool isInk (juce::Colour pixel)
{
    // Text colour FEF2F2 has brightness 254 / 255 and counts; the highlight 991B1B, at 153 / 255 =
    // 0.6, does not. The alpha limit drops faint glyph edges and text at half alpha.
    return pixel.getBrightness() > 0.8f && pixel.getAlpha() > 0x80;
}

/** First and last columns (or rows) within area holding ink brighter than the background, or -1. */
std::pair<int, int> inkSpan (const juce::Image& image, juce::Rectangle<int> area, bool columns)
{
    const auto lines = columns ? area.getHorizontalRange() : area.getVerticalRange();
    const auto across = columns ? area.getVerticalRange() : area.getHorizontalRange();
    int first = -1, last = -1;

    for (int i = lines.getStart(); i < lines.getEnd(); ++i)
        for (int j = across.getStart(); j < across.getEnd(); ++j)
            if (isInk (columns ? image.getPixelAt (i, j) : image.getPixelAt (j, i)))
            {
                if (first < 0)
                    first = i;
                last = i;
                // One ink pixel is enough for a line; this leaves the inner loop only, and the
                // scan moves on to the next line.
                break;
            }

    // Both ends are inclusive and in image coordinates, not relative to area.
    return { first, last };
}

std::pair<int, int> inkColumns (const juce::Image& image, juce::Rectangle<int> area)
{
    return inkSpan (image, area, true);
}

std::pair<int, int> inkRows (const juce::Image& image, juce::Rectangle<int> area)
{
    return inkSpan (image, area, false);
}
} // namespace

TEST_CASE ("The popup background is a rounded panel with transparent corners", "[widgets][lookandfeel]")
{
    zendro::test::initialiseJuce();
    PluginLookAndFeel lnf;
    juce::Image image (juce::Image::ARGB, 120, 80, true);
    {
        juce::Graphics g (image);
        lnf.drawPopupMenuBackground (g, 120, 80);
    }
    zendro::test::saveRendering (image, "popup-background");

    CHECK (image.getPixelAt (0, 0).getAlpha() == 0);
    CHECK (image.getPixelAt (119, 79).getAlpha() == 0);
    CHECK (near (image, 60, 40, 0xFC450A0A));
    CHECK (near (image, 60, 0, 0xFC450A0A)); // no border
    // No flags means no drop shadow, which JUCE's stock look-and-feel asks for.
    CHECK (lnf.getMenuWindowFlags() == 0);
    CHECK (lnf.getPopupMenuBorderSize() == 0);
}

TEST_CASE ("Popup items: separator row, highlight, tick and text placement", "[widgets][lookandfeel]")
{
    SECTION ("a separator is one faint row halfway down, whatever the alignment")
    {
        for (auto rightAligned : { false, true })
        {
            ItemDrawing item;
            item.separator = true;
            item.rightAligned = rightAligned;
            const auto image = drawItem (item, 9);
            // round (9 x 0.5 - 0.5) = 4 rows dropped; the fifth row is drawn, 5 px in from each side.
            CHECK (near (image, 100, 4, 0x4CFEF2F2));
            CHECK (near (image, 5, 4, 0x4CFEF2F2));
            CHECK (image.getPixelAt (4, 4).getAlpha() == 0);
            // 200 - 5 = 195 is the first clear column on the right; 194 is the last one drawn.
            CHECK (image.getPixelAt (195, 4).getAlpha() == 0);
            CHECK (image.getPixelAt (100, 3).getAlpha() == 0);
            CHECK (image.getPixelAt (100, 5).getAlpha() == 0);
        }
    }

    SECTION ("a highlighted item fills its area inset by one pixel")
    {
        ItemDrawing item;
        item.highlighted = true;
        const auto image = drawItem (item);
        zendro::test::saveRendering (image, "popup-item-highlighted");
        CHECK (near (image, 1, 1, 0xFF991B1B));
        // The far corner of the fill is (198, 22), one pixel short of the image's last column and
        // row.
        CHECK (near (image, itemWidth - 2, itemHeight - 2, 0xFF991B1B));
        CHECK (image.getPixelAt (0, 0).getAlpha() == 0);
    }

    SECTION ("a ticked item draws its tick in the icon area, left of the text")
    {
        ItemDrawing item;
        item.ticked = true;
        const auto image = drawItem (item);
        zendro::test::saveRendering (image, "popup-item-ticked");
        // Icon area: after the 1 px inset and a 5 px margin, maxFontHeight = 22 / 1.3 wide.
        const auto tick = inkColumns (image, { 6, 0, 17, itemHeight });
        CHECK (tick.first >= 6);
        CHECK (tick.first < 12);
        // The icon area ends at 6 + 16.9, about 23, so a scan from 24 leaves the tick out.
        const auto text = inkColumns (image, { 24, 0, 100, itemHeight });
        CHECK (text.first >= 23);
        CHECK (text.first < 28);
    }

    SECTION ("an item with a sub-menu has no icon area: no tick, text at the left margin")
    {
        ItemDrawing item;
        item.ticked = true;
        item.subMenu = true;
        const auto image = drawItem (item);
        const auto text = inkColumns (image, { 0, 0, 100, itemHeight });
        // 1 px inset plus 5 px margin puts the text at 6; the upper bound leaves room for the
        // blank edge of the first letter.
        CHECK (text.first >= 6);
        CHECK (text.first < 9);
    }

    SECTION ("right-aligned text ends at the right margin")
    {
        ItemDrawing item;
        item.rightAligned = true;
        const auto image = drawItem (item);
        zendro::test::saveRendering (image, "popup-item-right-aligned");
        const auto text = inkColumns (image, { 0, 0, itemWidth, itemHeight });
        // 1 px inset, 5 px margin and 3 px removed on the right: the text ends before x = 191.
        CHECK (text.second <= 190);
        // An image without ink gives -1, which would pass the bound above; this one rejects it.
        CHECK (text.second >= 184);
        CHECK (text.first > 100);
    }

    SECTION ("an inactive item draws its text at half alpha")
    {
        ItemDrawing item;
        item.active = false;
        const auto image = drawItem (item);
        // Glyph edges are fainter than the strokes, so the highest alpha stands for the text: half
        // of 255 is about 0x80. isInk cannot serve here, as it ignores alpha up to 0x80.
        int maxAlpha = 0;

        for (int x = 0; x < itemWidth; ++x)
            for (int y = 0; y < itemHeight; ++y)
                maxAlpha = juce::jmax (maxAlpha, (int) image.getPixelAt (x, y).getAlpha());

        CHECK (maxAlpha <= 0x80);
        CHECK (maxAlpha >= 0x70);
    }
}

TEST_CASE ("Popup items: the sub-menu arrow on either side, the shortcut text at the right", "[widgets][lookandfeel]")
{
    zendro::test::initialiseJuce();
    PluginLookAndFeel lnf;
    // Item area 200 x 24: inset by 1, then by 5 on each side, leaves x 6 to 194, centre row 12.
    const auto arrowH = 0.6f * lnf.getPopupMenuFont().getAscent();
    const auto arrowW = 0.6f * arrowH;
    constexpr int centreRow = 12;

    SECTION ("left-aligned: an arrow pointing right in a strip at the right edge")
    {
        ItemDrawing item;
        item.subMenu = true;
        const auto image = drawItem (item);
        zendro::test::saveRendering (image, "popup-item-submenu");
        // The strip is arrowH wide, cut to whole pixels, and the arrow starts at its left edge.
        // With an ascent of 12, arrowH would be 7.2 and x 194 - 7 = 187, and the arrow, 0.6 x 7.2
        // = 4.3 wide, would end near 191.
        const auto x = (float) (194 - (int) arrowH);
        const auto arrow = inkColumns (image, { 120, 0, 80, itemHeight });
        CHECK (arrow.first == Approx (x).margin (1.5));
        CHECK (arrow.second == Approx (x + arrowW).margin (1.5));
        // Pointing right: the leftmost column holds the two ends, not the centre.
        const auto leftmost = inkRows (image, { arrow.first, 0, 1, itemHeight });
        CHECK (leftmost.first < centreRow - 2);
        CHECK (leftmost.second > centreRow + 2);
        CHECK (inkColumns (image, { 0, 0, 120, itemHeight }).second < juce::roundToInt (x) - 3);
    }

    SECTION ("right-aligned: an arrow pointing left, 3 px in from the left edge")
    {
        ItemDrawing item;
        item.subMenu = true;
        item.rightAligned = true;
        const auto image = drawItem (item);
        zendro::test::saveRendering (image, "popup-item-submenu-right-aligned");
        const auto arrow = inkColumns (image, { 0, 0, 40, itemHeight });
        // 6 px of inset and margin plus the 3 px give 9.
        CHECK (arrow.first == Approx (9.0f).margin (1.5));
        CHECK (arrow.second == Approx (9.0f + arrowW).margin (1.5));
        // Pointing left: the leftmost column holds the apex at the centre row.
        const auto leftmost = inkRows (image, { arrow.first, 0, 1, itemHeight });
        CHECK (leftmost.first >= centreRow - 2);
        CHECK (leftmost.second <= centreRow + 2);
        CHECK (inkColumns (image, { 40, 0, 160, itemHeight }).second <= 190);
    }

    SECTION ("a shortcut is right-justified at three quarters of the text's height")
    {
        ItemDrawing item;
        // Same letters on both sides, with flat tops and no descenders, so the row spans compare
        // font heights directly.
        item.text = "LL";
        item.shortcut = "LL";
        const auto image = drawItem (item);
        zendro::test::saveRendering (image, "popup-item-shortcut");
        const auto textRows = inkRows (image, { 0, 0, 100, itemHeight });
        const auto shortcutRows = inkRows (image, { 100, 0, 100, itemHeight });
        const auto shortcutColumns = inkColumns (image, { 100, 0, 100, itemHeight });
        CHECK (shortcutColumns.second <= 190);
        CHECK (shortcutColumns.second >= 186);
        // The spans are inclusive, hence the + 1: text on rows 8 to 15 is 8 high, a shortcut on
        // rows 10 to 15 is 6, and 6 / 8 = 0.75. The margin allows for heights being whole pixels.
        const auto ratio = (float) (shortcutRows.second - shortcutRows.first + 1) / (float) (textRows.second - textRows.first + 1);
        CHECK (ratio == Approx (0.75f).margin (0.12f));
    }
}

TEST_CASE ("The popup font is the semibold house face at 12 points", "[widgets][lookandfeel]")
{
    zendro::test::initialiseJuce();
    PluginLookAndFeel lnf;
    const auto font = lnf.getPopupMenuFont();
    CHECK (zendro::test::emOf (font) == Approx (12.0f));
    CHECK (font.getExtraKerningFactor() == Approx (0.04f));
    // Asks the typeface actually resolved, so a fallback to another face would show.
    CHECK (font.getTypefacePtr()->getName().containsIgnoreCase ("Manrope"));
}

TEST_CASE ("A forced cursor wins over a component's own", "[widgets][lookandfeel]")
{
    zendro::test::initialiseJuce();
    PluginLookAndFeel lnf;
    juce::Component component;
    component.setMouseCursor (juce::MouseCursor::IBeamCursor);
    // Checked before any override is set, so the change seen below can only come from the
    // override.
    CHECK (lnf.getMouseCursorFor (component) == juce::MouseCursor (juce::MouseCursor::IBeamCursor));

    lnf.setMouseCursorOverride (juce::MouseCursor::PointingHandCursor);
    CHECK (lnf.getMouseCursorFor (component) == juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}
