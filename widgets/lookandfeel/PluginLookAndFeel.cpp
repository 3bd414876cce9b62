/*
 * Lays a red palette over the inherited grey one, draws popup menus as a flat rounded panel and
 * can force one mouse cursor. The colours are set once, in the constructor, and the drawing
 * methods look them up by ID on each paint. For a menu, JUCE calls back into these overrides: the
 * window flags, border size and window preparation shape the window, then the background is
 * painted and the items are drawn over it. The item drawing shares its font with JUCE's own
 * measuring through getPopupMenuFont. The alignment flag and the cursor override are plain state,
 * read afresh at each call.
 */
#include "widgets/lookandfeel/PluginLookAndFeel.h"

#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/TolvanStatics.h"

#include <utility>

using namespace tolvan;

// The base constructors have already run, so the JUCE defaults and the grey values are in place
// and this table only has to overwrite or extend them. Colours are written as alpha, red, green,
// blue: 0xB2FEF2F2 has alpha 178 of 255, about 70 %, while 0x00991B1B is fully transparent.
PluginLookAndFeel::PluginLookAndFeel()
{
    // The red palette on top of the grey one; entries not listed keep their grey value (the
    // favourite stars and the text slider). The popup background is the darkest red at alpha
    // 0.99: JUCE makes a menu window opaque only for an opaque background, and the rounded panel
    // must keep transparent corners.
    static constexpr std::pair<juce::uint32, juce::uint32> palette[] = {
        { logoColourId, 0xFFFEF2F2 },
        { resizeCornerColourId, 0xFFB91C1C },
        { presetComboBackgroundColourId, 0x00991B1B },
        { presetComboTextColourId, 0xFFFEF2F2 },
        { presetComboMenuIconColourId, 0xFFFEF2F2 },
        { presetWindowBackgroundColourId, 0xFF450A0A },
        { presetWindowHeaderColourId, 0xFF7F1D1D },
        { presetListBackgroundColourId, 0xFF7F1D1D },
        { presetWindowTitleColourId, 0xFFFEF2F2 },
        { presetIconColourId, 0xFFFEF2F2 },
        { categoryRowSelectedColourId, 0xFF7F1D1D },
        { categoryRowHoverColourId, 0xFF7F1D1D },
        { categoryRowSelectedTextColourId, 0xFFFEF2F2 },
        { categoryRowHoverTextColourId, 0xFFFEF2F2 },
        { categoryRowTextColourId, 0xFFFEF2F2 },
        { presetRowHighlightColourId, 0xFF7F1D1D },
        { presetRowActiveTextColourId, 0xFFFEF2F2 },
        { presetRowTextColourId, 0xFFFEF2F2 },
        { nameFieldBackgroundColourId, 0xFF991B1B },
        { nameFieldOutlineColourId, 0xFFF87171 },
        { nameFieldHighlightColourId, 0x80FEF2F2 },
        { nameFieldPlaceholderColourId, 0xFFF87171 },
        { nameFieldTextColourId, 0xFFFEF2F2 },
        { nameFieldHighlightedTextColourId, 0xFFFEF2F2 },
        { nameFieldCaretColourId, 0xFFFEF2F2 },
        { tooltipBackgroundColourId, 0xFF450A0A },
        { tooltipTextColourId, 0xFFFEF2F2 },
        { rotarySliderRimColourId, 0xFFEF4444 },
        { rotarySliderBodyColourId, 0xFFB91C1C },
        { rotarySliderValueColourId, 0xB2FEF2F2 },
        { twoHandleSliderHandleColourId, 0xFFEF4444 },
        { linearSliderTrackColourId, 0xFF991B1B },
        { linearSliderFillColourId, 0xB2FEF2F2 },
        { helpButtonHoverBackgroundColourId, 0xFFEF4444 },
        { helpButtonOnBackgroundColourId, 0xFF991B1B },
        { helpButtonIconColourId, 0xFFFEF2F2 },
        { sidechainButtonHoverBackgroundColourId, 0xFF991B1B },
        { sidechainButtonOnBackgroundColourId, 0xFF991B1B },
        { sidechainButtonIconColourId, 0xFFFEF2F2 },
        { lockButtonHoverBackgroundColourId, 0xFF991B1B },
        { lockButtonOnBackgroundColourId, 0xFF991B1B },
        { lockButtonIconColourId, 0xFFFEF2F2 },
        { syncButtonHoverBackgroundColourId, 0xFF991B1B },
        { syncButtonOnBackgroundColourId, 0xFF991B1B },
        { syncButtonIconColourId, 0xFFFEF2F2 },
        { iconToggleHoverBackgroundColourId, 0xFF991B1B },
        { iconToggleOnBackgroundColourId, 0xFF991B1B },
        { iconToggleIconColourId, 0xFFFEF2F2 },
        { thumbToggleTrackColourId, 0xFF7F1D1D },
        { thumbToggleThumbOffColourId, 0xFF7F1D1D },
        { thumbToggleThumbOnColourId, 0xFFFECACA },
        { textButtonBackgroundColourId, 0xFFB91C1C },
        { textButtonTextColourId, 0xFFFEF2F2 },
        { dropdownOutlineColourId, 0xFF7F1D1D },
        { dropdownBackgroundColourId, 0xFF450A0A },
        { dropdownItemHighlightColourId, 0xFF7F1D1D },
        { dropdownTextColourId, 0xFFFEF2F2 },
        { dropdownOpenArrowColourId, 0xFFFECACA },
        { dropdownClosedArrowColourId, 0xFF7F1D1D },
        { zoomButtonIconColourId, 0xFFFECACA },
        { attachedLabelTextColourId, 0xFFFEF2F2 },
        { (juce::uint32) juce::Label::textColourId, 0xFFFECACA },
        { segmentedChoiceOutlineColourId, 0xCCFCA5A5 },
        { segmentedChoiceSelectedFillColourId, 0xFF7F1D1D },
        { segmentedChoiceTextColourId, 0xFFFEF2F2 },
        { segmentedChoiceHoverColourId, 0x14FEF2F2 },
        { parameterLabelBackgroundColourId, 0x00000000 },
        { parameterLabelOutlineColourId, 0xE5FEF2F2 },
        { parameterLabelTextColourId, 0xE5FEF2F2 },
        { parameterLabelHighlightColourId, 0x20FFFFFF },
        { (juce::uint32) juce::PopupMenu::backgroundColourId, 0xFC450A0A },
        { (juce::uint32) juce::PopupMenu::highlightedBackgroundColourId, 0xFF991B1B },
        { (juce::uint32) juce::PopupMenu::textColourId, 0xFFFEF2F2 },
        { (juce::uint32) juce::PopupMenu::headerTextColourId, 0xFFFEF2F2 },
        { (juce::uint32) juce::PopupMenu::highlightedTextColourId, 0xFFFEF2F2 },
        { (juce::uint32) juce::AlertWindow::outlineColourId, 0xFFF87171 },
        { (juce::uint32) juce::AlertWindow::backgroundColourId, 0xFF450A0A },
        { (juce::uint32) juce::AlertWindow::textColourId, 0xFFFFB3B3 },
    };

    // setColour replaces the value an ID already has and adds the ID otherwise, so if an ID is
    // listed twice, the later row wins.
    for (const auto& [id, argb] : palette)
        setColour ((int) id, juce::Colour (argb));
}

