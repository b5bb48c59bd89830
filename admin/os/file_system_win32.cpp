// The file-system seam on Windows. Paths arrive as UTF-8 and go to the W functions as UTF-16; every
// file is a raw handle read and written with ReadFile/WriteFile, so no C runtime text mode can
// touch a byte.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "file_system.h"

namespace admin::fs {

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// How long a replace waits for another program to let go of the file it replaces.
constexpr std::chrono::milliseconds InUseWait{2000};

HANDLE Handle(const FileHandle& handle)
{
    return reinterpret_cast<HANDLE>(handle.Get());
}

bool Fail(Failure& failure, std::string reason, bool missing = false, bool denied = false)
{
    failure.reason = std::move(reason);
    failure.missing = missing;
    failure.denied = denied;
    return false;
}

std::string Narrow(const wchar_t* text, std::size_t size)
{
    if (size == 0 || size > INT_MAX)
        return {};
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
    if (n > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
    return out;
}

// The system's words for an error the table below does not know, in English where Windows has
// them (the program's own messages are English), else in the display language.
std::string SystemMessage(DWORD err)
{
    for (const DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
        wchar_t* text = nullptr;
        const DWORD n = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, err, language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (n > 0 && text) {
            std::string message = Narrow(text, n);
            ::LocalFree(text);
            while (!message.empty() && (message.back() == '.' || message.back() == '\r' ||
                                        message.back() == '\n' || message.back() == ' '))
                message.pop_back();
            if (!message.empty())
                return message;
        }
    }
    return "system error " + std::to_string(err);
}

// The common reasons in the words the other systems use, so that what the programs show (and what
// their tests read) does not depend on the system or on Windows' display language.
std::string Reason(DWORD err)
{
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return "No such file or directory";
    case ERROR_ACCESS_DENIED: return "Permission denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "it is in use by another program";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "File exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    case ERROR_WRITE_PROTECT: return "Read-only file system";
    case ERROR_DIRECTORY: return "Not a directory";
    case ERROR_DIR_NOT_EMPTY: return "Directory not empty";
    case ERROR_FILENAME_EXCED_RANGE: return "File name too long";
    case ERROR_NOT_SAME_DEVICE: return "Invalid cross-device link";
    case ERROR_TOO_MANY_LINKS: return "Too many links";
    case ERROR_CANT_RESOLVE_FILENAME: return "Too many levels of symbolic links";
    default: return SystemMessage(err);
    }
}

bool IsMissing(DWORD err)
{
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_DRIVE ||
           err == ERROR_BAD_NETPATH || err == ERROR_BAD_NET_NAME;
}

bool Fail(Failure& failure, DWORD err)
{
    return Fail(failure, Reason(err), IsMissing(err), err == ERROR_ACCESS_DENIED);
}

// Windows makes these names devices in every folder, in any case and with any extension ("nul.txt",
// "Com1", "LPT1:"), whatever hardware the machine has. They are refused by name, so that what a load
// or a save does with one never depends on whether the machine has that port.
bool IsReservedDeviceName(const std::string& path)
{
    // "\\?\" hands the name to the file system as it is: there it is an ordinary file.
    if (path.compare(0, 4, "\\\\?\\") == 0)
        return false;
    std::string name = BaseNameOf(path);
    name.resize(std::min(name.size(), name.find_first_of(".:")));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL")
        return true;
    const std::string port = name.substr(0, 3);
    if (port != "COM" && port != "LPT")
        return false;
    const std::string number = name.substr(3);
    // 1 to 9, and the superscript digits that Windows counts as well (in UTF-8).
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xc2\xb9" ||
           number == "\xc2\xb2" || number == "\xc2\xb3";
}

// Every path reaches the system through here.
bool Widen(const std::string& text, std::wstring& wide, Failure& failure)
{
    wide.clear();
    if (IsReservedDeviceName(text)) {
        ::SetLastError(ERROR_INVALID_NAME); // for a caller that tells errors apart
        return Fail(failure, "it is a device");
    }
    if (text.empty())
        return true;
    const int n = text.size() > INT_MAX ? 0
                                        : ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                                                static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0)
        return Fail(failure, "the name is not valid UTF-8");
    wide.resize(static_cast<std::size_t>(n));
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          wide.data(), n);
    // The W functions would stop at a zero and name another file.
    if (wide.find(L'\0') != std::wstring::npos)
        return Fail(failure, "the name contains a zero byte");
    return true;
}

