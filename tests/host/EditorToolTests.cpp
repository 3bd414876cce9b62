// The test host's editor command, driven as its users drive it: against the editor fixture (known
// colours, a text field, an alert) and against what the product's builds show today.

#include "host/EditorToolHelpers.h"
#include "host/HostTestHelpers.h"
#include "host/WavFile.h"

namespace
{
using zendro::test::runProgram;
using zendro::test::PrivateDisplay;
using zendro::test::Scratch;
using zendro::test::linesStartingWith;
using zendro::test::runEditor;

// Alpha comes first, in upper case after "#". The probe lines are compared with this form as
// printed, while pixels read from the PNG get the "#" and the upper case added before they are
// compared.
const juce::String leftColour = "#FF2050A0", rightColour = "#FFE0A020";
} // namespace

TEST_CASE ("The editor command shows the plug-in's own window at the size asked for and probes it in design units, with and without a window manager",
           "[host][tool][editor]")
{
    const auto desktop = ZENDRO_EACH_DESKTOP();
    INFO (describe (desktop));
    PrivateDisplay display (desktop);
    Scratch scratch;

    struct Case
    {
        juce::StringArray sizeArgs;
        int width, height;
    };

    // The fixture's editor opens at 300 x 300 and takes any size from 200 to 1200.
    const std::vector<Case> cases { { {}, 300, 300 }, { { "--size", "450" }, 450, 450 }, { { "--size", "600x300" }, 600, 300 } };

    for (auto& c : cases)
    {
        INFO (c.sizeArgs.joinIntoString (" "));
        const auto png = scratch.path ("shot.png");
        juce::StringArray args { ZENDRO_EDITOR_FIXTURE_VST3_PATH, png, "--probe", "150,300", "--probe", "450,300", "--probe", "10,590" };
        args.addArray (c.sizeArgs);
        const auto result = runEditor (display, args);
        INFO (result.output);
        REQUIRE (result.exitCode == 0);

        CHECK (linesStartingWith (result.output, "size\t") == juce::StringArray { "size\t" + juce::String (c.width) + "\t" + juce::String (c.height) });
        CHECK (linesStartingWith (result.output, "probe\t")
               == juce::StringArray { "probe\t150\t300\t" + leftColour, "probe\t450\t300\t" + rightColour, "probe\t10\t590\t" + leftColour });

        // The picture is the window, and holds what the probes read.
        const auto image = juce::ImageFileFormat::loadFrom (juce::File (png));
        REQUIRE (image.isValid());
        CHECK (image.getWidth() == c.width);
        CHECK (image.getHeight() == c.height);
        CHECK ("#" + image.getPixelAt (c.width / 4, c.height / 2).toString().toUpperCase() == leftColour);
        CHECK ("#" + image.getPixelAt (c.width * 3 / 4, c.height / 2).toString().toUpperCase() == rightColour);
        CHECK (linesStartingWith (result.output, "window\t").isEmpty());
    }
}

TEST_CASE ("Typed text, Return and Escape reach the plug-in's text field, and its state is saved after them, with and without a window manager",
           "[host][tool][editor]")
{
    const auto desktop = ZENDRO_EACH_DESKTOP();
    INFO (describe (desktop));
    PrivateDisplay display (desktop);
    Scratch scratch;
    const auto stateFile = scratch.path ("state.bin");

    // Escape clears the field, Return commits it to the state; the last text is never committed.
    // The name needs shift (":"), and keys no keyboard layout of the server carries.
    const juce::String committed = juce::CharPointer_UTF8 ("\xc3\x86r\xc3\xb8: ok \xe2\x82\xac");
    const auto result = runEditor (display, { ZENDRO_EDITOR_FIXTURE_VST3_PATH, scratch.path ("shot.png"), "--size", "450",
                                               "--click", "300,80", "--type", "draft", "--key", "escape", "--type", committed,
                                               "--key", "return", "--type", "later", "--save-state", stateFile });
    INFO (result.output);
    REQUIRE (result.exitCode == 0);

    juce::MemoryBlock state;
    REQUIRE (juce::File (stateFile).loadFileAsData (state));
    // The fixture's own state comes first; JUCE's VST3 wrapper adds its private data after it.
    const auto text = juce::String::fromUTF8 ((const char*) state.getData(), (int) strnlen ((const char*) state.getData(), state.getSize()));
    CHECK (text == committed);
}

