/*
 * Lists the logged writes of the admin file, newest first, as text or as one JSON object. CLI11
 * fills a shared LogOptions while parsing, and RunLog gets it together with the global options.
 * RunLog reads the history, takes the logged writes from it, keeps those that touch the requested
 * name, and passes pointers to them to the text or JSON rendering. An unreadable history ends the
 * command, while problems with the log itself are reported beside the entries that were read.
 */
#include <memory>

#include "admin_access.h"
#include "changes.h"
#include "cli_error.h"
#include "commands.h"
#include "logged_writes.h"
#include "presentation.h"
#include "stored_text.h"
#include "text_codec.h"

namespace cli {

namespace {

struct LogOptions {
    // Empty means no filter, so an ADMIN given as "" lists every write too.
    std::string admin;
    bool json = false;
};

// One line per admin the write touched, indented under its header.
std::string ChangeLines(const admin::LogEntry& entry)
{
    std::string out;
    for (const std::string& name : entry.removed)
        out += "    removed  " + QuotedStored(name) + "\n";
    for (const std::string& name : entry.added)
        out += "    added    " + QuotedStored(name) + "\n";
    for (const admin::AdminChange& c : entry.changed) {
        // One change can give several phrases, and each gets its own line with the name repeated:
        // two phrases make two "changed" lines.
        for (const std::string& words : admin::ChangeWords(c))
            out += "    changed  " + QuotedStored(c.name) + ": " + words + "\n";
    }
    if (entry.orderChanged)
        out += "    order changed\n";
    // Reached when none of the parts above added a line, so a header is always followed by at
    // least one indented line.
    if (out.empty())
        out += "    no change to the list\n";
    return out;
}

// The pointers must not be null. The text in empty replaces the whole listing when there are no
// entries.
std::string LogText(const std::vector<const admin::LogEntry*>& entries, const std::string& empty)
{
    std::string out;
    for (const admin::LogEntry* entry : entries)
        out += Visible(entry->time) + " UTC  " + WriterText(*entry) + "\n" + ChangeLines(*entry);
    return entries.empty() ? empty + "\n" : out;
}

// As the log holds it, with the time's zone said; the program is in the command.
nlohmann::ordered_json ShownEntryJson(const admin::LogEntry& entry)
{
    nlohmann::ordered_json j = admin::EntryJson(entry);
    // Assigning to a key that exists keeps its place in an ordered_json, and erasing a missing key
    // does nothing.
    j["time"] = entry.time + " UTC";
    j.erase("program");
    return j;
}

int RunLog(const GlobalOptions& global, const LogOptions& options, std::string& out)
{
    // A name that cannot be stored names no admin that was ever written.
    const std::optional<std::string> name =
        options.admin.empty()
            ? std::nullopt
            : std::optional<std::string>(StoredOrFail(admin::TextField::Name, options.admin));
    const admin::History history = admin::ReadHistory(global.file);
    if (!history.error.empty())
        throw CommandFailure(HistoryFailure(history));
    const LoggedWrites read = ReadLoggedWrites(history);

    // These point into read.log.entries, so read must stay alive and unchanged until the output is
    // built.
    std::vector<const admin::LogEntry*> entries;
    // Walked from the back, as later writes stand later in the log: entries 1, 2, 3 are shown as
    // 3, 2, 1.
    for (auto it = read.log.entries.rbegin(); it != read.log.entries.rend(); ++it) {
        if (!name || it->Touches(*name))
            entries.push_back(&*it);
    }
    if (options.json) {
        nlohmann::ordered_json result;
        result["file"] = Visible(global.file);
        result["log"] = Visible(read.path);
        if (name)
            result["admin"] = admin::DecodeToUtf8(*name);
        // Made an array explicitly, so that no matching entries print as [] and not as null.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const admin::LogEntry* entry : entries)
            list.push_back(ShownEntryJson(*entry));
        result["entries"] = std::move(list);
        result["problems"] = read.problems;
        out += JsonText(result, 2) + "\n";
        return 0;
    }
    for (const std::string& problem : read.problems)
        Warn(problem);
    const std::string empty = name ? "no logged write touched an admin named " + QuotedStored(*name)
                                   : "no writes logged in " + QuotedPath(read.path);
    out += LogText(entries, empty);
    return 0;
}

} // namespace

void SetupLog(CLI::App& app, Session& session)
{
    // Shared because CLI11 keeps references to the fields and fills them when it parses, after
    // this function has returned.
    auto options = std::make_shared<LogOptions>();
    CLI::App* log = AddCommand(app, "log", "Who wrote the file, when, with what and why: newest first");
    log->add_option("ADMIN", options->admin,
                    "Only the writes that added, removed, changed or renamed an admin\nof this exact name")
        ->type_name("");
    AddJsonFlag(log, options->json, "Print a JSON object instead");
    log->footer("Every write of the file (admindb's and the editor's) adds an entry to its write log, the\n"
                "file \"writes.log\" in the history folder beside it (\".NAME.history\"): the time (UTC), "
                "the\n"
                "user (and who ran sudo), the command, the reason given with --reason, and what changed:\n"
                "admins added and removed, names, ids and permissions changed, and that a password\n"
                "changed (never a password). It is kept to its newest 2 to 4 MiB, and as readable as the\n"
                "file. On Linux each write is also sent to the system log (syslog, authpriv).\n"
                "\n"
                "Examples:\n"
                "  admindb log bob\n"
                "  admindb set bob --grant ban --reason \"runs the Sunday event\"");
    OnRun(log, session, options, RunLog);
}

} // namespace cli
