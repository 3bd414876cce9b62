#include "host/EditorCommand.h"

#include <cstdio>

#include "host/PluginHost.h"
#include "host/RealtimePlayer.h"
#include "host/WavFile.h"
#include "host/ProcessInfo.h"
#include "host/ScreenDesktop.h"

#include <cmath>
#include <map>
#include <mutex>

namespace zendro::host
{
namespace
{
const char* const usage =
    "usage:\n"
    "  zendro-host editor PLUGIN OUT.png [--size N | --size WxH] [--state F] [--set ID=VALUE]...\n"
    "                     [--play IN.wav | --sine HZ:DBFS] [--wait MS] [--move X,Y]\n"
    "                     [--click X,Y[:double|:right|:host-focus]] [--drag X,Y:X2,Y2] [--key NAME]\n"
    "                     [--type TEXT] [--change ID=VALUE] [--probe X,Y]... [--threads] [--log-params FILE]\n"
    "                     [--save-state F] [--reopen K] [--hide MS] [--closed MS]\n"
    "  Coordinates are in design units: 0 to 600 across the window, scaled by its size / 600.\n"
    "  Actions (--wait, --move, --click, --drag, --key, --type, --change) run in the order given.\n"
    "  --closed MS plays for MS with no editor before opening it, the host's window up but empty\n"
    "              (a baseline for measurements).\n";

/** The design every coordinate refers to: 600 x 600 units over the whole window. */
constexpr double designSize = 600.0;
/** Where the window's top-left corner is asked to go. A window manager places (and may frame)
    it as it likes: every position on the screen is asked of the window system instead. */
const juce::Point<int> windowOrigin { 40, 40 };
constexpr int defaultEditorSide = 600;
// Loading, preparing and playing all use this one size, so the player never hands over blocks of
// another size than the plug-in was prepared for.
constexpr int blockSize = 512;
// Threads that served the editor get this long to end before the "closed" listing is taken.
constexpr int closedSettleMs = 500;

// Messages go to stderr, which leaves stdout to the result rows. The fixed return value lets a
// caller write return fail (...).
int fail (const juce::String& message)
{
    std::fprintf (stderr, "zendro-host: %s\n", message.toRawUTF8());
    return 1;
}

// An absolute path is kept as it is, because getChildFile() ignores the parent directory for one.
juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

//==============================================================================
struct Action
{
    enum class Kind
    {
        wait,
        move,
        click,
        doubleClick,
        rightClick,
        hostFocusClick,
        drag,
        key,
        type,
        change
    };

    explicit Action (Kind k, juce::String t = {}) : kind (k), text (std::move (t)) {}

