/*
 * Draws the header's preset box and turns clicks on it into preset steps or into opening and
 * closing the browser. resized() lays out the two chevron areas, which mouseDown() then tests and
 * paint() draws in, while paint() works out the name and menu cells itself from the same 32-unit
 * widths. A chevron click does not set the name here: the preset manager reports the new preset
 * through currentPresetChanged(), which stores and repaints it.
 */
#include "editor/presets/PresetCombo.h"

#include "editor/presets/PresetChevrons.h"
#include "widgets/lookandfeel/PaletteColourIds.h"
#include "widgets/lookandfeel/TolvanStatics.h"

#include <BinaryData.h>

namespace tolvan
{
namespace
{
constexpr int textMargin = 8;
}

PresetCombo::PresetCombo (PresetManager& manager, juce::Component& window, WindowCloser& closer)
    : currentPreset (juce::File(), juce::Identifier ("NONE")),
      presetManager (manager),
      presetWindow (window),
      windowCloser (closer),
      font (makeFont (openSansBoldTypeface(), 11.0f, 0.0f)),
      menuIcon (BinaryData::preset_burger_icon_svg, (size_t) BinaryData::preset_burger_icon_svgSize),
      nextIcon (BinaryData::preset_next_icon_svg, (size_t) BinaryData::preset_next_icon_svgSize),
      previousIcon (BinaryData::preset_prev_icon_svg, (size_t) BinaryData::preset_prev_icon_svgSize)
{
    // Makes JUCE repaint as the mouse enters and leaves, which paint() relies on for its hover
    // shades.
    setRepaintsOnMouseActivity (true);
    presetManager.addListener (this);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

PresetCombo::~PresetCombo()
{
    presetManager.removeListener (this);
}

void PresetCombo::currentPresetChanged (const PresetManager::Preset& preset)
{
    currentPreset = preset;
    repaint();
}

void PresetCombo::mouseMove (const juce::MouseEvent&)
{
    repaint();
}

void PresetCombo::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto top = juce::jmax (previousArea.getY(), nextArea.getY());
    const auto bottom = juce::jmin (previousArea.getBottom(), nextArea.getBottom());

    // The gap between the chevrons does nothing, so a near miss never opens the browser.
    if (p.x >= previousArea.getRight() && p.x < nextArea.getX() && p.y >= top && p.y < bottom)
        return;

    if (stepIfOnChevron (presetManager, p, previousArea, nextArea))
        return;

    presetWindow.setVisible (! presetWindow.isVisible());
    // Takes the browser's new state and does not toggle its own, so the two stay in step even if
    // the browser was closed some other way.
    windowCloser.setVisible (presetWindow.isVisible());
}

void PresetCombo::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The right 32 units are kept for the menu icon, then next and previous take up to 32 each,
    // next first. A box 200 by 30 puts next at x 141 to 163 and previous at 109 to 131, both y 5
    // to 25. A box 80 wide leaves previous a 16-unit cell, so its area is 6 wide.
    const auto rest = juce::jmax (w - 32, 0);
    const auto n = juce::jmin (rest, 32);
    const auto p = juce::jmin (rest - n, 32);
    const auto areaHeight = (float) juce::jmax (h - 10, 0);

    nextArea = { (float) (rest - n + 5), 5.0f, (float) juce::jmax (n - 10, 0), areaHeight };
    previousArea = { (float) (rest - n - p + 5), 5.0f, (float) juce::jmax (p - 10, 0), areaHeight };
}

void PresetCombo::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto hovered = isMouseOver (false);
    const auto menuWidth = juce::jmin (w, 32);
    const auto menuLeft = w - menuWidth;
    // The name gets what the menu and both chevrons leave: 200 - 32 - 64 = 104, or 0 in a box 96
    // wide or less.
    const auto nameWidth = menuLeft - juce::jmin (menuLeft, 64);

    g.setColour (findColour (presetComboBackgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) nameWidth, (float) h, 5.0f);

    g.setFont (font);
    g.setColour (findColour (presetComboTextColourId).withAlpha (hovered ? 0.8f : 1.0f));
    // The same margin on the left as on the right: a name cut short ends in its ellipsis inside
    // the box and keeps clear of the logo, which ends just past the box's left edge.
    g.drawFittedText (currentPreset.name.toString(), { textMargin, 0, juce::jmax (nameWidth - 2 * textMargin, 0), h },
                      juce::Justification::centredRight, 1, 1.0f);

    drawIcon (menuIcon, g, { (float) (menuLeft + 7), 9.0f, (float) juce::jmax (menuWidth - 14, 0), (float) juce::jmax (h - 18, 0) },
                   findColour (presetComboMenuIconColourId).withAlpha ((juce::uint8) (hovered ? 204 : 255)));

    const auto iconColour = findColour (presetIconColourId);
    // Only the drawing is reduced; clicks still use the full areas. An area of 22 by 20 holds an
    // icon of 7 by 5.
    drawIcon (nextIcon, g, reducedNotBelowZero (nextArea, 7.5f), iconColour);
    drawIcon (previousIcon, g, reducedNotBelowZero (previousArea, 7.5f), iconColour);
}
} // namespace tolvan
