// admindb as a process, the way a fleet runs it: applying a desired state of 1000 admins (roles,
// passwords, permissions) beside listing the same file, and proof that an apply that changes
// nothing writes nothing. Each iteration starts the real program, so its start-up counts as it
// does for a user. The files live in a fresh directory under $ADMIN_BENCH_DIR (default: the
// system's temporary directory).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using bench::Check;

// Runs admindb with standard input from `input` and its output thrown away; true when it exits 0.
bool Admindb(std::vector<std::string> args, const std::string& input = "/dev/null")
{
    args.insert(args.begin(), {ADMINDB_PATH, "--file", (bench::Dir() / "admindb").string()});
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    int status = 0;
    return failed == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A desired state of 1000 admins, each with a role, permissions of its own and a password; with
// `variant`, the last admin's id differs.
std::string StateFile(bool variant)
{
    const fs::path path = bench::Dir() / (variant ? "state-b.json" : "state-a.json");
    std::ofstream out(path);
    out << R"({"roles": {"moderator": ["kick", "mute"], "senior": ["kick", "mute", "ban", "ipban"]},)"
        << "\n \"admins\": [\n";
    for (int i = 0; i < 1000; ++i) {
        out << R"(  {"name": "admin)" << i << R"(", "id": "STEAM_0:1:)" << 100000 + i + (variant && i == 999)
            << R"(", "password": "pw)" << i * 7919 << R"(", "roles": [")" << (i % 2 ? "moderator" : "senior")
            << R"("], "permissions": [")" << (i % 3 ? "nextlevel" : "lockserver") << "\"]}"
            << (i < 999 ? ",\n" : "\n");
    }
    out << "]}\n";
    return path.string();
}

// What shows that the file was written: its inode (a replace makes a new one), its time and size.
std::string Stamp()
{
    struct stat st {};
    Check(::stat((bench::Dir() / "admindb").c_str(), &st) == 0, "stat");
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_size);
}

std::size_t KeptVersions()
{
    const fs::path history = bench::Dir() / ".admindb.history";
    if (!fs::exists(history))
        return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(history), fs::directory_iterator()));
}

// The file as state A makes it.
void Applied()
{
    static const std::string state = StateFile(false);
    Check(Admindb({"import", state, "--replace"}), "apply state A");
}

void BM_List(benchmark::State& state)
{
    Applied();
    for (auto _ : state)
        Check(Admindb({"list"}), "list");
}

void BM_ListJson(benchmark::State& state)
{
    Applied();
    for (auto _ : state)
        Check(Admindb({"list", "--json"}), "list --json");
}

// The same state again: range(0) = 1 asks for the JSON result, as the Ansible module does. No
// iteration may write the file or keep a version.
void BM_ApplyUnchanged(benchmark::State& state)
{
    Applied();
    const std::string input = StateFile(false);
    std::vector<std::string> args{"import", input, "--keep-unlisted"};
    if (state.range(0))
        args.push_back("--json");
    const std::string stamp = Stamp();
    const std::size_t versions = KeptVersions();
    for (auto _ : state)
        Check(Admindb(args), "apply");
    if (Stamp() != stamp || KeptVersions() != versions)
        state.SkipWithError("an apply that changes nothing wrote the file");
    state.counters["writes"] = 0;
}

// States A and B in turn: each apply changes one id, writes the file and keeps the version it
// replaces (the default 50 are kept, so old ones are pruned as it runs).
void BM_ApplyChanging(benchmark::State& state)
{
    Applied();
    const std::string a = StateFile(false), b = StateFile(true);
    bool flip = false;
    for (auto _ : state) {
        Check(Admindb({"import", flip ? a : b, "--keep-unlisted"}), "apply");
        flip = !flip;
    }
}

// A write log of 1000 entries on the file of 1000 admins, each entry one admin's permissions
// changed, as `set` writes them: made once, from the entry a real `set` wrote.
void Logged()
{
    static bool made = false;
    if (made)
        return;
    Applied();
    Check(Admindb({"set", "admin1", "--grant", "ban", "--reason", "benchmark"}), "set");
    const fs::path log = bench::Dir() / ".admindb.history" / "writes.log";
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    const std::size_t at = last.find("\"admin1\"");
    Check(at != std::string::npos, "a logged set");
    std::ofstream out(log, std::ios::trunc);
    for (int i = 0; i < 1000; ++i)
        out << last.substr(0, at) << "\"admin" << i << "\"" << last.substr(at + 8) << "\n";
    Check(out.good(), "write the log");
    made = true;
}

// `log` over 1000 entries (range(0) = 1: with --json; 2: only the entries of one admin).
void BM_Log(benchmark::State& state)
{
    Logged();
    std::vector<std::string> args{"log"};
    if (state.range(0) == 1)
        args.push_back("--json");
    if (state.range(0) == 2)
        args.push_back("admin500");
    for (auto _ : state)
        Check(Admindb(args), "log");
}

BENCHMARK(BM_List)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListJson)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyUnchanged)->ArgName("json")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyChanging)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Log)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::Main(argc, argv, "admindb_bench",
                       {
                           {"apply 1000, no change / list", "BM_ApplyUnchanged/json:0", "BM_List"},
                           {"apply 1000, no change, --json / list", "BM_ApplyUnchanged/json:1", "BM_List"},
                           {"apply 1000, one id changed / list", "BM_ApplyChanging", "BM_List"},
                           {"log of 1000 entries / list", "BM_Log/mode:0", "BM_List"},
                           {"log --json of 1000 entries / list", "BM_Log/mode:1", "BM_List"},
                           {"log ADMIN of 1000 entries / list", "BM_Log/mode:2", "BM_List"},
                       });
}
