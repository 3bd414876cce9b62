/*
 * Builds small white icons from SVG text held in the code. An icon function joins its shapes into
 * one string literal; fromSvg wraps that in an svg element and has JUCE parse it into a new
 * Drawable that the caller owns. Nothing is cached, so every call parses again. DropdownCombo, for
 * one, passes its icon to a RecolouredIcon and names the colour when drawing.
 */
#include "widgets/framework/FrameworkIcons.h"

namespace tolvan::FrameworkIcons
{
namespace
{
std::unique_ptr<juce::Drawable> fromSvg (const char* width, const char* height, const char* body)
{
    // The viewBox repeats the width and height, so one unit in a path is one pixel of the icon's
    // natural size.
    const auto svg = juce::String ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"") + width + "\" height=\"" + height
                     + "\" viewBox=\"0 0 " + width + " " + height + "\">" + body + "</svg>";
    return juce::Drawable::createFromImageData (svg.toRawUTF8(), svg.getNumBytesAsUTF8());
}

} // namespace

// Expands to literals that the compiler joins with their neighbours, so the argument must itself
// be a string literal.
#define ZENDRO_LINE(attributes) "<path " attributes " fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"1.5\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>"

std::unique_ptr<juce::Drawable> stereoOn()
{
    // Centres 5 apart with radius 5.5 make the circles overlap.
    return fromSvg ("20", "20", "<circle cx=\"7.5\" cy=\"10\" r=\"5.5\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"1.5\"/>"
                                "<circle cx=\"12.5\" cy=\"10\" r=\"5.5\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"1.5\"/>");
}

std::unique_ptr<juce::Drawable> stereoOff()
{
    return fromSvg ("20", "20", "<circle cx=\"10\" cy=\"10\" r=\"5.5\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"1.5\"/>");
}

std::unique_ptr<juce::Drawable> ecoOn()
{
    return fromSvg ("19", "16", "<path d=\"M2 14 C2 6 8 1.5 17 1.5 C17 10 12 14.5 4.5 13 Z\" fill=\"#FFFFFF\"/>"
                                ZENDRO_LINE ("d=\"M1.5 14.5 L9 7\""));
}

std::unique_ptr<juce::Drawable> ecoOff()
{
    // The same closed path as in ecoOn, stroked instead of filled.
    return fromSvg ("19", "16", ZENDRO_LINE ("d=\"M2 14 C2 6 8 1.5 17 1.5 C17 10 12 14.5 4.5 13 Z\"")
                                ZENDRO_LINE ("d=\"M1.5 14.5 L9 7\""));
}

std::unique_ptr<juce::Drawable> flipOn()
{
    return fromSvg ("20", "20", ZENDRO_LINE ("d=\"M10 2 L10 18\"")
                                "<path d=\"M8 4.5 L8 15.5 L2 15.5 Z\" fill=\"#FFFFFF\"/>"
                                ZENDRO_LINE ("d=\"M12 4.5 L12 15.5 L18 15.5 Z\""));
}

std::unique_ptr<juce::Drawable> flipOff()
{
    // flipOn's triangles with the filled side swapped; they mirror each other about x = 10.
    return fromSvg ("20", "20", ZENDRO_LINE ("d=\"M10 2 L10 18\"")
                                ZENDRO_LINE ("d=\"M8 4.5 L8 15.5 L2 15.5 Z\"")
                                "<path d=\"M12 4.5 L12 15.5 L18 15.5 Z\" fill=\"#FFFFFF\"/>");
}

std::unique_ptr<juce::Drawable> sync()
{
    // The second arc and arrowhead are the first pair turned half way round the centre (7.5, 8.5).
    return fromSvg ("15", "17", ZENDRO_LINE ("d=\"M2.5 8.5 A5 5 0 0 1 11.5 5.5\"")
                                ZENDRO_LINE ("d=\"M12.5 8.5 A5 5 0 0 1 3.5 11.5\"")
                                ZENDRO_LINE ("d=\"M11.8 2 L11.8 5.8 L8 5.8\"")
                                ZENDRO_LINE ("d=\"M3.2 15 L3.2 11.2 L7 11.2\""));
}

std::unique_ptr<juce::Drawable> lockOn()
{
    return fromSvg ("17", "19", "<rect x=\"2\" y=\"8\" width=\"13\" height=\"10\" rx=\"2\" fill=\"#FFFFFF\"/>"
                                ZENDRO_LINE ("d=\"M5 8 L5 5.5 A3.5 3.5 0 0 1 12 5.5 L12 8\""));
}

std::unique_ptr<juce::Drawable> lockOff()
{
    // The stroke adds 0.75 around the outline from 2.75 to 14.25, which matches lockOn's body from
    // 2 to 15. The upper arc ends at y 4, clear of the body.
    return fromSvg ("17", "19", ZENDRO_LINE ("d=\"M2.75 8.75 L14.25 8.75 L14.25 17.25 L2.75 17.25 Z\"")
                                ZENDRO_LINE ("d=\"M5 8.75 L5 5 A3.5 3.5 0 0 1 12 4\""));
}

std::unique_ptr<juce::Drawable> sidechain()
{
    return fromSvg ("22", "10", ZENDRO_LINE ("d=\"M1 5 L15 5\"")
                                ZENDRO_LINE ("d=\"M11 1.5 L15 5 L11 8.5\"")
                                ZENDRO_LINE ("d=\"M20 1 L20 9\""));
}

std::unique_ptr<juce::Drawable> zoomIn()
{
    return fromSvg ("20", "20", "<circle cx=\"8.5\" cy=\"8.5\" r=\"6\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"1.5\"/>"
                                ZENDRO_LINE ("d=\"M13 13 L18.5 18.5\"")
                                ZENDRO_LINE ("d=\"M5.5 8.5 L11.5 8.5 M8.5 5.5 L8.5 11.5\""));
}

std::unique_ptr<juce::Drawable> zoomOut()
{
    // zoomIn without the vertical stroke in the lens.
    return fromSvg ("20", "20", "<circle cx=\"8.5\" cy=\"8.5\" r=\"6\" fill=\"none\" stroke=\"#FFFFFF\" stroke-width=\"1.5\"/>"
                                ZENDRO_LINE ("d=\"M13 13 L18.5 18.5\"")
                                ZENDRO_LINE ("d=\"M5.5 8.5 L11.5 8.5\""));
}

std::unique_ptr<juce::Drawable> dragArrows()
{
    // Mirror images about y = 6.5, with a gap of 3 between their bases.
    return fromSvg ("7", "13", "<path d=\"M3.5 0.5 L6.5 5 L0.5 5 Z\" fill=\"#FFFFFF\"/>"
                               "<path d=\"M3.5 12.5 L6.5 8 L0.5 8 Z\" fill=\"#FFFFFF\"/>");
}

std::unique_ptr<juce::Drawable> downArrow()
{
    // 10 by 6 is also the size of the rectangle DropdownCombo draws it into.
    return fromSvg ("10", "6", ZENDRO_LINE ("d=\"M1 1 L5 5 L9 1\""));
}

#undef ZENDRO_LINE

} // namespace tolvan::FrameworkIcons
