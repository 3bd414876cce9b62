// zendro-host: loads a plug-in file as a DAW does and reports what a host sees.
//
//   zendro-host info PLUGIN [--state FILE]
//   zendro-host render PLUGIN IN.wav OUT.wav [--block N] [--set ID=VALUE]... [--state FILE]
//                      [--save-state FILE] [--raw] [--offline]
//   zendro-host generate OUT.wav [--rate R] [--seconds S]
//   zendro-host compare A.wav B.wav [--tolerance T]
//   zendro-host editor PLUGIN OUT.png [...] (host/EditorCommand.h)
//
// State files hold the plug-in's own state bytes. Values are in the parameters' real units.

#include "host/EditorCommand.h"
#include "host/PluginHost.h"
#include "host/WavFile.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <shellapi.h>
#endif

namespace
{
using zendro::host::HostedPlugin;

// Gives each command one way to fail: the reason goes to stderr, so stdout carries results alone,
// and the returned 1 is passed up as the exit status. Callers write return fail (error) to report
// and leave in one step.
int fail (const juce::String& message)
{
    std::fprintf (stderr, "zendro-host: %s\n", message.toRawUTF8());
    return 1;
}

void printUsage()
{
    std::fprintf (stderr,
                  "usage:\n"
                  "  zendro-host info PLUGIN [--state FILE]\n"
                  "  zendro-host render PLUGIN IN.wav OUT.wav [--block N] [--set ID=VALUE]... [--state FILE]\n"
                  "                     [--save-state FILE] [--raw] [--offline]\n"
                  "  zendro-host generate OUT.wav [--rate R] [--seconds S]\n"
                  "  zendro-host compare A.wav B.wav [--tolerance T]\n");
}

// What parseOptions hands to the run functions. The members are shared between commands, so their
// names do not fit each use: compare keeps its first file in inputFile and its second in
// outputFile. The initial values stand when an option is not given; a tolerance of 0 makes compare
// demand equal samples.
struct Options
{
    juce::String command, plugin, inputFile, outputFile, stateFile, saveStateFile;
    juce::StringArray settings;
    int blockSize = 512;
    double rate = 48000.0, seconds = 2.0, tolerance = 0.0;
    bool raw = false, offline = false;
};

/** A whole decimal number: an optional sign, digits with at most one point, and an optional
    exponent with digits. Nothing else (no "e", ".", "--1", "1e" or "1.2.3"), nothing after it. */
bool parseNumber (const juce::String& text, double& result)
{
    // The syntax is checked by hand because strtod alone would accept more, such as "inf",
    // hexadecimal or a number with text after it. For "-1.5e3" the index passes the sign, counts 1
    // + 1 mantissa digits, passes the exponent and ends at 6, the length of the text.
    const auto utf8 = text.toStdString();
    size_t i = 0;
    // Moves i past a run of digits, possibly an empty one, and returns how many there were. It
    // shares i with the code around it, so each call carries on where the last check stopped.
    auto digits = [&]
    {
        const auto start = i;

        while (i < utf8.size() && utf8[i] >= '0' && utf8[i] <= '9')
            ++i;

        return i - start;
    };

    if (i < utf8.size() && (utf8[i] == '+' || utf8[i] == '-'))
        ++i;

    auto mantissaDigits = digits();

    if (i < utf8.size() && utf8[i] == '.')
    {
        ++i;
        mantissaDigits += digits();
    }

    // One digit on either side of the point is enough: "5." and ".5" pass, while "." and an empty
    // text stop here.
    if (mantissaDigits == 0)
        return false;

    if (i < utf8.size() && (utf8[i] == 'e' || utf8[i] == 'E'))
    {
        ++i;

        if (i < utf8.size() && (utf8[i] == '+' || utf8[i] == '-'))
            ++i;

        if (digits() == 0)
            return false;
    }

    if (i != utf8.size())
        return false;

    // A well-formed number can still be too large: "1e999" becomes infinite and is refused by the
    // return value. By then result has been overwritten, so callers must not use it after a false.
    result = std::strtod (utf8.c_str(), nullptr);
    return std::isfinite (result);
}

// Collects options and positional arguments in one pass, in any order, then lets the command word
// decide what the positional ones mean. On false, error is set and options may be half filled.
// Giving an option twice keeps the last value, except --set, which adds up.
bool parseOptions (const juce::StringArray& args, Options& options, juce::String& error)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Takes the following argument as the value and moves i onto it, so the loop does not read
        // it again as an argument of its own. The value may start with a dash: "--tolerance -1"
        // reaches the number check instead of being taken for an option. arg still refers to the
        // option itself after the move, which the error texts rely on.
        auto next = [&] (juce::String& target)
        {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return false;
            }

