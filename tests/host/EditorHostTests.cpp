// The product's editor as a host shows it: opened by the test host's editor command in a real
// window of each build (VST3 and VST2), grabbed from the screen, clicked through XTest.

#include "host/EditorToolHelpers.h"
#include "host/HostTestHelpers.h"

#include <cmath>

namespace
{
using zendro::test::buildName;
using zendro::test::linesStartingWith;
using zendro::test::PrivateDisplay;
using zendro::test::runEditor;
using zendro::test::Scratch;

const juce::Colour panel { 0xFFDC2626 }, header { 0xFFB91C1C }, knobRim { 0xFFEF4444 };

bool isNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

/** The probes the command printed, by "X,Y". */
std::map<juce::String, juce::Colour> probesOf (const juce::String& output)
{
    std::map<juce::String, juce::Colour> probes;

    for (auto& line : linesStartingWith (output, "probe\t"))
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", {});
        probes[fields[1] + "," + fields[2]] = juce::Colour::fromString (fields[3].substring (1));
    }

    return probes;
}

juce::Image loadShot (const juce::String& path)
{
    auto image = juce::ImageFileFormat::loadFrom (juce::File (path));
    REQUIRE (image.isValid());
    return image;
}

// The frequency display's mappings, as the product draws them (display at y 48 of the design,
// spectra in its top 171 units, curve +-24 dB over 173 units, spectra -80..0 dB).
float displayX (float frequency) { return 600.0f * std::log2 (frequency / 16.0f) / std::log2 (25000.0f / 16.0f); }
float spectrumY (float decibels) { return 48.0f + (-decibels / 80.0f) * 173.0f; }
float curveY (float decibels) { return 48.0f + (1.0f - (decibels + 24.0f) / 48.0f) * 173.0f - 1.0f; }

/** A spectrum's outline pixel: the display's red stroke (the curve and the labels are paler, the
    grid lines darker even at their brightest, just above the baseline). */
bool isSpectrumStroke (juce::Colour c) { return c.getRed() > 212 && c.getGreen() < 70; }

/** True when actual lies nearer to a than to b (a stroke that covers part of its pixel). */
bool nearerTo (juce::Colour actual, juce::Colour a, juce::Colour b)
{
    return zendro::test::colourDistance (actual, a) < zendro::test::colourDistance (actual, b);
}

/** Topmost pixel of the display's upper area in each column of a 600-pixel shot that differs
    from the same place in a shot without a spectrum (grid, curve and labels are the same in both). */
std::vector<int> spectrumTops (const juce::Image& image, const juce::Image& without)
{
    std::vector<int> tops ((size_t) image.getWidth(), -1);

    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 48; y < 48 + 171; ++y)
            if (! isNear (image.getPixelAt (x, y), without.getPixelAt (x, y), 8))
            {
                tops[(size_t) x] = y;
                break;
            }

    return tops;
}

/** Pixels of the display's upper area in a spectrum's colours: its outline, or its dark fill. */
int spectrumPixels (const juce::Image& image)
{
    int count = 0;

    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 48; y < 48 + 171; ++y)
        {
            const auto c = image.getPixelAt (x, y);
            count += isSpectrumStroke (c) || c.getRed() < 0xA8 ? 1 : 0;
        }

    return count;
}

/** The curve's top edge in a column: the first pixel its pale stroke covers by a quarter or more
    (the display's reds carry little green, the stroke FECACA a lot). */
int curveTop (const juce::Image& image, int x)
{
    for (int y = 48; y < 48 + 171; ++y)
    {
        const auto c = image.getPixelAt (x, y);
        if (c.getGreen() > 0x50 && c.getBlue() > 0x50)
            return y;
    }

    return -1;
}

juce::String saveShot (const juce::String& from, const juce::String& name)
{
    const auto folder = juce::File (ZENDRO_EDITOR_SHOTS_DIR);
    folder.createDirectory();
    const auto target = folder.getChildFile (name + ".png");
    juce::File (from).copyFileTo (target);
    return target.getFullPathName();
}
} // namespace