TEST_CASE ("Another top-level window (an alert) is listed with its title and pictured, and Escape closes it, while a window manager's own windows are not",
           "[host][tool][editor]")
{
    const auto desktop = ZENDRO_EACH_DESKTOP();
    INFO (describe (desktop));
    PrivateDisplay display (desktop);
    Scratch scratch;
    const auto png = scratch.path ("shot.png");

    const auto shown = runEditor (display, { ZENDRO_EDITOR_FIXTURE_VST3_PATH, png, "--click", "150,530", "--wait", "300" });
    INFO (shown.output);
    REQUIRE (shown.exitCode == 0);
    CHECK (linesStartingWith (shown.output, "window\t") == juce::StringArray { "window\tFixture alert\t" });

    const auto picture = juce::ImageFileFormat::loadFrom (scratch.folder.getChildFile ("shot-window-1.png"));
    REQUIRE (picture.isValid());
    CHECK (picture.getWidth() > 100);

    const auto closed = runEditor (display, { ZENDRO_EDITOR_FIXTURE_VST3_PATH, png, "--click", "150,530", "--wait", "300",
                                               "--key", "escape", "--wait", "200" });
    INFO (closed.output);
    REQUIRE (closed.exitCode == 0);
    CHECK (linesStartingWith (closed.output, "window\t").isEmpty());
}

TEST_CASE ("Clicks and drags on the editor reach the host as one gesture each, in real units, in each build, with and without a window manager",
           "[host][tool][editor]")
{
    const auto build = ZENDRO_EACH_BUILD();
    INFO (build);
    const auto desktop = ZENDRO_EACH_DESKTOP();
    INFO (describe (desktop));
    PrivateDisplay display (desktop);
    Scratch scratch;
    const auto log = scratch.path ("log.txt");
    const auto state = scratch.path ("state.bin");

    // The PUSH knob dragged up by half its travel (250 pixels of the 600 design make the full
    // range), then the HARMONICS knob dragged to the right by 180.
    const auto result = runEditor (display, { build, scratch.path ("shot.png"), "--sine", "1000:-20", "--log-params", log,
                                               "--drag", "96,428:96,303", "--drag", "300,428:480,428", "--save-state", state });
    INFO (result.output);
    REQUIRE (result.exitCode == 0);
    REQUIRE (linesStartingWith (result.output, "size\t") == juce::StringArray { "size\t600\t600" });

    // Plain line feeds, as the command prints its own lines.
    CHECK_FALSE (juce::File (log).loadFileAsString().containsChar ('\r'));

    juce::StringArray events;
    events.addLines (juce::File (log).loadFileAsString().trim());
    INFO (events.joinIntoString ("\n"));

    // Each line: MS, kind, ID[, value]; times never go back.
    std::vector<juce::StringArray> fields;
    double lastMs = 0.0;

    for (auto& line : events)
    {
        fields.push_back (juce::StringArray::fromTokens (line, "\t", {}));
        CHECK (fields.back()[0].getDoubleValue() >= lastMs);
        lastMs = fields.back()[0].getDoubleValue();
    }

    // One gesture per drag: begin, rising values, end, first on push, then on harmonics.
    auto lastOfGesture = [&fields] (size_t& i, const char* id)
    {
        REQUIRE (i < fields.size());
        CHECK (fields[i].joinIntoString (" ").endsWith (juce::String ("begin ") + id));
        double value = -1.0;

        for (++i; i < fields.size() && fields[i][1] == "value"; ++i)
        {
            CHECK (fields[i][2] == id);
            CHECK (fields[i][3].getDoubleValue() > value);
            value = fields[i][3].getDoubleValue();
        }

        REQUIRE (i < fields.size());
        CHECK (fields[i].joinIntoString (" ").endsWith (juce::String ("end ") + id));
        ++i;
        return value;
    };

    size_t i = 0;
    const auto push = lastOfGesture (i, "push");
    const auto previous = lastOfGesture (i, "harmonics");
    CHECK (i == fields.size());
    CHECK (push > 30.0);
    CHECK (push < 70.0);
    CHECK (previous > 60.0);

    // The saved state is the plug-in's after the actions, in the form info --state reads.
    const auto info = runProgram ({ "env", "DISPLAY=" + display.getName(), ZENDRO_HOST_TOOL, "info", build, "--state", state });
    INFO (info.output);
    REQUIRE (info.exitCode == 0);
    const auto pushLine = juce::StringArray::fromTokens (linesStartingWith (info.output, "5\tpush\t")[0], "\t", {});
    CHECK (pushLine[4].getDoubleValue() == Approx (push).margin (0.05));
    const auto harmonicsLine = juce::StringArray::fromTokens (linesStartingWith (info.output, "6\tharmonics\t")[0], "\t", {});
    CHECK (harmonicsLine[4].getDoubleValue() == Approx (previous).margin (0.05));
}