            target = args[++i];
            return true;
        };

        if (arg == "--state")
        {
            if (! next (options.stateFile))
                return false;
        }
        else if (arg == "--save-state")
        {
            if (! next (options.saveStateFile))
                return false;
        }
        else if (arg == "--set")
        {
            juce::String setting;

            if (! next (setting))
                return false;

            // Kept as raw text, since an ID can be checked only once the plug-in is loaded;
            // applySettings does that.
            options.settings.add (setting);
        }
        else if (arg == "--block")
        {
            juce::String value;

            if (! next (value))
                return false;

            options.blockSize = value.getIntValue();

            // getIntValue stops at the first character that is no digit, so "12x" would read as
            // 12; the character test refuses it, and a minus sign too. An empty value passes that
            // test but reads as 0 and fails the second one. renderBuffer steps by this size, so 0
            // would never end its loop.
            if (! value.containsOnly ("0123456789") || options.blockSize <= 0)
            {
                error = "--block needs a positive whole number";
                return false;
            }
        }
        else if (arg == "--rate" || arg == "--seconds")
        {
            juce::String value;

            if (! next (value))
                return false;

            if (! parseNumber (value, arg == "--rate" ? options.rate : options.seconds))
            {
                error = arg + " needs a number: " + value;
                return false;
            }

            // Both values are tested whichever option was given. The defaults lie inside the
            // limits and earlier options have passed this test, so a failure can come only from
            // the current one.
            if (! (options.rate >= 8000.0 && options.rate <= 768000.0 && options.seconds > 0.0 && options.seconds <= 3600.0))
            {
                error = arg + " is out of range";
                return false;
            }
        }
        else if (arg == "--tolerance")
        {
            juce::String value;

            if (! next (value))
                return false;

            if (! parseNumber (value, options.tolerance) || ! (options.tolerance >= 0.0))
            {
                error = "--tolerance needs a number of zero or more";
                return false;
            }
        }
        else if (arg == "--raw")
        {
            options.raw = true;
        }
        else if (arg == "--offline")
        {
            options.offline = true;
        }
        else if (arg.startsWith ("--"))
        {
            error = "unknown option " + arg;
            return false;
        }
        else
        {
            positional.add (arg);
        }
    }

    // A StringArray returns an empty string for an index past its end, so missing arguments need
    // no check here and end in the error at the bottom. The second positional is stored before the
    // command is known; for generate and compare it is a WAV path, which they read from the other
    // members.
    options.command = positional[0];
    options.plugin = positional[1];

    // Each command needs its exact number of positional arguments, the command word included, so a
    // surplus one is refused instead of ignored.
    if (options.command == "generate" && positional.size() == 2)
    {
        options.outputFile = positional[1];
        return true;
    }

    if (options.command == "info" && positional.size() == 2)
        return true;

    if (options.command == "compare" && positional.size() == 3)
    {
        options.inputFile = positional[1];
        options.outputFile = positional[2];
        return true;
    }

    if (options.command == "render" && positional.size() == 4)
    {
        options.inputFile = positional[2];
        options.outputFile = positional[3];
        return true;
    }

    error = "wrong arguments";
    return false;
}