TEST_CASE ("The editor's panel, header, band, knobs, connectors and display sit where the layout puts them at 450, 600 and 900 px",
           "[host][editor][layout]")
{
    const auto build = ZENDRO_EACH_BUILD();
    const auto side = GENERATE (450, 600, 900);
    INFO (build << " at " << side);
    PrivateDisplay display;
    Scratch scratch;

    // Design points: header, band, panel; knob centres (body) and rims; connector strokes.
    const juce::StringArray points { "300,44", "4,270", "4,300", "10,530",
                                     "96,410", "300,410", "504,410", "37,428", "155,428", "241,428", "359,428", "445,428", "563,428",
                                     "190,430", "400,430", "225,580", "375,580", "220,330", "380,330", "150,60" };
    juce::StringArray args { build, scratch.path ("shot.png"), "--size", juce::String (side), "--wait", "300" };

    for (auto& p : points)
        args.addArray ({ "--probe", p });

    const auto result = runEditor (display, args);
    INFO (result.output);
    REQUIRE (result.exitCode == 0);
    CHECK (linesStartingWith (result.output, "size\t") == juce::StringArray { "size\t" + juce::String (side) + "\t" + juce::String (side) });
    saveShot (scratch.path ("shot.png"), "editor-" + buildName (build) + "-" + juce::String (side));

    auto probes = probesOf (result.output);
    REQUIRE (probes.size() == (size_t) points.size());

    CHECK (isNear (probes["300,44"], header, 3));
    CHECK (isNear (probes["4,270"], header, 3));
    CHECK (isNear (probes["4,300"], panel, 3));
    CHECK (isNear (probes["10,530"], panel, 3));
    CHECK (isNear (probes["150,60"], header, 3));

    for (auto* body : { "96,410", "300,410", "504,410" })
        CHECK (isNear (probes[body], header, 6));

    for (auto* rim : { "37,428", "155,428", "241,428", "359,428", "445,428", "563,428" })
    {
        CAPTURE (rim);
        CHECK (isNear (probes[rim], knobRim, 12));
    }

    // A connector stroke is one design unit high, so below 600 px it covers only part of a row.
    for (auto* stroke : { "190,430", "400,430", "225,580", "375,580", "220,330", "380,330" })
    {
        CAPTURE (stroke);
        CHECK (nearerTo (probes[stroke], header, panel));
    }
}

TEST_CASE ("A host size outside 450 to 900 px or not square gives both builds the size the editor allows, filled and clickable",
           "[host][editor][layout]")
{
    // The host asks for the size; the VST3 holds it within the editor's limits when the host
    // checks it, the VST2 when the host resizes its window. Either way the window ends up at the
    // same size, the editor fills it to the far corner, and BYPASS is where it shows.
    struct Case
    {
        const char* asked;
        int side;
    };

    const Case cases[] { { "300", 450 }, { "1200", 900 }, { "700x500", 500 }, { "960x1200", 900 } };
    const juce::StringArray points { "300,44", "4,300", "10,530", "596,596", "596,4", "4,596", "300,580" };
    PrivateDisplay display;
    Scratch scratch;

    for (const auto& c : cases)
    {
        std::map<juce::String, std::map<juce::String, juce::Colour>> probesByBuild;

        for (const juce::String build : { ZENDRO_VST3_PATH, ZENDRO_VST2_PATH })
        {
            INFO (build << ", asked for " << c.asked);
            const auto log = scratch.path ("log.txt");
            juce::File (log).deleteFile();
            juce::StringArray args { build, scratch.path ("shot.png"), "--size", c.asked, "--log-params", log,
                                     "--click", "300,580", "--wait", "200" };

            for (auto& p : points)
                args.addArray ({ "--probe", p });

            const auto result = runEditor (display, args);
            INFO (result.output);
            REQUIRE (result.exitCode == 0);
            CHECK (linesStartingWith (result.output, "size\t")
                   == juce::StringArray { "size\t" + juce::String (c.side) + "\t" + juce::String (c.side) });
            saveShot (scratch.path ("shot.png"), "editor-" + buildName (build) + "-asked-" + c.asked);

            // The header colour at the top, and no black strip anywhere along the far edges.
            auto probes = probesOf (result.output);
            CHECK (isNear (probes["300,44"], header, 3));

            for (auto* edge : { "596,596", "596,4", "4,596" })
            {
                CAPTURE (edge);
                CHECK (probes[edge].getRed() > 0x80);
            }

            // The click reached BYPASS: power off, in one gesture.
            juce::StringArray events;
            events.addLines (juce::File (log).loadFileAsString().trim());
            INFO (events.joinIntoString ("\n"));
            REQUIRE (events.size() == 3);
            CHECK (events[1].contains ("\tvalue\tpower\t"));
            probesByBuild[buildName (build)] = probes;
        }

        INFO ("asked for " << c.asked);

        for (auto& p : points)
        {
            CAPTURE (p);
            CHECK (isNear (probesByBuild["vst2"][p], probesByBuild["vst3"][p], 3));
        }
    }
}

