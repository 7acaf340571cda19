#pragma once
// Console reporters of the benchmarks: they print Google Benchmark's table as usual and keep what the closing
// ratio line needs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vorlen::bench {

// Adjusted real time per iteration of each benchmark, by name.
class TimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                perIteration[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of `measured` over that of `base`; none when either did not run or the base took no time.
    std::optional<double> ratio(const std::string& measured, const std::string& base) const
    {
        const auto m = perIteration.find(measured);
        const auto b = perIteration.find(base);
        if (m == perIteration.end() || b == perIteration.end() || !(b->second > 0))
            return std::nullopt;
        return m->second / b->second;
    }

    std::map<std::string, double> perIteration;
};

// The upper middle value, as the ratio lines report it.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The "ratio" counter of every repetition of each benchmark, by name.
class RatioCounterReporter : public benchmark::ConsoleReporter {
public:
    // The name without the "/repeats:N" of repeated runs, so that all repetitions share one entry.
    static std::string nameOf(const Run& r)
    {
        return r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            if (auto counter = r.counters.find("ratio"); counter != r.counters.end())
                ratios[nameOf(r)].push_back(counter->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median ratio of `name`; none when it recorded no ratio.
    std::optional<double> medianRatio(const std::string& name) const
    {
        const auto it = ratios.find(name);
        if (it == ratios.end())
            return std::nullopt;
        return median(it->second);
    }

    std::map<std::string, std::vector<double>> ratios;
};

// Runs the benchmarks the command line selects through `reporter`.
inline void runBenchmarks(int& argc, char** argv, benchmark::BenchmarkReporter& reporter)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

} // namespace vorlen::bench