HANDLE OpenHandle(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                  Failure& failure)
{
    std::wstring wide;
    if (!Widen(path, wide, failure))
        return INVALID_HANDLE_VALUE;
    const HANDLE h = ::CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = ::GetLastError();
        Fail(failure, err);
        ::SetLastError(err); // for a caller that tells errors apart
    }
    return h;
}

// FILETIME ticks (100 ns since 1601) as nanoseconds since 1970.
std::int64_t Nanoseconds(std::int64_t ticks)
{
    return (ticks - 116444736000000000LL) * 100;
}

std::int64_t Nanoseconds(const FILETIME& t)
{
    return Nanoseconds(static_cast<std::int64_t>(std::uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime));
}

// A symbolic link, a junction or another reparse point that names a file elsewhere; the others (a
// file kept in the cloud, a deduplicated one) are the file itself.
bool IsLinkTag(DWORD tag)
{
    return IsReparseTagNameSurrogate(tag);
}

bool IsOtherReparsePoint(HANDLE h)
{
    FILE_ATTRIBUTE_TAG_INFO tag{};
    return ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
           (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !IsLinkTag(tag.ReparseTag);
}

// Windows has no owner, group or permission bits to report (it has ACLs): they stay 0.
FileInfo InfoOf(HANDLE h)
{
    FileInfo info;
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        info.kind = Kind::Other; // a console, a device, a pipe
        return info;
    }
    BY_HANDLE_FILE_INFORMATION by{};
    if (!::GetFileInformationByHandle(h, &by))
        return {};
    info.kind = (by.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Directory : Kind::Regular;
    // Only a handle opened on the reparse point itself sees it: one opened through it sees the target.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if ((by.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
        IsLinkTag(tag.ReparseTag))
        info.kind = Kind::Link;
    info.stamp.device = by.dwVolumeSerialNumber;
    info.stamp.inode = std::uint64_t{by.nFileIndexHigh} << 32 | by.nFileIndexLow;
    info.stamp.size = std::uint64_t{by.nFileSizeHigh} << 32 | by.nFileSizeLow;
    info.stamp.modifiedNs = Nanoseconds(by.ftLastWriteTime);
    FILE_BASIC_INFO basic{};
    info.stamp.changedNs = ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)
                               ? Nanoseconds(basic.ChangeTime.QuadPart)
                               : info.stamp.modifiedNs;
    info.links = by.nNumberOfLinks;
    return info;
}