TEST_CASE ("The editor keeps its scale in the plug-in state, clamped, and opens safely from an unusable one",
           "[host][editor][scale]")
{
    const auto build = ZENDRO_EACH_BUILD();
    INFO (build);
    PrivateDisplay display;
    Scratch scratch;
    const auto state = scratch.path ("state.bin");

    auto sizeOf = [] (const zendro::test::ProgramResult& r)
    {
        INFO (r.output);
        REQUIRE (r.exitCode == 0);
        const auto lines = linesStartingWith (r.output, "size\t");
        REQUIRE (lines.size() == 1);
        return lines[0].fromFirstOccurrenceOf ("\t", false, false);
    };

    // A host resize to 750 stores 1.25, a resize to 900 stores 1.5: reopened from the saved
    // state, the editor comes back at that size.
    for (auto side : { 750, 900 })
    {
        CAPTURE (side);
        CHECK (sizeOf (runEditor (display, { build, scratch.path ("a.png"), "--size", juce::String (side), "--save-state", state }))
               == juce::String (side) + "\t" + juce::String (side));
        CHECK (sizeOf (runEditor (display, { build, scratch.path ("b.png"), "--state", state }))
               == juce::String (side) + "\t" + juce::String (side));
    }

    // The same state with the scale replaced: text reads as 0 (the smallest window), a value
    // that is not finite as 1.0.
    juce::MemoryBlock bytes;
    REQUIRE (juce::File (state).loadFileAsData (bytes));
    auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    REQUIRE (tree.hasProperty ("scale_fac_id"));
    CHECK ((double) tree.getProperty ("scale_fac_id") == Approx (1.5));

    struct Case { const char* what; juce::var scale; int side; };
    const Case cases[] { { "text", "large", 450 },
                         { "+infinity", std::numeric_limits<double>::infinity(), 600 },
                         { "NaN", std::numeric_limits<double>::quiet_NaN(), 600 } };

    for (const auto& c : cases)
    {
        CAPTURE (c.what);
        tree.setProperty ("scale_fac_id", c.scale, nullptr);
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        const auto bad = scratch.path ("bad.bin");
        REQUIRE (juce::File (bad).replaceWithData (out.getData(), out.getDataSize()));
        CHECK (sizeOf (runEditor (display, { build, scratch.path ("c.png"), "--state", bad }))
               == juce::String (c.side) + "\t" + juce::String (c.side));
    }
}

