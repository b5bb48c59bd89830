// The console output of a benchmark run, followed by ratios of one benchmark's real time to
// another's: what the code measured adds over the bare operation beneath it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

// Collects one time per benchmark while results come in and prints the ratios only in Finalize,
// when both sides of each have been seen, in whatever order they ran.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    struct Ratio {
        std::string label;
        std::string numerator, denominator; // benchmark names, with their arguments: "BM_X/arg:1"
    };

    // Colour codes are used only when standard output is a terminal, so redirected output stays
    // plain.
    explicit RatioReporter(std::vector<Ratio> ratios)
        : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), ratios_(std::move(ratios))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            // With repetitions the median stands for the benchmark; otherwise its single run.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            const std::string& args = run.run_name.args;
            // The key is built from the function name and arguments alone, as in
            // "BM_SaveLogged/log:1", so suffixes such as "/real_time" need not appear in a Ratio.
            const std::string name = run.run_name.function_name + (args.empty() ? "" : "/" + args);
            // Single runs overwrite one another until a median arrives; after that only another
            // median may replace the time. All times are stored in nanoseconds: 250 us becomes
            // 250000.
            if (median || !medians_.count(name))
                times_[name] = run.GetAdjustedRealTime() * ToNanoseconds(run.time_unit);
            if (median)
                medians_.insert(name);
        }
    }

    void Finalize() override
    {
        std::ostream& out = GetOutputStream();
        out << "\nOverhead over the bare operation (real time ratio):\n";
        for (const Ratio& ratio : ratios_)
            Print(out, ratio);
        ConsoleReporter::Finalize();
    }

  private:
    static double ToNanoseconds(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kNanosecond: return 1;
        case benchmark::kMicrosecond: return 1e3;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kSecond: return 1e9;
        }
        return 1;
    }

    void Print(std::ostream& out, const Ratio& ratio) const
    {
        const auto n = times_.find(ratio.numerator), d = times_.find(ratio.denominator);
        // A zero time is refused as well, since it would be the divisor.
        if (n == times_.end() || d == times_.end() || d->second <= 0)
            return; // filtered out
        // snprintf cuts a line too long for this buffer instead of writing past its end.
        char line[160];
        std::snprintf(line, sizeof line, "  %-42s %7.2f  (%.1f us / %.1f us)\n", ratio.label.c_str(),
                      n->second / d->second, n->second / 1e3, d->second / 1e3);
        out << line;
    }

    std::vector<Ratio> ratios_;
    // Nanoseconds per iteration, by the name ReportRuns builds.
    std::map<std::string, double> times_;
    // Names whose stored time is a median, which a single run must not replace.
    std::set<std::string> medians_;
};