// What path names, following reparse points or not. A file another program holds without sharing
// still answers: asking for attributes alone never conflicts with a sharing mode.
FileInfo InspectWith(const std::string& path, DWORD flags)
{
    if (IsReservedDeviceName(path)) {
        FileInfo device;
        device.kind = Kind::Other;
        return device;
    }
    Failure failure;
    const HANDLE h = OpenHandle(path, FILE_READ_ATTRIBUTES, ShareAll, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | flags, failure);
    if (h == INVALID_HANDLE_VALUE) {
        // Where even that is refused, the folder's listing still tells what the entry is.
        std::wstring wide;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (failure.missing || !Widen(path, wide, failure) ||
            !::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
            return {};
        FileInfo info;
        info.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Directory : Kind::Regular;
        info.stamp.size = std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
        info.stamp.modifiedNs = Nanoseconds(data.ftLastWriteTime);
        info.stamp.changedNs = info.stamp.modifiedNs;
        info.links = 1;
        return info;
    }
    const FileInfo info = InfoOf(h);
    ::CloseHandle(h);
    return info;
}

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// "C:" and the like: a drive's current folder, which a name may follow without a separator.
bool StartsWithDrive(const std::string& path)
{
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string RandomPart()
{
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device source;
    std::string part;
    for (int i = 0; i < 2; ++i) {
        std::uint32_t bits = source();
        for (int j = 0; j < 5; ++j, bits /= 36)
            part += digits[bits % 36];
    }
    return part;
}

} // namespace

struct Access {
    static File Wrap(HANDLE h)
    {
        File file;
        file.handle_ = FileHandle(reinterpret_cast<std::intptr_t>(h));
        return file;
    }
    static HANDLE Get(const File& file) { return Handle(file.handle_); }
};

void FileHandleKind::Close(std::intptr_t handle) noexcept
{
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

std::optional<std::size_t> File::ReadUpTo(void* into, std::size_t size, Failure& failure)
{
    auto* p = static_cast<unsigned char*>(into);
    std::size_t got = 0;
    while (got < size) {
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(Handle(handle_), p + got, ask, &n, nullptr)) {
            Fail(failure, ::GetLastError());
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

std::optional<std::size_t> File::ReadUpToAt(std::uint64_t offset, void* into, std::size_t size,
                                            Failure& failure)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(Handle(handle_), at, nullptr, FILE_BEGIN)) {
        Fail(failure, ::GetLastError());
        return std::nullopt;
    }
    return ReadUpTo(into, size, failure);
}

bool File::WriteAll(const void* data, std::size_t size, Failure& failure)
{
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(Handle(handle_), p, ask, &n, nullptr))
            return Fail(failure, ::GetLastError());
        if (n == 0)
            return Fail(failure, ERROR_WRITE_FAULT);
        p += n;
        size -= n;
    }
    return true;
}

bool File::WriteAllAt(std::uint64_t offset, const void* data, std::size_t size, Failure& failure)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(Handle(handle_), at, nullptr, FILE_BEGIN))
        return Fail(failure, ::GetLastError());
    return WriteAll(data, size, failure);
}

bool File::Truncate(std::uint64_t size, Failure& failure)
{
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFileInformationByHandle(Handle(handle_), FileEndOfFileInfo, &end, sizeof end) ||
           Fail(failure, ::GetLastError());
}

bool File::Sync(Failure& failure)
{
    return ::FlushFileBuffers(Handle(handle_)) || Fail(failure, ::GetLastError());
}

bool File::Close(Failure& failure)
{
    return ::CloseHandle(reinterpret_cast<HANDLE>(handle_.Release())) || Fail(failure, ::GetLastError());
}

FileInfo File::Info() const
{
    return InfoOf(Handle(handle_));
}

namespace {

// Shared for reading, writing and deleting, so that a writer may replace the file meanwhile (see
// Replace). Where links are not to be followed, a reparse point that is no link is opened as the
// file it is, so that its content is read.
std::optional<File> OpenRegularForReading(const std::string& path, DWORD flags, FileInfo& info,
                                          Failure& failure)
{
    HANDLE h =
        OpenHandle(path, GENERIC_READ, ShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags, failure);
    if (h != INVALID_HANDLE_VALUE && (flags & FILE_FLAG_OPEN_REPARSE_POINT) && IsOtherReparsePoint(h)) {
        ::CloseHandle(h);
        h = OpenHandle(path, GENERIC_READ, ShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, failure);
    }
    if (h == INVALID_HANDLE_VALUE) {
        info = InspectWith(path, flags);
        return std::nullopt;
    }
    File file = Access::Wrap(h);
    info = file.Info();
    if (info.kind != Kind::Regular)
        return std::nullopt;
    return file;
}

std::optional<File> Create(const std::string& path, Failure& failure, DWORD* err = nullptr)
{
    const HANDLE h = OpenHandle(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, failure);
    if (err)
        *err = ::GetLastError();
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    return Access::Wrap(h);
}

} // namespace

