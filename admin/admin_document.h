// One admin file as a program edits it: the list, what its load found, and the rules for writing it
// back, the same for the editor and admindb. Nothing here shows or asks anything: each decision is
// returned for the program to put in its own words.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin_file.h"

namespace admin {

// What stands between the document and a write of its file.
enum class WriteDecision {
    MayWrite,         // nothing: the writers' turn is held
    Unreadable,       // the file existed but could not be read, or is not a regular file: it is never
                      // replaced, as the list lacks its admins (the reason is the load's)
    Busy,             // another writer kept the writers' turn for the whole wait
    NoTurn,           // the writers' turn could not be taken (the reason is the system's)
    ChangedByAnother, // another program changed the file since it was read or last written here: a
                      // person decides (AgreeToReplace); the turn is given up meanwhile, so that no
                      // other writer waits on the question
};

struct WriteCheck {
    WriteDecision decision = WriteDecision::MayWrite;
    std::string reason;
    // NoTurn because this user may not write the file: who may (DescribeAccess), for the program
    // to say so rather than the system's reason about the turn.
    bool denied = false;
    std::string access{};

    explicit operator bool() const { return decision == WriteDecision::MayWrite; }
};

struct WriteOptions {
    HistorySetting history;
    // How long to wait for another writer, when the turn is not held yet.
    std::chrono::milliseconds wait = WriterWait;
    // SaveBytes: the version the bytes bring back, as it is in the history.
    const fs::FileInfo* restoring = nullptr;
    // Who writes, with which program and why; the document adds the two lists and which admin
    // continues which. None: the write is not logged.
    std::optional<WriteOrigin> origin;
};

struct SaveOutcome {
    WriteCheck check;  // only when it is MayWrite was the write attempted
    SaveResult result; // how the write went
    bool Written() const { return check && result; }
};

class AdminDocument {
  public:
    explicit AdminDocument(std::string path = AdminFileName);
    ~AdminDocument();
    AdminDocument(const AdminDocument&) = delete;
    AdminDocument& operator=(const AdminDocument&) = delete;

    const std::string& Path() const { return path_; }

    // Reads the file, replacing the list. A turn already held is kept.
    const LoadReport& Load(const LoadOptions& options = {});
    // The list from bytes read elsewhere (standard input): shown, never written back.
    const LoadReport& Parse(const unsigned char* data, std::size_t size, const LoadOptions& options = {});

    const AdminTable& Table() const { return *table_; }
    const LoadReport& Report() const { return report_; }
    // The file was read whole and nothing was mended: writing the same list back changes nothing.
    bool Intact() const { return report_.status == LoadStatus::Loaded && !report_.Damaged(); }

    // The file was read whole, holds exactly these bytes and has not changed since: writing them (a
    // restore) would change nothing, and keep a version that nothing can be undone to.
    bool Holds(const std::vector<unsigned char>& bytes) const;
    // The list differs from the one last loaded or written: there are edits a write has not kept.
    bool Edited() const;

    // The list as last loaded or written, which the next write replaces; nullptr when there was no
    // file.
    const AdminTable* Previous() const { return previousExists_ ? previous_.get() : nullptr; }
    // For each admin of the list, the admin of Previous() it continues, or -1 when it was added
    // since; empty after Replace without them: admins are matched by their names.
    const std::vector<int>& Continues() const { return continues_; }

    // The edits, each keeping track of which admin a row continues.
    // Appends "New" (see AdminTable::AppendDefault); nothing when the list is full.
    std::optional<int> AppendDefault();
    void Remove(int row);
    void SetText(int row, TextField field, std::string_view bytes);
    void SetPermission(int row, int permission, bool granted);
    // A whole list made apart (a command's edits, an import), with what each of its admins continues.
    void Replace(const AdminTable& list, std::vector<int> continues = {});

    // Takes the writers' turn ahead of the load, for a writer that reads and writes in one go: no
    // other writer can change the file between the two, so its write does not look for a change.
    WriteCheck TakeTurn(std::chrono::milliseconds wait);

    // A person agreed to replace the change that a write reported (ChangedByAnother): the next write
    // replaces the file as it was then, and reports it again if it has changed once more since.
    void AgreeToReplace();

    // Writes the list, unless something stands in the way (see WriteDecision). A file that loaded
    // damaged is kept beside the new one. Afterwards the document describes the file as written,
    // and the turn is given back whether the write succeeded or not.
    SaveOutcome Save(const WriteOptions& options);
    // The file becomes exactly these bytes (a kept version brought back); the list becomes what they
    // hold.
    SaveOutcome SaveBytes(const std::vector<unsigned char>& bytes, const WriteOptions& options);

  private:
    void Loaded(const LoadReport& report);
    WriteCheck CheckWrite(std::chrono::milliseconds wait);
    SaveOutcome Write(const AdminTable& list, const std::vector<unsigned char>* bytes,
                      const WriteOptions& options);
    void Written(const AdminTable& list, const FileSnapshot& written);

    std::string path_;
    std::unique_ptr<AdminTable> table_;
    LoadReport report_;
    std::unique_ptr<AdminTable> previous_;
    bool previousExists_ = false;
    std::vector<int> continues_;
    bool matchedByName_ = false; // continues_ is not kept

    WriterTurn turn_;
    // The turn has been held since before the load, so only the write itself can change the file.
    bool heldSinceLoad_ = false;
    // Bytes that were never read from the file at all.
    bool detached_ = false;
    // The file as it was when a write reported another program's change.
    std::optional<FileSnapshot> asked_;
    // The person agreed to replace it: the file no longer holds Previous().
    bool replacingAnother_ = false;
};

} // namespace admin
