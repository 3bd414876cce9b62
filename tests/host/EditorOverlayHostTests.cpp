// What lies over the editor in the real Zendro.vst3, as a host shows it on an X server without a
// compositor: the settings menu, the tips over it, the corner grip under tips and the save screen.

#include "host/EditorToolHelpers.h"
#include "host/HostTestHelpers.h"

#include <cmath>

namespace
{
using zendro::test::colourDistance;
using zendro::test::PrivateDisplay;
using zendro::test::runEditor;
using zendro::test::Scratch;

const juce::Colour menuPanel { 0xFF450A0A }, menuHighlight { 0xFF991B1B }, tipPanel { 0xFF450A0A };

juce::Image shotOf (const PrivateDisplay& display, const Scratch& scratch, const juce::String& name, int size,
                    const juce::StringArray& actions)
{
    const auto path = scratch.path ((name + ".png").toRawUTF8());
    juce::StringArray args { ZENDRO_VST3_PATH, path, "--size", juce::String (size), "--wait", "300" };
    args.addArray (actions);
    const auto result = runEditor (display, args);
    INFO (args.joinIntoString (" ") << "\n" << result.output);
    REQUIRE (result.exitCode == 0);

    const juce::File keep (ZENDRO_EDITOR_SHOTS_DIR);
    keep.createDirectory();
    juce::File (path).copyFileTo (keep.getChildFile ("overlay-" + name + ".png"));

    auto image = juce::ImageFileFormat::loadFrom (juce::File (path));
    REQUIRE (image.getWidth() == size);
    return image;
}

/** The extent of a run of pixels near colour, from start stepping by step, in pixels. */
juce::Point<int> lastNear (const juce::Image& image, juce::Point<int> start, juce::Point<int> step, juce::Colour colour, int tolerance)
{
    auto p = start;

    while (image.getBounds().contains (p + step) && colourDistance (image.getPixelAt ((p + step).x, (p + step).y), colour) <= tolerance)
        p += step;

    return p;
}

/** The first pixel near colour, from start stepping by step. */
juce::Point<int> firstNear (const juce::Image& image, juce::Point<int> start, juce::Point<int> step, juce::Colour colour, int tolerance)
{
    auto p = start;

    while (image.getBounds().contains (p) && colourDistance (image.getPixelAt (p.x, p.y), colour) > tolerance)
        p += step;

    return p;
}

const juce::StringArray helpOn { "--click", "536,24", "--wait", "100" };
} // namespace

