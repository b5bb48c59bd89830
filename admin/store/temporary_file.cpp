/*
 * Wraps the lifetime of a new file so that every early return cleans up: Create or CreateIn makes
 * it, the caller fills it through File() or CopyFrom, and Commit or Keep ends the object's claim
 * on it. One flag, done_, carries that state, and the destructor removes the file while it is
 * still false. A null folder_ means path_ is a full path; otherwise path_ is a name inside that
 * folder.
 */
#include "temporary_file.h"

#include <memory>

#include "file_access.h"

namespace admin {

bool ReadInChunks(const std::string& path, fs::FileInfo& info, fs::Failure& failure,
                  const std::function<bool(const unsigned char*, std::size_t)>& take)
{
    std::optional<fs::File> file = fs::OpenForReading(path, info, failure);
    if (!file)
        return false;
    // A piece shorter than this marks the end, so a file of exactly 65536 bytes takes a second
    // read that returns 0, and `take` is not called for it.
    constexpr std::size_t chunk = 65536;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunk]);
    for (;;) {
        const std::optional<std::size_t> n = file->ReadUpTo(buffer.get(), chunk, failure);
        if (!n || (*n > 0 && !take(buffer.get(), *n)))
            return false;
        if (*n < chunk)
            return true;
    }
}

std::optional<TemporaryFile> TemporaryFile::Create(const std::string& prefix, fs::Failure& failure)
{
    std::string path;
    std::optional<fs::File> file = fs::CreateUnique(prefix, path, failure);
    if (!file)
        return std::nullopt;
    return TemporaryFile(nullptr, std::move(path), std::move(*file));
}

std::optional<TemporaryFile> TemporaryFile::CreateIn(const fs::Folder& folder, const std::string& prefix,
                                                     fs::Failure& failure)
{
    std::string name;
    std::optional<fs::File> file = folder.CreateUnique(prefix, name, failure);
    if (!file)
        return std::nullopt;
    // Only the folder's address is stored, so the folder must outlive this object.
    return TemporaryFile(&folder, std::move(name), std::move(*file));
}

TemporaryFile::~TemporaryFile()
{
    fs::Failure ignored;
    if (!done_)
        folder_ ? folder_->Remove(path_, ignored) : fs::Remove(path_, ignored);
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : folder_(other.folder_), path_(std::move(other.path_)), file_(std::move(other.file_)), done_(other.done_)
{
    // Without this the moved-from object's destructor would remove the file that the new object
    // now holds.
    other.done_ = true;
}

bool TemporaryFile::CopyFrom(const std::string& from, const fs::FileInfo& like, fs::Failure& failure)
{
    // Access is set before the first byte is written, so the contents never sit under other
    // permissions.
    ShareAccess(file_, like);
    fs::FileInfo seen;
    return ReadInChunks(
               from, seen, failure,
               [&](const unsigned char* p, std::size_t n) { return file_.WriteAll(p, n, failure); }) &&
           file_.Sync(failure) && file_.Close(failure);
}

bool TemporaryFile::Commit(const std::string& target, fs::Failure& failure)
{
    fs::Failure closeFailure;
    // After CopyFrom the file is already closed and this is skipped. Commit does not sync, so
    // content written through File() needs its own Sync first.
    if (file_.IsOpen() && !file_.Close(closeFailure)) {
        failure = closeFailure;
        return false;
    }
    // A failed replace leaves done_ false, and the destructor then removes the file.
    done_ = folder_ ? folder_->Replace(path_, target, failure) : fs::Replace(path_, target, failure);
    return done_;
}

} // namespace admin