std::optional<File> OpenForReading(const std::string& path, FileInfo& info, Failure& failure)
{
    return OpenRegularForReading(path, 0, info, failure);
}

std::optional<File> OpenEntryForReading(const std::string& path, FileInfo& info, Failure& failure)
{
    return OpenRegularForReading(path, FILE_FLAG_OPEN_REPARSE_POINT, info, failure);
}

std::optional<File> OpenForWritingInPlace(const std::string& path, Failure& failure)
{
    const HANDLE h = OpenHandle(path, GENERIC_WRITE, ShareAll, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, failure);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    File file = Access::Wrap(h);
    if (file.Info().kind != Kind::Regular) {
        Fail(failure, "not a regular file");
        return std::nullopt;
    }
    return file;
}

std::optional<File> CreateUnique(const std::string& prefix, std::string& name, Failure& failure)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = prefix + RandomPart();
        DWORD err = 0;
        if (std::optional<File> file = Create(candidate, failure, &err)) {
            name = candidate;
            return file;
        }
        // Taken (a name differing only in case counts), or a removed file whose name is not free yet.
        const bool taken = err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS ||
                           (err == ERROR_ACCESS_DENIED && InspectWith(candidate, 0).kind != Kind::Missing);
        if (!taken)
            return std::nullopt;
    }
    return std::nullopt;
}

FileInfo Inspect(const std::string& path)
{
    return InspectWith(path, 0);
}