juce::File fileFromArgument (const juce::String& path)
{
    // getChildFile returns an absolute path as it is, so both relative and absolute arguments
    // work.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** A plug-in argument: a file or folder relative to the working folder, or an LV2 URI. */
juce::String resolvePlugin (const juce::String& argument)
{
    if (argument.contains ("://"))
        return argument;

    return fileFromArgument (argument).getFullPathName();
}

// An empty path means that --state was not given and counts as success. The bytes go to
// setPluginState unwrapped, which adds whatever the plug-in's format needs around them.
bool applyStateFile (HostedPlugin& plugin, const juce::String& path, juce::String& error)
{
    if (path.isEmpty())
        return true;

    const auto file = fileFromArgument (path);
    juce::MemoryBlock state;

    if (! file.existsAsFile() || ! file.loadFileAsData (state))
    {
        error = "no such state file: " + file.getFullPathName();
        return false;
    }

    plugin.setPluginState (state);
    // Lets a plug-in that applies its state on the message thread finish before the caller changes
    // values or prepares it.
    HostedPlugin::pumpMessages (20);
    return true;
}

// Applies the settings in the order given and stops at the first bad one; those before it stay
// applied. A later setting of the same parameter wins.
bool applySettings (HostedPlugin& plugin, const juce::StringArray& settings, juce::String& error)
{
    for (const auto& setting : settings)
    {
        // The split is at the first equals sign: "gain = -6" gives the ID "gain" and the text
        // "-6". Without a sign the ID would be the whole text, hence the separate test for the
        // sign below.
        const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto valueText = setting.fromFirstOccurrenceOf ("=", false, false).trim();
        const auto* parameter = plugin.findParameter (id);

        if (! setting.contains ("=") || id.isEmpty())
        {
            error = "a setting must read ID=VALUE: " + setting;
            return false;
        }

        if (parameter == nullptr)
        {
            error = "unknown parameter ID: " + id;
            return false;
        }

        double value = 0.0;

        if (! parseNumber (valueText, value))
        {
            error = "not a number for " + id + ": " + valueText;
            return false;
        }

        // setValue checks the range and turns the real value into the plug-in's normalised one; it
        // fills error when it refuses.
        if (! plugin.setValue (*parameter, (float) value, error))
            return false;
    }

    HostedPlugin::pumpMessages (20);
    return true;
}

/** Real values come from float parameters: five decimals show them as the plug-in means them. */
double tidy (float value)
{
    // Removes float residue before printing: a value of 2e-7 shows as 0, and 0.1f, which is
    // 0.10000000149 as a double, becomes 0.1.
    return std::round ((double) value * 1.0e5) / 1.0e5;
}

int runInfo (const Options& options)
{
    juce::String error;
    auto plugin = HostedPlugin::load (resolvePlugin (options.plugin), error);

    if (plugin == nullptr)
        return fail (error);

    if (! applyStateFile (*plugin, options.stateFile, error))
        return fail (error);

    // Latency may depend on the rate and on the state, so the plug-in is prepared after the state
    // is in and before anything is read from it.
    plugin->prepareSettled (48000.0, 512);

    // The default column was taken while loading, before the state file was applied, so --state
    // changes the current value and its text but not the default.
    for (const auto& p : plugin->getParameters())
        std::printf ("%d\t%s\t%s\t%g\t%g\t%s\n", p.index, p.id.toRawUTF8(), p.name.toRawUTF8(),
                     tidy (p.defaultValue), tidy (plugin->getValue (p)), plugin->getText (p).toRawUTF8());

    std::printf ("latency\t%d\n", plugin->getLatency());
    return 0;
}

/** A stereo test signal: a slow logarithmic sine sweep on the left, seeded noise on the right,
    both at -12 dBFS peak, with short fades. */
int runGenerate (const Options& options)
{
    const auto length = (int) (options.rate * options.seconds);
    juce::AudioBuffer<float> signal (2, length);
    // The fixed seed makes the noise the same on each run, so generated files can be compared.
    juce::Random random (1234);
    const auto amplitude = juce::Decibels::decibelsToGain (-12.0f);
    double phase = 0.0;

    for (int i = 0; i < length; ++i)
    {
        // Runs from 0 at the first sample to 1 at the last; the jmax keeps a one-sample signal
        // from dividing by zero.
        const auto t = (double) i / juce::jmax (1, length - 1);
        // Equal times cover equal ratios: 20 Hz at the start, about 632 Hz halfway and 20 kHz at
        // the end.
        const auto frequency = 20.0 * std::pow (1000.0, t);
        // The phase is summed step by step because the frequency changes with each sample;
        // multiplying the current frequency by the time would give a different, faster sweep.
        phase += juce::MathConstants<double>::twoPi * frequency / options.rate;
        // The distance to the nearer end, measured against 10 ms. At 48000 Hz that is 480 samples:
        // the first and last samples get 0, sample 240 gets 0.5, and from 480 on the gain stays at
        // 1.
        const auto fade = (float) juce::jmin (1.0, juce::jmin (i, length - 1 - i) / (0.01 * options.rate));
        signal.setSample (0, i, fade * amplitude * (float) std::sin (phase));
        signal.setSample (1, i, fade * amplitude * (random.nextFloat() * 2.0f - 1.0f));
    }

    juce::String error;

    if (! zendro::host::writeFloatWav (fileFromArgument (options.outputFile), signal, options.rate, error))
        return fail (error);

    return 0;
}

int runRender (const Options& options)
{
    juce::String error;
    juce::AudioBuffer<float> input;
    double sampleRate = 0.0;

    if (! zendro::host::readAudioFile (fileFromArgument (options.inputFile), input, sampleRate, error))
        return fail (error);

    // The plug-in runs at the input file's own rate; nothing is resampled, and the output is
    // written at that rate too.
    auto plugin = HostedPlugin::load (resolvePlugin (options.plugin), error, sampleRate, options.blockSize);

    if (plugin == nullptr)
        return fail (error);

    // A bounce: the plug-in is told it renders offline before it is prepared, as a DAW does.
    plugin->getInstance().setNonRealtime (options.offline);

    if (! applyStateFile (*plugin, options.stateFile, error))
        return fail (error);

    // Settings come after the state so that they override the values it restores; the other way
    // round the state would wipe them out.
    if (! applySettings (*plugin, options.settings, error))
        return fail (error);

    plugin->prepareSettled (sampleRate, options.blockSize);
    // Read after preparing, when the plug-in has settled on its rate, block size and values. It is
    // printed even with --raw, where the caller may need it to line the files up.
    const auto latency = plugin->getLatency();
    // Without --raw the delay is taken out: at a latency of 64, the plug-in's sample 64 becomes
    // output sample 0, and 64 silent samples are fed in at the end to flush out the tail. With
    // --raw the output keeps the delay. Both have the input's length.
    const auto output = zendro::host::renderBuffer (*plugin, input, options.blockSize, ! options.raw);

    if (! zendro::host::writeFloatWav (fileFromArgument (options.outputFile), output, sampleRate, error))
        return fail (error);

    if (options.saveStateFile.isNotEmpty())
    {
        // Taken after the render, so the file holds the state the plug-in has once it has
        // processed the audio.
        const auto state = plugin->getPluginState();

        if (! fileFromArgument (options.saveStateFile).replaceWithData (state.getData(), state.getSize()))
            return fail ("cannot write the state file: " + options.saveStateFile);
    }

    std::printf ("latency\t%d\n", latency);
    return 0;
}

/** Compares two renders sample by sample: prints the largest absolute difference and where it
    lies; fails when the files differ in shape or rate, or differ by more than the tolerance. */
int runCompare (const Options& options)
{
    juce::String error;
    juce::AudioBuffer<float> a, b;
    double rateA = 0.0, rateB = 0.0;

    if (! zendro::host::readAudioFile (fileFromArgument (options.inputFile), a, rateA, error)
        || ! zendro::host::readAudioFile (fileFromArgument (options.outputFile), b, rateB, error))
        return fail (error);

    // Must come before the loops, which use the size of a to index b.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples() || rateA != rateB)
        return fail (juce::String::formatted ("the files differ in shape: %d x %d at %g Hz against %d x %d at %g Hz",
                                              a.getNumChannels(), a.getNumSamples(), rateA,
                                              b.getNumChannels(), b.getNumSamples(), rateB));

    double largest = 0.0, peak = 0.0;
    int channel = 0, sample = 0;

    for (int c = 0; c < a.getNumChannels(); ++c)
    {
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const auto x = (double) a.getSample (c, i), y = (double) b.getSample (c, i);
            const auto difference = std::abs (x - y);
            // The peak is that of the first file alone, as a scale for judging the difference.
            peak = juce::jmax (peak, std::abs (x));

            // A NaN on one side only is a difference no tolerance covers.
            if (difference > largest || (std::isnan (x) != std::isnan (y)))
            {
                // Infinity exceeds any tolerance parseNumber lets through. NaN at the same place
                // in both files gives a NaN difference, which is not greater than largest, so it
                // counts as equal.
                largest = std::isnan (difference) ? HUGE_VAL : difference;
                channel = c;
                sample = i;
            }
        }
    }

    // Printed before the verdict, so the figures are there on failure too. Files without samples
    // print zeros and pass.
    std::printf ("max_difference\t%.3g\tchannel\t%d\tsample\t%d\tpeak\t%.3g\n", largest, channel, sample, peak);

    if (largest > options.tolerance)
        return fail (juce::String::formatted ("the files differ by %.3g, more than %.3g", largest, options.tolerance));

    return 0;
}
} // namespace

