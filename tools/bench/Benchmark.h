#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zendro::bench
{
/** One row of the benchmark table.

    A case measures itself: it prepares its stage, runs it for a while and returns the cost.
    `unit` says how `value` reads ("ns/sample/ch", "x real time", "ms").
*/
struct Result
{
    std::string group, name;
    double value = 0.0;
    std::string unit;
};

using Case = std::function<std::vector<Result>()>;

/** Registers a case; called from static initialisers of the bench sources. */
bool registerCase (const std::string& group, Case benchmarkCase);

/** Nanoseconds of steady-state processing per sample per channel.

    `process` handles one block of `blockSize` samples; it is run for at least `minSeconds`
    of wall-clock time after a warm-up, and the fastest of three runs is kept.
*/
double nanosecondsPerSample (int blockSize, int numChannels, const std::function<void()>& process,
                             double minSeconds = 0.2);

/** Fraction of one core's real time that processing audio at `sampleRate` costs,
    from a cost in nanoseconds per sample per channel. */
double fractionOfRealTime (double nsPerSamplePerChannel, int numChannels, double sampleRate);
} // namespace zendro::bench

#define ZENDRO_BENCH_CONCAT_INNER(a, b) a##b
#define ZENDRO_BENCH_CONCAT(a, b) ZENDRO_BENCH_CONCAT_INNER (a, b)

/** Registers a benchmark case at static initialisation: ZENDRO_BENCHMARK ("Delay line", [] { ... }); */
#define ZENDRO_BENCHMARK(group, ...) \
    static const bool ZENDRO_BENCH_CONCAT (zendroBenchRegistered, __LINE__) = zendro::bench::registerCase (group, __VA_ARGS__)