TEST_CASE ("A drag on the resize corner keeps the scale of its start, so the window ends at the size the drag gives, also past its edge",
           "[host][tool][editor][resize]")
{
    PrivateDisplay display;
    Scratch scratch;

    struct Case
    {
        int startSize;
        const char* drag;
        int expected;
    };

    // The grip covers the last 4 % of the window; the product takes 450 to 900 pixels, square.
    const Case cases[] = {
        { 600, "590,590:580,580", 590 },
        { 600, "590,590:560,560", 570 },
        { 600, "590,590:880,880", 890 },  // the end lies outside the window
        { 600, "590,590:440,440", 450 },
        { 900, "590,590:560,560", 855 },  // 30 units of the start's scale, 1.5
        { 450, "590,590:1300,1300", 900 }, // 532 pixels: past the largest size
    };

    for (const auto& c : cases)
    {
        INFO (c.startSize << " " << c.drag);
        const auto result = runEditor (display, { ZENDRO_VST3_PATH, scratch.path ("shot.png"), "--size", juce::String (c.startSize),
                                                  "--wait", "200", "--drag", c.drag, "--wait", "300" });
        INFO (result.output);
        REQUIRE (result.exitCode == 0);
        CHECK (linesStartingWith (result.output, "size\t")
               == juce::StringArray { "size\t" + juce::String (c.expected) + "\t" + juce::String (c.expected) });
    }
}

TEST_CASE ("The editor command lists the threads at each stage and reopens the editor while audio plays",
           "[host][tool][editor]")
{
    PrivateDisplay display;
    Scratch scratch;

    juce::AudioBuffer<float> music (2, 24000);
    // The fixed seed makes the noise the same on every run; the samples stay within about 0.1 of
    // zero.
    juce::Random random (5);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < music.getNumSamples(); ++i)
            music.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f));

    const auto wav = scratch.path ("in.wav");
    juce::String error;
    REQUIRE (zendro::host::writeFloatWav (juce::File (wav), music, 44100.0, error));

    const auto result = runEditor (display, { ZENDRO_VST3_PATH, scratch.path ("shot.png"), "--play", wav, "--threads",
                                               "--reopen", "3" });
    INFO (result.output);
    REQUIRE (result.exitCode == 0);

    // Before, then each of the three cycles and the last opening: open, then closed 500 ms after.
    const auto threads = linesStartingWith (result.output, "threads\t");
    // One line before, then two for each of 3 + 1 openings: 1 + 2 * 4 = 9. Odd indices are
    // therefore open and even ones closed.
    REQUIRE (threads.size() == 9);
    CHECK (threads[0].startsWith ("threads\tbefore\t"));

    for (int i = 1; i < threads.size(); ++i)
        CHECK (threads[i].startsWith (i % 2 == 1 ? "threads\topen\t" : "threads\tclosed\t"));

    // The audio plays on the host's own thread from before the editor opens to after it closed.
    for (auto& line : threads)
        CHECK (juce::StringArray::fromTokens (line.fromLastOccurrenceOf ("\t", false, false), ",", {}).contains ("Host Audio"));

    const auto reopen = linesStartingWith (result.output, "reopen\t");
    REQUIRE (reopen.size() == 1);
    CHECK (reopen[0].startsWith ("reopen\t3\theap_kb\t"));
}

TEST_CASE ("Linear Phase switched with --change while audio plays leaves one thread with the audio thread's name",
           "[host][tool][editor][linearphase][threads]")
{
    PrivateDisplay display;
    Scratch scratch;

    // On, off and on again while the sine plays: each switch re-prepares the chain on "Host Audio".
    const auto result = runEditor (display, { ZENDRO_VST3_PATH, scratch.path ("shot.png"), "--sine", "997:-20", "--threads",
                                               "--wait", "300", "--change", "linearphase=1", "--wait", "500",
                                               "--change", "linearphase=0", "--wait", "300", "--change", "linearphase=1",
                                               "--wait", "500" });
    INFO (result.output);
    REQUIRE (result.exitCode == 0);

    const auto threads = linesStartingWith (result.output, "threads\topen\t");
    REQUIRE (threads.size() == 1);
    const auto names = juce::StringArray::fromTokens (threads[0].fromLastOccurrenceOf ("\t", false, false), ",", {});

    // A thread started on the audio thread would inherit its name; the two impulse-response
    // builders carry their own, from before the switches.
    const auto count = [&names] (const juce::String& name) { return std::count (names.begin(), names.end(), name); };
    CHECK (count ("Host Audio") == 1);
    CHECK (count ("LinPhase IR") == 2);
}

