#include "admin_document.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

namespace admin {

AdminDocument::AdminDocument(std::string path)
    : path_(std::move(path)), table_(std::make_unique<AdminTable>()),
      previous_(std::make_unique<AdminTable>())
{
}

AdminDocument::~AdminDocument() = default;

const LoadReport& AdminDocument::Load(const LoadOptions& options)
{
    detached_ = false;
    Loaded(LoadAdminFile(*table_, path_, options));
    return report_;
}

const LoadReport& AdminDocument::Parse(const unsigned char* data, std::size_t size,
                                       const LoadOptions& options)
{
    detached_ = true;
    Loaded(ParseAdminFile(data, size, *table_, options));
    return report_;
}

void AdminDocument::Loaded(const LoadReport& report)
{
    report_ = report;
    *previous_ = *table_;
    previousExists_ = report_.status == LoadStatus::Loaded;
    continues_.resize(static_cast<std::size_t>(table_->adminCount));
    std::iota(continues_.begin(), continues_.end(), 0);
    matchedByName_ = false;
    heldSinceLoad_ = turn_.Held();
    asked_.reset();
    replacingAnother_ = false;
}

std::optional<int> AdminDocument::AppendDefault()
{
    const std::optional<int> row = table_->AppendDefault();
    if (row && !matchedByName_)
        continues_.push_back(-1);
    return row;
}

void AdminDocument::Remove(int row)
{
    if (row < 0 || row >= table_->adminCount)
        return;
    table_->Remove(row);
    if (!matchedByName_)
        continues_.erase(continues_.begin() + row);
}

void AdminDocument::SetText(int row, TextField field, std::string_view bytes)
{
    table_->SetText(row, field, bytes);
}

void AdminDocument::SetPermission(int row, int permission, bool granted)
{
    table_->SetPermission(row, permission, granted);
}

void AdminDocument::Replace(const AdminTable& list, std::vector<int> continues)
{
    *table_ = list;
    continues_ = std::move(continues);
    // Told for every admin, or not at all.
    matchedByName_ = continues_.size() != static_cast<std::size_t>(list.adminCount);
    if (matchedByName_)
        continues_.clear();
}

WriteCheck AdminDocument::TakeTurn(std::chrono::milliseconds wait)
{
    if (!turn_.Held())
        turn_ = TakeWriterTurn(path_, wait);
    switch (turn_.outcome) {
    case fs::TurnLock::Outcome::Held: return {};
    case fs::TurnLock::Outcome::Busy: return {WriteDecision::Busy, {}};
    case fs::TurnLock::Outcome::Failed: break;
    }
    if (!turn_.denied)
        return {WriteDecision::NoTurn, turn_.reason};
    // The file, or where there is none yet its folder.
    fs::FileInfo info = fs::Inspect(path_);
    if (info.kind == fs::Kind::Missing)
        info = fs::Inspect(fs::FolderOf(path_));
    return {WriteDecision::NoTurn, turn_.reason, true, DescribeAccess(info)};
}

void AdminDocument::AgreeToReplace()
{
    if (asked_) {
        report_.seen = *asked_;
        replacingAnother_ = true;
    }
    asked_.reset();
}

// A file that existed but could not be read is never replaced: the list lacks its admins. Nor is
// another program's change since the load (or the last write) replaced unasked.
WriteCheck AdminDocument::CheckWrite(std::chrono::milliseconds wait)
{
    if (detached_)
        return {WriteDecision::Unreadable, "it was not read from the file"};
    if (report_.status != LoadStatus::Loaded && report_.status != LoadStatus::NoFile)
        return {WriteDecision::Unreadable, report_.error};
    if (WriteCheck turn = TakeTurn(wait); !turn)
        return turn;
    if (!heldSinceLoad_ && ChangedSince(report_.seen, path_)) {
        asked_ = SnapshotOf(path_);
        turn_ = WriterTurn();
        return {WriteDecision::ChangedByAnother, {}};
    }
    return {};
}

bool AdminDocument::Holds(const std::vector<unsigned char>& bytes) const
{
    // The file must still be what was read: another program may have written it since.
    return Intact() && !detached_ && SerializeAdminFile(*table_) == bytes &&
           !ChangedSince(report_.seen, path_);
}

bool AdminDocument::Edited() const
{
    const AdminTable* previous = Previous();
    if (!previous)
        return table_->adminCount != 0;
    if (previous->adminCount != table_->adminCount)
        return true;
    const auto count = static_cast<std::size_t>(table_->adminCount);
    return !std::equal(
        table_->admins, table_->admins + count, previous->admins,
        [](const AdminRecord& a, const AdminRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; });
}

SaveOutcome AdminDocument::Save(const WriteOptions& options)
{
    return Write(*table_, nullptr, options);
}

SaveOutcome AdminDocument::SaveBytes(const std::vector<unsigned char>& bytes, const WriteOptions& options)
{
    const auto list = std::make_unique<AdminTable>();
    ParseAdminFile(bytes.data(), bytes.size(), *list);
    return Write(*list, &bytes, options);
}

// `list` is the document's own, with what its rows continue, or what `bytes` hold: matched by name.
SaveOutcome AdminDocument::Write(const AdminTable& list, const std::vector<unsigned char>* bytes,
                                 const WriteOptions& options)
{
    SaveOutcome outcome;
    outcome.check = CheckWrite(options.wait);
    if (!outcome.check)
        return outcome;

    SaveOptions save;
    save.turn = &turn_;
    save.wait = options.wait;
    save.restoring = options.restoring;
    // A restore writes a version's exact bytes, and the history keeps the file it replaces: a copy
    // beside it as well would only pile up with every undo between damaged versions.
    save.keepReplaced = report_.Damaged() && !(options.restoring && options.history.On());

    WriteRecord record;
    if (options.origin) {
        record.origin = *options.origin;
        record.before = Previous();
        record.after = &list;
        if (!bytes && !matchedByName_)
            record.continues = continues_;
    }
    // After the person agreed, the file holds another program's list, never read here: the log
    // tells what this write changed in that list, matched by names.
    std::unique_ptr<AdminTable> replaced;
    if (options.origin && replacingAnother_) {
        replaced = std::make_unique<AdminTable>();
        const bool read = LoadAdminFile(*replaced, path_).status == LoadStatus::Loaded;
        record.before = read ? replaced.get() : nullptr;
        record.continues.clear();
    }
    const WriteRecord* logged = options.origin ? &record : nullptr;
    outcome.result = bytes ? SaveFileBytes(path_, bytes->data(), bytes->size(), save, options.history, logged)
                           : SaveAdminFile(list, path_, save, options.history, logged);
    turn_ = WriterTurn();
    heldSinceLoad_ = false;
    if (outcome.result)
        Written(list, outcome.result.written);
    return outcome;
}

// What the write left is what the next one replaces.
void AdminDocument::Written(const AdminTable& list, const FileSnapshot& written)
{
    if (&list != table_.get())
        *table_ = list;
    LoadReport report;
    report.status = LoadStatus::Loaded;
    report.seen = written;
    Loaded(report);
}

} // namespace admin