TEST_CASE ("The settings menu shows the editor around its rounded panel, with no seam, and its rows' title-only tips above it",
           "[host][editor][settings][tooltips]")
{
    PrivateDisplay display;
    Scratch scratch;

    for (const auto size : { 600, 750, 900 })
    {
        INFO (size << " px");
        const auto k = size / 600.0;
        const auto plain = shotOf (display, scratch, "plain-" + juce::String (size), size, helpOn);

        // The pointer rests on Quality's next arrow (573, 176), whose tip is "Next Quality".
        auto actions = helpOn;
        actions.addArray ({ "--click", "572,24", "--wait", "300", "--move", "573,176", "--wait", "900" });
        const auto menu = shotOf (display, scratch, "menu-tip-" + juce::String (size), size, actions);

        // The menu's panel, found from a point on its first row's left margin.
        const juce::Point<int> inside ((int) (312 * k), (int) (42 * k));
        REQUIRE (colourDistance (menu.getPixelAt (inside.x, inside.y), menuPanel) <= 12);
        const auto left = lastNear (menu, inside, { -1, 0 }, menuPanel, 40).x;
        const auto top = lastNear (menu, inside, { 0, -1 }, menuPanel, 40).y;
        const auto right = firstNear (menu, { size - 1, (int) (45 * k) }, { -1, 0 }, menuPanel, 40).x;
        const auto bottom = firstNear (menu, { (int) (400 * k), (int) (240 * k) }, { 0, -1 }, menuPanel, 40).y;
        CAPTURE (left, top, right, bottom);
        CHECK (right - left > (int) (280 * k));
        CHECK (bottom - top > (int) (140 * k));

        // The corners outside the rounding show what lies beneath the menu (the tip covers the
        // bottom-right one).
        for (const auto corner : { juce::Point<int> (left, top), juce::Point<int> (right, top), juce::Point<int> (left, bottom) })
        {
            CAPTURE (corner, menu.getPixelAt (corner.x, corner.y).toDisplayString (true));
            CHECK (colourDistance (menu.getPixelAt (corner.x, corner.y), plain.getPixelAt (corner.x, corner.y)) <= 60);
            CHECK (menu.getPixelAt (corner.x, corner.y).getGreen() < 0x60); // never white
        }

        // Next to its bottom and right edges the editor is no lighter than without the menu.
        int seam = 0;

        for (int x = left + 8; x < right - 8; ++x)
            for (int y = bottom; y <= bottom + 2; ++y)
                seam += menu.getPixelAt (x, y).getGreen() > plain.getPixelAt (x, y).getGreen() + 16 ? 1 : 0;

        for (int y = top + 8; y < (int) (176 * k); ++y)
            for (int x = right; x <= right + 2; ++x)
                seam += menu.getPixelAt (x, y).getGreen() > plain.getPixelAt (x, y).getGreen() + 16 ? 1 : 0;

        CHECK (seam == 0);

        // The tip, moved left to stay inside the editor, lies over the highlighted Quality row.
        const juce::Point<int> inTip ((int) (590 * k), (int) (210 * k));
        REQUIRE (colourDistance (menu.getPixelAt (inTip.x, inTip.y), tipPanel) <= 12);
        const auto tipLeft = lastNear (menu, inTip, { -1, 0 }, tipPanel, 24).x;
        const auto tipTop = (int) std::lround (176 * k);
        const auto tipBottom = lastNear (menu, inTip, { 0, 1 }, tipPanel, 24).y;
        CAPTURE (tipLeft, tipBottom);

        const juce::Point<int> overRow (tipLeft + (int) (10 * k), tipTop + (int) (6 * k));
        CAPTURE (menu.getPixelAt (overRow.x, overRow.y).toDisplayString (true));
        CHECK (colourDistance (menu.getPixelAt (overRow.x, overRow.y), tipPanel) <= 12);
        CHECK (colourDistance (menu.getPixelAt (overRow.x, overRow.y), menuHighlight) > 60);

        // A title without a body: 16 units around the 12 of the title, narrower than a tip with a body.
        CHECK (std::abs ((tipBottom + 1 - tipTop) / k - 44.0) <= 2.0);
        CHECK ((size - tipLeft) / k < 150.0);
    }
}

TEST_CASE ("The corner grip lies under a tip and is dimmed with the save screen", "[host][editor][tooltips][resize]")
{
    PrivateDisplay display;
    Scratch scratch;

    for (const auto size : { 600, 900 })
    {
        INFO (size << " px");
        const auto k = size / 600.0;
        const auto plain = shotOf (display, scratch, "grip-plain-" + juce::String (size), size, helpOn);

        // The grip's own pixels: where the corner differs from the panel around it, away from the
        // corner of a tip's rounding.
        const juce::Colour panel = plain.getPixelAt ((int) (570 * k), (int) (598 * k));
        std::vector<juce::Point<int>> grip;

        for (int y = (int) (584 * k); y < (int) (592 * k); ++y)
            for (int x = (int) (584 * k); x < (int) (592 * k); ++x)
                if (colourDistance (plain.getPixelAt (x, y), panel) > 40)
                    grip.push_back ({ x, y });

        REQUIRE (grip.size() >= 4);

        // The output slider's tip, moved up and left, covers the corner.
        auto overSlider = helpOn;
        overSlider.addArray ({ "--move", "528,580", "--wait", "900" });
        const auto tip = shotOf (display, scratch, "grip-under-tip-" + juce::String (size), size, overSlider);
        REQUIRE (colourDistance (tip.getPixelAt ((int) (560 * k), (int) (590 * k)), tipPanel) <= 12);

        int shown = 0;
        for (auto p : grip)
            shown += colourDistance (tip.getPixelAt (p.x, p.y), tipPanel) > 24 ? 1 : 0;

        CHECK (shown == 0);

        // The save screen dims everything, the grip with it.
        const auto saving = shotOf (display, scratch, "grip-dimmed-" + juce::String (size), size,
                                    { "--click", "300,24", "--wait", "150", "--click", "440,24", "--wait", "300" });
        const juce::Colour veil { 0xB8000000 };
        int undimmed = 0;

        for (auto p : grip)
            undimmed += colourDistance (saving.getPixelAt (p.x, p.y), plain.getPixelAt (p.x, p.y).overlaidWith (veil)) > 12 ? 1 : 0;

        CHECK (undimmed == 0);
    }
}
