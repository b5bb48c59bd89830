// The one temporary-file type: a new file beside its target that is private to the writer until
// it is committed into place, and disappears when it is not.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "file_system.h"

namespace admin {

// A new file that disappears unless it is committed into place or kept. Every file a write makes
// goes through one: the new content renamed over the old file, the copy kept while a file is
// rewritten in place, a damaged copy, a version.
class TemporaryFile {
  public:
    // A new file named `prefix` and something unique, private to the writer.
    static std::optional<TemporaryFile> Create(const std::string& prefix, fs::Failure& failure);
    // The same in a folder held open: it stays in that folder, and Path() and Commit's target are
    // names in it.
    static std::optional<TemporaryFile> CreateIn(const fs::Folder& folder, const std::string& prefix,
                                                 fs::Failure& failure);
    ~TemporaryFile();
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    fs::File& File() { return file_; }
    const std::string& Path() const { return path_; }

    // Fills it with the whole file at `from`, gives it as much of `like`'s access as the writer may
    // (never more readable than `like`), and syncs it.
    bool CopyFrom(const std::string& from, const fs::FileInfo& like, fs::Failure& failure);
    // Closes it and renames it to `target` in one step, replacing what is there; `target` stays as it
    // was on failure.
    bool Commit(const std::string& target, fs::Failure& failure);
    // Leaves it where it is, for a person to look at.
    void Keep() { done_ = true; }

  private:
    TemporaryFile(const fs::Folder* folder, std::string path, fs::File file)
        : folder_(folder), path_(std::move(path)), file_(std::move(file))
    {
    }

    const fs::Folder* folder_;
    std::string path_;
    fs::File file_;
    bool done_ = false;
};

// Hands each piece of the whole file at `path` to `take` (which returns false to stop); false when
// the file could not be read to its end or `take` stopped.
bool ReadInChunks(const std::string& path, fs::FileInfo& info, fs::Failure& failure,
                  const std::function<bool(const unsigned char*, std::size_t)>& take);

} // namespace admin