    Kind kind;
    // Moves and clicks use only from, a drag uses both points. The text is a key name or the
    // characters to type, and milliseconds belongs to a wait.
    juce::Point<double> from, to;
    juce::String text;
    int milliseconds = 0;
};

struct EditorOptions
{
    juce::String plugin, output, stateFile, saveStateFile, logFile, playFile;
    juce::StringArray settings;
    int width = 0, height = 0;
    bool sine = false, threads = false;
    double sineHz = 0.0, sineDbfs = 0.0;
    int reopen = 0;
    /** With --hide: how long each phase of the hide measurement lasts. */
    int hideMs = 0;
    /** With --closed: how long the plug-in plays before its editor first opens. */
    int closedMs = 0;
    std::vector<Action> actions;
    /** Each probe's position and the text it was given as, which the output repeats. */
    std::vector<std::pair<juce::Point<double>, juce::String>> probes;
};

/** A complete decimal number (no trailing text), finite. */
bool parseNumber (const juce::String& text, double& value)
{
    // Surrounding spaces are refused rather than skipped: the trimmed text must be as long as the
    // original.
    const auto trimmed = text.trim();

    if (trimmed.isEmpty() || trimmed.length() != text.length())
        return false;

    // The pointer refers to storage inside trimmed, which has to stay alive until the checks below
    // are done.
    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    value = std::strtod (start, &end);
    // strtod() also reads hexadecimal, "inf" and "nan"; the excluded letters rule those out, while
    // "1e3" still passes as 1000. An overflow such as "1e999" becomes infinite and fails the
    // finite check. The value may have been overwritten even when the result is false.
    return end != start && *end == 0 && std::isfinite (value) && ! trimmed.containsAnyOf ("xXpPnN");
}

bool parseWhole (const juce::String& text, int low, int high, int& value)
{
    // Nine digits at most, since 999999999 still fits an int. Signs, spaces and decimal points
    // fail the digit check.
    if (text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
        return false;

    value = text.getIntValue();
    return value >= low && value <= high;
}

/** "X,Y" in design units; only a drag's target may lie outside the window (anywhere on the screen). */
bool parsePoint (const juce::String& text, juce::Point<double>& point, bool mayLieOutside = false)
{
    double x = 0.0, y = 0.0;

    if (! text.contains (",") || ! parseNumber (text.upToFirstOccurrenceOf (",", false, false), x)
        || ! parseNumber (text.fromFirstOccurrenceOf (",", false, false), y))
        return false;

    point = { x, y };

    if (mayLieOutside)
        return std::abs (x) <= 10.0 * designSize && std::abs (y) <= 10.0 * designSize;

    return x >= 0.0 && x <= designSize && y >= 0.0 && y <= designSize;
}

bool parseEditorOptions (const juce::StringArray& args, EditorOptions& options, juce::String& error)
{
    juce::StringArray positional;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto arg = args[i];
        juce::String value;

        auto needsValue = [&]
        {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return false;
            }

            value = args[++i];
            return true;
        };

        auto bad = [&] (const juce::String& what)
        {
            error = arg + " " + what + ": " + value;
            return false;
        };

        if (! arg.startsWith ("--"))
        {
            positional.add (arg);
            continue;
        }

        if (arg == "--threads")
        {
            options.threads = true;
            continue;
        }

        static const juce::StringArray valueOptions { "--size",  "--state", "--save-state", "--log-params", "--set",
                                                      "--play",  "--sine",  "--reopen",     "--hide",       "--probe",    "--closed",
                                                      "--wait",  "--move",  "--click",      "--drag",       "--key",
                                                      "--type",  "--change" };

        if (! valueOptions.contains (arg))
        {
            error = "unknown option " + arg;
            return false;
        }

        if (! needsValue())
            return false;

        if (arg == "--size")
        {
            const auto isPair = value.containsChar ('x');
            const auto w = isPair ? value.upToFirstOccurrenceOf ("x", false, false) : value;
            const auto h = isPair ? value.fromFirstOccurrenceOf ("x", false, false) : value;

            if (! parseWhole (w, 1, 16384, options.width) || ! parseWhole (h, 1, 16384, options.height))
                return bad ("needs N or WxH in pixels");
        }
        else if (arg == "--state")
            options.stateFile = value;
        else if (arg == "--save-state")
            options.saveStateFile = value;
        else if (arg == "--log-params")
            options.logFile = value;
        else if (arg == "--set")
            options.settings.add (value);
        else if (arg == "--play")
            options.playFile = value;
        else if (arg == "--sine")
        {
            options.sine = true;

            if (! parseNumber (value.upToFirstOccurrenceOf (":", false, false), options.sineHz)
                || ! parseNumber (value.fromFirstOccurrenceOf (":", false, false), options.sineDbfs) || ! value.contains (":")
                || options.sineHz <= 0.0 || options.sineHz >= 24000.0 || options.sineDbfs < -200.0 || options.sineDbfs > 20.0)
                return bad ("needs HZ:DBFS (0 < HZ < 24000, -200 <= DBFS <= 20)");
        }
        else if (arg == "--hide")
        {
            if (! parseWhole (value, 100, 60000, options.hideMs))
                return bad ("needs milliseconds from 100 to 60000");
        }
        else if (arg == "--closed")
        {
            if (! parseWhole (value, 0, 600000, options.closedMs))
                return bad ("needs milliseconds from 0 to 600000");
        }
        else if (arg == "--reopen")
        {
            if (! parseWhole (value, 0, 100000, options.reopen))
                return bad ("needs a whole number");
        }
        else if (arg == "--probe")
        {
            juce::Point<double> p;

            if (! parsePoint (value, p))
                return bad ("needs X,Y from 0 to 600");

            options.probes.push_back ({ p, value });
        }
        else if (arg == "--wait")
        {
            Action a (Action::Kind::wait);

            if (! parseWhole (value, 0, 3600000, a.milliseconds))
                return bad ("needs milliseconds");

            options.actions.push_back (a);
        }
        else if (arg == "--move")
        {
            Action a (Action::Kind::move);

            if (! parsePoint (value, a.from))
                return bad ("needs X,Y from 0 to 600");

            options.actions.push_back (a);
        }
        else if (arg == "--click")
        {
            const auto mode = value.fromFirstOccurrenceOf (":", false, false);
            Action a (mode == "double"       ? Action::Kind::doubleClick
                      : mode == "right"      ? Action::Kind::rightClick
                      : mode == "host-focus" ? Action::Kind::hostFocusClick
                                             : Action::Kind::click);

            if (! parsePoint (value.upToFirstOccurrenceOf (":", false, false), a.from)
                || (value.contains (":") && mode != "double" && mode != "right" && mode != "host-focus"))
                return bad ("needs X,Y[:double|:right|:host-focus] with X and Y from 0 to 600");

            if (a.kind == Action::Kind::hostFocusClick && ! desktopHasFocusTimes())
                return bad (":host-focus needs an X server");

            options.actions.push_back (a);
        }
        else if (arg == "--drag")
        {
            Action a (Action::Kind::drag);

            if (! parsePoint (value.upToFirstOccurrenceOf (":", false, false), a.from)
                || ! parsePoint (value.fromFirstOccurrenceOf (":", false, false), a.to, true))
                return bad ("needs X,Y:X2,Y2, X,Y from 0 to 600 (X2,Y2 may lie outside the window)");

            options.actions.push_back (a);
        }
        else if (arg == "--key")
        {
            if (! ScreenDesktop::isKnownKey (value))
                return bad ("is not a key name (return, escape, tab, left, ..., ctrl+p)");

            options.actions.push_back (Action (Action::Kind::key, value));
        }
        else if (arg == "--type")
            options.actions.push_back (Action (Action::Kind::type, value));
        else if (arg == "--change")
        {
            double number = 0.0;

            if (! value.contains ("=") || value.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty()
                || ! parseNumber (value.fromFirstOccurrenceOf ("=", false, false).trim(), number))
                return bad ("needs ID=VALUE with a number");

            options.actions.push_back (Action (Action::Kind::change, value));
        }
    }

