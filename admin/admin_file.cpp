#include "admin_file.h"

#include "file_access.h"
#include "history.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace admin {

namespace {

// ---------------------------------------------------------------------------------------------
// Reading

// A cheap digest of the bytes read, to tell a changed file from one that was only touched. Four
// independent lanes keep it at memory speed; it guards against accidents, not against an attacker
// (who could write the file anyway).
class Digest {
  public:
    void Add(const unsigned char* p, std::size_t n)
    {
        while (n >= 32) {
            for (std::uint64_t& lane : lanes_) {
                std::uint64_t word;
                std::memcpy(&word, p, 8);
                lane = (lane ^ word) * 0x9E3779B97F4A7C15u;
                lane ^= lane >> 29;
                p += 8;
            }
            n -= 32;
        }
        for (; n > 0; --n, ++p)
            tail_ = (tail_ ^ *p) * 0x100000001B3u;
    }
    std::uint64_t Value() const
    {
        std::uint64_t h = tail_;
        for (const std::uint64_t lane : lanes_)
            h = (h ^ lane) * 0x9E3779B97F4A7C15u;
        return h;
    }

  private:
    std::uint64_t lanes_[4] = {1, 2, 3, 4};
    std::uint64_t tail_ = 0xCBF29CE484222325u;
};

bool Terminated(const char* field, std::size_t width)
{
    // Every field this program writes ends in zero fill, so the last byte answers almost always.
    return field[width - 1] == 0 || std::memchr(field, 0, width) != nullptr;
}

void FindUnterminated(const AdminRecord& r, int index, std::vector<Finding>& findings)
{
    const std::pair<TextField, const char*> fields[] = {
        {TextField::Name, r.name}, {TextField::Id, r.id}, {TextField::Password, r.password}};
    for (const auto& [field, bytes] : fields) {
        if (!Terminated(bytes, FieldWidth(field))) {
            Finding finding{Problem::UnterminatedText, index};
            finding.field = field;
            findings.push_back(finding);
        }
    }
}

// A field without a zero byte keeps its first width - 1 bytes and gets its terminator.
void TerminateFields(AdminRecord& r)
{
    for (const auto& [bytes, width] :
         {std::pair<char*, std::size_t>{r.name, NameWidth}, {r.id, IdWidth}, {r.password, PasswordWidth}}) {
        if (!Terminated(bytes, width))
            bytes[width - 1] = 0;
    }
}

// The warnings of a full check, over the records as they are in the file.
void FindWarnings(const AdminTable& table, int kept, std::vector<Finding>& findings)
{
    std::unordered_map<std::string_view, int> firstWithName, firstWithId;
    firstWithName.reserve(static_cast<std::size_t>(kept));
    firstWithId.reserve(static_cast<std::size_t>(kept));
    for (int i = 0; i < kept; ++i) {
        const AdminRecord& r = table.admins[i];
        FindUnterminated(r, i, findings);
        for (int p = 0; p < PermissionCount; ++p) {
            if (r.permissions[p] > 1) {
                Finding finding{Problem::PermissionByte, i};
                finding.permission = p;
                finding.value = r.permissions[p];
                findings.push_back(finding);
            }
        }
        const std::string_view name = FieldText(r, TextField::Name);
        if (name.empty()) {
            findings.push_back({Problem::EmptyName, i});
        } else if (const auto [it, added] = firstWithName.emplace(name, i); !added) {
            findings.push_back({Problem::DuplicateName, i, it->second});
        }
        const std::string_view id = FieldText(r, TextField::Id);
        if (!id.empty()) {
            if (const auto [it, added] = firstWithId.emplace(id, i); !added)
                findings.push_back({Problem::DuplicateId, i, it->second});
        }
    }
}

// The one parse behind every load: the count, then the records straight into the table, then what
// is wrong with them. `read` fills a buffer from the source and returns how much it got (nothing on
// an error); `knownSize` is the source's size as far as it is known beforehand.
template <typename Read>
LoadReport Parse(Read&& read, std::uint64_t knownSize, AdminTable& table, const LoadOptions& options)
{
    LoadReport report;
    report.status = LoadStatus::Loaded;
    report.seen.existed = true;
    table.adminCount = 0;
    Digest digest;

    unsigned char header[HeaderSize];
    const std::optional<std::size_t> headerGot = read(header, HeaderSize);
    if (!headerGot)
        return report;
    digest.Add(header, *headerGot);
    if (*headerGot < HeaderSize) {
        report.fileSize = std::max<std::uint64_t>(knownSize, *headerGot);
        report.findings.push_back({Problem::ShortHeader});
        report.seen.digest = digest.Value();
        return report;
    }
    const std::int32_t count = ReadLe32(header);
    report.declaredCount = count;
    if (count < 0) {
        // Nothing after a negative count can be told apart into records.
        report.fileSize = std::max<std::uint64_t>(knownSize, HeaderSize);
        report.findings.push_back({Problem::NegativeCount});
        report.seen.digest = digest.Value();
        return report;
    }

    const int wanted = std::min(count, MaxAdmins);
    auto* records = reinterpret_cast<unsigned char*>(table.admins);
    const std::optional<std::size_t> got = read(records, RecordSize * static_cast<std::size_t>(wanted));
    if (!got)
        return report;
    const int kept = static_cast<int>(*got / RecordSize);
    std::uint64_t seenSize = HeaderSize + *got;
    // One byte more tells a file that goes on past its records, where the size did not already say.
    if (kept == count && knownSize < seenSize) {
        unsigned char probe;
        if (const std::optional<std::size_t> more = read(&probe, 1))
            seenSize += *more;
    }
    report.fileSize = std::max(knownSize, seenSize);
    if (options.fingerprint) {
        digest.Add(records, RecordSize * static_cast<std::size_t>(kept));
        report.seen.digest = digest.Value();
    }

    if (count > MaxAdmins)
        report.findings.push_back({Problem::CountTooLarge});
    if (report.fileSize < FileSizeFor(count))
        report.findings.push_back({Problem::Truncated});
    else if (report.fileSize > FileSizeFor(count))
        report.findings.push_back({Problem::TrailingBytes});

    if (options.examine == Examine::Everything) {
        FindWarnings(table, kept, report.findings);
        for (int i = 0; i < kept; ++i)
            TerminateFields(table.admins[i]);
    } else {
        for (int i = 0; i < kept; ++i) {
            FindUnterminated(table.admins[i], i, report.findings);
            TerminateFields(table.admins[i]);
        }
    }
    table.adminCount = kept;
    return report;
}

// ---------------------------------------------------------------------------------------------
// Writing

std::string TemporaryPrefix(const std::string& folder, const std::string& base)
{
    return fs::Join(folder, "." + base + ".tmp-");
}

std::string InterruptedPrefix(const std::string& base)
{
    return base + ".previous-";
}

// A new file beside the target that disappears unless it is committed into place.
class TemporaryFile {
  public:
    TemporaryFile(std::string path, fs::File file) : path_(std::move(path)), file_(std::move(file)) {}
    ~TemporaryFile()
    {
        fs::Failure ignored;
        if (!committed_)
            fs::Remove(path_, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    fs::File& File() { return file_; }
    const std::string& Path() const { return path_; }
    bool Commit(const std::string& target, fs::Failure& failure)
    {
        fs::Failure closeFailure;
        if (file_.IsOpen() && !file_.Close(closeFailure)) {
            failure = closeFailure;
            return false;
        }
        committed_ = fs::Replace(path_, target, failure);
        return committed_;
    }

  private:
    std::string path_;
    fs::File file_;
    bool committed_ = false;
};

std::string OctalMode(std::uint32_t mode)
{
    std::string text = "0000";
    for (int i = 3; i >= 0; --i, mode >>= 3)
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + (mode & 7));
    return text;
}

SaveResult Failed(SaveFailure failure, const fs::Failure& why)
{
    SaveResult result;
    result.failure = failure;
    result.reason = why.reason;
    return result;
}

// Copies the whole file at `from` into `out` (a new file, private to its owner) and syncs it. The
// copy is readable by whoever may read the original, as far as the writer may give it, and by
// nobody else.
bool CopyInto(const std::string& from, fs::File& out, const fs::FileInfo& info, fs::Failure& failure)
{
    ShareAccess(out, info);
    return detail::CopyBytes(from, out, failure) && out.Sync(failure) && out.Close(failure);
}

// A fresh name beside the target for a copy of it kept for the user: "admindb.damaged-20261216-
// 235907", with "-2", "-3", ... when that is taken.
std::string KeptCopyName(const std::string& folder, const std::string& base, int attempt)
{
    std::string name = base + ".damaged-" + fs::UtcStampForName();
    if (attempt > 1)
        name += "-" + std::to_string(attempt);
    return fs::Join(folder, name);
}

// Keeps the file being replaced: a hard link where the save renames (the old file itself stays, as
// it was), a copy where it writes in place.
bool KeepReplaced(const std::string& target, const fs::FileInfo& old, bool inPlace, std::string& kept,
                  fs::Failure& failure)
{
    const std::string folder = fs::FolderOf(target), base = fs::BaseNameOf(target);
    for (int attempt = 1; attempt < 100; ++attempt) {
        const std::string name = KeptCopyName(folder, base, attempt);
        if (fs::Inspect(name).kind != fs::Kind::Missing)
            continue;
        bool done = false;
        if (inPlace) {
            std::optional<fs::File> out = fs::CreateExclusive(name, failure);
            done = out && CopyInto(target, *out, old, failure);
            if (out && !done) {
                fs::Failure ignored;
                fs::Remove(name, ignored);
            }
        } else {
            done = fs::Link(target, name, failure);
        }
        if (done)
            kept = name;
        // A link refused by the file system (some do not have them) falls back to a copy.
        if (!done && !inPlace && !failure.missing)
            return KeepReplaced(target, old, true, kept, failure);
        return done;
    }
    failure.reason = "no free name for the copy";
    return false;
}

// Rewrites the old file's own bytes, so that its owner, group, mode and every hard link stay. A
// complete copy of the old content is kept beside it until the new content is on disk; if the
// write fails the old content is put back, and if even that fails the copy stays for the user.
SaveResult WriteInPlace(const std::string& target, const fs::FileInfo& old, const unsigned char* data,
                        std::size_t size)
{
    SaveResult result;
    fs::Failure failure;
    const std::string folder = fs::FolderOf(target), base = fs::BaseNameOf(target);
    std::string previous;
    std::optional<fs::File> copy =
        fs::CreateUnique(fs::Join(folder, InterruptedPrefix(base)), previous, failure);
    if (!copy)
        return Failed(SaveFailure::Temporary, failure);
    if (!CopyInto(target, *copy, old, failure)) {
        fs::Failure ignored;
        fs::Remove(previous, ignored);
        return Failed(SaveFailure::Temporary, failure);
    }
    fs::SyncFolder(folder);

    std::optional<fs::File> file = fs::OpenForWritingInPlace(target, failure);
    if (!file) {
        fs::Failure ignored;
        fs::Remove(previous, ignored);
        return Failed(SaveFailure::InPlace, failure);
    }
    if (file->WriteAllAt(0, data, size, failure) && file->Truncate(size, failure) && file->Sync(failure)) {
        fs::Failure ignored;
        fs::Remove(previous, ignored);
        result.wroteInPlace = true;
        return result;
    }
    result = Failed(SaveFailure::InPlace, failure);

    // Put the old content back from the copy.
    fs::FileInfo seen;
    fs::Failure restoreFailure;
    bool restored = false;
    if (std::optional<fs::File> kept = fs::OpenForReading(previous, seen, restoreFailure)) {
        std::vector<unsigned char> bytes(static_cast<std::size_t>(seen.stamp.size));
        const std::optional<std::size_t> n = kept->ReadUpTo(bytes.data(), bytes.size(), restoreFailure);
        restored = n && *n == bytes.size() &&
                   file->WriteAllAt(0, bytes.data(), bytes.size(), restoreFailure) &&
                   file->Truncate(bytes.size(), restoreFailure) && file->Sync(restoreFailure);
    }
    if (restored) {
        fs::Remove(previous, restoreFailure);
    } else {
        result.keptCopy = previous;
    }
    return result;
}

void RemoveStaleTemporaries(const std::string& folder, const std::string& base)
{
    const std::string prefix = "." + base + ".tmp-";
    fs::Failure ignored;
    for (const std::string& name : fs::NamesStartingWith(folder, prefix, ignored).value_or(fs::Names{})) {
        if (fs::Inspect(fs::Join(folder, name)).kind == fs::Kind::Regular)
            fs::Remove(fs::Join(folder, name), ignored);
    }
}

FileSnapshot SnapshotOfWritten(const std::string& target, const unsigned char* data, std::size_t size)
{
    FileSnapshot snapshot;
    snapshot.existed = true;
    snapshot.stamp = fs::Inspect(target).stamp;
    // The same bytes a load covers: the count and the whole records, at most MaxAdmins of them.
    Digest digest;
    std::size_t covered = std::min<std::size_t>(size, HeaderSize);
    if (size >= HeaderSize) {
        const std::int32_t count = ReadLe32(data);
        if (count > 0)
            covered += std::min<std::size_t>((size - HeaderSize) / RecordSize,
                                             static_cast<std::size_t>(std::min(count, MaxAdmins))) *
                       RecordSize;
    }
    digest.Add(data, std::min<std::size_t>(covered, HeaderSize));
    if (covered > HeaderSize)
        digest.Add(data + HeaderSize, covered - HeaderSize);
    snapshot.digest = digest.Value();
    return snapshot;
}

// The bytes at `target` are already `data`: a write that changes nothing keeps no version.
bool SameBytes(const std::string& target, const fs::FileInfo& old, const unsigned char* data,
               std::size_t size)
{
    if (old.stamp.size != size)
        return false;
    fs::FileInfo info;
    fs::Failure failure;
    std::optional<fs::File> file = fs::OpenForReading(target, info, failure);
    if (!file || info.stamp.size != size)
        return false;
    constexpr std::size_t chunk = 65536;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunk]);
    for (std::size_t at = 0;;) {
        const std::optional<std::size_t> n = file->ReadUpTo(buffer.get(), chunk, failure);
        if (!n || *n > size - at || std::memcmp(buffer.get(), data + at, *n) != 0)
            return false;
        at += *n;
        if (*n < chunk)
            return at == size;
    }
}

} // namespace

