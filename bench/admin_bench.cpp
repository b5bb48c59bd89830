// Loading and saving a full table (1000 records, 98,004 bytes) beside the bare file I/O of the same
// bytes, so that what the library adds over the system calls shows as a ratio. The files live in a
// fresh directory under $ADMIN_BENCH_DIR (default: the system's temporary directory).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "admin_file.h"
#include "admin_record.h"
#include "bench_run.h"

namespace {

namespace fs = std::filesystem;

using bench::Check;

// Builds the same table on every call, which lets the benchmarks compare sizes and bytes between
// separately built tables. The permission step varies with i % 3: admin 0 gets every permission,
// admin 1 gets 0, 2, 4 and so on, admin 2 gets 0, 3, 6 and so on. Admin 2 also gets the id
// STEAM_0:1:100002 and the password pw15838.
std::unique_ptr<admin::AdminTable> FullTable()
{
    auto table = std::make_unique<admin::AdminTable>();
    for (int i = 0; i < admin::MaxAdmins; ++i) {
        // The result is dereferenced unchecked, which relies on the table having room: it starts
        // new and the loop appends no more than MaxAdmins records.
        const int at = *table->AppendDefault();
        table->SetText(at, admin::TextField::Name, "admin" + std::to_string(i));
        table->SetText(at, admin::TextField::Id, "STEAM_0:1:" + std::to_string(100000 + i));
        table->SetText(at, admin::TextField::Password, "pw" + std::to_string(i * 7919));
        for (int p = 0; p < admin::PermissionCount; p += 1 + i % 3)
            table->SetPermission(at, p, true);
    }
    return table;
}

// Serialised once, on the first call, and kept until the process ends, so callers may hold the
// reference. Benchmarks that use it inside their setup pay for it before their timed loop starts.
const std::vector<unsigned char>& FullFileBytes()
{
    static const std::vector<unsigned char> bytes = admin::SerializeAdminFile(*FullTable());
    return bytes;
}

// A 98,004-byte file to read, written once.
std::string ReadFixture()
{
    const std::string path = (bench::Dir() / "read.admindb").string();
    if (!fs::exists(path))
        Check(admin::SaveFileBytes(path, FullFileBytes().data(), FullFileBytes().size()).ok(), "fixture");
    return path;
}

// The table is allocated once and loaded over again, so its allocation stays out of the measured
// time, while opening and reading the file are part of each iteration.
void BM_LoadAdminFile(benchmark::State& state)
{
    const std::string path = ReadFixture();
    auto table = std::make_unique<admin::AdminTable>();
    for (auto _ : state) {
        const admin::LoadReport report = admin::LoadAdminFile(*table, path);
        benchmark::DoNotOptimize(report);
        benchmark::ClobberMemory();
    }
    // Runs after the timed loop so that it costs nothing there; it sees only what the last load
    // left in the table.
    Check(table->adminCount == admin::MaxAdmins, "load");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FullFileBytes().size()));
}

// Opens and closes the file in each iteration, because loading by path has to do so too; the
// buffer is reused, so no allocation is timed.
void BM_RawRead(benchmark::State& state)
{
    const std::string path = ReadFixture();
    std::vector<unsigned char> buffer(FullFileBytes().size());
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        Check(fd >= 0, "open");
        std::size_t got = 0;
        // One read may return fewer bytes than asked for, so this goes on until the buffer is
        // full. A return of 0, meaning the file ended early, fails the check just as an error
        // does.
        while (got < buffer.size()) {
            const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
            Check(n > 0, "read");
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}

// Saves the same table each time, so after the first iteration the bytes on disk already equal the
// new ones. BM_SaveChanging covers the case where they differ.
void BM_SaveAdminFile(benchmark::State& state)
{
    const auto table = FullTable();
    const std::string path = (bench::Dir() / "save.admindb").string();
    admin::HistorySetting history;
    // Zero turns the history off, leaving the save itself to be compared with the raw write.
    history.keep = 0;
    for (auto _ : state)
        Check(admin::SaveAdminFile(*table, path, {}, history).ok(), "save");
    Check(fs::file_size(path) == FullFileBytes().size(), "saved size");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FullFileBytes().size()));
}

// A save that changes the file (two lists in turn), with its history kept (range(0) = 1: the default
// 50 versions, so old ones are pruned as it runs) or off.
void BM_SaveChanging(benchmark::State& state)
{
    const auto first = FullTable();
    auto second = FullTable();
    // XOR makes the two tables differ whatever the first value was, and touches a single
    // permission of a single admin, so the content changes while the amount of work stays the
    // same.
    second->admins[0].permissions[0] ^= 1;
    // Each setting has a file of its own, so the run without history does not save over the file
    // whose versions the other run keeps.
    const std::string path = (bench::Dir() / (state.range(0) ? "history.admindb" : "plain.admindb")).string();
    admin::HistorySetting history;
    history.keep = state.range(0) ? admin::DefaultKeptVersions : 0;
    bool flip = false;
    for (auto _ : state) {
        Check(admin::SaveAdminFile(flip ? *second : *first, path, {}, history).ok(), "save");
        flip = !flip;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FullFileBytes().size()));
}