PluginLookAndFeel::~PluginLookAndFeel() = default;

void PluginLookAndFeel::setMouseCursorOverride (juce::MouseCursor cursor)
{
    cursorOverride = std::move (cursor);
    // A separate flag, because no cursor value can stand for "none": forcing the normal cursor is
    // a valid override too, although it equals the field's initial value.
    hasCursorOverride = true;
}

juce::MouseCursor PluginLookAndFeel::getMouseCursorFor (juce::Component& component)
{
    // The override wins over whatever cursor the component has set for itself. Without one, JUCE's
    // rule applies, which also resolves a component that takes its parent's cursor.
    if (hasCursorOverride)
        return cursorOverride;

    return TolvanLookAndFeel::getMouseCursorFor (component);
}

void PluginLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // This look-and-feel's own value, not a component's: menus may have no owner to ask.
    g.setColour (isColourSpecified (juce::PopupMenu::backgroundColourId) ? findColour (juce::PopupMenu::backgroundColourId)
                                                                         : juce::Colours::black);
    // The pixels outside the 4-pixel corners are not touched, so the window must not be opaque;
    // the background's alpha and preparePopupMenuWindow see to that.
    g.fillRoundedRectangle (juce::Rectangle<int> (0, 0, width, height).toFloat(), 4.0f);
}

void PluginLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                           const juce::String& text, const juce::String& shortcutKeyText,
                                           const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    // A separator is a line one pixel high, inset by 5 at both ends and centred in its row: with a
    // height of 9, round (4.5 - 0.5) = 4 rows are skipped, the line takes the fifth and 4 remain
    // below. Nothing else of the item is drawn.
    if (isSeparator)
    {
        auto r = area.reduced (5, 0);
        r.removeFromTop (juce::roundToInt ((float) r.getHeight() * 0.5f - 0.5f));
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x4C));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    auto textColour = textColourToUse != nullptr ? *textColourToUse : findColour (juce::PopupMenu::textColourId);
    auto r = area.reduced (1);

    // The colour left set by either branch also paints the tick, the arrow, the text and the
    // shortcut, so the highlight must be filled first. A highlighted item ignores a custom text
    // colour; a disabled one is never highlighted and is drawn at half its alpha.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (textColour.withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    }

    // The side inset grows with the row up to 5 pixels: a row 80 wide gets 4, one 200 wide gets 5
    // rather than 10.
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);

    auto font = getPopupMenuFont();
    // Caps the text height so that a low row still holds it: a row 28 high is 26 after the
    // one-pixel inset, which allows 20. The font is a local copy, so other rows are unaffected.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    juce::Rectangle<float> iconArea;

    // The column is reserved even when there is neither icon nor tick, which keeps the texts of
    // plain items aligned. Items with a sub-menu have no such column, so a left-pointing arrow can
    // start at the row's left edge.
    if (! hasSubMenu)
        iconArea = r.removeFromLeft (juce::jmin (juce::roundToInt (maxFontHeight), r.getWidth())).toFloat();

    // An icon takes precedence over the tick. It may shrink to fit its column but is not enlarged,
    // and half a column more is left between it and the text.
    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        // The tick is scaled to fit, so the height passed to getTickShape does not decide its
        // size. A fifth of the column stays free on either side: 20 wide leaves 12.
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 5.0f, 0.0f), true));
    }

    if (hasSubMenu)
    {
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        const auto w = juce::jmin (r.getWidth(), (int) arrowH);
        const auto centre = (float) (r.getY() + r.getHeight() / 2);
        juce::Path arrow;

        // The arrow's strip is cut off the row before the text is laid out, so the two cannot
        // overlap. With arrowH at 10 the strip is 10 wide, the tip lies 6 from the open end and
        // the arms reach 5 above and below the centre. The mirrored arrow is shifted 3 inwards, so
        // it spans 3 to 9 of its strip.
        if (! rightAlignMenuItems)
        {
            const auto x = (float) r.removeFromRight (w).getX();
            arrow.startNewSubPath (x, centre - arrowH * 0.5f);
            arrow.lineTo (x + arrowH * 0.6f, centre);
            arrow.lineTo (x, centre + arrowH * 0.5f);
        }
        else
        {
            const auto x = (float) r.getX();
            r.removeFromLeft (w);
            arrow.startNewSubPath (x + arrowH * 0.6f + 3.0f, centre - arrowH * 0.5f);
            arrow.lineTo (x + 3.0f, centre);
            arrow.lineTo (x + arrowH * 0.6f + 3.0f, centre + arrowH * 0.5f);
        }

        g.strokePath (arrow, juce::PathStrokeType (2.0f));
    }

    r.removeFromRight (juce::jmin (3, r.getWidth()));
    // Kept to one line: text that is too wide is squeezed horizontally before it is cut short.
    g.drawFittedText (text, r, rightAlignMenuItems ? juce::Justification::centredRight : juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        // Works on a copy at three quarters of the item font's final height, so the shortcut
        // shrinks along with the text in low rows.
        auto shortcutFont = font;
        shortcutFont.setHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

juce::Font PluginLookAndFeel::getPopupMenuFont()
{
    // JUCE also measures menu items with this font, so changing the size changes the menu's width
    // as well as its text.
    return makeFont (generalSansSemiboldTypeface(), 12.0f);
}

int PluginLookAndFeel::getMenuWindowFlags()
{
    // JUCE's default flags ask for a drop shadow; zero requests no extra window style.
    return 0;
}

void PluginLookAndFeel::preparePopupMenuWindow (juce::Component& newWindow)
{
    // A menu on the desktop has no parent and keeps the opacity JUCE chose for it.
    if (newWindow.getParentComponent() != nullptr)
        newWindow.setOpaque (false);
}

int PluginLookAndFeel::getPopupMenuBorderSize()
{
    // Rows reach the panel's edge; in this class only the one-pixel inset in drawPopupMenuItem
    // sets a highlight off from it.
    return 0;
}