namespace detail {

bool CopyBytes(const std::string& from, fs::File& out, fs::Failure& failure)
{
    fs::FileInfo seen;
    std::optional<fs::File> in = fs::OpenForReading(from, seen, failure);
    if (!in)
        return false;
    constexpr std::size_t chunk = 65536;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunk]);
    for (;;) {
        const std::optional<std::size_t> n = in->ReadUpTo(buffer.get(), chunk, failure);
        if (!n || (*n > 0 && !out.WriteAll(buffer.get(), *n, failure)))
            return false;
        if (*n < chunk)
            return true;
    }
}

} // namespace detail

std::int32_t ReadLe32(const unsigned char* p)
{
    const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                            std::uint32_t{p[3]} << 24;
    return static_cast<std::int32_t>(v);
}

void WriteLe32(unsigned char* p, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

bool LoadReport::Damaged() const
{
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return IsDamage(f.problem); });
}

bool LoadReport::Has(Problem problem) const
{
    return Count(problem) > 0;
}

int LoadReport::Count(Problem problem) const
{
    return static_cast<int>(std::count_if(findings.begin(), findings.end(),
                                          [&](const Finding& f) { return f.problem == problem; }));
}

std::uint64_t LoadReport::WholeRecords() const
{
    if (fileSize < HeaderSize || declaredCount < 0)
        return 0;
    return std::min<std::uint64_t>((fileSize - HeaderSize) / RecordSize,
                                   static_cast<std::uint64_t>(declaredCount));
}