    if (positional.size() != 2)
    {
        error = "the editor command needs PLUGIN and OUT.png";
        return false;
    }

    if (options.sine && options.playFile.isNotEmpty())
    {
        error = "give --play or --sine, not both";
        return false;
    }

    options.plugin = positional[0];
    options.output = positional[1];
    return true;
}

//==============================================================================
/** Single-line text for a tab-separated output field. */
juce::String field (const juce::String& text)
{
    // Each tab or line break becomes one space, so a window title cannot add a column or a row to
    // the output.
    return text.replaceCharacters ("\t\r\n", "   ");
}

//==============================================================================
/** What the host hears from the plug-in's parameters: gestures and values, through the
    AudioProcessorParameter listeners a DAW uses.

    Values are logged in real units, read from the plug-in's state at the moment of the change
    when that is the message thread (the editor's own changes). A change reported on another
    thread (the audio thread, say) is kept and converted on the message thread at the next
    drain(), with the value it then has.
*/
class ParameterLog : private juce::AudioProcessorParameter::Listener
{
public:
    // The log registers with the plug-in's parameters and removes itself in its destructor, so the
    // plug-in must outlive it.
    ParameterLog (HostedPlugin& p, double startMs) : plugin (p), start (startMs)
    {
        for (auto& parameter : plugin.getParameters())
            parameter.parameter->addListener (this);
    }

    ~ParameterLog() override
    {
        for (auto& parameter : plugin.getParameters())
            parameter.parameter->removeListener (this);
    }

    /** Message thread: gives the events that came on other threads their real values. */
    void drain()
    {
        // Works in three steps: note the waiting positions under the lock, read the plug-in
        // without it, then store the values under the lock again. Positions stay valid in between
        // because events are only ever appended, and this method is the one place that completes
        // them later.
        std::vector<size_t> waiting;

        {
            std::lock_guard<std::mutex> lock (mutex);

            for (size_t i = 0; i < events.size(); ++i)
                if (! events[i].converted)
                    waiting.push_back (i);
        }

        // The plug-in's state is read outside the lock: the audio thread may log meanwhile.
        std::map<int, double> values;

        // A parameter is read once per drain, so all its waiting events receive the same value.
        for (auto i : waiting)
        {
            // eventAt() returns a copy made under the lock; a reference could dangle when another
            // thread appends and the vector moves its storage.
            const auto index = eventAt (i).index;

            if (values.count (index) == 0)
                values[index] = realValue (index, eventAt (i).normalised);
        }

        std::lock_guard<std::mutex> lock (mutex);

        for (auto i : waiting)
        {
            events[i].real = values[events[i].index];
            events[i].converted = true;
        }
    }

