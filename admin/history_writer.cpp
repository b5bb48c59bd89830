#include "history_writer.h"

#include "file_access.h"
#include "history.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace admin {

namespace {

// Makes the folder if it is missing, and keeps it no more open than the file it serves.
bool PrepareFolder(const std::string& folder, const fs::FileInfo& file, fs::Failure& failure)
{
    fs::FileInfo entry = fs::InspectEntry(folder);
    bool made = false; // by this writer or one racing it: either way the file's, as the writer may
    if (entry.kind == fs::Kind::Missing) {
        if (!fs::MakeFolder(folder, failure) && fs::InspectEntry(folder).kind != fs::Kind::Directory)
            return false;
        entry = fs::InspectEntry(folder);
        made = true;
    }
    if (entry.kind != fs::Kind::Directory) {
        failure.reason = "its history folder \"" + fs::BaseNameOf(folder) + "\" is not a folder";
        return false;
    }
    // Always as open as the file allows and no more: those who may write the file must be able to keep
    // their version, and nobody else may read one. A file of another owner than the folder's may have
    // been put there by someone who may write the file's folder: the folder is never handed to him nor
    // opened up for him, only closed further.
    std::uint32_t wanted = HistoryFolderMode(file.mode);
    fs::FileInfo like = file;
    if (!made && entry.owner != file.owner) {
        like.owner = entry.owner;
        like.group = entry.group;
        wanted &= entry.mode | 0700;
    }
    if (entry.mode == wanted && entry.owner == like.owner && entry.group == like.group)
        return true;
    if (fs::SetFolderAccess(folder, like, wanted, failure))
        return true;
    // A writer that may not change the folder (not its owner) still keeps its version, as long as
    // the folder lets in nobody the file does not.
    if ((entry.mode & ~wanted) == 0)
        return true;
    failure.reason =
        "its history folder is more readable than the file and cannot be closed (" + failure.reason + ")";
    return false;
}

void RemoveStrayCopies(const std::string& folder)
{
    fs::Failure ignored;
    for (const std::string& name :
         fs::NamesStartingWith(folder, TemporaryVersionPrefix, ignored).value_or(fs::Names{})) {
        const std::string path = fs::Join(folder, name);
        if (fs::InspectEntry(path).kind == fs::Kind::Regular)
            fs::Remove(path, ignored);
    }
}

// A complete copy under a temporary name, renamed to the version's name only once it is whole, so a
// version is never half a file.
bool CopyVersion(const std::string& target, const fs::FileInfo& old, const std::string& folder,
                 const std::string& version, fs::Failure& failure)
{
    std::optional<TemporaryFile> copy =
        TemporaryFile::Create(fs::Join(folder, TemporaryVersionPrefix), failure);
    return copy && copy->CopyFrom(target, old, failure) && copy->Commit(version, failure);
}

void PruneVersions(const std::string& target, int keep)
{
    const std::string folder = HistoryFolderOf(target);
    fs::Failure ignored;
    const std::vector<NamedVersion> existing =
        VersionsIn(folder, ignored).value_or(std::vector<NamedVersion>{});
    const std::size_t excess = existing.size() > static_cast<std::size_t>(keep)
                                   ? existing.size() - static_cast<std::size_t>(keep)
                                   : 0;
    for (std::size_t i = 0; i < excess; ++i) {
        const std::string path = fs::Join(folder, existing[i].name);
        // Only what a writer made: anything else under a version's name is for a person to look at.
        if (fs::InspectEntry(path).kind != fs::Kind::Regular)
            continue;
        fs::Remove(path, ignored);
    }
}

void CloseVersions(const std::string& target)
{
    const fs::FileInfo file = fs::Inspect(target);
    if (file.kind != fs::Kind::Regular)
        return;
    const std::string folder = HistoryFolderOf(target);
    fs::Failure ignored;
    for (const NamedVersion& v : VersionsIn(folder, ignored).value_or(std::vector<NamedVersion>{})) {
        // Looked at first, so that a write opens only the versions it has to close, not all of them.
        const std::string path = fs::Join(folder, v.name);
        const fs::FileInfo seen = fs::InspectEntry(path);
        if (seen.kind != fs::Kind::Regular || !MoreReadable(seen, file))
            continue;
        fs::FileInfo info;
        if (std::optional<fs::File> entry = fs::OpenEntryForReading(path, info, ignored))
            CloseTo(*entry, file);
    }
}

} // namespace

bool HistoryWriter::Keep(const std::string& target, const fs::FileInfo& old, bool inPlace,
                         std::string& version, fs::Failure& failure)
{
    const std::string folder = HistoryFolderOf(target);
    if (!PrepareFolder(folder, old, failure))
        return false;
    RemoveStrayCopies(folder);
    // Pruned before the write, not only after it: on a full disk the old versions may be what
    // leaves no room for the new file. The newest stays whatever happens to this write.
    PruneVersions(target, std::max(keep_ - 1, 1));
    // Numbered past every version there: one that cannot be seen could be overtaken.
    const std::optional<std::vector<NamedVersion>> existing = VersionsIn(folder, failure);
    if (!existing)
        return false;
    std::uint64_t sequence = existing->empty() ? 1 : existing->back().when.sequence + 1;
    if (sequence > MaxVersionSequence) {
        failure.reason = "its highest version number is used up (\"" + existing->back().name + "\")";
        return false;
    }
    const std::string stamp = fs::UtcStampForName();
    // The turn keeps other writers of this program out; a name taken anyway (by hand) is skipped.
    for (int attempt = 0; attempt < 100 && sequence <= MaxVersionSequence; ++attempt, ++sequence) {
        const std::string name = fs::Join(folder, MakeVersionName(stamp, sequence));
        if (fs::InspectEntry(name).kind != fs::Kind::Missing)
            continue;
        bool done = false;
        if (!inPlace)
            done = fs::Link(target, name, failure);
        // Where the save writes in place, or links are refused (some file systems have none): a copy.
        if (!done)
            done = CopyVersion(target, old, folder, name, failure);
        if (done) {
            version = name;
            fs::SyncFolder(folder);
        }
        return done;
    }
    failure.reason = "no free name for the version";
    return false;
}

void HistoryWriter::ForgetLinksTo(const std::string& target, const fs::FileInfo& current)
{
    const std::string folder = HistoryFolderOf(target);
    fs::Failure ignored;
    for (const NamedVersion& v : VersionsIn(folder, ignored).value_or(std::vector<NamedVersion>{})) {
        const std::string path = fs::Join(folder, v.name);
        const fs::FileInfo info = fs::InspectEntry(path);
        if (info.kind == fs::Kind::Regular && info.stamp.device == current.stamp.device &&
            info.stamp.inode == current.stamp.inode) {
            fs::Remove(path, ignored);
        }
    }
}

void HistoryWriter::Discard(const std::string& version)
{
    fs::Failure ignored;
    fs::Remove(version, ignored);
}

void HistoryWriter::Written(const std::string& target, const std::string& version)
{
    CloseVersions(target);
    if (!version.empty())
        PruneVersions(target, keep_);
}

} // namespace admin