LoadReport ParseAdminFile(const unsigned char* data, std::size_t size, AdminTable& table,
                          const LoadOptions& options)
{
    std::size_t at = 0;
    const auto read = [&](void* into, std::size_t n) -> std::optional<std::size_t> {
        const std::size_t got = std::min(n, size - at);
        if (got > 0)
            std::memcpy(into, data + at, got);
        at += got;
        return got;
    };
    return Parse(read, size, table, options);
}

LoadReport LoadAdminFile(AdminTable& table, const std::string& path, const LoadOptions& options)
{
    table.adminCount = 0;
    LoadReport report;
    fs::FileInfo info;
    fs::Failure failure;
    std::optional<fs::File> file = fs::OpenForReading(path, info, failure);
    if (!file) {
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
    const auto read = [&](void* into, std::size_t n) { return file->ReadUpTo(into, n, failure); };
    report = Parse(read, info.stamp.size, table, options);
    report.seen.stamp = info.stamp;
    if (!failure.reason.empty()) {
        table.adminCount = 0;
        report.status = LoadStatus::Unreadable;
        report.error = failure.reason;
        report.findings.clear();
    }
    return report;
}

std::string DescribeDamage(const LoadReport& report, const Finding& finding)
{
    const std::string count = std::to_string(report.declaredCount);
    const std::string size = std::to_string(report.fileSize);
    switch (finding.problem) {
    case Problem::ShortHeader:
        return "the file is " + size +
               " bytes long, too short for its 4-byte record count (it loads as an empty list)";
    case Problem::NegativeCount:
        return "the record count is " + count + "; it must be 0 to " + std::to_string(MaxAdmins) +
               " (the file loads as an empty list)";
    case Problem::CountTooLarge:
        return "the record count is " + count + "; at most " + std::to_string(MaxAdmins) +
               " admins fit (only the first " + std::to_string(MaxAdmins) + " would be kept)";
    case Problem::Truncated: {
        const std::uint64_t whole = report.WholeRecords();
        return "the file is " + size + " bytes, but 4 + 98 x " + count + " = " +
               std::to_string(FileSizeFor(report.declaredCount)) + " bytes: it ends inside record #" +
               std::to_string(whole + 1) + " (only " + std::to_string(whole) + " whole records can be read)";
    }
    case Problem::TrailingBytes:
        return "the file is " + size + " bytes, but 4 + 98 x " + count + " = " +
               std::to_string(FileSizeFor(report.declaredCount)) +
               " bytes: " + std::to_string(report.fileSize - FileSizeFor(report.declaredCount)) +
               " bytes follow the last record (they are ignored)";
    case Problem::UnterminatedText:
        return "#" + std::to_string(finding.record + 1) + ": the " + std::string(FieldLabel(finding.field)) +
               " has no terminating zero byte (it would be cut to " +
               std::to_string(FieldLimit(finding.field)) + " bytes)";
    default: return {};
    }
}

std::vector<unsigned char> SerializeAdminFile(const AdminTable& table)
{
    const int count = std::clamp<int>(table.adminCount, 0, MaxAdmins);
    std::vector<unsigned char> bytes(FileSizeFor(count));
    WriteLe32(bytes.data(), count);
    std::memcpy(bytes.data() + HeaderSize, table.admins, RecordSize * static_cast<std::size_t>(count));
    return bytes;
}

WriterTurn TakeWriterTurn(const std::string& path, std::chrono::milliseconds wait)
{
    WriterTurn turn;
    fs::Failure failure;
    const std::string target = fs::ResolveLinks(path, failure).value_or(path);
    const std::optional<fs::FileInfo> turnFile = TurnFileAccess(fs::Inspect(target));
    turn.outcome = fs::TurnLock::Acquire(target, turnFile ? &*turnFile : nullptr, wait, turn.lock, failure);
    turn.reason = failure.reason;
    return turn;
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
    return now.digest != seen.digest || now.stamp.size != seen.stamp.size;
}

FileSnapshot SnapshotOf(const std::string& path)
{
    auto table = std::make_unique<AdminTable>();
    LoadOptions options;
    options.fingerprint = true;
    return LoadAdminFile(*table, path, options).seen;
}

std::string DescribeSaveFailure(const SaveResult& result)
{
    const std::string why = result.reason.empty() ? "" : " (" + result.reason + ")";
    switch (result.failure) {
    case SaveFailure::None: return {};
    case SaveFailure::Busy: return "another program is writing it; try again in a moment";
    case SaveFailure::Lock: return "cannot take the writers' turn" + why;
    case SaveFailure::Links: return "cannot follow its symbolic link" + why;
    case SaveFailure::NotRegular: return "it is not a regular file";
    case SaveFailure::Interrupted:
        return "an earlier write was interrupted and left the previous content in \"" + result.keptCopy +
               "\"; compare the two, keep the right one and remove the copy";
    case SaveFailure::Temporary: return "no new file could be made beside it" + why;
    case SaveFailure::Write: return "the new content could not be written" + why;
    case SaveFailure::KeepCopy: return "the file it replaces could not be kept beside it" + why;
    case SaveFailure::History:
        return "the file it replaces could not be kept in its history folder" + why + "; set " +
               HistoryVariable + "=off to write without keeping it";
    case SaveFailure::Replace: return "the new file could not take its place" + why;
    case SaveFailure::Wider:
        return "it is more readable than the version it would get back" + why +
               ", and the version's owner, group and mode cannot be given to it; make it like the version "
               "first, or restore as its owner or root";
    case SaveFailure::InPlace:
        return "it could not be rewritten in place" + why +
               (result.keptCopy.empty() ? "" : "; its previous content is in \"" + result.keptCopy + "\"");
    }
    return {};
}

SaveResult SaveAdminFile(const AdminTable& table, const std::string& path, const SaveOptions& options)
{
    const std::vector<unsigned char> bytes = SerializeAdminFile(table);
    return SaveFileBytes(path, bytes.data(), bytes.size(), options);
}

// Written by hand rather than with wxTempFile or a truncating stream: the old file must stay
// complete until the new one is, and keep who may read it.
SaveResult SaveFileBytes(const std::string& path, const unsigned char* data, std::size_t size,
                         const SaveOptions& options)
{
    fs::Failure failure;
    const std::optional<std::string> resolved = fs::ResolveLinks(path, failure);
    if (!resolved)
        return Failed(SaveFailure::Links, failure);
    const std::string& target = *resolved;
    const std::string folder = fs::FolderOf(target), base = fs::BaseNameOf(target);

    WriterTurn ownTurn;
    if (!options.turn) {
        ownTurn = TakeWriterTurn(target, options.wait);
        if (ownTurn.outcome == fs::TurnLock::Outcome::Busy)
            return Failed(SaveFailure::Busy, {});
        if (!ownTurn.Held())
            return Failed(SaveFailure::Lock, {ownTurn.reason});
    }

    // An interrupted write in place may have left the only complete copy of the old file.
    const std::optional<fs::Names> copies = fs::NamesStartingWith(folder, InterruptedPrefix(base), failure);
    if (!copies) {
        failure.reason = "its folder cannot be listed: " + failure.reason;
        return Failed(SaveFailure::Temporary, failure);
    }
    if (!copies->empty()) {
        SaveResult result = Failed(SaveFailure::Interrupted, {});
        result.keptCopy = fs::Join(folder, copies->front());
        return result;
    }
    RemoveStaleTemporaries(folder, base);

    fs::FileInfo old = fs::Inspect(target);
    if (old.kind == fs::Kind::Directory || old.kind == fs::Kind::Other)
        return Failed(SaveFailure::NotRegular, {});
    const bool existed = old.kind == fs::Kind::Regular;
    if (existed && old.links > 1) {
        detail::DropLinksToCurrent(target, old);
        old = fs::Inspect(target);
    }
    const bool keepVersion = existed && options.history.On() && !SameBytes(target, old, data, size);

    std::string tempName;
    std::optional<fs::File> tempFile = fs::CreateUnique(TemporaryPrefix(folder, base), tempName, failure);
    if (!tempFile)
        return Failed(SaveFailure::Temporary, failure);
    TemporaryFile temp(tempName, std::move(*tempFile));

    // A new file can take the old one's place only if it can have everything the old one had.
    // A restore never pours a version into a file more readable than the version was (one that
    // someone else put in its place, say): the new file takes the version's access instead.
    const bool wider = existed && options.restoring && MoreReadable(old, *options.restoring);
    if (wider && (old.links > 1 || !MatchAccess(temp.File(), *options.restoring))) {
        SaveResult refused = Failed(SaveFailure::Wider, {});
        refused.reason = "owner " + fs::UserName(old.owner) + ", mode " + OctalMode(old.mode);
        return refused;
    }
    const bool inPlace = existed && !wider && (old.links > 1 || !MatchAccess(temp.File(), old));
    SaveResult result;
    if (existed && options.keepReplaced && !KeepReplaced(target, old, inPlace, result.keptCopy, failure))
        return Failed(SaveFailure::KeepCopy, failure);
    // A write that fails leaves nothing linked to the file beside it: a later write would find the
    // file linked twice and write in place, through the "damaged" copy too.
    struct KeptGuard {
        SaveResult& result;
        bool keep = false;
        ~KeptGuard()
        {
            fs::Failure ignored;
            if (!keep && !result.keptCopy.empty() && result.failure != SaveFailure::InPlace)
                fs::Remove(result.keptCopy, ignored);
        }
    } keptGuard{result};
    std::string version;
    if (keepVersion && !detail::KeepVersion(target, old, inPlace, version, failure))
        return Failed(SaveFailure::History, failure);
    // A write that fails leaves the file as it was, and so no version of it.
    struct VersionGuard {
        std::string& path;
        bool keep = false;
        ~VersionGuard()
        {
            fs::Failure ignored;
            if (!keep && !path.empty())
                fs::Remove(path, ignored);
        }
    } versionGuard{version};

    if (inPlace) {
        const std::string kept = result.keptCopy;
        result = WriteInPlace(target, old, data, size);
        if (result.keptCopy.empty())
            result.keptCopy = kept;
    } else {
        if (!existed && options.restoring)
            ShareAccess(temp.File(), *options.restoring);
        if (!temp.File().WriteAll(data, size, failure) ||
            (!existed && !options.restoring && !fs::SetNewFileMode(temp.File(), failure)) ||
            !temp.File().Sync(failure))
            return Failed(SaveFailure::Write, failure);
        if (!temp.Commit(target, failure))
            return Failed(SaveFailure::Replace, failure);
        fs::SyncFolder(folder);
    }
    if (result.ok()) {
        result.written = SnapshotOfWritten(target, data, size);
        versionGuard.keep = true;
        keptGuard.keep = true;
        detail::CloseVersions(target);
        result.version = version;
        if (!version.empty())
            detail::PruneVersions(target, options.history.keep);
    }
    return result;
}

Leftovers FindLeftovers(const std::string& path)
{
    Leftovers found;
    fs::Failure failure;
    const std::string target = fs::ResolveLinks(path, failure).value_or(path);
    const std::string folder = fs::FolderOf(target), base = fs::BaseNameOf(target);
    const std::optional<fs::Names> temporaries = fs::NamesStartingWith(folder, "." + base + ".tmp-", failure);
    const std::optional<fs::Names> copies =
        temporaries ? fs::NamesStartingWith(folder, InterruptedPrefix(base), failure) : std::nullopt;
    if (!copies) {
        found.error = failure.reason;
        return found;
    }
    for (const std::string& name : *temporaries)
        found.temporaries.push_back(fs::Join(folder, name));
    for (const std::string& name : *copies)
        found.interruptedCopies.push_back(fs::Join(folder, name));
    std::sort(found.temporaries.begin(), found.temporaries.end());
    std::sort(found.interruptedCopies.begin(), found.interruptedCopies.end());
    return found;
}

} // namespace admin