TEST_CASE ("A -20 dBFS sine shows in its own column at the height the level mapping gives, at 1, 3 and 10 kHz, and silence shows none",
           "[host][editor][spectrum]")
{
    const auto build = ZENDRO_EACH_BUILD();
    INFO (build);
    PrivateDisplay display;
    Scratch scratch;

    // Silence: the smoothed spectrum lies at the floor, below the display.
    const auto silencePng = scratch.path ("silence.png");
    const auto silent = runEditor (display, { build, silencePng, "--wait", "800" });
    REQUIRE (silent.exitCode == 0);
    const auto silence = loadShot (silencePng);
    CHECK (spectrumPixels (silence) == 0);

    for (auto frequency : { 1000.0f, 3000.0f, 10000.0f })
    {
        CAPTURE (frequency);
        const auto png = scratch.path ("sine.png");
        const auto result = runEditor (display, { build, png, "--sine", juce::String (frequency) + ":-20", "--wait", "1500" });
        INFO (result.output);
        REQUIRE (result.exitCode == 0);

        const auto image = loadShot (png);
        CHECK (spectrumPixels (image) > 0);
        const auto tops = spectrumTops (image, silence);
        const auto peak = (int) (std::min_element (tops.begin(), tops.end(), [] (int a, int b)
        {
            return (a < 0 ? 100000 : a) < (b < 0 ? 100000 : b);
        }) - tops.begin());
        REQUIRE (tops[(size_t) peak] >= 0);

        // The drawn level is 4 x the bin magnitude / 4096: -8 dB for a sine of amplitude 0.1, less
        // up to 1.5 dB between bins, plus up to 1.5 dB from the chain at its defaults (the Focus
        // lifts the top octaves); the outline's stroke and smoothing reach 1.5 pixels beyond.
        CHECK (std::abs ((float) peak - displayX (frequency)) <= 1.5f);
        CHECK ((float) tops[(size_t) peak] >= spectrumY (-7.96f + 1.5f) - 1.5f);
        CHECK ((float) tops[(size_t) peak] <= spectrumY (-7.96f - 1.5f) + 1.5f);
    }
}

TEST_CASE ("The Focus curve at 0, 50 and 100 % lies where the filter formulas put it", "[host][editor][curve]")
{
    const auto build = ZENDRO_EACH_BUILD();
    INFO (build);
    PrivateDisplay display;
    Scratch scratch;

    // The curve doubles the focus network's gains in dB: at 100 Hz and 15 kHz.
    struct Case { int focus; float at100, at15k; };
    for (const auto& c : { Case { 0, 5.15f, -5.0f }, Case { 50, 0.0f, 2.0f }, Case { 100, -6.8f, 6.0f } })
    {
        CAPTURE (c.focus);
        const auto png = scratch.path ("curve.png");
        const auto result = runEditor (display, { build, png, "--set", "focus=" + juce::String (c.focus), "--wait", "200" });
        INFO (result.output);
        REQUIRE (result.exitCode == 0);
        const auto image = loadShot (png);

        CHECK ((float) curveTop (image, juce::roundToInt (displayX (100.0f))) == Approx (curveY (c.at100)).margin (1.5));
        CHECK ((float) curveTop (image, juce::roundToInt (displayX (15000.0f))) == Approx (curveY (c.at15k)).margin (1.5));
    }
}

