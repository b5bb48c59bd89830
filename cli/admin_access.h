// admindb's access to the admin file: loading it for a command (refusing a damaged file for a
// writing command unless --repair), writing it back, and reading it as it is on disk for check.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "admin_document.h"
#include "admin_file.h"
#include "admin_record.h"
#include "history.h"

namespace cli {

struct GlobalOptions {
    std::string file = admin::AdminFileName;
    bool repair = false;      // let a writing command accept a damaged file as the loader mends it
    bool quiet = false;       // no warnings
    int waitSeconds = 10;     // how long a writing command waits for another writer to finish
    std::string keepVersions; // --keep-versions: "off" or a number; empty: ADMINDB_HISTORY decides
    std::string command;      // the command run ("set"), for the write log
    std::string reason;       // --reason of a writing command, for the write log
};

// How many versions a write keeps: --keep-versions, else ADMINDB_HISTORY, else the default.
admin::HistorySetting HistoryOf(const GlobalOptions& global);

struct LoadedFile {
    std::string path;
    // The file as loaded, and the rules for writing it; a writing command holds the writers' turn in
    // it from the load to the save.
    std::unique_ptr<admin::AdminDocument> document;
    std::unique_ptr<admin::AdminTable> table; // the command's own copy of the list, to change and save
    admin::HistorySetting history{};
    std::string command, reason; // what the write log records of a writing command

    // The file exists and loaded without anything mended, so writing back the same table would
    // change nothing.
    bool Intact() const { return document->Intact(); }
};

enum class Access {
    Read,
    Write,
    Replace, // a write of a whole kept version: a damaged file is replaced as it is (and kept)
};

// Loads the file, or reads standard input ("-", for reading only); a path whose folder does not
// exist is a failure. A writing command first takes the writers' turn and keeps it until its save.
// A missing file is an empty list (a writing command creates it); an unreadable one, or one that is
// not a regular file, is a failure. A damaged file is shown as the loader mends it, but a writing
// command refuses it without --repair so that nothing is lost unnoticed.
LoadedFile Open(const GlobalOptions& global, const std::string& path, Access access);

// Another admin file, already read whole, to compare the list with. A damaged one is refused: what
// the loader would mend it into is a list nobody wrote.
std::unique_ptr<admin::AdminTable> ParseOtherFile(const std::string& path, const std::string& bytes);

// Replaces the file with the table, or throws CommandFailure with the file as it was. A damaged
// file (written only with --repair) is kept beside the new one first, and out says where. The
// write is logged; a log entry that cannot be written is a warning.
// `continues` tells, for each admin of the table, the admin of the loaded list it continues, -1
// for a new one (empty: matched by names).
void Save(const LoadedFile& file, const admin::AdminTable& table, std::string& out,
          std::vector<int> continues = {});

// The same bytes: the file becomes exactly them; for a restore, never more readable than the
// version was. True when the file it replaced was kept as a version (so that undo goes back to it).
bool SaveBytes(const LoadedFile& file, const std::vector<unsigned char>& bytes, std::string& out,
               const admin::Version* version = nullptr);

// "@N": the version of the file's history before the Nth most recent write, loaded for reading; a
// missing or unreadable version is a failure.
struct LoadedVersion {
    admin::Version version;
    std::unique_ptr<admin::AdminTable> table;
    admin::LoadReport report;
};
LoadedVersion OpenVersion(const GlobalOptions& global, const std::string& ref);

// "@N" as a number, or a UsageFailure: checked before a writing command takes the writers' turn.
int VersionNumber(const std::string& ref);

// Why the history could not be read ("cannot read the history \".admindb.history\": Permission
// denied"), for a history whose `error` is set: never shown as one without versions.
std::string HistoryFailure(const admin::History& history);

// The file as it is on disk, for check.
struct CheckProblem {
    bool error = false; // damage, rather than something a person should look at
    int index = -1;     // the admin it is about, from 0; -1 for the file as a whole
    std::string message;
};
struct FileCheck {
    bool read = false; // false: the file could not be read at all, and `failure` says why
    std::string failure;
    std::uint64_t size = 0;
    std::int32_t count = 0; // as the file declares it
    bool damaged = false;
    int errors = 0;
    int warnings = 0;
    std::vector<CheckProblem> problems; // in file order; a repeated name or id is told once
};
FileCheck CheckFile(const std::string& path);

} // namespace cli
