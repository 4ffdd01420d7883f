// Console output of a benchmark program followed by the ratios of chosen measurements to their
// baselines from the same run, so the figures mean something on a noisy, shared machine.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench_support {

struct Ratio {
    std::string label;
    std::string name;  // as the console prints it, e.g. "BM_Open" or "BM_Receive/real_time"
    std::string base;
    double target = 0;  // upper bound to report as met or not; 0: none
};

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // `after` runs once the ratios are printed, for figures of the program's own.
    explicit RatioReporter(std::vector<Ratio> ratios, std::function<void()> after = {})
        : ratios_(std::move(ratios)), after_(std::move(after)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.error_occurred || run.iterations <= 0) continue;
            // Real time for measurements taken across threads, CPU time otherwise; in seconds, as
            // benchmarks of one program may print their times in different units.
            const double adjusted =
                run.run_name.time_type.empty() ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
            times_[run.benchmark_name()] = adjusted / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& r : ratios_) print(r);
        if (after_) after_();
    }

  private:
    void print(const Ratio& r) const {
        // With --benchmark_repetitions the medians are compared.
        auto find = [&](const std::string& n) {
            const auto median = times_.find(n + "_median");
            return median != times_.end() ? median : times_.find(n);
        };
        const auto a = find(r.name);
        const auto b = find(r.base);
        if (a == times_.end() || b == times_.end() || b->second <= 0) return;
        const double value = a->second / b->second;
        std::printf("ratio %-50s %.3g", r.label.c_str(), value);
        if (r.target > 0)
            std::printf("  (target <= %.2f: %s)", r.target, value <= r.target ? "met" : "NOT met");
        std::printf("\n");
    }

    std::vector<Ratio> ratios_;
    std::function<void()> after_;
    std::map<std::string, double> times_;
};

// Runs the registered benchmarks with the reporter; the body of a benchmark program's main().
inline int runWithRatios(int argc, char** argv, std::vector<Ratio> ratios, std::function<void()> after = {}) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(std::move(ratios), std::move(after));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench_support
