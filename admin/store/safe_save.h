// Replacing a file that holds passwords without ever losing it: the old file stays complete until
// the new content is on disk, keeps its owner, group, mode and links, and two writers never lose
// each other's change. Nothing here knows what the bytes mean, nor where replaced files are kept:
// the history is reached only through ReplacedFileKeeper.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "file_system.h"

namespace admin {

// How long a writer waits for another to finish before it gives up.
inline constexpr std::chrono::milliseconds WriterWait{10000};

struct WriterTurn {
    fs::TurnLock lock;
    fs::TurnLock::Outcome outcome = fs::TurnLock::Outcome::Failed;
    std::string reason;  // the system's reason when Failed
    bool denied = false; // Failed because the system does not let this user write the file
    bool Held() const { return outcome == fs::TurnLock::Outcome::Held; }
};

// Takes the writers' turn for the file at path: every read-modify-write of it holds this, so that
// two writers never lose each other's change. Readers (and the game server) never wait for it.
WriterTurn TakeWriterTurn(const std::string& path, std::chrono::milliseconds wait = WriterWait);

// Who may do what with a file, for a message: "owner alice, mode 0640" (the mode alone where the
// system names no owner).
std::string DescribeAccess(const fs::FileInfo& info);

// Whoever keeps the files that saves replace (the history). A save calls it under the writers' turn:
// ForgetLinksTo whenever the file has more than one link, Keep (then Discard when the save fails)
// only when it is On and the file's bytes change, and Written after every save that succeeds, with
// or without a kept file (where the programs' keeper logs the write).
class ReplacedFileKeeper {
  public:
    virtual ~ReplacedFileKeeper() = default;
    // Whether it keeps anything at all.
    virtual bool On() const = 0;
    // The file to be replaced, as `current` describes it, has more than one link: drop any link to it
    // that the keeper made itself (a writer killed between keeping and replacing), so that the save
    // counts the file's own links.
    virtual void ForgetLinksTo(const std::string& target, const fs::FileInfo& current) = 0;
    // Keeps the file about to be replaced (as `old` describes it): a hard link where the save renames
    // a new file into place, a copy where it rewrites in place. `kept` names what was made.
    virtual bool Keep(const std::string& target, const fs::FileInfo& old, bool inPlace, std::string& kept,
                      fs::Failure& failure) = 0;
    // The save failed after Keep: the file is as it was, so nothing of it is kept.
    virtual void Discard(const std::string& kept) = 0;
    // The save succeeded; `kept` is what Keep made, or empty when nothing was kept.
    virtual void Written(const std::string& target, const std::string& kept) = 0;
};

struct SaveOptions {
    // The writers' turn the caller already holds; without one the save takes it itself.
    const WriterTurn* turn = nullptr;
    std::chrono::milliseconds wait = WriterWait;
    // Keep the file being replaced under a new name beside it (it loaded damaged, so the new file
    // lacks what could not be read).
    bool keepReplaced = false;
    // The version this write brings back, as it is in the history: a file the write creates takes
    // its owner, group and mode, and a file more readable than it is replaced by one that has them,
    // or not at all (SaveFailure::Wider).
    const fs::FileInfo* restoring = nullptr;
};

enum class SaveFailure {
    None,
    Busy,        // another writer held the turn for the whole wait
    Lock,        // the turn could not be taken
    Links,       // a symbolic link could not be followed
    NotRegular,  // the path names a folder, a FIFO or a device
    Interrupted, // an earlier write in place was cut short; its copy of the old file is still there
    Temporary,   // no new file could be made beside the old one
    Write,       // writing or syncing the new content failed
    KeepCopy,    // the replaced file could not be kept beside it
    History,     // the replaced file could not be kept as a version in the history folder
    Replace,     // the new file could not take the old one's place
    InPlace,     // the old file could not be rewritten in place
    Wider,       // a restore would leave the version more readable than it was
};

struct ReplaceResult {
    SaveFailure failure = SaveFailure::None;
    std::string reason;   // the system's reason, when it failed
    std::string version;  // the version that keeps the replaced file, when one was kept
    std::string keptCopy; // where the replaced file was kept (keepReplaced), or the copy of the old
                          // file that a failed write in place left (Interrupted, InPlace)
    bool wroteInPlace = false;
    fs::FileStamp writtenStamp; // the file as this save left it
    // Temporary because the system does not let this user write the file's folder: who may
    // (DescribeAccess), for the program to say so and how.
    std::string folderAccess;

    bool ok() const { return failure == SaveFailure::None; }
    explicit operator bool() const { return ok(); }
};

// Replaces the file at path with these bytes. The old file stays exactly as it was until the new
// content is complete on disk; no temporary file is left behind. A symbolic link stays a link and
// its target is replaced. The replaced file's owner, group, mode and hard links are kept: where a
// new file could not have them, the file is rewritten in place while a complete copy of the old one
// is kept beside it until the write has succeeded. Temporary files that a killed writer left are
// removed first. The replaced file goes to `keeper`, when there is one.
ReplaceResult ReplaceFile(const std::string& path, const unsigned char* data, std::size_t size,
                          const SaveOptions& options, ReplacedFileKeeper* keeper);

// What interrupted writers left beside the file at path: temporary files (removed by the next
// writer) and copies of the old file kept by a write in place that never finished (kept until a
// person decides).
struct Leftovers {
    std::vector<std::string> temporaries;
    std::vector<std::string> interruptedCopies;
    std::string error; // the folder could not be listed: nothing is known of either
};
Leftovers FindLeftovers(const std::string& path);

} // namespace admin
