// Reading one write-log line, however it was made: an ordinary entry beside lines that fill the
// log's read budget with what no writer makes (100,000 keys in one object, 300,000 changed items),
// and the largest line that still has an entry's shape.
// Each must cost time and memory in proportion to its bytes. Peak memory: run one at a time under
// /usr/bin/time -v, e.g. --benchmark_filter=BM_ParseManyKeys.
#include <string>

#include <benchmark/benchmark.h>

#include "bench_run.h"
#include "log_entry.h"

namespace {

const std::string kHead = R"({"time":"2026-12-18 08:20:57","user":"root","sudo_user":null,)"
                          R"("program":"admindb","command":"admindb set","reason":null,"version":null,)";

std::string OrdinaryLine()
{
    return kHead + R"("added":["alice"],"removed":[],"changed":[{"name":"bob","fields":["permissions"],)"
                   R"("granted":["ban"],"revoked":[],"password_changed":false}],"order_changed":false})";
}

// 100,000 keys after the entry's own, as any writer of the log could append.
std::string ManyKeysLine()
{
    std::string line = kHead + R"("added":[],"removed":[],"changed":[])";
    for (int i = 0; i < 100000; ++i)
        line += ",\"k" + std::to_string(i) + "\":0";
    return line + "}";
}

// 300,000 changed items: about 4 MB, the most a reader reads of a log.
std::string ManyChangesLine()
{
    std::string line = kHead + R"("added":[],"removed":[],"changed":[)";
    for (int i = 0; i < 300000; ++i)
        line += std::string(i == 0 ? "" : ",") + R"({"name":"a"})";
    return line + "]}";
}

// The most an entry may hold: MaxAdmins changed items of 32 keys each, about 4 MB of text.
std::string LargestShapeLine()
{
    std::string line = kHead + R"("added":[],"removed":[],"changed":[)";
    const std::string value(110, 'v');
    for (int i = 0; i < 1000; ++i) {
        line += std::string(i == 0 ? "" : ",") + R"({"name":"admin)" + std::to_string(i) + "\"";
        for (int k = 0; k < 31; ++k)
            line += ",\"x" + std::to_string(k) + "\":\"" + value + "\"";
        line += "}";
    }
    return line + "]}";
}

void Parse(benchmark::State& state, const std::string& line)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(admin::ParseEntryLine(line));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
    state.counters["line_bytes"] = static_cast<double>(line.size());
}

void BM_ParseOrdinaryEntry(benchmark::State& state)
{
    Parse(state, OrdinaryLine());
}

void BM_ParseManyKeys(benchmark::State& state)
{
    Parse(state, ManyKeysLine());
}

void BM_ParseManyChanges(benchmark::State& state)
{
    Parse(state, ManyChangesLine());
}

void BM_ParseLargestShape(benchmark::State& state)
{
    Parse(state, LargestShapeLine());
}

BENCHMARK(BM_ParseOrdinaryEntry)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseManyKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseManyChanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLargestShape)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::Main(argc, argv, "log_read_bench", {});
}