TEST_CASE ("The settings menu opens from the gear and each row clicked once is one gesture on its parameter, with and without a window manager",
           "[host][editor][settings]")
{
    const auto build = ZENDRO_EACH_BUILD();
    INFO (build);
    const auto desktop = ZENDRO_EACH_DESKTOP();
    INFO (describe (desktop));
    PrivateDisplay display (desktop);
    Scratch scratch;
    const auto log = scratch.path ("log.txt"), state = scratch.path ("state.bin");

    // The menu hangs below the gear: rows of 30 from y 38, a separator, then Dither and Quality
    // with their next arrows at x 573.
    const auto result = runEditor (display, { build, scratch.path ("menu.png"), "--log-params", log,
                                               "--click", "572,24", "--wait", "300",
                                               "--click", "400,53", "--wait", "150", "--click", "400,83", "--wait", "150",
                                               "--click", "400,113", "--wait", "150", "--click", "573,146", "--wait", "150",
                                               "--click", "573,176", "--wait", "300", "--save-state", state });
    INFO (result.output);
    REQUIRE (result.exitCode == 0);
    saveShot (scratch.path ("menu.png"), "editor-" + buildName (build) + "-settings-menu"
                                             + (desktop == zendro::test::WindowManager::openbox ? "-openbox" : ""));

    juce::StringArray events;
    events.addLines (juce::File (log).loadFileAsString().trim());
    INFO (events.joinIntoString ("\n"));

    juce::StringArray kinds;
    for (auto& line : events)
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", {});
        kinds.add (fields[1] + " " + fields[2] + (fields.size() > 3 ? " " + juce::String (fields[3].getDoubleValue(), 1) : juce::String()));
    }

    CHECK (kinds == juce::StringArray { "begin linearphase", "value linearphase 1.0", "end linearphase",
                                        "begin stereo", "value stereo 0.0", "end stereo",
                                        "begin stlink", "value stlink 0.0", "end stlink",
                                        "begin dither", "value dither 1.0", "end dither",
                                        "begin quality", "value quality 2.0", "end quality" });

    // The menu is still open after the clicks: it is in the picture, over the display.
    const auto image = loadShot (scratch.path ("menu.png"));
    CHECK (isNear (image.getPixelAt (450, 60), juce::Colour (0xFF450A0A), 12));
}

TEST_CASE ("With power off the veil covers the controls below the header and a drag on a knob reaches no parameter",
           "[host][editor][bypass]")
{
    const auto build = ZENDRO_EACH_BUILD();
    INFO (build);
    PrivateDisplay display;
    Scratch scratch;
    const auto log = scratch.path ("log.txt");

    const auto result = runEditor (display, { build, scratch.path ("off.png"), "--set", "power=0", "--log-params", log,
                                               "--probe", "4,270", "--probe", "300,44", "--probe", "10,530",
                                               "--drag", "96,428:96,328", "--wait", "200" });
    INFO (result.output);
    REQUIRE (result.exitCode == 0);
    saveShot (scratch.path ("off.png"), "editor-" + buildName (build) + "-power-off");

    auto probes = probesOf (result.output);
    CHECK (isNear (probes["4,270"], header.interpolatedWith (panel, 89.0f / 255.0f), 3));
    CHECK (isNear (probes["300,44"], header, 3));
    CHECK (isNear (probes["10,530"], panel, 3));
    CHECK (juce::File (log).loadFileAsString().trim().isEmpty());
}

TEST_CASE ("AUTO MATCH clicked while a -6 dBFS sine plays sets Output Max to -6.0 dB in one gesture", "[host][editor][automatch]")
{
    const auto build = ZENDRO_EACH_BUILD();
    INFO (build);
    PrivateDisplay display;
    Scratch scratch;
    const auto log = scratch.path ("log.txt");

    const auto result = runEditor (display, { build, scratch.path ("match.png"), "--sine", "1000:-6", "--wait", "500",
                                               "--log-params", log, "--click", "300,330", "--wait", "500" });
    INFO (result.output);
    REQUIRE (result.exitCode == 0);

    juce::StringArray events;
    events.addLines (juce::File (log).loadFileAsString().trim());
    INFO (events.joinIntoString ("\n"));
    REQUIRE (events.size() == 3);
    CHECK (events[0].endsWith ("\tbegin\tceiling"));
    CHECK (events[1].contains ("\tvalue\tceiling\t"));
    CHECK (events[1].fromLastOccurrenceOf ("\t", false, false).getDoubleValue() == Approx (-6.0).margin (0.05));
    CHECK (events[2].endsWith ("\tend\tceiling"));
}

