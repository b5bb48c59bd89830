/*
 * Loads the admin table from disk and tells later whether the file has changed. A load streams the
 * opened file through a small adapter into the parser and returns a report holding a snapshot. The
 * change check compares such a snapshot with the file's present state, and loads the file again
 * only when the stamps differ.
 */
#include "admin_load.h"

#include <memory>
#include <optional>

namespace admin {

LoadReport LoadAdminFile(AdminTable& table, const std::string& path, const LoadOptions& options)
{
    table.adminCount = 0;
    LoadReport report;
    fs::FileInfo info;
    fs::Failure failure;
    std::optional<fs::File> file = fs::OpenForReading(path, info, failure);
    if (!file) {
        // Absent only if both the kind and the failure say missing; a file that cannot be opened
        // for another reason still counts as existing.
        report.seen.existed = info.kind != fs::Kind::Missing || !failure.missing;
        report.seen.stamp = info.stamp;
        report.fileSize = info.stamp.size;
        if (info.kind == fs::Kind::Directory || info.kind == fs::Kind::Other) {
            report.status = LoadStatus::NotRegular;
            report.error = "not a regular file";
        } else {
            report.status = failure.missing ? LoadStatus::NoFile : LoadStatus::Unreadable;
            report.error = failure.reason;
        }
        return report;
    }
    class FileSource : public ByteSource {
      public:
        FileSource(fs::File& file, fs::Failure& failure) : file_(file), failure_(failure) {}
        std::optional<std::size_t> Read(void* into, std::size_t n) override
        {
            return file_.ReadUpTo(into, n, failure_);
        }

      private:
        fs::File& file_;
        fs::Failure& failure_;
    } source(*file, failure);
    report = ParseAdminFrom(source, info.stamp.size, table, options);
    // Set after the parse, whose report replaces the whole of this one.
    report.seen.stamp = info.stamp;
    // The source writes to this same failure, so a read error partway shows here, and records
    // already parsed are dropped.
    if (!failure.reason.empty()) {
        table.adminCount = 0;
        report.status = LoadStatus::Unreadable;
        report.error = failure.reason;
        report.findings.clear();
    }
    return report;
}

bool ChangedSince(const FileSnapshot& seen, const std::string& path)
{
    const fs::FileInfo info = fs::Inspect(path);
    if ((info.kind != fs::Kind::Missing) != seen.existed)
        return true;
    if (!seen.existed || info.stamp == seen.stamp)
        return false;
    // Written or replaced: changed only if what a load reads is different.
    const FileSnapshot now = SnapshotOf(path);
    // Rewriting the same bytes changes the stamp but neither digest nor size, so it counts as
    // unchanged.
    return now.digest != seen.digest || now.stamp.size != seen.stamp.size;
}

FileSnapshot SnapshotOf(const std::string& path)
{
    auto table = std::make_unique<AdminTable>();
    LoadOptions options;
    options.fingerprint = true;
    return LoadAdminFile(*table, path, options).seen;
}

} // namespace admin