FileInfo InspectEntry(const std::string& path)
{
    return InspectWith(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

// Symbolic links are rare on Windows (creating one takes a privilege or developer mode): the system
// follows a whole chain of them and names the final file. A dangling link cannot be followed this
// way, and the save then fails rather than replace the link with a file.
std::optional<std::string> ResolveLinks(const std::string& path, Failure& failure)
{
    if (InspectEntry(path).kind != Kind::Link)
        return path;
    const HANDLE h =
        OpenHandle(path, FILE_READ_ATTRIBUTES, ShareAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, failure);
    if (h == INVALID_HANDLE_VALUE) {
        if (failure.missing)
            Fail(failure, "the file it points at does not exist");
        return std::nullopt;
    }
    std::wstring target(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(h, target.data(), static_cast<DWORD>(target.size()),
                                          FILE_NAME_NORMALIZED);
    if (n >= target.size()) {
        target.resize(n);
        n = ::GetFinalPathNameByHandleW(h, target.data(), static_cast<DWORD>(target.size()),
                                        FILE_NAME_NORMALIZED);
    }
    const DWORD err = ::GetLastError();
    ::CloseHandle(h);
    if (n == 0 || n >= target.size()) {
        Fail(failure, err);
        return std::nullopt;
    }
    target.resize(n);
    // "\\?\C:\..." and "\\?\UNC\server\share\..." back to the forms every program understands.
    if (target.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        target = L"\\\\" + target.substr(8);
    else if (target.compare(0, 4, L"\\\\?\\") == 0)
        target = target.substr(4);
    return Narrow(target.data(), target.size());
}

// Windows keeps who may use a file in its ACL, not in an owner, a group and permission bits. The new
// file, created in the same folder, inherits that folder's ACL, which is what the old file has
// unless someone gave it its own by hand: such an ACL is not carried over. A copy inherits its
// folder's ACL, as the original did.
bool SetOwner(File&, std::uint32_t, std::uint32_t, Failure&)
{
    return true;
}

// The same for its permissions: a POSIX ACL has no meaning here, and the new file's or copy's ACL is
// the one it inherits from its folder.
bool SetPermissions(File&, std::uint32_t, const Acl&, Failure&)
{
    return true;
}

std::uint32_t ProcessUser()
{
    return 0;
}

// FileInfo carries no owner or group on Windows: nobody is a member of group 0 by its account.
bool MemberOf(std::uint32_t, std::uint32_t)
{
    return false;
}

bool MakeFolder(const std::string& path, Failure& failure)
{
    std::wstring wide;
    if (!Widen(path, wide, failure))
        return false;
    if (!::CreateDirectoryW(wide.c_str(), nullptr))
        return Fail(failure, ::GetLastError());
    // A dot folder is out of sight elsewhere; Explorer hides it only with this attribute.
    if (BaseNameOf(path).compare(0, 1, ".") == 0)
        ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN);
    return true;
}

// The folder inherits its ACL from the folder it is in, as the file does (see SetOwner).
// FileInfo carries no owner on Windows: there is no name to give, and callers show none.
std::string UserName(std::uint32_t)
{
    return {};
}

// A new file's access comes from its folder's ACL.
bool SetNewFileMode(File&, Failure&)
{
    return true;
}

namespace {

// The full NT form of a path (\??\C:\data\admindb), which a rename by handle needs.
std::wstring NtPath(const std::wstring& path)
{
    const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(n, L'\0');
    const DWORD got = n ? ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr) : 0;
    if (got == 0 || got >= n)
        return {};
    full.resize(got);
    if (full.compare(0, 4, L"\\\\?\\") == 0 || full.compare(0, 4, L"\\\\.\\") == 0)
        return L"\\??\\" + full.substr(4);
    if (full.compare(0, 2, L"\\\\") == 0)
        return L"\\??\\UNC\\" + full.substr(2);
    return L"\\??\\" + full;
}

// FileRenameInfoEx (Windows 10 1607), which MinGW's headers declare only for a _WIN32_WINNT beyond
// any real one.
constexpr auto RenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Replaces `to` even while others hold it open (sharing it for deletion, as this program's readers
// do): their handles keep the old file. Windows 10 offers this on NTFS; elsewhere it fails and the
// caller waits for the holders instead.
bool ReplaceKeepingOpenHandles(const std::wstring& from, const std::wstring& to)
{
    const std::wstring target = NtPath(to);
    if (target.empty())
        return false;
    const HANDLE h = ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, ShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const std::size_t size = std::max(sizeof(FILE_RENAME_INFO), offsetof(FILE_RENAME_INFO, FileName) +
                                                                    (target.size() + 1) * sizeof(wchar_t));
    std::vector<unsigned char> buffer(size, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), info->FileName);
    const bool done = ::SetFileInformationByHandle(h, RenameInfoEx, info, static_cast<DWORD>(size));
    ::CloseHandle(h);
    return done;
}

} // namespace

// MoveFileExW rather than ReplaceFileW: it is a single rename that also serves a target that does
// not exist yet, while ReplaceFileW works in steps and can fail halfway with the target moved aside.
// A program that holds the target open without sharing it for deletion (an editor, a scanner, the
// game server) blocks the rename for as long as it holds it: a short wait, then a clear reason.
bool Replace(const std::string& from, const std::string& to, Failure& failure)
{
    std::wstring wideFrom, wideTo;
    if (!Widen(from, wideFrom, failure) || !Widen(to, wideTo, failure))
        return false;
    // Asked before the rename, which some file systems would let replace it anyway.
    const DWORD attributes = ::GetFileAttributesW(wideTo.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return Fail(failure, "it is marked read-only");
    const auto deadline = std::chrono::steady_clock::now() + InUseWait;
    auto pause = std::chrono::milliseconds(10);
    for (;;) {
        if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD err = ::GetLastError();
        if (err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION && err != ERROR_ACCESS_DENIED)
            return Fail(failure, err);
        // A plain rename refuses a target that is open at all, even when shared for deletion.
        if (err == ERROR_ACCESS_DENIED && ReplaceKeepingOpenHandles(wideFrom, wideTo))
            return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            // Access denied while the file may be deleted means handles on it; otherwise it is the ACL.
            const HANDLE probe =
                ::CreateFileW(wideTo.c_str(), DELETE, ShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            const DWORD probeErr = ::GetLastError();
            if (probe != INVALID_HANDLE_VALUE)
                ::CloseHandle(probe);
            const bool inUse = err != ERROR_ACCESS_DENIED || probe != INVALID_HANDLE_VALUE ||
                               probeErr == ERROR_SHARING_VIOLATION;
            return Fail(failure, inUse ? "it is in use by another program" : Reason(err));
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(200));
    }
}

bool Link(const std::string& existing, const std::string& name, Failure& failure)
{
    std::wstring wideExisting, wideName;
    if (!Widen(existing, wideExisting, failure) || !Widen(name, wideName, failure))
        return false;
    // A name of a file that another program holds without sharing it for deletion cannot be removed
    // again until that program lets go: the caller copies instead, which it can always undo.
    const HANDLE probe = ::CreateFileW(wideExisting.c_str(), DELETE, ShareAll, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION)
        return Fail(failure, ERROR_SHARING_VIOLATION);
    if (probe != INVALID_HANDLE_VALUE)
        ::CloseHandle(probe);
    return ::CreateHardLinkW(wideName.c_str(), wideExisting.c_str(), nullptr) ||
           Fail(failure, ::GetLastError());
}

namespace {

// Removes a read-only name as other systems do (the folder decides, not the file), and keeps the
// file read-only for the names it still has: a version linked to a read-only file is one.
bool RemoveReadOnly(const std::wstring& path)
{
    const HANDLE h = ::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                   ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILE_BASIC_INFO basic{};
    bool done = ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
                (basic.FileAttributes & FILE_ATTRIBUTE_READONLY);
    if (done) {
        FILE_BASIC_INFO writable = basic;
        writable.FileAttributes &= ~DWORD{FILE_ATTRIBUTE_READONLY};
        FILE_DISPOSITION_INFO dispose{TRUE};
        done = ::SetFileInformationByHandle(h, FileBasicInfo, &writable, sizeof writable) &&
               ::SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose);
        ::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
    }
    ::CloseHandle(h);
    return done;
}

} // namespace

bool Remove(const std::string& path, Failure& failure)
{
    std::wstring wide;
    if (!Widen(path, wide, failure))
        return false;
    if (::DeleteFileW(wide.c_str()))
        return true;
    const DWORD err = ::GetLastError();
    return (err == ERROR_ACCESS_DENIED && RemoveReadOnly(wide)) || Fail(failure, err);
}

// Nothing to do: Windows cannot flush a folder through an ordinary handle, and the replace asked
// for MOVEFILE_WRITE_THROUGH, so the rename is on disk when it returns.
void SyncFolder(const std::string&) {}

std::optional<Names> NamesStartingWith(const std::string& folder, const std::string& prefix, Failure& failure)
{
    std::wstring pattern;
    if (!Widen(Join(folder, "*"), pattern, failure))
        return std::nullopt;
    Names names;
    WIN32_FIND_DATAW found;
    const HANDLE search =
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        // Nothing matches "*" only in a drive's empty root, which has no "." entry.
        const DWORD err = ::GetLastError();
        if (err == ERROR_FILE_NOT_FOUND)
            return names;
        Fail(failure, err);
        return std::nullopt;
    }
    do {
        const std::string name = Narrow(found.cFileName, wcsnlen(found.cFileName, MAX_PATH));
        if (name != "." && name != ".." && name.compare(0, prefix.size(), prefix) == 0)
            names.push_back(name);
    } while (::FindNextFileW(search, &found));
    const DWORD err = ::GetLastError();
    ::FindClose(search);
    if (err != ERROR_NO_MORE_FILES) {
        Fail(failure, err);
        return std::nullopt;
    }
    return names;
}

// Both separators count, and a drive's root or current folder ("C:\", "C:") is a folder of its own.
std::string FolderOf(const std::string& path)
{
    const std::size_t drive = StartsWithDrive(path) ? 2 : 0;
    std::size_t slash = std::string::npos;
    for (std::size_t i = path.size(); i > drive; --i) {
        if (IsSeparator(path[i - 1])) {
            slash = i - 1;
            break;
        }
    }
    if (slash == std::string::npos)
        return drive ? path.substr(0, 2) : ".";
    return slash == drive ? path.substr(0, slash + 1) : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const std::size_t drive = StartsWithDrive(path) ? 2 : 0;
    for (std::size_t i = path.size(); i > drive; --i) {
        if (IsSeparator(path[i - 1]))
            return path.substr(i);
    }
    return path.substr(drive);
}

// With the separator the folder already uses, so that a path reads as the user wrote it.
std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder == ".")
        return name;
    if (IsSeparator(folder.back()) || (folder.size() == 2 && StartsWithDrive(folder)))
        return folder + name;
    const char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
    return folder + separator + name;
}