// The same save of a changing file with its history kept, with its write log entry (range(0) = 1:
// who, what changed between the two lists of 1000 admins, appended to the log and sent to the
// system log) or without one.
void BM_SaveLogged(benchmark::State& state)
{
    const auto first = FullTable();
    auto second = FullTable();
    second->admins[0].permissions[0] ^= 1;
    const std::string path =
        (bench::Dir() / (state.range(0) ? "logged.admindb" : "unlogged.admindb")).string();
    admin::HistorySetting history;
    // The identity mapping, 0 to 0, 1 to 1 and so on: both tables come from FullTable, so the same
    // admin stands at the same index in each.
    std::vector<int> continues(admin::MaxAdmins);
    for (int i = 0; i < admin::MaxAdmins; ++i)
        continues[static_cast<std::size_t>(i)] = i;
    admin::WriteRecord record;
    record.origin = {"admindb", "admindb set", "benchmark"};
    record.continues = continues;
    bool flip = false;
    for (auto _ : state) {
        // While flip is false the record goes from second to first, and then from first to second.
        // Within the loop, each iteration's `before` is therefore the table the previous iteration
        // saved.
        record.before = flip ? first.get() : second.get();
        record.after = flip ? second.get() : first.get();
        // The save takes its table from record.after, so the logged change and the written bytes
        // cannot drift apart. A null record is the run without a log entry.
        const admin::SaveResult result =
            admin::SaveAdminFile(*record.after, path, {}, history, state.range(0) ? &record : nullptr);
        // The log's failure is checked apart from ok(), so a run whose entries were not written
        // cannot pass as a fast one.
        Check(result.ok() && result.logFailure.empty(), "save");
        flip = !flip;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FullFileBytes().size()));
}

// The least a crash-safe replace needs: write a new file, fsync it, rename it over the old one.
// With range(0) set, the directory is fsynced too, as the library does.
void BM_RawWriteFsyncRename(benchmark::State& state)
{
    const std::vector<unsigned char>& bytes = FullFileBytes();
    const std::string path = (bench::Dir() / "raw.admindb").string();
    const std::string temp = (bench::Dir() / ".raw.admindb.tmp").string();
    const bool syncDir = state.range(0) != 0;
    for (auto _ : state) {
        // The rename at the end of each iteration takes this name away, so O_CREAT makes a new
        // file every time, as a real replace would.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        Check(fd >= 0, "open");
        // Expects the whole content to go out in one call; a short write fails the check instead
        // of being continued.
        Check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write");
        // The sync has to come before the rename: otherwise a crash could leave the final name
        // pointing at content that never reached the disk.
        Check(::fsync(fd) == 0, "fsync");
        Check(::close(fd) == 0, "close");
        Check(::rename(temp.c_str(), path.c_str()) == 0, "rename");
        if (syncDir) {
            // The rename changes the directory, not the file, so only syncing the directory makes
            // the new name itself durable.
            const int dirFd = ::open(bench::Dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            Check(dirFd >= 0 && ::fsync(dirFd) == 0, "fsync directory");
            ::close(dirFd);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// Works from bytes already in memory, so no file access is timed, and reuses one table for all
// iterations.
void BM_ParseAdminFile(benchmark::State& state)
{
    const std::vector<unsigned char>& bytes = FullFileBytes();
    auto table = std::make_unique<admin::AdminTable>();
    for (auto _ : state) {
        const admin::LoadReport report = admin::ParseAdminFile(bytes.data(), bytes.size(), *table);
        benchmark::DoNotOptimize(report);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// A new vector is returned and freed in every iteration, so its allocation counts here, unlike in
// BM_Memcpy, where the output buffer is made once.
void BM_SerializeAdminFile(benchmark::State& state)
{
    const auto table = FullTable();
    for (auto _ : state) {
        std::vector<unsigned char> bytes = admin::SerializeAdminFile(*table);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FullFileBytes().size()));
}

// The floor for parsing and serialising: one copy of the same bytes.
void BM_Memcpy(benchmark::State& state)
{
    const std::vector<unsigned char>& bytes = FullFileBytes();
    std::vector<unsigned char> out(bytes.size());
    for (auto _ : state) {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// Wall-clock time is used because a save or load may spend much of its time waiting for the disk,
// which CPU time would leave out.
BENCHMARK(BM_LoadAdminFile)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawRead)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveAdminFile)->UseRealTime()->Unit(benchmark::kMicrosecond);
// ArgName and Arg become part of the benchmark's name, as in BM_SaveChanging/history:1, and the
// pairs in main refer to it by that name.
BENCHMARK(BM_SaveChanging)->ArgName("history")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveLogged)->ArgName("log")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawWriteFsyncRename)
    ->ArgName("sync_dir")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseAdminFile)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerializeAdminFile)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Each row holds a label and the two benchmarks it compares, in the label's order. The names
    // are plain strings that the compiler cannot check, so renaming a benchmark or its argument
    // means changing them here too. BM_SaveAdminFile appears twice, once against the raw write
    // without the directory sync and once with it.
    return bench::Main(
        argc, argv, "admin_bench",
        {
            {"load / raw read", "BM_LoadAdminFile", "BM_RawRead"},
            {"save / raw write+fsync+rename", "BM_SaveAdminFile", "BM_RawWriteFsyncRename/sync_dir:0"},
            {"save / raw write+fsync+rename+dir fsync", "BM_SaveAdminFile",
             "BM_RawWriteFsyncRename/sync_dir:1"},
            {"save with history / without", "BM_SaveChanging/history:1", "BM_SaveChanging/history:0"},
            {"save with log entry / without", "BM_SaveLogged/log:1", "BM_SaveLogged/log:0"},
            {"parse / memcpy", "BM_ParseAdminFile", "BM_Memcpy"},
            {"serialize / memcpy", "BM_SerializeAdminFile", "BM_Memcpy"},
        });
}
