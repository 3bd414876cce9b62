/*
 * Holds two colour tables and checks that the look-and-feel objects answer them: greyPalette
 * against TolvanLookAndFeel, redPalette against PluginLookAndFeel. The first test looks up each
 * table entry by id and compares ARGB text; the second goes through productOnlyIds and makes sure
 * the grey object has not taken over those ids. Both read colours through argbOf, so transparency
 * takes part in each colour comparison. The tables are plain constants that share no state with
 * the objects, so a deliberate palette change has to be made here as well.
 */
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/PluginLookAndFeel.h"

#include <catch2/catch.hpp>

namespace
{
// One expected colour. The tests walk the tables from start to end and look up each id separately,
// so entry order does not matter, but an id listed twice with different colours would fail on one
// of them.
struct PaletteEntry
{
    // Unsigned because many ids have the top bit set and would not fit a signed int inside braces.
    // JUCE takes ids as int, so the tests cast: 0xA9007C7D becomes -1459585923, the same 32 bits,
    // and still finds the colour set under that id.
    juce::uint32 id;
    // Alpha, red, green and blue from the high byte down, not premultiplied. 0xB2E4E4E7 is a light
    // grey at 178 / 255, about 70 per cent opacity; 0x0027272A is fully transparent yet keeps its
    // red, green and blue, which are compared too.
    juce::uint32 argb;
    // Used in failure messages only; the lookup goes by id.
    const char* name;
};

// Written out as the palettes are defined, not read back from the code: a changed or missing
// entry shows up by name.
const PaletteEntry greyPalette[] = {
        { 0xA9007C7Du, 0xFFE4E4E7u, "logoColourId" },
        { 0x14B4C88Eu, 0xFF000000u, "resizeCornerColourId" },
        { 0x7F7EE253u, 0x0027272Au, "presetComboBackgroundColourId" },
        { 0xF2AD8240u, 0xFFE4E4E7u, "presetComboTextColourId" },
        { 0xE9E8C92Eu, 0xFFE4E4E7u, "presetComboMenuIconColourId" },
        { 0xC69F823Du, 0xFF000000u, "presetWindowBackgroundColourId" },
        { 0x2698CC8Eu, 0xFF18181Bu, "presetWindowHeaderColourId" },
        { 0x7296B6F7u, 0xFF18181Bu, "presetListBackgroundColourId" },
        { 0x6C88C0F7u, 0xFFE4E4E7u, "presetWindowTitleColourId" },
        { 0xCA031691u, 0xFFE4E4E7u, "presetIconColourId" },
        { 0x279A0D27u, 0xFF18181Bu, "categoryRowSelectedColourId" },
        { 0xDA02D9E7u, 0xFF18181Bu, "categoryRowHoverColourId" },
        { 0x066D26BCu, 0xFFFAFAFAu, "categoryRowSelectedTextColourId" },
        { 0x237DFAEEu, 0xFFFAFAFAu, "categoryRowHoverTextColourId" },
        { 0x926EAA1Fu, 0xFFFAFAFAu, "categoryRowTextColourId" },
        { 0xFE9F249Fu, 0xFF18181Bu, "presetRowHighlightColourId" },
        { 0x3516C434u, 0xFFFAFAFAu, "presetRowActiveTextColourId" },
        { 0x41282967u, 0xFFFAFAFAu, "presetRowTextColourId" },
        { 0x4395D7A8u, 0xFFFFFFFFu, "favouriteOnColourId" },
        { 0xBB247927u, 0x40FFFFFFu, "favouriteOffColourId" },
        { 0xB14D740Fu, 0xFFFFFFFFu, "favouriteHoverColourId" },
        { 0xE0AED457u, 0xFF27272Au, "nameFieldBackgroundColourId" },
        { 0x1FB03945u, 0xFFA1A1AAu, "nameFieldOutlineColourId" },
        { 0xA634003Bu, 0x80FAFAFAu, "nameFieldHighlightColourId" },
        { 0xF9C01926u, 0xFFA1A1AAu, "nameFieldPlaceholderColourId" },
        { 0x15B2EDB4u, 0xFFFAFAFAu, "nameFieldTextColourId" },
        { 0x13463155u, 0xFFFAFAFAu, "nameFieldHighlightedTextColourId" },
        { 0xD4883F30u, 0xFFFAFAFAu, "nameFieldCaretColourId" },
        { 0x6B1A78C7u, 0xFF000000u, "tooltipBackgroundColourId" },
        { 0x007059C4u, 0xFFFAFAFAu, "tooltipTextColourId" },
        { 0xF4841454u, 0xFFD4D4D8u, "textSliderArrowColourId" },
        { 0x5A565205u, 0xFFD4D4D8u, "textSliderTextColourId" },
        { 0x7C101301u, 0xFFD4D4D8u, "textSliderHoverTextColourId" },
        { 0xD5EC39C2u, 0xFF52525Bu, "rotarySliderRimColourId" },
        { 0x39BA49D1u, 0xFF27272Au, "rotarySliderBodyColourId" },
        { 0x5D3B75ABu, 0xB2E4E4E7u, "rotarySliderValueColourId" },
        { 0xF3DADA4Bu, 0xFF18181Bu, "linearSliderTrackColourId" },
        { 0x9D44BAEEu, 0xB2E4E4E7u, "linearSliderFillColourId" },
        { 0x04F3063Fu, 0xFF18181Bu, "helpButtonHoverBackgroundColourId" },
        { 0x0D84355Cu, 0xFF27272Au, "helpButtonOnBackgroundColourId" },
        { 0xDCE982B0u, 0xFFE4E4E7u, "helpButtonIconColourId" },
        { 0xE18425BCu, 0xFF18181Bu, "sidechainButtonHoverBackgroundColourId" },
        { 0x6B7F03A5u, 0xFF27272Au, "sidechainButtonOnBackgroundColourId" },
        { 0xEDCFDBD9u, 0xFFE4E4E7u, "sidechainButtonIconColourId" },
        { 0x4F5EA5C3u, 0xFF18181Bu, "lockButtonHoverBackgroundColourId" },
        { 0x3CDE0A40u, 0xFF27272Au, "lockButtonOnBackgroundColourId" },
        { 0x5B222BCCu, 0xFFE4E4E7u, "lockButtonIconColourId" },
        { 0x51D791DFu, 0xFF18181Bu, "iconToggleHoverBackgroundColourId" },
        { 0xDCC086FCu, 0xFF27272Au, "iconToggleOnBackgroundColourId" },
        { 0x5CF63F90u, 0xFFE4E4E7u, "iconToggleIconColourId" },
        { 0x3793AA63u, 0xFF18181Bu, "syncButtonHoverBackgroundColourId" },
        { 0x3B9A8BE0u, 0xFF27272Au, "syncButtonOnBackgroundColourId" },
        { 0x1A1861ACu, 0xFFE4E4E7u, "syncButtonIconColourId" },
        { 0x697E738Cu, 0xFF18181Bu, "thumbToggleTrackColourId" },
        { 0x1C40B883u, 0xFF18181Bu, "thumbToggleThumbOffColourId" },
        { 0xF5FDCA9Cu, 0xFFE4E4E7u, "thumbToggleThumbOnColourId" },
        { 0x628FBA33u, 0xFF18181Bu, "textButtonBackgroundColourId" },
        { 0xE12340B2u, 0xFFE4E4E7u, "textButtonTextColourId" },
        { 0x5B1CC85Bu, 0xFF18181Bu, "dropdownOutlineColourId" },
        { 0xEE27B130u, 0xFF000000u, "dropdownBackgroundColourId" },
        { 0x2CE6F24Du, 0xFF18181Bu, "dropdownItemHighlightColourId" },
        { 0x59C95F9Au, 0xFFE4E4E7u, "dropdownTextColourId" },
        { 0x56C3FDB9u, 0xFFE4E4E7u, "dropdownOpenArrowColourId" },
        { 0x9A5D73CBu, 0xFF18181Bu, "dropdownClosedArrowColourId" },
        { 0xDBFEC454u, 0xFFE4E4E7u, "zoomButtonIconColourId" },
        { 0xFC4A9046u, 0xFFE4E4E7u, "attachedLabelTextColourId" },
        { 0x01000281u, 0xFFE4E4E7u, "juce::Label::textColourId" },
};

// Differs from greyPalette in which ids it holds, not only in colours. The three favourite and
// three textSlider ids are absent, and seventeen others are added: the two-handle slider handle,
// four segmentedChoice, four parameterLabel, five juce::PopupMenu and three juce::AlertWindow ids.
// Those seventeen are the ones in productOnlyIds, so an id added to this table alone belongs there
// too.
const PaletteEntry redPalette[] = {
        { 0xA9007C7Du, 0xFFFEF2F2u, "logoColourId" },
        { 0x14B4C88Eu, 0xFFB91C1Cu, "resizeCornerColourId" },
        { 0x7F7EE253u, 0x00991B1Bu, "presetComboBackgroundColourId" },
        { 0xF2AD8240u, 0xFFFEF2F2u, "presetComboTextColourId" },
        { 0xE9E8C92Eu, 0xFFFEF2F2u, "presetComboMenuIconColourId" },
        { 0xC69F823Du, 0xFF450A0Au, "presetWindowBackgroundColourId" },
        { 0x2698CC8Eu, 0xFF7F1D1Du, "presetWindowHeaderColourId" },
        { 0x7296B6F7u, 0xFF7F1D1Du, "presetListBackgroundColourId" },
        { 0x6C88C0F7u, 0xFFFEF2F2u, "presetWindowTitleColourId" },
        { 0xCA031691u, 0xFFFEF2F2u, "presetIconColourId" },
        { 0x279A0D27u, 0xFF7F1D1Du, "categoryRowSelectedColourId" },
        { 0xDA02D9E7u, 0xFF7F1D1Du, "categoryRowHoverColourId" },
        { 0x066D26BCu, 0xFFFEF2F2u, "categoryRowSelectedTextColourId" },
        { 0x237DFAEEu, 0xFFFEF2F2u, "categoryRowHoverTextColourId" },
        { 0x926EAA1Fu, 0xFFFEF2F2u, "categoryRowTextColourId" },
        { 0xFE9F249Fu, 0xFF7F1D1Du, "presetRowHighlightColourId" },
        { 0x3516C434u, 0xFFFEF2F2u, "presetRowActiveTextColourId" },
        { 0x41282967u, 0xFFFEF2F2u, "presetRowTextColourId" },
        { 0xE0AED457u, 0xFF991B1Bu, "nameFieldBackgroundColourId" },
        { 0x1FB03945u, 0xFFF87171u, "nameFieldOutlineColourId" },
        { 0xA634003Bu, 0x80FEF2F2u, "nameFieldHighlightColourId" },
        { 0xF9C01926u, 0xFFF87171u, "nameFieldPlaceholderColourId" },
        { 0x15B2EDB4u, 0xFFFEF2F2u, "nameFieldTextColourId" },
        { 0x13463155u, 0xFFFEF2F2u, "nameFieldHighlightedTextColourId" },
        { 0xD4883F30u, 0xFFFEF2F2u, "nameFieldCaretColourId" },
        { 0x6B1A78C7u, 0xFF450A0Au, "tooltipBackgroundColourId" },
        { 0x007059C4u, 0xFFFEF2F2u, "tooltipTextColourId" },
        { 0xD5EC39C2u, 0xFFEF4444u, "rotarySliderRimColourId" },
        { 0x39BA49D1u, 0xFFB91C1Cu, "rotarySliderBodyColourId" },
        { 0x5D3B75ABu, 0xB2FEF2F2u, "rotarySliderValueColourId" },
        { 0x476D92ABu, 0xFFEF4444u, "twoHandleSliderHandleColourId" },
        { 0xF3DADA4Bu, 0xFF991B1Bu, "linearSliderTrackColourId" },
        { 0x9D44BAEEu, 0xB2FEF2F2u, "linearSliderFillColourId" },
        { 0x04F3063Fu, 0xFFEF4444u, "helpButtonHoverBackgroundColourId" },
        { 0x0D84355Cu, 0xFF991B1Bu, "helpButtonOnBackgroundColourId" },
        { 0xDCE982B0u, 0xFFFEF2F2u, "helpButtonIconColourId" },
        { 0xE18425BCu, 0xFF991B1Bu, "sidechainButtonHoverBackgroundColourId" },
        { 0x6B7F03A5u, 0xFF991B1Bu, "sidechainButtonOnBackgroundColourId" },
        { 0xEDCFDBD9u, 0xFFFEF2F2u, "sidechainButtonIconColourId" },
        { 0x4F5EA5C3u, 0xFF991B1Bu, "lockButtonHoverBackgroundColourId" },
        { 0x3CDE0A40u, 0xFF991B1Bu, "lockButtonOnBackgroundColourId" },
        { 0x5B222BCCu, 0xFFFEF2F2u, "lockButtonIconColourId" },
        { 0x3793AA63u, 0xFF991B1Bu, "syncButtonHoverBackgroundColourId" },
        { 0x3B9A8BE0u, 0xFF991B1Bu, "syncButtonOnBackgroundColourId" },
        { 0x1A1861ACu, 0xFFFEF2F2u, "syncButtonIconColourId" },
        { 0x51D791DFu, 0xFF991B1Bu, "iconToggleHoverBackgroundColourId" },
        { 0xDCC086FCu, 0xFF991B1Bu, "iconToggleOnBackgroundColourId" },
        { 0x5CF63F90u, 0xFFFEF2F2u, "iconToggleIconColourId" },
        { 0x697E738Cu, 0xFF7F1D1Du, "thumbToggleTrackColourId" },
        { 0x1C40B883u, 0xFF7F1D1Du, "thumbToggleThumbOffColourId" },
        { 0xF5FDCA9Cu, 0xFFFECACAu, "thumbToggleThumbOnColourId" },
        { 0x628FBA33u, 0xFFB91C1Cu, "textButtonBackgroundColourId" },
        { 0xE12340B2u, 0xFFFEF2F2u, "textButtonTextColourId" },
        { 0x5B1CC85Bu, 0xFF7F1D1Du, "dropdownOutlineColourId" },
        { 0xEE27B130u, 0xFF450A0Au, "dropdownBackgroundColourId" },
        { 0x2CE6F24Du, 0xFF7F1D1Du, "dropdownItemHighlightColourId" },
        { 0x59C95F9Au, 0xFFFEF2F2u, "dropdownTextColourId" },
        { 0x56C3FDB9u, 0xFFFECACAu, "dropdownOpenArrowColourId" },
        { 0x9A5D73CBu, 0xFF7F1D1Du, "dropdownClosedArrowColourId" },
        { 0xDBFEC454u, 0xFFFECACAu, "zoomButtonIconColourId" },
        { 0xFC4A9046u, 0xFFFEF2F2u, "attachedLabelTextColourId" },
        { 0x01000281u, 0xFFFECACAu, "juce::Label::textColourId" },
        { 0xECFD47B1u, 0xCCFCA5A5u, "segmentedChoiceOutlineColourId" },
        { 0xF0B4E282u, 0xFF7F1D1Du, "segmentedChoiceSelectedFillColourId" },
        { 0x22279AC4u, 0xFFFEF2F2u, "segmentedChoiceTextColourId" },
        { 0x29AA54A9u, 0x14FEF2F2u, "segmentedChoiceHoverColourId" },
        { 0x8F3611BDu, 0x00000000u, "parameterLabelBackgroundColourId" },
        { 0xDD333ED7u, 0xE5FEF2F2u, "parameterLabelOutlineColourId" },
        { 0xB0290736u, 0xE5FEF2F2u, "parameterLabelTextColourId" },
        { 0x9300FFF3u, 0x20FFFFFFu, "parameterLabelHighlightColourId" },
        { 0x01000700u, 0xFC450A0Au, "juce::PopupMenu::backgroundColourId" },
        { 0x01000900u, 0xFF991B1Bu, "juce::PopupMenu::highlightedBackgroundColourId" },
        { 0x01000600u, 0xFFFEF2F2u, "juce::PopupMenu::textColourId" },
        { 0x01000601u, 0xFFFEF2F2u, "juce::PopupMenu::headerTextColourId" },
        { 0x01000800u, 0xFFFEF2F2u, "juce::PopupMenu::highlightedTextColourId" },
        { 0x01001820u, 0xFFF87171u, "juce::AlertWindow::outlineColourId" },
        { 0x01001800u, 0xFF450A0Au, "juce::AlertWindow::backgroundColourId" },
        { 0x01001810u, 0xFFFFB3B3u, "juce::AlertWindow::textColourId" },
};

// Ids the base look-and-feel leaves to the product look-and-feel.
const std::pair<juce::uint32, const char*> productOnlyIds[] = {
        { 0x476D92ABu, "twoHandleSliderHandleColourId" },
        { 0xECFD47B1u, "segmentedChoiceOutlineColourId" },
        { 0xF0B4E282u, "segmentedChoiceSelectedFillColourId" },
        { 0x22279AC4u, "segmentedChoiceTextColourId" },
        { 0x29AA54A9u, "segmentedChoiceHoverColourId" },
        { 0x8F3611BDu, "parameterLabelBackgroundColourId" },
        { 0xDD333ED7u, "parameterLabelOutlineColourId" },
        { 0xB0290736u, "parameterLabelTextColourId" },
        { 0x9300FFF3u, "parameterLabelHighlightColourId" },
        { 0x01000700u, "juce::PopupMenu::backgroundColourId" },
        { 0x01000900u, "juce::PopupMenu::highlightedBackgroundColourId" },
        { 0x01000600u, "juce::PopupMenu::textColourId" },
        { 0x01000601u, "juce::PopupMenu::headerTextColourId" },
        { 0x01000800u, "juce::PopupMenu::highlightedTextColourId" },
        { 0x01001820u, "juce::AlertWindow::outlineColourId" },
        { 0x01001800u, "juce::AlertWindow::backgroundColourId" },
        { 0x01001810u, "juce::AlertWindow::textColourId" },
};

// For an id that was never set, JUCE's findColour returns opaque black, so the result alone cannot
// tell a missing id from a black one.
juce::String argbOf (juce::LookAndFeel& lnf, juce::uint32 id)
{
    // The argument keeps the alpha, giving eight hex digits such as "0027272A"; without it
    // 0x40FFFFFF and 0xFFFFFFFF would read the same.
    return lnf.findColour ((int) id).toDisplayString (true);
}
} // namespace

