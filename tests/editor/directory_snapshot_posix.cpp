// Directory snapshots on POSIX: the inode and the modification time from lstat. The writers' turn
// file is left out: the first write makes it and every later one keeps it as it is.
#include <sys/stat.h>

#include "editor_fixture.h"
#include "os_support.h"

namespace gui_test {

std::map<std::string, FileState> SnapshotDirectory(const std::filesystem::path& dir)
{
    std::map<std::string, FileState> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 ||
            (entry.path().filename() == test_os::TurnFileName && S_ISREG(st.st_mode)))
            continue;
        FileState state;
        state.directory = S_ISDIR(st.st_mode);
        state.inode = st.st_ino;
        state.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (S_ISREG(st.st_mode))
            state.bytes = testing_support::ReadBytes(entry.path());
        entries[entry.path().filename().string()] = std::move(state);
    }
    return entries;
}

} // namespace gui_test