    bool write (const juce::File& file, juce::String& error)
    {
        drain();
        juce::String text;

        {
            std::lock_guard<std::mutex> lock (mutex);

            for (auto& event : events)
            {
                const auto& id = plugin.getParameters()[(size_t) event.index].id;
                text << juce::String ((juce::int64) std::floor (event.ms)) << "\t";

                if (event.kind == Kind::value)
                    text << "value\t" << id << "\t" << juce::String::formatted ("%.6g", event.real) << "\n";
                else
                    text << (event.kind == Kind::begin ? "begin\t" : "end\t") << id << "\n";
            }
        }

        // Plain line feeds, as the lines are printed (JUCE would write CR LF by default).
        if (! file.replaceWithText (text, false, false, nullptr))
        {
            error = "cannot write the parameter log: " + file.getFullPathName();
            return false;
        }

        return true;
    }

private:
    enum class Kind
    {
        begin,
        value,
        end
    };

    struct Event
    {
        double ms;
        Kind kind;
        int index;
        float normalised;
        double real = 0.0;
        // False only for a value still waiting for its real units. Gestures keep the default, so
        // drain() passes over them.
        bool converted = true;
    };

    void parameterValueChanged (int index, float normalised) override
    {
        add ({ now(), Kind::value, index, normalised, 0.0, false });
    }

    void parameterGestureChanged (int index, bool starting) override
    {
        add ({ now(), starting ? Kind::begin : Kind::end, index, 0.0f });
    }

    double now() const { return juce::Time::getMillisecondCounterHiRes() - start; }

    void add (Event event)
    {
        // Later lookups use the index as a subscript without checking it again, so one outside the
        // parameter list is dropped here.
        if (event.index < 0 || event.index >= (int) plugin.getParameters().size())
            return;

        // On the message thread the value is read at once, and before the mutex is taken, as in
        // drain(). On other threads the event is stored unconverted.
        if (! event.converted && juce::MessageManager::existsAndIsCurrentThread())
        {
            event.real = realValue (event.index, event.normalised);
            event.converted = true;
        }

        std::lock_guard<std::mutex> lock (mutex);
        events.push_back (event);
    }

    Event eventAt (size_t i)
    {
        std::lock_guard<std::mutex> lock (mutex);
        return events[i];
    }

    /** The parameter's current value in real units (the normalised value when it has none). */
    double realValue (int index, float normalised)
    {
        const auto& parameter = plugin.getParameters()[(size_t) index];
        return parameter.hasRealUnits ? (double) plugin.getValue (parameter) : (double) normalised;
    }

