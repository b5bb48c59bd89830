// Runs the real admindb executable in a fresh directory of its own and captures what it does.
#pragma once

#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "admindb_bytes.h"
#include "os_support.h"
#include "run_program.h"

namespace cli_test {

namespace fs = std::filesystem;
using testing_support::Bytes;

using RunResult = test_run::ProgramResult;

// The address-space limit every run gets: what the tool may use on any input. AddressSanitizer
// reserves terabytes of address space up front, so a sanitized build runs without it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif
inline constexpr std::size_t kAddressSpaceLimit = 64 * 1024 * 1024;

struct RunOptions {
    std::string input;             // standard input
    std::string inputPath;         // or this file (/dev/zero, say) as standard input
    std::string outputPath;        // standard output to this file (/dev/full, say), not captured
    std::function<bool()> inChild; // POSIX only: a limit or a user for the child (sandbox_posix.h)
    std::vector<std::pair<std::string, std::string>> environment; // variables for the child (name, value)
    std::string program = ADMINDB_PATH;                           // the executable to run
    int timeoutSeconds = 60; // then the child is killed: a runaway never hangs the tests
};

inline RunOptions Input(std::string input)
{
    RunOptions options;
    options.input = std::move(input);
    return options;
}

class Sandbox {
  public:
    Sandbox()
    {
        std::random_device random;
        for (int attempt = 0; root_.empty(); ++attempt) {
            if (attempt == 100)
                throw std::runtime_error("cannot make a sandbox folder");
            const fs::path candidate =
                fs::temp_directory_path() / ("admindb-cli-" + std::to_string(random()));
            std::error_code taken;
            if (fs::create_directory(candidate, taken))
                root_ = candidate;
        }
        fs::permissions(root_, fs::perms::owner_all); // private, as mkdtemp makes it
        work_ = root_ / "work";
        fs::create_directory(work_);
    }
    ~Sandbox()
    {
        std::error_code ignored;
        fs::permissions(work_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const fs::path& Work() const { return work_; }
    const fs::path& Root() const { return root_; }

    void Write(const std::string& name, const Bytes& bytes) const
    {
        testing_support::WriteBytes(work_ / name, bytes);
    }
    void Write(const std::string& name, const std::string& text) const
    {
        Write(name, Bytes(text.begin(), text.end()));
    }
    Bytes Read(const std::string& name) const { return testing_support::ReadBytes(work_ / name); }
    std::string ReadText(const std::string& name) const
    {
        const Bytes bytes = Read(name);
        return std::string(bytes.begin(), bytes.end());
    }
    bool Exists(const std::string& name) const { return fs::exists(work_ / name); }

    // Every name in the working directory, hidden ones (a left-over temporary file) included, but
    // the history folder.
    std::set<std::string> Files() const { return test_os::TempDir::EntriesOf(work_); }

    RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) const
    {
        fs::path inputPath = options.inputPath;
        if (inputPath.empty()) {
            inputPath = root_ / "stdin";
            testing_support::WriteBytes(inputPath, Bytes(options.input.begin(), options.input.end()));
        }

        test_run::ProgramRun run;
        run.program = options.program;
        run.args = args;
        run.folder = work_.u8string();
        run.inputPath = inputPath.u8string();
        run.outputPath = options.outputPath;
        run.timeoutSeconds = options.timeoutSeconds;
        if (!kAddressSanitizer)
            run.addressSpaceLimit = kAddressSpaceLimit;
        run.inChild = options.inChild;
        run.environment = options.environment;
        return test_run::RunProgram(run);
    }

  private:
    fs::path root_;
    fs::path work_;
};

} // namespace cli_test
