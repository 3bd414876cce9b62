#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** Our own white line icons (drawn through RecolouredIcon::drawArtboardCentred) of the framework widgets that the product does not show, as SVG drawn
    on the widget's icon rectangle (width x height in the names' comments). */
namespace tolvan::FrameworkIcons
{
std::unique_ptr<juce::Drawable> stereoOn();   // 20 x 20, two rings
std::unique_ptr<juce::Drawable> stereoOff();  // 20 x 20, one ring
std::unique_ptr<juce::Drawable> ecoOn();      // 19 x 16, filled leaf
std::unique_ptr<juce::Drawable> ecoOff();     // 19 x 16, outlined leaf
std::unique_ptr<juce::Drawable> flipOn();     // 20 x 20, left half filled
std::unique_ptr<juce::Drawable> flipOff();    // 20 x 20, right half filled
std::unique_ptr<juce::Drawable> sync();       // 15 x 17, two chasing arrows
std::unique_ptr<juce::Drawable> lockOn();     // 17 x 19, closed padlock
std::unique_ptr<juce::Drawable> lockOff();    // 17 x 19, open padlock
std::unique_ptr<juce::Drawable> sidechain();  // 22 x 10, an arrow into a bar
std::unique_ptr<juce::Drawable> zoomIn();     // 20 x 20, magnifier with a plus
std::unique_ptr<juce::Drawable> zoomOut();    // 20 x 20, magnifier with a minus
std::unique_ptr<juce::Drawable> dragArrows(); // 7 x 13, up and down
std::unique_ptr<juce::Drawable> downArrow();  // 10 x 6, a chevron
} // namespace tolvan::FrameworkIcons
