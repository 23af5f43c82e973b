#pragma once

// Benchmarks run in rounds: every round runs each benchmark once, in the order they were added or
// in the opposite one, so that repetition r of a subject runs right beside repetition r of its
// baseline. A busy machine then slows both alike, and the median of the rounds drops the runs
// that one burst upset.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korvo::bench {

inline constexpr int kDefaultRounds = 15;

// Takes --rounds=N (at least 1) out of the arguments, leaving the rest to the benchmark library.
inline int takeRounds(int& argc, char** argv) {
    int rounds = kDefaultRounds;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::max(1, std::atoi(argv[i] + 9));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return rounds;
}

class Rounds {
public:
    using Body = std::function<void(benchmark::State&)>;

    // `manualTime`: every body times itself with SetIterationTime, leaving out what each
    // iteration sets up; otherwise the wall clock times the whole iteration.
    explicit Rounds(bool manualTime = false) : manualTime_(manualTime) {}

    // Reported as NAME, or NAME/ARG with an argument the body reads as state.range(0).
    // `iterations`: a fixed number per repetition instead of a minimum time, for a body that
    // spends most of its time outside the timed part (restoring what each iteration undid).
    void add(std::string name, Body body, std::optional<std::int64_t> arg = std::nullopt,
             std::optional<int> iterations = std::nullopt) {
        benchmarks_.push_back({std::move(name), std::move(body), arg, iterations});
    }

    // Each instance is one repetition of at least `minSeconds`, timed as the constructor says.
    // Every other round runs in the opposite order, so that no benchmark always follows the same
    // one and inherits the state it leaves behind (a heap given back, caches filled with its data).
    void registerAll(int rounds, double minSeconds, benchmark::TimeUnit unit) const {
        for (int r = 0; r < rounds; ++r) {
            std::vector<const Benchmark*> order;
            for (const auto& b : benchmarks_) {
                order.push_back(&b);
            }
            if (r % 2 == 1) {
                std::reverse(order.begin(), order.end());
            }
            for (const Benchmark* b : order) {
                auto* registered = benchmark::RegisterBenchmark(b->name.c_str(), b->body)
                                       ->Repetitions(1)
                                       ->Unit(unit);
                if (manualTime_) {
                    registered->UseManualTime();
                } else {
                    registered->UseRealTime();
                }
                if (b->arg) {
                    registered->Arg(*b->arg);
                }
                // The library takes one or the other.
                if (b->iterations) {
                    registered->Iterations(*b->iterations);
                } else {
                    registered->MinTime(minSeconds);
                }
            }
        }
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& b : benchmarks_) {
            out.push_back(b.arg ? b.name + "/" + std::to_string(*b.arg) : b.name);
        }
        return out;
    }

private:
    struct Benchmark {
        std::string name;
        Body body;
        std::optional<std::int64_t> arg;
        std::optional<int> iterations;
    };
    bool manualTime_;
    std::vector<Benchmark> benchmarks_;
};

