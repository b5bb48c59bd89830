// Directory snapshots on Windows: the file index (what stands for an inode there) and the last
// write time, read without following links.
#include <wx/msw/wrapwin.h>

#include "editor_fixture.h"

namespace gui_test {

std::map<std::string, FileState> SnapshotDirectory(const std::filesystem::path& dir)
{
    std::map<std::string, FileState> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const HANDLE file =
            ::CreateFileW(entry.path().wstring().c_str(), FILE_READ_ATTRIBUTES,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool read = ::GetFileInformationByHandle(file, &info) != 0;
        ::CloseHandle(file);
        if (!read)
            continue;
        FileState state;
        state.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        state.inode = static_cast<std::uintmax_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
        // 100 ns ticks since 1601, counted from 1970 so that nanoseconds fit
        const std::uint64_t ticks = static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                                    info.ftLastWriteTime.dwLowDateTime;
        state.modifiedNs = (static_cast<std::int64_t>(ticks) - 116444736000000000) * 100;
        if (!state.directory && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            state.bytes = testing_support::ReadBytes(entry.path());
        entries[entry.path().filename().string()] = std::move(state);
    }
    return entries;
}

} // namespace gui_test
