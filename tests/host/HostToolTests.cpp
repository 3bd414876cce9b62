// The test host's own measuring commands, which the Windows build's tests rely on.

#include "host/WavFile.h"

#include <catch2/catch.hpp>

namespace
{
struct ToolResult
{
    int exitCode;
    juce::String output;
};

// Joins standard output and standard error into one text, so a case can match a result line or an
// error message the same way. The output is read to its end before the wait: a tool that filled
// the pipe while nobody read it would never finish. The 30 seconds therefore limit only the wait
// after the output has closed.
ToolResult runHostTool (const juce::StringArray& args)
{
    juce::ChildProcess process;
    juce::StringArray command { ZENDRO_HOST_TOOL };
    command.addArray (args);
    REQUIRE (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    return { (int) process.getExitCode(), output };
}

// Returns the full path, so a call can stand directly in a case's argument list.
juce::String writeWav (const juce::File& folder, const char* name, const juce::AudioBuffer<float>& buffer, double rate = 48000.0)
{
    const auto file = folder.getChildFile (name);
    juce::String error;
    REQUIRE (zendro::host::writeFloatWav (file, buffer, rate, error));
    return file.getFullPathName();
}
} // namespace

TEST_CASE ("compare reports the largest difference and fails beyond the tolerance", "[host][tool]")
{
    // TemporaryFile only picks an unused name here; the test makes a directory of that name to
    // hold its files.
    juce::TemporaryFile folderFile;
    const auto folder = folderFile.getFile();
    REQUIRE (folder.createDirectory());

    juce::AudioBuffer<float> reference (2, 1000);
    juce::Random random (3);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < reference.getNumSamples(); ++i)
            reference.setSample (c, i, random.nextFloat() - 0.5f);

    // Two differences of opposite sign, the smaller one earlier: the report must pick channel 1,
    // sample 700 by magnitude, not the first mismatch at channel 0, sample 10.
    auto nudged = reference;
    nudged.addSample (1, 700, 1.0e-3f);
    nudged.addSample (0, 10, -2.0e-4f);
    auto withNaN = reference;
    // A comparison with NaN is false, so a plain "difference > tolerance" would let this sample
    // through. The reference stays within -0.5 to 0.5, so the tolerance of 1 used for it forgives
    // ordinary differences and leaves only the NaN to fail.
    withNaN.setSample (0, 5, std::numeric_limits<float>::quiet_NaN());
    juce::AudioBuffer<float> shorter (2, 999);
    shorter.clear();

    const auto a = writeWav (folder, "a.wav", reference);
    const auto b = writeWav (folder, "b.wav", nudged);

    struct Case
    {
        const char* name;
        juce::StringArray args;
        bool passes;
        const char* output;
    };

    // The tab after the 0 in the first case matters: without it "max_difference\t0" would also
    // match 0.001. The tolerances 2e-3 and 5e-4 lie on either side of the 1e-3 nudge.
    const std::vector<Case> cases {
        { "identical", { a, a }, true, "max_difference\t0\t" },
        { "differ, exact by default", { a, b }, false, "max_difference\t0.001\tchannel\t1\tsample\t700" },
        { "differ, within tolerance", { a, b, "--tolerance", "2e-3" }, true, "max_difference\t0.001\tchannel\t1\tsample\t700" },
        { "differ, beyond tolerance", { a, b, "--tolerance", "5e-4" }, false, "more than" },
        { "NaN on one side", { a, writeWav (folder, "nan.wav", withNaN), "--tolerance", "1" }, false, "channel\t0\tsample\t5" },
        { "other length", { a, writeWav (folder, "short.wav", shorter), "--tolerance", "1" }, false, "differ in shape" },
        { "other rate", { a, writeWav (folder, "rate.wav", reference, 44100.0), "--tolerance", "1" }, false, "differ in shape" },
        { "missing file", { a, folder.getChildFile ("none.wav").getFullPathName() }, false, "no such file" },
        { "bad tolerance", { a, b, "--tolerance", "-1" }, false, "--tolerance needs" },
    };

    for (auto& c : cases)
    {
        INFO (c.name);
        juce::StringArray args { "compare" };
        args.addArray (c.args);
        const auto result = runHostTool (args);
        INFO (result.output);
        CHECK ((result.exitCode == 0) == c.passes);
        CHECK (result.output.contains (c.output));
    }

    // Deleted with its contents, since a directory that still holds files can't be deleted as a
    // single file.
    folder.deleteRecursively();
}
