#include "bench/Benchmark.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace zendro::bench
{
namespace
{
// The list is created on the first call, so a static initialiser in another source can register a
// case whatever order the sources are initialised in.
std::vector<std::pair<std::string, Case>>& registry()
{
    static std::vector<std::pair<std::string, Case>> cases;
    return cases;
}
} // namespace

bool registerCase (const std::string& group, Case benchmarkCase)
{
    registry().emplace_back (group, std::move (benchmarkCase));
    return true;
}

double nanosecondsPerSample (int blockSize, int numChannels, const std::function<void()>& process, double minSeconds)
{
    using Clock = std::chrono::steady_clock;

    // ZENDRO_BENCH_BLOCKS=N runs exactly N blocks per timed run instead of running for a time,
    // so that instruction counts under a simulator (callgrind) compare between builds.
    const auto* fixedBlocksSetting = std::getenv ("ZENDRO_BENCH_BLOCKS");
    // An unset, non-numeric or negative setting gives 0, which selects timing by duration.
    const auto fixedBlocks = fixedBlocksSetting != nullptr ? std::max (0, std::atoi (fixedBlocksSetting)) : 0;

    for (int i = 0; i < 32; ++i)
        process();

    double best = 1.0e300;

    for (int run = 0; run < 3; ++run)
    {
        long long blocks = 0;
        const auto start = Clock::now();
        double elapsed = 0.0;

        do
        {
            // The clock is read once per 16 blocks to keep its own cost small. Block counts
            // therefore move in sixteens: a setting of 20 stops at 32.
            for (int i = 0; i < 16; ++i)
                process();

            blocks += 16;
            elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        } while (fixedBlocks > 0 ? blocks < fixedBlocks : elapsed < minSeconds);

        const auto samples = (double) blocks * blockSize * std::max (1, numChannels);
        best = std::min (best, elapsed * 1.0e9 / samples);
    }

    return best;
}

double fractionOfRealTime (double nsPerSamplePerChannel, int numChannels, double sampleRate)
{
    // For example, 100 ns on 2 channels at 48 kHz gives 0.0096, just under 1 % of real time.
    return nsPerSamplePerChannel * 1.0e-9 * std::max (1, numChannels) * sampleRate;
}
} // namespace zendro::bench

int main (int argc, char** argv)
{
    // An optional argument keeps only the groups whose name contains it.
    const char* filter = argc > 1 ? argv[1] : nullptr;

    // The chain cases run the plug-in's own processor, whose parameters need JUCE running.
    const juce::ScopedJuceInitialiser_GUI juceRunning;

    std::printf ("%-28s %-44s %14s  %s\n", "stage", "case", "value", "unit");

    for (auto& [group, benchmarkCase] : zendro::bench::registry())
    {
        if (filter != nullptr && group.find (filter) == std::string::npos)
            continue;

        for (auto& r : benchmarkCase())
            std::printf ("%-28s %-44s %14.4f  %s\n", r.group.c_str(), r.name.c_str(), r.value, r.unit.c_str());

        std::fflush (stdout);
    }

    return 0;
}