/** ZENDRO_HOST_HEAP_SHIFT=N: before anything else, N heap blocks of each size from 16 to 256
    bytes (in steps of 16) are made and kept to the end. That moves where every later small block
    lands, so the tests can run the host across the layouts a page holds: what a program meets at
    exit (the sanitizers' leak check among it) must not depend on where a block happens to land. */
void shiftHeapLayout()
{
    const auto* setting = std::getenv ("ZENDRO_HOST_HEAP_SHIFT");
    const auto count = setting != nullptr ? juce::jlimit (0, 4096, std::atoi (setting)) : 0;
    constexpr int sizes = 16;
    static std::vector<std::unique_ptr<char[]>> kept;
    kept.reserve ((size_t) (count * sizes));

    for (int i = 0; i < count; ++i)
        for (int size = 1; size <= sizes; ++size)
            kept.emplace_back (new char[(size_t) size * 16]);
}

int main (int argc, char** argv)
{
    shiftHeapLayout();
    juce::StringArray args;

   #if JUCE_WINDOWS
    // argv holds the arguments in the ANSI code page, which loses every character outside it
    // (a typed name, a path): the wide command line has them all.
    juce::ignoreUnused (argc, argv);
    int count = 0;

    if (auto** wide = ::CommandLineToArgvW (::GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            args.add (juce::String (wide[i]));

        ::LocalFree (wide);
    }
   #else
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
   #endif

    if (args[0] == "editor")
        return zendro::host::runEditorCommand (args);

    Options options;
    juce::String error;

    if (! parseOptions (args, options, error))
    {
        printUsage();
        return fail (error);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto result = options.command == "info"       ? runInfo (options)
                        : options.command == "generate" ? runGenerate (options)
                        : options.command == "compare"  ? runCompare (options)
                                                        : runRender (options);
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
