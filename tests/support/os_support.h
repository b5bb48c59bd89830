// Temporary directories for the tests that touch the file system, on every system. The helpers
// that only POSIX systems have (modes, users, forked children) are in os_support_posix.h.
#pragma once

#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

namespace test_os {

namespace fs = std::filesystem;

// Where writes keep the versions of "admindb" they replace.
inline constexpr const char* HistoryFolderName = ".admindb.history";
// On POSIX systems, the file writers take their turn on: made by the first write, then kept.
inline constexpr const char* TurnFileName = ".admindb.turn";

// True for what writes are meant to leave beside "admindb" besides the file itself: the history
// folder and the turn file (as a regular file only: anything else there is someone else's).
inline bool KeptBesideTheFile(const fs::directory_entry& entry)
{
    const fs::path name = entry.path().filename();
    std::error_code ec;
    return name == HistoryFolderName ||
           (name == TurnFileName && entry.is_regular_file(ec) && !entry.is_symlink(ec));
}

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir()
    {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const fs::path candidate =
                fs::temp_directory_path() / ("admin_tests." + std::to_string(random()));
            if (fs::create_directory(candidate))
                path_ = candidate;
        }
        if (path_.empty())
            throw std::runtime_error("no fresh temporary directory");
        // Private to the test's user, where the system has permission bits.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::replace);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

    // The names in the directory: a save must leave no temporary file behind. The history folder
    // and the turn file are left out; the history and turn tests look at them themselves.
    std::set<std::string> Entries() const { return EntriesOf(path_); }
    static std::set<std::string> EntriesOf(const fs::path& dir)
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (!KeptBesideTheFile(e))
                names.insert(e.path().filename().string());
        }
        return names;
    }

  private:
    fs::path path_;
};

} // namespace test_os
