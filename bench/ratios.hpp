#pragma once
// A benchmark program's figures set beside its baseline's: the console reporter keeps every
// benchmark's counters and real time as it prints them, and after the run one line per ratio:
//   ratio calls: BM_WholeRun / BM_NaiveWalker = 2.31 (9.12 / 3.95)
// A figure repeated (--benchmark_repetitions) is taken from the median when there is one.
//
//   int main(int argc, char** argv) {
//       return lumenook::bench::run_with_ratios(argc, argv, {{"calls", "BM_WholeRun", "BM_NaiveWalker"}});
//   }
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace lumenook::bench {

struct Ratio {
    std::string figure;    // a counter's name, or "time" (real time per iteration, in the benchmark's unit)
    std::string measured;  // benchmark names, as given to BENCHMARK (without "/repeats" suffixes)
    std::string baseline;
    std::string baseline_figure{};  // another figure of the baseline; empty: the same one
};

class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const auto name = run.run_name.function_name;
            if (!median && medians_.count(name)) continue;
            if (median) medians_[name] = true;
            auto& figures = figures_[name];
            figures["time"] = run.GetAdjustedRealTime();
            for (const auto& [counter, value] : run.counters) figures[counter] = value.value;
        }
    }

    void print(const std::vector<Ratio>& ratios) const {
        for (const auto& r : ratios) {
            const auto* measured = find(r.measured, r.figure);
            const auto& other = r.baseline_figure.empty() ? r.figure : r.baseline_figure;
            const auto* baseline = find(r.baseline, other);
            if (!measured || !baseline || *baseline == 0.0) continue;
            const auto figure = other == r.figure ? r.figure : r.figure + " / " + other;
            std::printf("ratio %s: %s / %s = %.3f (%.4g / %.4g)\n", figure.c_str(), r.measured.c_str(),
                        r.baseline.c_str(), *measured / *baseline, *measured, *baseline);
        }
        std::fflush(stdout);
    }

private:
    const double* find(const std::string& benchmark, const std::string& figure) const {
        const auto b = figures_.find(benchmark);
        if (b == figures_.end()) return nullptr;
        const auto f = b->second.find(figure);
        return f == b->second.end() ? nullptr : &f->second;
    }
    std::map<std::string, std::map<std::string, double>> figures_;
    std::map<std::string, bool> medians_;
};

// BENCHMARK_MAIN, then the ratios.
inline int run_with_ratios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.print(ratios);
    return 0;
}

}  // namespace lumenook::bench