// The writers' turn is a named mutex derived from the folder's identity (volume and file index),
// not a lock on a file: Windows cannot lock a folder, a lock file would be a file left behind, and
// the system gives up a mutex whose holder ended (the next waiter is told it was abandoned). Its
// name lives in the logon session, as the programs that write one file do. A mutex is owned by a
// thread: the turn must be released by the thread that took it. The mutex lets its owning thread in
// again; the names this process holds make a second turn wait, as another program would.
namespace {

struct Turn {
    HANDLE mutex;
    std::wstring name;
};

std::mutex heldNamesLock;
std::set<std::wstring> heldNames;

std::wstring Hex(std::uint64_t value)
{
    std::wstring text;
    do {
        text.insert(text.begin(), L"0123456789abcdef"[value % 16]);
        value /= 16;
    } while (value != 0);
    return text;
}

} // namespace

void TurnHandleKind::Close(std::intptr_t handle) noexcept
{
    auto* turn = reinterpret_cast<Turn*>(handle);
    {
        const std::lock_guard<std::mutex> guard(heldNamesLock);
        heldNames.erase(turn->name);
    }
    ::ReleaseMutex(turn->mutex);
    ::CloseHandle(turn->mutex);
    delete turn;
}

TurnLock::Outcome TurnLock::Acquire(const std::string& path, const FileInfo* /*newTurnFile*/,
                                    std::chrono::milliseconds wait, TurnLock& lock, Failure& failure)
{
    const HANDLE dir = OpenHandle(FolderOf(path), FILE_READ_ATTRIBUTES, ShareAll, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, failure);
    if (dir == INVALID_HANDLE_VALUE)
        return Outcome::Failed;
    BY_HANDLE_FILE_INFORMATION by{};
    const bool known = ::GetFileInformationByHandle(dir, &by);
    const DWORD err = ::GetLastError();
    ::CloseHandle(dir);
    if (!known) {
        Fail(failure, err);
        return Outcome::Failed;
    }
    if (!(by.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Fail(failure, ERROR_DIRECTORY);
        return Outcome::Failed;
    }
    const std::wstring name = L"Local\\admindb-writers-" + Hex(by.dwVolumeSerialNumber) + L"-" +
                              Hex(std::uint64_t{by.nFileIndexHigh} << 32 | by.nFileIndexLow);
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex) {
        Fail(failure, ::GetLastError());
        return Outcome::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const DWORD waited =
            ::WaitForSingleObject(mutex, static_cast<DWORD>(std::max<std::int64_t>(left.count(), 0)));
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            {
                // Abandoned: its holder ended without letting go, and its name here is stale.
                const std::lock_guard<std::mutex> guard(heldNamesLock);
                if (heldNames.insert(name).second || waited == WAIT_ABANDONED) {
                    lock = TurnLock();
                    lock.handle_ = TurnHandle(reinterpret_cast<std::intptr_t>(new Turn{mutex, name}));
                    return Outcome::Held;
                }
            }
            // This thread holds the turn already, through another lock.
            ::ReleaseMutex(mutex);
            if (left.count() <= 0)
                break;
            std::this_thread::sleep_for(std::min(pause, left));
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
            continue;
        }
        if (waited == WAIT_TIMEOUT)
            break;
        Fail(failure, ::GetLastError());
        ::CloseHandle(mutex);
        return Outcome::Failed;
    }
    ::CloseHandle(mutex);
    return Outcome::Busy;
}

