#include "safe_save.h"

#include "file_access.h"
#include "temporary_file.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace admin {

namespace {

// New content and copies are made under this name before they take their place (and so is a fresh
// turn file, see fs::TurnLock): what a killed writer left under it is removed by the next save.
std::string TemporaryPrefix(const std::string& base)
{
    return "." + base + ".tmp-";
}

std::string InterruptedPrefix(const std::string& base)
{
    return base + ".previous-";
}

std::string OctalMode(std::uint32_t mode)
{
    std::string text = "0000";
    for (int i = 3; i >= 0; --i, mode >>= 3)
        text[static_cast<std::size_t>(i)] = static_cast<char>('0' + (mode & 7));
    return text;
}

ReplaceResult Failed(SaveFailure failure, const fs::Failure& why)
{
    ReplaceResult result;
    result.failure = failure;
    result.reason = why.reason;
    return result;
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
            std::optional<TemporaryFile> copy =
                TemporaryFile::Create(fs::Join(folder, TemporaryPrefix(base)), failure);
            done = copy && copy->CopyFrom(target, old, failure) && copy->Commit(name, failure);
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

// Puts the content of the safety copy back into the file being rewritten.
bool PutBack(const std::string& copy, fs::File& file, fs::Failure& failure)
{
    fs::FileInfo seen;
    std::optional<fs::File> kept = fs::OpenForReading(copy, seen, failure);
    if (!kept)
        return false;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(seen.stamp.size));
    const std::optional<std::size_t> n = kept->ReadUpTo(bytes.data(), bytes.size(), failure);
    return n && *n == bytes.size() && file.WriteAllAt(0, bytes.data(), bytes.size(), failure) &&
           file.Truncate(bytes.size(), failure) && file.Sync(failure);
}

// Rewrites the old file's own bytes, so that its owner, group, mode and every hard link stay. A
// complete copy of the old content is kept beside it until the new content is on disk; if the
// write fails the old content is put back, and if even that fails the copy stays for the user.
ReplaceResult WriteInPlace(const std::string& target, const fs::FileInfo& old, const unsigned char* data,
                           std::size_t size)
{
    ReplaceResult result;
    fs::Failure failure;
    const std::string folder = fs::FolderOf(target), base = fs::BaseNameOf(target);
    std::optional<TemporaryFile> copy =
        TemporaryFile::Create(fs::Join(folder, InterruptedPrefix(base)), failure);
    if (!copy || !copy->CopyFrom(target, old, failure))
        return Failed(SaveFailure::Temporary, failure);
    fs::SyncFolder(folder);

    std::optional<fs::File> file = fs::OpenForWritingInPlace(target, failure);
    if (!file)
        return Failed(SaveFailure::InPlace, failure);
    if (file->WriteAllAt(0, data, size, failure) && file->Truncate(size, failure) && file->Sync(failure)) {
        result.wroteInPlace = true;
        return result;
    }
    result = Failed(SaveFailure::InPlace, failure);
    fs::Failure restoreFailure;
    if (!PutBack(copy->Path(), *file, restoreFailure)) {
        copy->Keep();
        result.keptCopy = copy->Path();
    }
    return result;
}

void RemoveStaleTemporaries(const std::string& folder, const std::string& base)
{
    fs::Failure ignored;
    for (const std::string& name :
         fs::NamesStartingWith(folder, TemporaryPrefix(base), ignored).value_or(fs::Names{})) {
        if (fs::Inspect(fs::Join(folder, name)).kind == fs::Kind::Regular)
            fs::Remove(fs::Join(folder, name), ignored);
    }
}

// The bytes at `target` are already `data`: a write that changes nothing keeps no version.
bool SameBytes(const std::string& target, const fs::FileInfo& old, const unsigned char* data,
               std::size_t size)
{
    if (old.stamp.size != size)
        return false;
    fs::FileInfo info;
    fs::Failure failure;
    std::size_t at = 0;
    const bool read = ReadInChunks(target, info, failure, [&](const unsigned char* p, std::size_t n) {
        const bool same = n <= size - at && std::memcmp(p, data + at, n) == 0;
        at += n;
        return same;
    });
    return read && at == size;
}

// Takes the writers' turn for a save that does not hold it yet; the refusal when it cannot.
std::optional<ReplaceResult> TakeOwnTurn(const std::string& target, std::chrono::milliseconds wait,
                                         WriterTurn& turn)
{
    turn = TakeWriterTurn(target, wait);
    if (turn.outcome == fs::TurnLock::Outcome::Busy)
        return Failed(SaveFailure::Busy, {});
    if (!turn.Held())
        return Failed(SaveFailure::Lock, {turn.reason});
    return std::nullopt;
}

// An interrupted write in place may have left the only complete copy of the old file: no write
// goes on until a person has looked at it.
std::optional<ReplaceResult> InterruptedWriteLeft(const std::string& folder, const std::string& base)
{
    fs::Failure failure;
    const std::optional<fs::Names> copies = fs::NamesStartingWith(folder, InterruptedPrefix(base), failure);
    if (!copies) {
        failure.reason = "its folder cannot be listed: " + failure.reason;
        return Failed(SaveFailure::Temporary, failure);
    }
    if (copies->empty())
        return std::nullopt;
    ReplaceResult result = Failed(SaveFailure::Interrupted, {});
    result.keptCopy = fs::Join(folder, copies->front());
    return result;
}

// The file about to be replaced, after the keeper has dropped any link of its own to it.
fs::FileInfo InspectReplaced(const std::string& target, ReplacedFileKeeper* keeper)
{
    const fs::FileInfo old = fs::Inspect(target);
    if (old.kind != fs::Kind::Regular || old.links <= 1 || !keeper)
        return old;
    keeper->ForgetLinksTo(target, old);
    return fs::Inspect(target);
}

// Whether the new content must be written into the old file itself: a new file can take its place
// only if it can have everything the old one had (its links, owner, group and mode). A restore
// never pours a version into a file more readable than the version was (one that someone else put
// in its place, say): the new file takes the version's access instead, or the save is refused.
std::optional<ReplaceResult> ChooseInPlace(fs::File& temp, const fs::FileInfo& old,
                                           const fs::FileInfo* restoring, bool& inPlace)
{
    const bool wider = restoring && MoreReadable(old, *restoring);
    if (wider && (old.links > 1 || !MatchAccess(temp, *restoring))) {
        ReplaceResult refused = Failed(SaveFailure::Wider, {});
        refused.reason = DescribeAccess(old);
        return refused;
    }
    inPlace = !wider && (old.links > 1 || !MatchAccess(temp, old));
    return std::nullopt;
}

// Writes the new content to the temporary file and renames it over the target. A file the save
// creates is private, or has the access of the version it restores.
ReplaceResult RenameNewFile(const std::string& target, TemporaryFile& temp, bool existed,
                            const fs::FileInfo* restoring, const unsigned char* data, std::size_t size)
{
    fs::Failure failure;
    if (!existed && restoring)
        ShareAccess(temp.File(), *restoring);
    if (!temp.File().WriteAll(data, size, failure) ||
        (!existed && !restoring && !fs::SetNewFileMode(temp.File(), failure)) || !temp.File().Sync(failure))
        return Failed(SaveFailure::Write, failure);
    if (!temp.Commit(target, failure))
        return Failed(SaveFailure::Replace, failure);
    fs::SyncFolder(fs::FolderOf(target));
    return {};
}

} // namespace

