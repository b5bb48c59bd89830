#include "history_writer.h"

#include "file_access.h"
#include "history.h"
#include "temporary_file.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace admin {

namespace {

// Makes the folder if it is missing and opens it, never through a symbolic link.
std::optional<fs::Folder> OpenOrMake(const std::string& path, bool& made, fs::Failure& failure)
{
    // Made by this writer or by one racing it: either way the file's, as the writer may.
    made = fs::InspectEntry(path).kind == fs::Kind::Missing;
    fs::Failure ignored;
    if (made)
        fs::MakeFolder(path, ignored);
    std::optional<fs::Folder> folder = fs::Folder::Open(path, failure);
    if (!folder && !failure.missing)
        failure.reason = "its history folder \"" + fs::BaseNameOf(path) + "\"" +
                         (failure.denied ? " cannot be opened (" : " is not a folder (") + failure.reason +
                         ")";
    return folder;
}

// Keeps the folder no more open than the file it serves, and uses it only when it is the file's
// writers': a folder that someone who may not write the file made (in a folder he may write) would
// hand him what is kept in it. Only root can take such a folder from him (giving it to the file's
// owner, with the file's access and no default ACL, so that he can no longer add to it nor read what
// is made in it); anyone else refuses it.
bool PrepareAccess(const fs::Folder& folder, bool made, const fs::FileInfo& file, fs::Failure& failure)
{
    fs::FileInfo entry = folder.Info();
    const std::string name = "its history folder \"" + fs::BaseNameOf(folder.Path()) + "\"";
    const fs::FileInfo parent = fs::Inspect(fs::FolderOf(folder.Path()));
    if (!WritersOwn(entry, file, parent)) {
        const std::string planter = fs::UserName(entry.owner);
        fs::FileInfo wanted = HistoryFolderAccess(file);
        if (!folder.SetAccess(file, wanted.mode, wanted.acl, failure) ||
            !WritersOwn(entry = folder.Info(), file, parent)) {
            failure.reason =
                name + " belongs to " + planter + ", who may not write the file, so nothing is kept in it";
            return false;
        }
    }
    // Always as open as the file allows and no more: those who may write the file must be able to keep
    // their version, and nobody else may read one. A file of another owner than the folder's may have
    // been put there by someone who may write the file's folder: the folder is never handed to him nor
    // opened up for him, only closed further.
    fs::FileInfo wanted = HistoryFolderAccess(file);
    fs::FileInfo like = file;
    if (!made && entry.owner != file.owner) {
        like.owner = entry.owner;
        like.group = entry.group;
        wanted.mode &= entry.mode | 0700;
    }
    if (entry.mode == wanted.mode && entry.owner == like.owner && entry.group == like.group &&
        entry.acl == wanted.acl && !entry.defaultAcl.extended)
        return true;
    if (folder.SetAccess(like, wanted.mode, wanted.acl, failure))
        return true;
    // A writer that may not change the folder (not its owner) still keeps his version, as long as
    // the folder lets in nobody the file does not, and hands nobody else what is made in it. Its
    // owner may write the file: what he may do with the folder is his.
    wanted.owner = entry.owner;
    if (!MoreReadable(entry, wanted) && !MoreWritable(entry, wanted) && !entry.defaultAcl.extended)
        return true;
    failure.reason = name + " lets in someone the file does not" +
                     (entry.defaultAcl.extended ? " (its default ACL names someone)" : "") +
                     " and cannot be closed (" + failure.reason + ")";
    return false;
}

void RemoveStrayCopies(const fs::Folder& folder)
{
    fs::Failure ignored;
    for (const std::string& name :
         folder.NamesStartingWith(TemporaryVersionPrefix, ignored).value_or(fs::Names{})) {
        if (folder.InspectEntry(name).kind == fs::Kind::Regular)
            folder.Remove(name, ignored);
    }
}

// A complete copy under a temporary name, renamed to the version's name only once it is whole, so a
// version is never half a file.
bool CopyVersion(const std::string& target, const fs::FileInfo& old, const fs::Folder& folder,
                 const std::string& version, fs::Failure& failure)
{
    std::optional<TemporaryFile> copy = TemporaryFile::CreateIn(folder, TemporaryVersionPrefix, failure);
    return copy && copy->CopyFrom(target, old, failure) && copy->Commit(version, failure);
}

void PruneVersions(const fs::Folder& folder, int keep)
{
    fs::Failure ignored;
    const std::vector<NamedVersion> existing =
        VersionsIn(folder, ignored).value_or(std::vector<NamedVersion>{});
    const std::size_t excess = existing.size() > static_cast<std::size_t>(keep)
                                   ? existing.size() - static_cast<std::size_t>(keep)
                                   : 0;
    for (std::size_t i = 0; i < excess; ++i) {
        // Only what a writer made: anything else under a version's name is for a person to look at.
        if (folder.InspectEntry(existing[i].name).kind != fs::Kind::Regular)
            continue;
        folder.Remove(existing[i].name, ignored);
    }
}

void CloseVersions(const fs::Folder& folder, const std::string& target)
{
    const fs::FileInfo file = fs::Inspect(target);
    if (file.kind != fs::Kind::Regular)
        return;
    fs::Failure ignored;
    for (const NamedVersion& v : VersionsIn(folder, ignored).value_or(std::vector<NamedVersion>{})) {
        // Looked at first, so that a write opens only the versions it has to close, not all of them.
        const fs::FileInfo seen = folder.InspectEntry(v.name);
        if (seen.kind != fs::Kind::Regular || !MoreReadable(seen, file))
            continue;
        fs::FileInfo info;
        if (std::optional<fs::File> entry = folder.OpenEntryForReading(v.name, info, ignored))
            CloseTo(*entry, file);
    }
}

} // namespace

