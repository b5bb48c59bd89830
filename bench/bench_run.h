// What every benchmark program here does around its benchmarks: their files in a fresh directory
// under $ADMIN_BENCH_DIR (default: the system's temporary directory), removed at the end, and the
// console output followed by the ratios between benchmarks.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "ratio_reporter.h"

namespace bench {

// Ends the run, with the system's reason, when something the measurements rely on failed.
inline void Check(bool ok, const char* what)
{
    if (!ok) {
        std::perror(what);
        std::exit(1);
    }
}

namespace detail {
inline std::filesystem::path& Dir()
{
    static std::filesystem::path dir;
    return dir;
}
} // namespace detail

// The run's directory, there from before the first benchmark until the run ends.
inline const std::filesystem::path& Dir()
{
    return detail::Dir();
}

// The whole of a benchmark program's main: the benchmarks chosen on the command line, run in a
// directory named after the program.
inline int Main(int argc, char** argv, const std::string& program, std::vector<RatioReporter::Ratio> ratios)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    namespace fs = std::filesystem;
    const char* parent = std::getenv("ADMIN_BENCH_DIR");
    std::string tmpl =
        ((parent && *parent) ? fs::path(parent) : fs::temp_directory_path()) / (program + ".XXXXXX");
    Check(::mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
    detail::Dir() = tmpl;

    RatioReporter reporter(std::move(ratios));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::error_code ec;
    fs::remove_all(tmpl, ec);
    return 0;
}

} // namespace bench