TEST_CASE ("The editor command refuses bad options and values with a message and a failure status", "[host][tool][editor]")
{
    PrivateDisplay display;
    Scratch scratch;
    const juce::String plugin = ZENDRO_VST3_PATH;
    const auto png = scratch.path ("shot.png");

    struct Case
    {
        juce::StringArray args;
        // Just a fragment of the expected message, since the output may hold other text around it.
        const char* message;
    };

    // Wrong options fail before the display is opened; wrong settings once the plug-in is loaded.
    const std::vector<Case> cases {
        { {}, "needs PLUGIN and OUT.png" },
        { { plugin, png, "--frob" }, "unknown option --frob" },
        { { plugin, png, "--wait" }, "--wait needs a value" },
        { { plugin, png, "--size", "0" }, "--size needs N or WxH" },
        { { plugin, png, "--size", "12x" }, "--size needs N or WxH" },
        { { plugin, png, "--probe", "601,3" }, "--probe needs X,Y" },
        { { plugin, png, "--probe", "nan,3" }, "--probe needs X,Y" },
        { { plugin, png, "--move", "3" }, "--move needs X,Y" },
        { { plugin, png, "--click", "1,1:triple" }, "--click needs" },
        { { plugin, png, "--drag", "1,1" }, "--drag needs" },
        { { plugin, png, "--wait", "1.5" }, "--wait needs milliseconds" },
        { { plugin, png, "--key", "hyper+x" }, "--key is not a key name" },
        { { plugin, png, "--key", "ctrl+" }, "--key is not a key name" },
        { { plugin, png, "--sine", "1000" }, "--sine needs HZ:DBFS" },
        { { plugin, png, "--sine", "0:-20" }, "--sine needs HZ:DBFS" },
        { { plugin, png, "--reopen", "-1" }, "--reopen needs a whole number" },
        { { plugin, png, "--play", "in.wav", "--sine", "100:-6" }, "not both" },
        { { plugin, png, "--set", "push=e" }, "not a number for push" },
        { { plugin, png, "--set", "push=1.2.3" }, "not a number for push" },
        { { plugin, png, "--set", "nope=1" }, "unknown parameter ID: nope" },
        { { plugin, png, "--set", "push=500" }, "outside the range of push" },
        { { plugin, png, "--state", scratch.path ("none.bin") }, "no such state file" },
        { { plugin, png, "--play", scratch.path ("none.wav") }, "none.wav" },
        { { scratch.path ("none.vst3"), png }, "no such plug-in file" },
    };

    for (auto& c : cases)
    {
        INFO (c.args.joinIntoString (" "));
        // The standard error is read here as well, so that messages written there are seen.
        const auto result = runEditor (display, c.args, true);
        INFO (result.output);
        CHECK (result.exitCode != 0);
        CHECK (result.output.contains (c.message));
        // The path is shared by all the cases, so a picture written by one refused command would
        // also fail those after it.
        CHECK (! juce::File (png).exists());
    }

    // This calls the tool directly because runEditor would fill in the private server's name.
    // DISPLAY is set to an empty value, which must be refused like a display that cannot be
    // reached.
    const auto noDisplay = runProgram ({ "env", "DISPLAY=", ZENDRO_HOST_TOOL, "editor", plugin, png });
    CHECK (noDisplay.exitCode != 0);
    CHECK (noDisplay.output.contains ("cannot open the X display"));
}

TEST_CASE ("While the window holding the editor is unmapped, as a host hides a closed plug-in window, the spectra do no work, in each build",
           "[host][tool][editor][threads]")
{
    const auto build = ZENDRO_EACH_BUILD();
    INFO (build);
    PrivateDisplay display;
    Scratch scratch;

    // A loud tone keeps both spectra analysing while they are shown.
    const auto result = runEditor (display, { build, scratch.path ("shot.png"), "--sine", "1000:-6", "--hide", "600" });
    INFO (result.output);
    REQUIRE (result.exitCode == 0);

    const auto lines = linesStartingWith (result.output, "fft_threads\t");
    REQUIRE (lines.size() == 3);

    auto scheduled = [&] (int i) { return juce::StringArray::fromTokens (lines[i], "\t", {})[5].getLargeIntValue(); };
    CHECK (lines[0].startsWith ("fft_threads\tshown\t"));
    CHECK (lines[1].startsWith ("fft_threads\thidden\t"));
    CHECK (lines[2].startsWith ("fft_threads\tshown_again\t"));

    // Each thread wakes about 60 times a second while it works; hidden it sleeps throughout.
    CHECK (scheduled (0) > 30);
    CHECK (scheduled (1) == 0);
    CHECK (scheduled (2) > 30);
}