// Keeps the wall-clock time per iteration of every round of every benchmark and prints, instead
// of a line per round, one line per benchmark with the median and the range of its rounds.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so that the lines stay plain in a log.
    MedianReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration) {
                continue;
            }
            // The name as added: the full name also carries the run's settings.
            const std::string name = run.run_name.args.empty()
                                         ? run.run_name.function_name
                                         : run.run_name.function_name + "/" + run.run_name.args;
            if (run.error_occurred) {
                failed_[name] = run.error_message;
                continue;
            }
            seconds_[name].push_back(run.GetAdjustedRealTime() /
                                     benchmark::GetTimeUnitMultiplier(run.time_unit));
        }
    }

    // Seconds per iteration; negative when the benchmark did not run or failed.
    double median(const std::string& name) const {
        const auto found = seconds_.find(name);
        if (found == seconds_.end() || failed_.contains(name)) {
            return -1;
        }
        std::vector<double> s = found->second;
        std::sort(s.begin(), s.end());
        const std::size_t n = s.size();
        return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }

    void printSummary(const std::vector<std::string>& names) const {
        std::printf("%-32s %12s %12s %12s %7s\n", "benchmark (ms per iteration)", "median", "min",
                    "max", "rounds");
        for (const auto& name : names) {
            if (const auto f = failed_.find(name); f != failed_.end()) {
                std::printf("%-32s failed: %s\n", name.c_str(), f->second.c_str());
                continue;
            }
            const auto found = seconds_.find(name);
            if (found == seconds_.end()) {
                continue;
            }
            const auto [lo, hi] = std::minmax_element(found->second.begin(), found->second.end());
            std::printf("%-32s %12.4f %12.4f %12.4f %7zu\n", name.c_str(), median(name) * 1e3,
                        *lo * 1e3, *hi * 1e3, found->second.size());
        }
    }

    // "ratio LABEL X.XX": the subject's median over the baseline's, with the bar it is held to
    // when one is given (DEVELOPERS.md gives the bars).
    void printRatio(const std::string& label, const std::string& subject,
                    const std::string& baseline, double bar = 0) const {
        const double r = ratio(subject, baseline);
        if (r <= 0) {
            return;
        }
        if (bar > 0) {
            std::printf("ratio %s %.2f  (bar %.1f: %s)\n", label.c_str(), r, bar,
                        r <= bar ? "meets" : "OVER");
        } else {
            std::printf("ratio %s %.2f\n", label.c_str(), r);
        }
    }

    // "ratio growth-LABEL X.XX", the subject's median at the full size over its median at half
    // the size, then "ratio growth-LABEL-baseline Y.YY", the same for the very baseline the
    // subject is measured beside: a growth is read against what the bare work does with twice
    // the data. It meets its bar at most kGrowthBar, or at most kGrowthOverBaseline times its
    // baseline's growth.
    void printGrowth(const std::string& label, const std::string& subject,
                     const std::string& subjectHalf, const std::string& baseline,
                     const std::string& baselineHalf) const {
        const double g = ratio(subject, subjectHalf);
        const double b = ratio(baseline, baselineHalf);
        if (g <= 0 || b <= 0) {
            return;
        }
        const bool meets = g <= kGrowthBar || g <= kGrowthOverBaseline * b;
        std::printf("ratio growth-%s %.2f  (bar %.1f, or %.1f x %.2f = %.2f: %s)\n", label.c_str(),
                    g, kGrowthBar, kGrowthOverBaseline, b, kGrowthOverBaseline * b,
                    meets ? "meets" : "OVER");
        std::printf("ratio growth-%s-baseline %.2f\n", label.c_str(), b);
    }

    static constexpr double kGrowthBar = 2.2;
    static constexpr double kGrowthOverBaseline = 1.2;

private:
    // The subject's median over the baseline's; negative when either did not run.
    double ratio(const std::string& subject, const std::string& baseline) const {
        const double a = median(subject);
        const double b = median(baseline);
        return a > 0 && b > 0 ? a / b : -1;
    }

    std::map<std::string, std::vector<double>> seconds_;
    std::map<std::string, std::string> failed_;
};

// Takes the rounds, then hands the rest of the arguments to the benchmark library. Returns the
// rounds, or nothing where an argument is none the library knows.
inline std::optional<int> startBenchmarks(int& argc, char** argv) {
    const int rounds = takeRounds(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return std::nullopt;
    }
    return rounds;
}

// Registers and runs every benchmark of `all`, told to `reporter`, and ends the library; the
// library's own lines are out before the caller prints its own.
inline void runBenchmarks(const Rounds& all, int rounds, double minSeconds,
                          benchmark::TimeUnit unit, MedianReporter& reporter) {
    all.registerAll(rounds, minSeconds, unit);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
}

} // namespace korvo::bench
