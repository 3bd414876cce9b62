/*
 * Checks each embedded SVG icon twice: as text, parsed to XML for its size and paints, and as
 * pixels, recoloured and rendered at six times its design size. The icons table feeds a single
 * loop, and paintsOf gathers the colours from the parsed tree. The recolouring replaces exact
 * white, which is why the text pass accepts no other colour.
 */
#include "resources/EditorIcons.h"
#include "widgets/WidgetTestHelpers.h"

#include <BinaryData.h>
#include <catch2/catch.hpp>

namespace
{
struct Icon
{
    const char* name;
    const char* data;
    int size;
    // Design size in SVG units, expected in the width, height and viewBox attributes alike.
    int width, height;
};

const Icon icons[] = {
    { "help_icon", BinaryData::help_icon_svg, BinaryData::help_icon_svgSize, 10, 16 },
    { "resize_icon", BinaryData::resize_icon_svg, BinaryData::resize_icon_svgSize, 24, 24 },
    { "preset_burger_icon", BinaryData::preset_burger_icon_svg, BinaryData::preset_burger_icon_svgSize, 18, 14 },
    { "preset_prev_icon", BinaryData::preset_prev_icon_svg, BinaryData::preset_prev_icon_svgSize, 8, 14 },
    { "preset_next_icon", BinaryData::preset_next_icon_svg, BinaryData::preset_next_icon_svgSize, 8, 14 },
    { "preset_save_icon", BinaryData::preset_save_icon_svg, BinaryData::preset_save_icon_svgSize, 18, 18 },
    { "preset_close_icon", BinaryData::preset_close_icon_svg, BinaryData::preset_close_icon_svgSize, 14, 14 },
    { "editor_logo", EditorIcons::editorLogoSvg, EditorIcons::editorLogoSvgSize, 171, 32 },
    { "settings_icon", EditorIcons::settingsIconSvg, EditorIcons::settingsIconSvgSize, 24, 24 },
};

/** Every fill and stroke colour named anywhere in the document. */
juce::StringArray paintsOf (const juce::XmlElement& element)
{
    juce::StringArray paints;

    for (const auto* attribute : { "fill", "stroke" })
        if (element.hasAttribute (attribute))
            paints.add (element.getStringAttribute (attribute));

    // Children add their paints after their parent's; repeats are kept, and an element without the
    // attributes adds nothing of its own.
    for (const auto* child : element.getChildIterator())
        paints.addArray (paintsOf (*child));

    return paints;
}
} // namespace

TEST_CASE ("Every icon is solid white at its design size, ends with CR LF, and takes the palette colour", "[widgets][resources]")
{
    zendro::test::initialiseJuce();
    constexpr int scale = 6;
    const juce::Colour tint (0xFFFEF2F2);

    for (const auto& icon : icons)
    {
        INFO (icon.name);
        const juce::String text (juce::CharPointer_UTF8 (icon.data), (size_t) icon.size);
        CHECK (text.endsWith ("</svg>\r\n"));

        const auto xml = juce::parseXML (text);
        REQUIRE (xml != nullptr);
        CHECK (xml->getIntAttribute ("width") == icon.width);
        CHECK (xml->getIntAttribute ("height") == icon.height);
        CHECK (xml->getStringAttribute ("viewBox") == "0 0 " + juce::String (icon.width) + " " + juce::String (icon.height));

        for (const auto& paint : paintsOf (*xml))
        {
            INFO ("paint " << paint);
            // The inner parentheses are needed: Catch2 cannot split an expression containing ||
            // and would refuse to compile it.
            CHECK ((paint == "#FFFFFF" || paint == "none"));
        }

        auto drawable = juce::Drawable::createFromImageData (icon.data, (size_t) icon.size);
        REQUIRE (drawable != nullptr);
        // Returns true only if something was white and got replaced, so an icon with no white fill
        // or stroke fails here.
        CHECK (drawable->replaceColour (juce::Colours::white, tint));

        // Drawn as the widgets do: recoloured, scaled into the target (here six times the design).
        juce::Image image (juce::Image::ARGB, icon.width * scale, icon.height * scale, true);
        {
            // The context ends with this block, so drawing is finished before the pixels are read.
            juce::Graphics g (image);
            drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }
        zendro::test::saveRendering (image, juce::String ("icon-") + icon.name);

        // Ink only in the palette colour (edges just fainter), and none left white.
        int inked = 0, offColour = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);

                if (pixel.getAlpha() == 0xFF)
                {
                    ++inked;
                    // White differs from the tint by 13 in green and blue, enough to count as
                    // off-colour.
                    offColour += zendro::test::isNear (pixel, tint, 1) ? 0 : 1;
                }
            }

        // More than a twentieth must be solid: the 10 x 16 icon renders at 60 x 96 = 5760 pixels,
        // so it needs at least 289.
        CHECK (inked > image.getWidth() * image.getHeight() / 20);
        CHECK (offColour == 0);
    }
}