TEST_CASE ("Tooltips appear only with help on, with and without a window manager", "[host][editor][tooltips]")
{
    const auto build = ZENDRO_EACH_BUILD();
    INFO (build);
    const auto desktop = ZENDRO_EACH_DESKTOP();
    INFO (describe (desktop));
    PrivateDisplay display (desktop);
    Scratch scratch;

    // A tip is a dark panel with its top-left corner at the pointer.
    auto tipShown = [] (const juce::Image& image)
    {
        int dark = 0;
        for (int y = 432; y < 470; ++y)
            for (int x = 100; x < 280; ++x)
                dark += isNear (image.getPixelAt (x, y), juce::Colour (0xFF450A0A), 6) ? 1 : 0;
        return dark > 2000;
    };

    const auto off = runEditor (display, { build, scratch.path ("off.png"), "--move", "96,428", "--wait", "1000" });
    REQUIRE (off.exitCode == 0);
    CHECK_FALSE (tipShown (loadShot (scratch.path ("off.png"))));

    const auto on = runEditor (display, { build, scratch.path ("on.png"), "--click", "536,24", "--wait", "100",
                                           "--move", "96,428", "--wait", "1000" });
    REQUIRE (on.exitCode == 0);
    saveShot (scratch.path ("on.png"), "editor-" + buildName (build) + "-tooltip"
                                           + (desktop == zendro::test::WindowManager::openbox ? "-openbox" : ""));
    CHECK (tipShown (loadShot (scratch.path ("on.png"))));
}

namespace
{
/** Opens and closes build's editor 100 times while music plays and checks the FFT threads at
    every stage and the heap. One test per build, so the two run side by side. */
void checkReopening (const juce::String& build)
{
    INFO (build);
    PrivateDisplay display;
    Scratch scratch;
    const auto music = scratch.path ("music.wav");
    REQUIRE (zendro::test::runProgram ({ ZENDRO_HOST_TOOL, "generate", music, "--seconds", "4" }).exitCode == 0);

    const auto result = runEditor (display, { build, scratch.path ("shot.png"), "--play", music, "--threads", "--reopen", "100" });
    INFO (result.output.substring (0, 4000));
    REQUIRE (result.exitCode == 0);

    auto fftThreads = [] (const juce::String& line)
    {
        const auto names = juce::StringArray::fromTokens (line.fromLastOccurrenceOf ("\t", false, false), ",", {});
        return std::count (names.begin(), names.end(), juce::String ("FFT Thread"));
    };

    const auto threads = linesStartingWith (result.output, "threads\t");
    REQUIRE (threads.size() == 1 + 2 * 101);
    CHECK (fftThreads (threads[0]) == 0);
    int wrong = 0;

    for (int i = 1; i < threads.size(); ++i)
        wrong += fftThreads (threads[i]) != (threads[i].startsWith ("threads\topen\t") ? 2 : 0) ? 1 : 0;

    CHECK (wrong == 0);

    // reopen K heap_kb A B rss_kb C D: after the first cycle and after the last.
    const auto reopen = juce::StringArray::fromTokens (linesStartingWith (result.output, "reopen\t")[0], "\t", {});
    REQUIRE (reopen.size() == 8);
    const auto heapGrowthKb = reopen[4].getIntValue() - reopen[3].getIntValue();
    CAPTURE (heapGrowthKb);
    CHECK (heapGrowthKb < 2048);
}
} // namespace

TEST_CASE ("Opening and closing the VST3 editor 100 times while music plays: two FFT threads while open, none after, no memory growth",
           "[host][editor][threads]")
{
    checkReopening (ZENDRO_VST3_PATH);
}

TEST_CASE ("Opening and closing the VST2 editor 100 times while music plays: two FFT threads while open, none after, no memory growth",
           "[host][editor][threads]")
{
    checkReopening (ZENDRO_VST2_PATH);
}