std::string DescribeAccess(const fs::FileInfo& info)
{
    const std::string owner = fs::UserName(info.owner);
    return (owner.empty() ? "" : "owner " + owner + ", ") + "mode " + OctalMode(info.mode);
}

WriterTurn TakeWriterTurn(const std::string& path, std::chrono::milliseconds wait)
{
    WriterTurn turn;
    fs::Failure failure;
    const std::string target = fs::ResolveLinks(path, failure).value_or(path);
    const std::optional<fs::FileInfo> turnFile =
        TurnFileAccess(fs::Inspect(target), fs::Inspect(fs::FolderOf(target)));
    turn.outcome = fs::TurnLock::Acquire(target, turnFile ? &*turnFile : nullptr, wait, turn.lock, failure);
    turn.reason = failure.reason;
    turn.denied = turn.outcome == fs::TurnLock::Outcome::Failed && failure.denied;
    return turn;
}

// Written by hand rather than with wxTempFile or a truncating stream: the old file must stay
// complete until the new one is, and keep who may read it.
ReplaceResult ReplaceFile(const std::string& path, const unsigned char* data, std::size_t size,
                          const SaveOptions& options, ReplacedFileKeeper* keeper)
{
    fs::Failure failure;
    const std::optional<std::string> resolved = fs::ResolveLinks(path, failure);
    if (!resolved)
        return Failed(SaveFailure::Links, failure);
    const std::string& target = *resolved;
    const std::string folder = fs::FolderOf(target), base = fs::BaseNameOf(target);

    WriterTurn ownTurn;
    if (!options.turn) {
        if (std::optional<ReplaceResult> refused = TakeOwnTurn(target, options.wait, ownTurn))
            return *refused;
    }
    if (std::optional<ReplaceResult> refused = InterruptedWriteLeft(folder, base))
        return *refused;
    RemoveStaleTemporaries(folder, base);

    const fs::FileInfo old = InspectReplaced(target, keeper);
    if (old.kind == fs::Kind::Directory || old.kind == fs::Kind::Other)
        return Failed(SaveFailure::NotRegular, {});
    const bool existed = old.kind == fs::Kind::Regular;
    const bool keepVersion = existed && keeper && keeper->On() && !SameBytes(target, old, data, size);

    std::optional<TemporaryFile> temp =
        TemporaryFile::Create(fs::Join(folder, TemporaryPrefix(base)), failure);
    if (!temp) {
        ReplaceResult refused = Failed(SaveFailure::Temporary, failure);
        if (failure.denied)
            refused.folderAccess = DescribeAccess(fs::Inspect(folder));
        return refused;
    }
    bool inPlace = false;
    if (existed) {
        if (std::optional<ReplaceResult> refused =
                ChooseInPlace(temp->File(), old, options.restoring, inPlace))
            return *refused;
    }

    ReplaceResult result;
    if (existed && options.keepReplaced && !KeepReplaced(target, old, inPlace, result.keptCopy, failure))
        return Failed(SaveFailure::KeepCopy, failure);
    // A write that fails leaves nothing linked to the file beside it: a later write would find the
    // file linked twice and write in place, through the "damaged" copy too.
    struct KeptGuard {
        ReplaceResult& result;
        bool keep = false;
        ~KeptGuard()
        {
            fs::Failure ignored;
            if (!keep && !result.keptCopy.empty() && result.failure != SaveFailure::InPlace)
                fs::Remove(result.keptCopy, ignored);
        }
    } keptGuard{result};
    std::string version;
    if (keepVersion && !keeper->Keep(target, old, inPlace, version, failure))
        return Failed(SaveFailure::History, failure);
    // A write that fails leaves the file as it was, and so nothing kept of it.
    struct VersionGuard {
        ReplacedFileKeeper* keeper;
        std::string& version;
        bool keep = false;
        ~VersionGuard()
        {
            if (!keep && !version.empty())
                keeper->Discard(version);
        }
    } versionGuard{keeper, version};

    if (inPlace) {
        const std::string kept = result.keptCopy;
        result = WriteInPlace(target, old, data, size);
        if (result.keptCopy.empty())
            result.keptCopy = kept;
        if (!result.ok())
            return result;
    } else if (ReplaceResult renamed = RenameNewFile(target, *temp, existed, options.restoring, data, size);
               !renamed.ok()) {
        return renamed;
    }
    result.writtenStamp = fs::Inspect(target).stamp;
    versionGuard.keep = true;
    keptGuard.keep = true;
    result.version = version;
    if (keeper)
        keeper->Written(target, version);
    return result;
}

Leftovers FindLeftovers(const std::string& path)
{
    Leftovers found;
    fs::Failure failure;
    const std::string target = fs::ResolveLinks(path, failure).value_or(path);
    const std::string folder = fs::FolderOf(target), base = fs::BaseNameOf(target);
    const std::optional<fs::Names> temporaries =
        fs::NamesStartingWith(folder, TemporaryPrefix(base), failure);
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