const fs::Folder* HistoryWriter::Existing(const std::string& target)
{
    if (!folder_) {
        fs::Failure ignored;
        folder_ = fs::Folder::Open(HistoryFolderOf(target), ignored);
    }
    return folder_ ? &*folder_ : nullptr;
}

bool HistoryWriter::Keep(const std::string& target, const fs::FileInfo& old, bool inPlace,
                         std::string& version, fs::Failure& failure)
{
    bool made = false;
    if (!folder_)
        folder_ = OpenOrMake(HistoryFolderOf(target), made, failure);
    if (!folder_ || !PrepareAccess(*folder_, made, old, failure))
        return false;
    const fs::Folder& folder = *folder_;
    RemoveStrayCopies(folder);
    // Pruned before the write, not only after it: on a full disk the old versions may be what
    // leaves no room for the new file. The newest stays whatever happens to this write.
    PruneVersions(folder, std::max(keep_ - 1, 1));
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
        const std::string name = MakeVersionName(stamp, sequence);
        if (folder.InspectEntry(name).kind != fs::Kind::Missing)
            continue;
        bool done = false;
        if (!inPlace)
            done = folder.Link(target, name, failure);
        // Where the save writes in place, or links are refused (some file systems have none): a copy.
        if (!done)
            done = CopyVersion(target, old, folder, name, failure);
        if (done) {
            version = fs::Join(folder.Path(), name);
            folder.Sync();
        }
        return done;
    }
    failure.reason = "no free name for the version";
    return false;
}

void HistoryWriter::ForgetLinksTo(const std::string& target, const fs::FileInfo& current)
{
    const fs::Folder* folder = Existing(target);
    if (!folder)
        return;
    fs::Failure ignored;
    for (const NamedVersion& v : VersionsIn(*folder, ignored).value_or(std::vector<NamedVersion>{})) {
        const fs::FileInfo info = folder->InspectEntry(v.name);
        if (info.kind == fs::Kind::Regular && info.stamp.device == current.stamp.device &&
            info.stamp.inode == current.stamp.inode) {
            folder->Remove(v.name, ignored);
        }
    }
}

const fs::Folder* HistoryWriter::Prepared(const std::string& target, const fs::FileInfo& file,
                                          fs::Failure& failure)
{
    bool made = false;
    if (!folder_)
        folder_ = OpenOrMake(HistoryFolderOf(target), made, failure);
    if (!folder_ || !PrepareAccess(*folder_, made, file, failure))
        return nullptr;
    // A log rewrite killed midway leaves its copy whether or not versions are kept.
    RemoveStrayCopies(*folder_);
    return &*folder_;
}

void HistoryWriter::Discard(const std::string& version)
{
    fs::Failure ignored;
    if (folder_)
        folder_->Remove(fs::BaseNameOf(version), ignored);
}

void HistoryWriter::Written(const std::string& target, const std::string& version)
{
    const fs::Folder* folder = Existing(target);
    if (!folder)
        return;
    CloseVersions(*folder, target);
    if (!version.empty())
        PruneVersions(*folder, keep_);
}

} // namespace admin