    HostedPlugin& plugin;
    const double start;
    std::mutex mutex;
    std::vector<Event> events;
};

//==============================================================================
/** The host's top-level window around the plug-in's editor; it follows the editor's size. */
/** A window of the host's that holds nothing: what the host's own window costs with no editor. */
class EmptyHostWindow : public juce::Component
{
public:
    EmptyHostWindow (int width, int height)
    {
        setOpaque (true);
        setSize (width, height);
        setTopLeftPosition (windowOrigin);
        addToDesktop (0);
        setVisible (true);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

class EditorWindow : public juce::Component, private juce::ComponentListener
{
public:
    // Takes ownership of the editor. The window gets the editor's size before it goes on the
    // desktop, so it does not first appear at some other size.
    explicit EditorWindow (juce::AudioProcessorEditor* e) : editor (e)
    {
        setOpaque (true);
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        editor->addComponentListener (this);
        setTopLeftPosition (windowOrigin);
        // No style flags means no title bar from JUCE, so the window's area is the editor's area,
        // as the design coordinates assume.
        addToDesktop (0);
        setVisible (true);
    }

    ~EditorWindow() override
    {
        // The listener and the child link are removed while the editor still exists; only then is
        // it deleted.
        editor->removeComponentListener (this);
        removeChildComponent (editor.get());
        editor.reset();
    }

    juce::AudioProcessorEditor& getEditor() noexcept { return *editor; }

    unsigned long long getWindowId() const
    {
        auto* peer = getPeer();
        return peer != nullptr ? (unsigned long long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        // A plain move needs no reaction. When the plug-in resizes its editor, the window takes
        // the new size.
        if (wasResized)
            setSize (editor->getWidth(), editor->getHeight());
    }

    using juce::ComponentListener::componentMovedOrResized;

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

//==============================================================================
/** One run of the editor command: the plug-in with audio playing, its editor window, the
    pointer and keys, and what it prints. Everything runs on the message thread. */
class EditorSession
{
public:
    EditorSession (const EditorOptions& o, ScreenDesktop& d) : options (o), desktop (d) {}

    ~EditorSession()
    {
        // The editor goes while the plug-in is still whole, the audio stops next, and the log then
        // leaves the parameters. This also cleans up when run() returns early with an error.
        window.reset();

        if (player != nullptr)
            player->stop();

        log.reset();
    }

    int run()
    {
        juce::String error;

        // The pointer starts in the screen's far corner, away from the window, so nothing shows
        // a hover that an earlier command on the same display left behind.
        desktop.movePointer (desktop.getScreenBounds().getBottomRight() - juce::Point<int> (1, 1));

        if (! loadPlugin (error))
            return fail (error);

        if (options.threads)
            printThreads ("before");

        if (options.closedMs > 0)
        {
            // The host's own window is up meanwhile, empty, at the editor's size: the baseline
            // holds what the window costs the host, so only the editor's own cost is the
            // difference.
            // Without --size the editor opens at its design size.
            EmptyHostWindow empty (options.width > 0 ? options.width : defaultEditorSide,
                                   options.height > 0 ? options.height : defaultEditorSide);
            pump (options.closedMs);
        }

        for (int i = 0; i < options.reopen; ++i)
        {
            if (! openEditor (error))
                return fail (error);

            pump (100);

            if (options.threads)
                printThreads ("open");

            closeEditor();

            if (i == 0)
                firstCycle = MemoryUse::now();
        }

        if (options.reopen > 0)
        {
            const auto last = MemoryUse::now();
            std::printf ("reopen\t%d\theap_kb\t%lld\t%lld\trss_kb\t%lld\t%lld\n", options.reopen, (long long) firstCycle.heapKb,
                         (long long) last.heapKb, (long long) firstCycle.residentKb, (long long) last.residentKb);
        }

        if (! openEditor (error))
            return fail (error);

        for (auto& action : options.actions)
        {
            perform (action);

            if (actionError.isNotEmpty())
                return fail (actionError);
        }

        desktop.endTyping();
        pump (150);

        if (! writeScreenshot (error))
            return fail (error);

        if (! listOtherWindows (error))
            return fail (error);

        if (options.saveStateFile.isNotEmpty())
        {
            const auto state = plugin->getPluginState();

            if (! fileFromArgument (options.saveStateFile).replaceWithData (state.getData(), state.getSize()))
                return fail ("cannot write the state file: " + options.saveStateFile);
        }

        if (options.hideMs > 0)
            measureWhileHidden();

        if (options.threads)
            printThreads ("open");

        closeEditor();
        player->stop();

        if (log != nullptr && ! log->write (fileFromArgument (options.logFile), error))
            return fail (error);

        return 0;
    }

private:
    bool loadPlugin (juce::String& error)
    {
        juce::AudioBuffer<float> source;
        // Used when no file is given. Reading a file can replace it, and the resulting rate then
        // goes to loading, preparing and playing alike.
        double rate = 48000.0;

        if (options.playFile.isNotEmpty() && ! readAudioFile (fileFromArgument (options.playFile), source, rate, error))
            return false;

        // Text with "://" in it is passed on unchanged; anything else is resolved against the
        // current directory.
        const auto path = options.plugin.contains ("://") ? options.plugin : fileFromArgument (options.plugin).getFullPathName();
        plugin = HostedPlugin::load (path, error, rate, blockSize);

        if (plugin == nullptr)
            return false;

        if (! plugin->getInstance().hasEditor())
        {
            error = "the plug-in has no editor: " + path;
            return false;
        }

        // The state comes first so that a --set value overrides what the state file holds for that
        // parameter.
        if (! applyState (error) || ! applySettings (error))
            return false;

        plugin->prepareSettled (rate, blockSize);

        // Zero of the log's time axis. The log starts listening only now, after state and settings
        // are applied, so it records what happens during the session and not its setup.
        const auto startMs = juce::Time::getMillisecondCounterHiRes();

        if (options.logFile.isNotEmpty())
            log = std::make_unique<ParameterLog> (*plugin, startMs);

        player = std::make_unique<RealtimePlayer> (plugin->getInstance(), rate, blockSize);

        // Without --sine or --play the source is an empty buffer.
        if (options.sine)
            player->setSine (options.sineHz, options.sineDbfs);
        else
            player->setSource (std::move (source));

        player->start();

        // From here on the plug-in is playing, and its audio thread is among the threads listed.
        for (int waited = 0; waited < 2000 && player->getBlocksPlayed() == 0; waited += 5)
            juce::Thread::sleep (5);

        // The wait above gives up after about two seconds, and a player that has not yet delivered
        // a block does not count as a loading error.
        return true;
    }

    bool applyState (juce::String& error)
    {
        if (options.stateFile.isEmpty())
            return true;

        const auto file = fileFromArgument (options.stateFile);
        juce::MemoryBlock state;

        if (! file.existsAsFile() || ! file.loadFileAsData (state))
        {
            error = "no such state file: " + file.getFullPathName();
            return false;
        }

        // The plug-in gets a moment to handle messages that the new state causes before settings
        // are applied on top.
        plugin->setPluginState (state);
        HostedPlugin::pumpMessages (20);
        return true;
    }

    bool applySettings (juce::String& error)
    {
        for (const auto& setting : options.settings)
        {
            const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto* parameter = plugin->findParameter (id);
            double value = 0.0;

            // The form is checked before the ID, so "gain" without "=" is reported as malformed
            // and not as an unknown parameter. Exactly one message is set per setting.
            if (! setting.contains ("=") || id.isEmpty())
                error = "a setting must read ID=VALUE: " + setting;
            else if (parameter == nullptr)
                error = "unknown parameter ID: " + id;
            else if (! parseNumber (setting.fromFirstOccurrenceOf ("=", false, false).trim(), value))
                error = "not a number for " + id + ": " + setting.fromFirstOccurrenceOf ("=", false, false);

            // The error test also protects the dereference, because a null parameter has set a
            // message by now. It requires error to be empty on entry: older text would count as a
            // failure here.
            if (error.isNotEmpty() || ! plugin->setValue (*parameter, (float) value, error))
                return false;
        }

        HostedPlugin::pumpMessages (20);
        return true;
    }

    //==============================================================================
    bool openEditor (juce::String& error)
    {
        auto* editor = plugin->getInstance().createEditorIfNeeded();

        if (editor == nullptr)
        {
            error = "the plug-in made no editor";
            return false;
        }

        window = std::make_unique<EditorWindow> (editor);

        // The plug-in attaches its own window to ours once ours is on the screen.
        for (int waited = 0; waited < 5000 && desktop.getWindowBounds (window->getWindowId()).isEmpty(); waited += 10)
            pump (10);

        pump (200);

        if (options.width > 0)
        {
            window->getEditor().setSize (options.width, options.height);
            pump (200);
        }

        const auto bounds = desktop.getWindowBounds (window->getWindowId());

        if (bounds.isEmpty())
        {
            error = "the editor window did not appear on the display";
            return false;
        }

        if (! desktop.getScreenBounds().contains (bounds))
        {
            error = "the editor window (" + juce::String (bounds.getWidth()) + " x " + juce::String (bounds.getHeight())
                    + " at " + bounds.getPosition().toString() + ") does not fit on the screen: give the X server a larger screen";
            return false;
        }

        return true;
    }

    /** Unmaps the window holding the editor, as a host does that keeps a closed plug-in window
        (its toolkit hides the window; JUCE is not told), and prints what the spectra's threads did while it was shown, hidden and shown again. */
    void measureWhileHidden()
    {
        auto phase = [this] (const char* name)
        {
            pump (300); // settles: the editor notices a change of its window at its next looks
            const auto before = runTimeOfThreadsNamed ("FFT Thread");
            pump (options.hideMs);
            const auto after = runTimeOfThreadsNamed ("FFT Thread");
            std::printf ("fft_threads\t%s\tcpu_ns\t%lld\tscheduled\t%lld\n", name,
                         (long long) (after.first - before.first), (long long) (after.second - before.second));
        };

        phase ("shown");
        desktop.setMapped (window->getWindowId(), false);
        phase ("hidden");
        desktop.setMapped (window->getWindowId(), true);
        phase ("shown_again");
        std::fflush (stdout);
    }

    void closeEditor()
    {
        window.reset();

        if (options.threads)
        {
            // The longer pause is spent only when threads are listed; without that, 20 ms keeps
            // reopen cycles short.
            pump (closedSettleMs);
            printThreads ("closed");
        }
        else
        {
            pump (20);
        }
    }

    /** Runs the message loop, in short slices so the parameter log keeps up. */
    void pump (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        for (;;)
        {
            const auto left = end - juce::Time::getMillisecondCounterHiRes();

            if (left <= 0.0)
                break;

            // Without a log to keep up with, one wait for the whole time, as a DAW's loop waits.
            HostedPlugin::pumpMessages (log != nullptr ? juce::jlimit (1, 10, (int) std::ceil (left)) : (int) std::ceil (left));

            if (log != nullptr)
                log->drain();
        }
    }

    //==============================================================================
    /** A design position in screen pixels. */
    juce::Point<int> toScreen (juce::Point<double> design) const
    {
        // The bounds are fetched for each position, so an action still lands correctly after an
        // earlier one has resized or moved the window.
        const auto bounds = desktop.getWindowBounds (window->getWindowId());
        return bounds.getPosition() + toWindow (design, bounds.getWidth(), bounds.getHeight());
    }

    static juce::Point<int> toWindow (juce::Point<double> design, int width, int height)
    {
        // Each axis scales on its own. In a window 900 pixels wide, 300 becomes 450, and 600
        // becomes 900, which is limited to 899, the last column. The inner jmax keeps the range
        // valid when a side is 0.
        return { juce::jlimit (0, juce::jmax (0, width - 1), (int) std::lround (design.x * width / designSize)),
                 juce::jlimit (0, juce::jmax (0, height - 1), (int) std::lround (design.y * height / designSize)) };
    }

    // Messages are pumped between press and release so that the editor sees two separate events.
    // In a double click the second press follows the first by about 80 ms.
    void click (int button)
    {
        desktop.pressButton (button, true);
        pump (40);
        desktop.pressButton (button, false);
        pump (40);
    }

    void perform (const Action& action)
    {
        using Kind = Action::Kind;

        switch (action.kind)
        {
            case Kind::wait:
                pump (action.milliseconds);
                break;

            case Kind::move:
                desktop.movePointer (toScreen (action.from));
                pump (60);
                break;

            case Kind::click:
            case Kind::rightClick:
            case Kind::doubleClick:
                desktop.movePointer (toScreen (action.from));
                pump (60);
                click (action.kind == Kind::rightClick ? 3 : 1);

                // The second click falls well inside JUCE's 400 ms double-click time.
                if (action.kind == Kind::doubleClick)
                    click (1);

                pump (60);
                break;

            case Kind::hostFocusClick:
                // While the button is down, after the editor has handled the press and asked for
                // the focus, the host moves the focus to a window of its own, asking with the
                // press's time: what a GTK host answering the window manager for this click does
                // when its answer reaches the server after the editor's request.
                desktop.movePointer (toScreen (action.from));
                pump (60);
                desktop.pressButton (1, true);
                pump (40);
                desktop.takeFocusAsHostForLastPress();
                pump (40);
                desktop.pressButton (1, false);
                pump (100);
                break;

            case Kind::drag:
            {
                // The whole drag keeps the window's place and scale of its start: a drag that
                // resizes the window must not move its own path, and its end may lie outside.
                const auto start = desktop.getWindowBounds (window->getWindowId());
                auto onScreen = [&start] (juce::Point<double> design)
                {
                    return start.getPosition()
                           + juce::Point<int> ((int) std::lround (design.x * start.getWidth() / designSize),
                                               (int) std::lround (design.y * start.getHeight() / designSize));
                };

                desktop.movePointer (start.getPosition() + toWindow (action.from, start.getWidth(), start.getHeight()));
                pump (60);
                desktop.pressButton (1, true);
                pump (40);
                constexpr int steps = 12;

                for (int i = 1; i <= steps; ++i)
                {
                    desktop.movePointer (onScreen (action.from + (action.to - action.from) * ((double) i / steps)));
                    pump (20);
                }

                desktop.pressButton (1, false);
                pump (60);
                break;
            }

            case Kind::key:
                desktop.pressKey (action.text);
                pump (60);
                break;

            case Kind::type:
                for (auto c : action.text)
                {
                    desktop.typeCharacter (c);
                    pump (15);
                }

                pump (60);
                break;

            case Kind::change:
            {
                // As a host automating the parameter while the audio plays.
                const auto id = action.text.upToFirstOccurrenceOf ("=", false, false).trim();
                const auto value = action.text.fromFirstOccurrenceOf ("=", false, false).trim().getFloatValue();
                juce::String error;

                if (const auto* parameter = plugin->findParameter (id); parameter == nullptr)
                    actionError = "unknown parameter ID: " + id;
                else if (! plugin->setValue (*parameter, value, error))
                    actionError = error;

                pump (60);
                break;
            }
        }
    }

    //==============================================================================
    static bool writePng (const juce::Image& image, const juce::File& file, juce::String& error)
    {
        juce::PNGImageFormat png;
        // A JUCE FileOutputStream appends to an existing file, so an older picture would otherwise
        // remain in front of the new one.
        file.deleteFile();
        juce::FileOutputStream stream (file);

        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            error = "cannot write the screenshot: " + file.getFullPathName();
            return false;
        }

        return true;
    }

    bool writeScreenshot (juce::String& error)
    {
        juce::Image image;

        if (! desktop.grab (window->getWindowId(), image, error) || ! writePng (image, fileFromArgument (options.output), error))
            return false;

        std::printf ("size\t%d\t%d\n", image.getWidth(), image.getHeight());

        for (auto& [position, text] : options.probes)
        {
            // The position is scaled by the picture's own size, so the probe reads the captured
            // pixels even when the editor's size is not the requested one.
            const auto at = toWindow (position, image.getWidth(), image.getHeight());
            // The coordinates are repeated as they were typed, which lets a script match rows to
            // its own arguments. The colour is hexadecimal with alpha first, then red, green and
            // blue.
            std::printf ("probe\t%s\t%s\t#%s\n", text.upToFirstOccurrenceOf (",", false, false).toRawUTF8(),
                         text.fromFirstOccurrenceOf (",", false, false).toRawUTF8(),
                         image.getPixelAt (at.x, at.y).toString().toUpperCase().toRawUTF8());
        }

        return true;
    }

    /** Every other top-level window on the screen (alerts, menus, tooltips), each also written
        as OUT-window-N.png beside the screenshot. JUCE draws an alert's message and puts it in no
        X property, and the plug-in's JUCE is its own copy, out of the tool's reach, so the text
        field stays empty: the picture shows the text. */
    bool listOtherWindows (juce::String& error)
    {
        const auto own = window->getWindowId();
        const auto screenshot = fileFromArgument (options.output);
        int count = 0;

        for (auto& w : desktop.getTopLevelWindows())
        {
            // Skipped before count is raised, so the other windows are numbered from 1 without a
            // gap: shot.png is joined by shot-window-1.png.
            if (w.id == own)
                continue;

            std::printf ("window\t%s\t\n", field (w.title).toRawUTF8());
            juce::Image image;
            const auto file = screenshot.getSiblingFile (screenshot.getFileNameWithoutExtension() + "-window-"
                                                         + juce::String (++count) + ".png");

            if (! desktop.grabScreen (w.bounds, image, error) || ! writePng (image, file, error))
                return false;
        }

        return true;
    }

    void printThreads (const char* stage)
    {
        std::printf ("threads\t%s\t%s\n", stage, threadNames().joinIntoString (",").toRawUTF8());
        // Flushed at once, so the row is already out if a later step brings the process down.
        std::fflush (stdout);
    }

    const EditorOptions& options;
    ScreenDesktop& desktop;
    std::unique_ptr<HostedPlugin> plugin;
    std::unique_ptr<ParameterLog> log;
    std::unique_ptr<RealtimePlayer> player;
    std::unique_ptr<EditorWindow> window;
    MemoryUse firstCycle;
    /** Set by an action that could not be done; the command then fails with it. */
    juce::String actionError;
};
} // namespace

int runEditorCommand (const juce::StringArray& args)
{
    EditorOptions options;
    juce::String error;

    if (args.contains ("--help"))
    {
        std::fprintf (stdout, "%s", usage);
        return 0;
    }

    if (! parseEditorOptions (args, options, error))
    {
        std::fprintf (stderr, "%s", usage);
        return fail (error);
    }

    // Before JUCE talks to the window system (on X, XInitThreads must be the first Xlib call).
    auto desktop = ScreenDesktop::open (error);

    if (desktop == nullptr)
        return fail (error);

    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;

        {
            EditorSession session (options, *desktop);
            result = session.run();
        }

        juce::DeletedAtShutdown::deleteAll();
    }

    std::fflush (stdout);
    return result;
}
} // namespace zendro::host
