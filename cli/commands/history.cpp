#include <memory>
#include <string_view>

#include "admin_access.h"
#include "changes.h"
#include "cli_error.h"
#include "commands.h"
#include "log_entry.h"
#include "logged_history.h"
#include "logged_writes.h"
#include "presentation.h"
#include "text_codec.h"

namespace cli {

namespace {

struct HistoryOptions {
    bool json = false;
};

// One version as history shows it: its state, and what the write that replaced it changed.
struct VersionLine {
    const admin::Version* version = nullptr;
    std::string state; // "version", "damaged", "not a regular file", "unreadable"
    std::string problem;
    // -1 means no list could be loaded; both printers test this, not the state text, to decide
    // what to show. A damaged version that still loaded has the count of its table.
    int admins = -1;
    std::string owner;
    ChangeSummary next; // from this version to the one after it (or the current file)
    // False when this version or its successor could not be loaded; next is then empty and says
    // nothing about changes.
    bool compared = false;
    const admin::LogEntry* replacedBy = nullptr; // the logged write that replaced it
};

std::string ChangeText(const ChangeSummary& s)
{
    if (s.Empty())
        return "no change to the list";
    constexpr std::size_t shown = 5; // enough to recognise the write by
    std::string out;
    const auto part = [&out](const char* label, const std::vector<std::string>& names) {
        if (!names.empty())
            out += (out.empty() ? "" : "; ") + std::string(label) + " " + admin::NameList(names, shown);
    };
    part("added", s.addedNames);
    part("removed", s.removedNames);
    part("changed", s.changedNames);
    if (out.empty())
        out = "reordered";
    return out;
}

std::vector<VersionLine> Describe(const GlobalOptions& global, const admin::History& history,
                                  const admin::WriteLog& log)
{
    std::vector<VersionLine> lines;
    const std::vector<int> writes = admin::WritesReplacing(history.versions, log);
    // Compared newest first: each version with the list that replaced it.
    auto newer = std::make_unique<admin::AdminTable>();
    bool newerKnown = admin::LoadAdminFile(*newer, global.file).status == admin::LoadStatus::Loaded;
    auto table = std::make_unique<admin::AdminTable>();
    for (std::size_t i = 0; i < history.versions.size(); ++i) {
        const admin::Version& v = history.versions[i];
        VersionLine line;
        line.version = &v;
        if (writes[i] >= 0)
            line.replacedBy = &log.entries[static_cast<std::size_t>(writes[i])];
        const admin::LoadReport report = admin::LoadVersion(v, *table);
        if (report.status == admin::LoadStatus::Loaded) {
            line.state = report.Damaged() ? "damaged" : "version";
            if (report.Damaged())
                line.problem = admin::DescribeDamage(report, report.findings.front());
            line.admins = table->adminCount;
            line.owner = admin::fs::UserName(v.info.owner);
            if (newerKnown) {
                line.next = DescribeChanges(*table, *newer, MatchByUniqueName(Names(*table), Names(*newer)));
                line.compared = true;
            }
            std::swap(table, newer);
            newerKnown = true;
        } else {
            line.state = v.state == admin::VersionState::NotRegular ? "not a regular file" : "unreadable";
            line.problem = report.error;
            newerKnown = false;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string HistoryText(const admin::History& history, const std::vector<VersionLine>& lines)
{
    std::string out;
    for (const VersionLine& line : lines) {
        const admin::Version& v = *line.version;
        out += "@" + std::to_string(v.number) + "  " + v.when.utc + " UTC  ";
        if (line.admins < 0) {
            out += line.state + " (" + Visible(line.problem) + "): " + QuotedPath(v.name);
            if (line.replacedBy)
                out += "; replaced by " + WriterText(*line.replacedBy);
            out += "\n";
            continue;
        }
        out += std::to_string(line.admins) + (line.admins == 1 ? " admin" : " admins");
        if (!line.owner.empty())
            out += ", owner " + Visible(line.owner);
        if (line.state == "damaged")
            out += ", damaged (" + line.problem + ")";
        if (line.compared)
            out += "; then " + ChangeText(line.next);
        // Reads on from the change text, as in "; then added ... by ..."; without a comparison it
        // needs its own phrase.
        if (line.replacedBy)
            out += (line.compared ? " by " : "; replaced by ") + WriterText(*line.replacedBy);
        out += "\n";
    }
    if (lines.empty())
        out += "no versions kept in " + QuotedPath(history.folder) + "\n";
    return out;
}

std::string HistoryJson(const admin::History& history, const std::vector<VersionLine>& lines)
{
    nlohmann::ordered_json versions = nlohmann::ordered_json::array();
    for (const VersionLine& line : lines) {
        nlohmann::ordered_json& j = versions.emplace_back();
        j["version"] = "@" + std::to_string(line.version->number);
        j["time"] = line.version->when.utc + " UTC";
        j["file"] = Visible(line.version->path);
        j["state"] = line.state;
        if (!line.problem.empty())
            j["problem"] = Visible(line.problem);
        if (line.admins >= 0) {
            j["admins"] = line.admins;
            j["owner"] = Visible(line.owner);
        }
        if (line.compared) {
            j["then"]["added"] = admin::StoredNamesJson(line.next.addedNames);
            j["then"]["removed"] = admin::StoredNamesJson(line.next.removedNames);
            j["then"]["changed"] = admin::StoredNamesJson(line.next.changedNames);
        }
        j["replaced_by"] = nullptr;
        if (line.replacedBy) {
            j["replaced_by"]["time"] = line.replacedBy->time + " UTC";
            admin::AddWriterJson(j["replaced_by"], *line.replacedBy);
        }
    }
    nlohmann::ordered_json result;
    result["folder"] = Visible(history.folder);
    result["versions"] = std::move(versions);
    return JsonText(result, 2) + "\n";
}

int RunHistory(const GlobalOptions& global, const HistoryOptions& options, std::string& out)
{
    const admin::History history = admin::ReadHistory(global.file);
    if (!history.error.empty())
        throw CommandFailure(HistoryFailure(history));
    const LoggedWrites writes = ReadLoggedWrites(history);
    for (const std::string& problem : writes.problems)
        Warn(problem);
    // history and writes are named locals because the lines keep pointers into them until the text
    // is built.
    const std::vector<VersionLine> lines = Describe(global, history, writes.log);
    out += options.json ? HistoryJson(history, lines) : HistoryText(history, lines);
    return 0;
}

} // namespace

void SetupHistory(CLI::App& app, Session& session)
{
    auto options = std::make_shared<HistoryOptions>();
    CLI::App* history = AddCommand(
        app, "history", "The kept versions of the file, newest first, and what each next write changed");
    AddJsonFlag(history, options->json, "Print a JSON object instead");
    history->footer(
        "@1 is the file as it was before the last write, @2 before the one before, and so on.\n"
        "Every change keeps the file it replaces in the hidden folder beside it (\".NAME.history\");\n"
        "the versions hold passwords, and are as readable as the file was. Beside each version: who\n"
        "replaced it, with which command and why, from the write log (see log).\n"
        "Read one with \"list --at @N\", \"show ADMIN --at @N\" or \"diff @N\"; go back with\n"
        "\"restore @N\" or \"undo\".\n"
        "\n"
        "Example:\n"
        "  admindb history --json");
    OnRun(history, session, options, RunHistory);
}

} // namespace cli