TEST_CASE ("Each palette sets every one of its ids to its ARGB value", "[widgets][lookandfeel]")
{
    tolvan::TolvanLookAndFeel grey;
    PluginLookAndFeel red;

    for (const auto& entry : greyPalette)
    {
        // Attached to the checks of this iteration only, and as CHECK does not stop the test, a
        // single run names each wrong entry.
        INFO ("grey " << entry.name);
        // Needed beside the value check: four grey entries expect 0xFF000000 (resize corner,
        // preset window, tooltip and dropdown backgrounds), which is also what an unset id yields.
        // Their value check would pass with the id missing; this one would not.
        CHECK (grey.isColourSpecified ((int) entry.id));
        CHECK (argbOf (grey, entry.id) == juce::Colour (entry.argb).toDisplayString (true));
    }

    for (const auto& entry : redPalette)
    {
        INFO ("red " << entry.name);
        // No red entry expects opaque black, so an id that is set nowhere already fails on its
        // value.
        CHECK (argbOf (red, entry.id) == juce::Colour (entry.argb).toDisplayString (true));
    }
}

TEST_CASE ("The base look-and-feel leaves the product's ids and JUCE's menu and alert colours alone", "[widgets][lookandfeel]")
{
    tolvan::TolvanLookAndFeel grey;
    // A plain JUCE look-and-feel serves as the reference, so the expected menu and alert colours
    // come from the JUCE in use and are not written out here.
    juce::LookAndFeel_V4 juceDefault;

    // An id given a colour in the base look-and-feel must leave this list: a product id would fail
    // at once, a JUCE id as soon as its colour differs from JUCE's default.
    for (const auto& [id, name] : productOnlyIds)
    {
        INFO (name);
        // Here the name is more than a label: its prefix picks the check, so a JUCE id written
        // without juce:: would be tested as a product id.
        const auto isJuceId = juce::String (name).startsWith ("juce::");

        // JUCE's look-and-feels set their own ids on construction, so being specified proves
        // nothing for those and the colours are compared instead. A product id has no JUCE
        // default, and there the test is that no colour is stored at all.
        if (isJuceId)
            CHECK (argbOf (grey, id) == argbOf (juceDefault, id));
        else
            CHECK_FALSE (grey.isColourSpecified ((int) id));
    }

    // A few of JUCE's ids, as each look-and-feel answers them.
    CHECK (argbOf (grey, tolvan::rotarySliderValueColourId) == "B2E4E4E7");
    // These lines use the named constants while the tables use bare numbers, so they also tie the
    // two together: if a constant's value moved away from its table id, the lookup here would go
    // to another id.
    CHECK (argbOf (grey, (juce::uint32) juce::Label::textColourId) == "FFE4E4E7");
    PluginLookAndFeel red;
    CHECK (argbOf (red, (juce::uint32) juce::Label::textColourId) == "FFFECACA");
    // Alpha FC is 252 of 255, so the menu background is very slightly see-through.
    CHECK (argbOf (red, (juce::uint32) juce::PopupMenu::backgroundColourId) == "FC450A0A");
    // This id and the next are not in redPalette; the expected values are the grey ones,
    // 0x40FFFFFF and 0xFFD4D4D8, so the red object has to answer with the base colours where its
    // own table lists none.
    CHECK (argbOf (red, tolvan::favouriteOffColourId) == "40FFFFFF");
    CHECK (argbOf (red, tolvan::textSliderTextColourId) == "FFD4D4D8");
}
