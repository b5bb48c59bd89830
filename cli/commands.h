// The commands of admindb. Each reads what it needs, does all its checking before it writes, and
// either returns what to print or throws CommandFailure / UsageFailure with nothing written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "interchange.h"

namespace cli {

struct GlobalOptions {
    std::string file = "admindb";
    bool repair = false;  // let a writing command accept a damaged file as the loader mends it
    int waitSeconds = 10; // how long a writing command waits for another writer to finish
};

struct ListOptions {
    bool json = false;
};

struct ShowOptions {
    std::string admin;
    bool json = false;
    bool showPassword = false;
};

struct AddOptions {
    std::string name;
    std::string id;
    std::vector<std::string> grant;
    bool passwordStdin = false;
};

struct SetOptions {
    std::string admin;
    std::optional<std::string> name;
    std::optional<std::string> id;
    std::vector<std::string> grant;
    std::vector<std::string> revoke;
    bool passwordStdin = false;
};

struct RemoveOptions {
    std::string admin;
};

struct CheckOptions {
    bool json = false;
};

struct ExportOptions {
    Format format = Format::Json;
    bool includePasswords = false;
};

struct ImportOptions {
    std::string path; // "-" reads standard input
    std::optional<Format> format;
    bool dryRun = false;
};

struct DiffOptions {
    std::string other;
};

// Each returns the exit status; text for standard output is appended to out, warnings go to
// standard error as they arise.
int RunList(const GlobalOptions& global, const ListOptions& options, std::string& out);
int RunShow(const GlobalOptions& global, const ShowOptions& options, std::string& out);
int RunAdd(const GlobalOptions& global, const AddOptions& options, std::string& out);
int RunSet(const GlobalOptions& global, const SetOptions& options, std::string& out);
int RunRemove(const GlobalOptions& global, const RemoveOptions& options, std::string& out);
int RunCheck(const GlobalOptions& global, const CheckOptions& options, std::string& out);
int RunExport(const GlobalOptions& global, const ExportOptions& options, std::string& out);
int RunImport(const GlobalOptions& global, const ImportOptions& options, std::string& out);
int RunDiff(const GlobalOptions& global, const DiffOptions& options, std::string& out);

// "admindb: warning: ..." on standard error.
void Warn(const std::string& message);

} // namespace cli
