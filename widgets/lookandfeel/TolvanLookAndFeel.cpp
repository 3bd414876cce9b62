/*
 * Fills JUCE's fourth look-and-feel with a grey default for the widget colour IDs, all of it in
 * the constructor. Drawing code later reads the values back by ID, and a derived look-and-feel
 * such as PluginLookAndFeel overwrites them in its own constructor, which runs after this one. A
 * value changed here therefore shows through wherever the derived palette has no entry for that
 * ID.
 */
#include "widgets/lookandfeel/TolvanLookAndFeel.h"

#include "widgets/lookandfeel/PaletteColourIds.h"

#include <utility>

namespace tolvan
{
// Values are alpha, red, green, blue: 0x40FFFFFF is white at 64 of 255, about a quarter, and
// 0x0027272A is fully transparent, so the preset combo shows what lies behind it. Not every ID has
// a grey value: twoHandleSliderHandleColourId and the segmented-choice and parameter-label colours
// get theirs from PluginLookAndFeel. Looking up an ID that no constructor has set makes JUCE
// assert in debug builds and return black.
TolvanLookAndFeel::TolvanLookAndFeel()
{
    // The grey palette: what a framework widget shows when nothing above it supplies colours.
    static constexpr std::pair<juce::uint32, juce::uint32> palette[] = {
        { logoColourId, 0xFFE4E4E7 },
        { resizeCornerColourId, 0xFF000000 },
        { presetComboBackgroundColourId, 0x0027272A },
        { presetComboTextColourId, 0xFFE4E4E7 },
        { presetComboMenuIconColourId, 0xFFE4E4E7 },
        { presetWindowBackgroundColourId, 0xFF000000 },
        { presetWindowHeaderColourId, 0xFF18181B },
        { presetListBackgroundColourId, 0xFF18181B },
        { presetWindowTitleColourId, 0xFFE4E4E7 },
        { presetIconColourId, 0xFFE4E4E7 },
        { categoryRowSelectedColourId, 0xFF18181B },
        { categoryRowHoverColourId, 0xFF18181B },
        { categoryRowSelectedTextColourId, 0xFFFAFAFA },
        { categoryRowHoverTextColourId, 0xFFFAFAFA },
        { categoryRowTextColourId, 0xFFFAFAFA },
        { presetRowHighlightColourId, 0xFF18181B },
        { presetRowActiveTextColourId, 0xFFFAFAFA },
        { presetRowTextColourId, 0xFFFAFAFA },
        { favouriteOnColourId, 0xFFFFFFFF },
        { favouriteOffColourId, 0x40FFFFFF },
        { favouriteHoverColourId, 0xFFFFFFFF },
        { nameFieldBackgroundColourId, 0xFF27272A },
        { nameFieldOutlineColourId, 0xFFA1A1AA },
        { nameFieldHighlightColourId, 0x80FAFAFA },
        { nameFieldPlaceholderColourId, 0xFFA1A1AA },
        { nameFieldTextColourId, 0xFFFAFAFA },
        { nameFieldHighlightedTextColourId, 0xFFFAFAFA },
        { nameFieldCaretColourId, 0xFFFAFAFA },
        { tooltipBackgroundColourId, 0xFF000000 },
        { tooltipTextColourId, 0xFFFAFAFA },
        { textSliderArrowColourId, 0xFFD4D4D8 },
        { textSliderTextColourId, 0xFFD4D4D8 },
        { textSliderHoverTextColourId, 0xFFD4D4D8 },
        { rotarySliderRimColourId, 0xFF52525B },
        { rotarySliderBodyColourId, 0xFF27272A },
        { rotarySliderValueColourId, 0xB2E4E4E7 },
        { linearSliderTrackColourId, 0xFF18181B },
        { linearSliderFillColourId, 0xB2E4E4E7 },
        { helpButtonHoverBackgroundColourId, 0xFF18181B },
        { helpButtonOnBackgroundColourId, 0xFF27272A },
        { helpButtonIconColourId, 0xFFE4E4E7 },
        { sidechainButtonHoverBackgroundColourId, 0xFF18181B },
        { sidechainButtonOnBackgroundColourId, 0xFF27272A },
        { sidechainButtonIconColourId, 0xFFE4E4E7 },
        { lockButtonHoverBackgroundColourId, 0xFF18181B },
        { lockButtonOnBackgroundColourId, 0xFF27272A },
        { lockButtonIconColourId, 0xFFE4E4E7 },
        { iconToggleHoverBackgroundColourId, 0xFF18181B },
        { iconToggleOnBackgroundColourId, 0xFF27272A },
        { iconToggleIconColourId, 0xFFE4E4E7 },
        { syncButtonHoverBackgroundColourId, 0xFF18181B },
        { syncButtonOnBackgroundColourId, 0xFF27272A },
        { syncButtonIconColourId, 0xFFE4E4E7 },
        { thumbToggleTrackColourId, 0xFF18181B },
        { thumbToggleThumbOffColourId, 0xFF18181B },
        { thumbToggleThumbOnColourId, 0xFFE4E4E7 },
        { textButtonBackgroundColourId, 0xFF18181B },
        { textButtonTextColourId, 0xFFE4E4E7 },
        { dropdownOutlineColourId, 0xFF18181B },
        { dropdownBackgroundColourId, 0xFF000000 },
        { dropdownItemHighlightColourId, 0xFF18181B },
        { dropdownTextColourId, 0xFFE4E4E7 },
        { dropdownOpenArrowColourId, 0xFFE4E4E7 },
        { dropdownClosedArrowColourId, 0xFF18181B },
        { zoomButtonIconColourId, 0xFFE4E4E7 },
        { attachedLabelTextColourId, 0xFFE4E4E7 },
        { (juce::uint32) juce::Label::textColourId, 0xFFE4E4E7 },
    };

    // The table is unsigned because a colour with a high alpha does not fit a signed 32-bit value;
    // IDs are plain ints in JUCE, hence the cast back. The label text colour is JUCE's own ID,
    // already set by the base class and replaced here. setColour on a look-and-feel does not
    // repaint anything, which is harmless this early, as no component can be using the object yet.
    for (const auto& [id, argb] : palette)
        setColour ((int) id, juce::Colour (argb));
}
} // namespace tolvan