// Windows has no file-size limit signal: a write over a quota simply fails.
void ReportFileSizeLimitAsError() {}

std::string UtcStampForName()
{
    SYSTEMTIME utc;
    ::GetSystemTime(&utc);
    char text[32];
    std::snprintf(text, sizeof text, "%04u%02u%02u-%02u%02u%02u", unsigned{utc.wYear}, unsigned{utc.wMonth},
                  unsigned{utc.wDay}, unsigned{utc.wHour}, unsigned{utc.wMinute}, unsigned{utc.wSecond});
    return text;
}

} // namespace admin::fs

namespace admin::fs {

// Windows has no calls relative to an open folder: the history folder is checked when it is opened
// (a link or a junction in its place is refused) and then reached by its path.
std::optional<Folder> Folder::Open(const std::string& path, Failure& failure)
{
    const FileInfo info = fs::InspectEntry(path);
    if (info.kind == Kind::Missing) {
        Fail(failure, ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    if (info.kind != Kind::Directory) {
        Fail(failure, ERROR_DIRECTORY);
        return std::nullopt;
    }
    Folder folder;
    folder.path_ = path;
    return folder;
}

FileInfo Folder::Info() const
{
    return fs::InspectEntry(path_);
}

FileInfo Folder::InspectEntry(const std::string& name) const
{
    return fs::InspectEntry(Join(path_, name));
}

std::optional<Names> Folder::NamesStartingWith(const std::string& prefix, Failure& failure) const
{
    return fs::NamesStartingWith(path_, prefix, failure);
}

std::optional<File> Folder::OpenEntryForReading(const std::string& name, FileInfo& info,
                                                Failure& failure) const
{
    return fs::OpenEntryForReading(Join(path_, name), info, failure);
}

// FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end. A link or a junction under
// the name is opened as itself and refused.
std::optional<File> Folder::OpenEntryForAppending(const std::string& name, bool& created, FileInfo& info,
                                                  Failure& failure) const
{
    created = false;
    const std::string path = Join(path_, name);
    const HANDLE h = OpenHandle(path, GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE, ShareAll, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, failure);
    if (h == INVALID_HANDLE_VALUE) {
        info = InspectWith(path, FILE_FLAG_OPEN_REPARSE_POINT);
        return std::nullopt;
    }
    created = ::GetLastError() != ERROR_ALREADY_EXISTS;
    File file = Access::Wrap(h);
    info = file.Info();
    if (info.kind != Kind::Regular) {
        Fail(failure, "not a regular file");
        return std::nullopt;
    }
    return file;
}

std::optional<File> Folder::CreateUnique(const std::string& prefix, std::string& name, Failure& failure) const
{
    std::string path;
    std::optional<File> file = fs::CreateUnique(Join(path_, prefix), path, failure);
    if (file)
        name = BaseNameOf(path);
    return file;
}

bool Folder::Link(const std::string& existing, const std::string& name, Failure& failure) const
{
    return fs::Link(existing, Join(path_, name), failure);
}

bool Folder::Replace(const std::string& from, const std::string& to, Failure& failure) const
{
    return fs::Replace(Join(path_, from), Join(path_, to), failure);
}

bool Folder::Remove(const std::string& name, Failure& failure) const
{
    return fs::Remove(Join(path_, name), failure);
}

// A folder's access comes from its ACL, which a new folder inherits.
bool Folder::SetAccess(const FileInfo&, std::uint32_t, const Acl&, Failure&) const
{
    return true;
}

void Folder::Sync() const
{
    SyncFolder(path_);
}

} // namespace admin::fs
