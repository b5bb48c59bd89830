#include <algorithm>

#include "admin_access.h"
#include "cli_error.h"
#include "commands.h"
#include "history_check.h"
#include "input.h"
#include "presentation.h"

namespace cli {

namespace {

struct CheckOptions {
    bool json = false;
};

// What is wrong in the history folder, one sentence each. Warnings, which never change the exit
// status (the file itself is what the game server reads), but for a history that cannot be read at
// all (nothing can be said of what it holds) and a version that lets in someone the file does not
// (its passwords leak).
struct HistoryMessage {
    bool error = false;
    std::string text;
};

std::vector<HistoryMessage> HistoryMessages(const std::string& path)
{
    std::vector<HistoryMessage> messages;
    for (const admin::HistoryFinding& f : admin::CheckHistory(path)) {
        const std::string where = QuotedPath(f.path);
        switch (f.kind) {
        case admin::HistoryFinding::FolderUnreadable:
            messages.push_back({true, "cannot read the history " + where + ": " + Visible(f.detail)});
            break;
        case admin::HistoryFinding::FolderNotPrivate:
            messages.push_back(
                {false, "history folder " + where +
                            " lets in more people than the file does; its versions hold passwords"});
            break;
        case admin::HistoryFinding::FolderForeign:
            messages.push_back({true, "history folder " + where + " belongs to " + Visible(f.detail) +
                                          ", who may not write the file; nothing is kept in it "
                                          "(writes fail while history is on) until root writes "
                                          "and takes it from him, or it is removed"});
            break;
        case admin::HistoryFinding::FolderShut:
            messages.push_back(
                {false, "history folder " + where +
                            " lets in fewer writers than the file does, so their writes fail while history "
                            "is on; the next write by the file's owner or root opens it to them"});
            break;
        case admin::HistoryFinding::FolderNotAFolder:
            messages.push_back({false, "history " + where + " is not a folder; no version can be kept"});
            break;
        case admin::HistoryFinding::VersionWider:
            messages.push_back(
                {true,
                 "version " + where +
                     " is more readable than the file (its owner, group or mode lets in someone the file "
                     "does not); the next write by the file's owner or root closes it, or make it like "
                     "the file: chown --reference=" +
                     QuotedPath(path) + " and chmod --reference=" + QuotedPath(path)});
            break;
        case admin::HistoryFinding::VersionNotRegular:
            messages.push_back(
                {false, "history holds " + where + ", which is not a regular file; it is never read"});
            break;
        case admin::HistoryFinding::VersionUnreadable:
            messages.push_back({false, "version " + where + " cannot be read (" + Visible(f.detail) + ")"});
            break;
        case admin::HistoryFinding::VersionDamaged:
            messages.push_back({false, "version " + where + " is damaged: " + f.detail});
            break;
        case admin::HistoryFinding::Foreign:
            messages.push_back({false, "history holds " + where +
                                           ", which is not a version of this program; it is never restored"});
            break;
        case admin::HistoryFinding::LogNotRegular:
            messages.push_back({false, "the write log " + where + " is not a regular file (" +
                                           Visible(f.detail) +
                                           "); it is never read nor written, so writes go unlogged"});
            break;
        case admin::HistoryFinding::LogUnreadable:
            messages.push_back(
                {false, "the write log " + where + " cannot be read (" + Visible(f.detail) + ")"});
            break;
        case admin::HistoryFinding::LogWider:
            messages.push_back(
                {false, "the write log " + where +
                            " is more readable than the file (it names the admins and who "
                            "changed them); the next write by the file's owner or root closes it"});
            break;
        case admin::HistoryFinding::LogForeign:
            messages.push_back({true, "the write log " + where + " belongs to " + Visible(f.detail) +
                                          ", who may not write the file; it is never written: the "
                                          "next write sets it aside and begins a new one"});
            break;
        case admin::HistoryFinding::LogShut:
            messages.push_back(
                {false, "the write log " + where +
                            " lets in fewer writers than the file does, so their writes go unlogged; the "
                            "next write by the file's owner or root opens it to them"});
            break;
        case admin::HistoryFinding::LogDamaged:
            messages.push_back({false, "the write log " + where + " is damaged: " + Visible(f.detail) +
                                           " (they are skipped when it is read)"});
            break;
        case admin::HistoryFinding::Temporary:
            messages.push_back({false, "history holds " + where +
                                           ", a copy an interrupted write left (the next write removes it)"});
            break;
        }
    }
    return messages;
}

// Every key is always there, null where there is nothing to tell (the index of a problem with the
// whole file; the size, count and damage of a file that could not be read), so that a script
// reads one shape.
std::string CheckJson(const std::string& path, const FileCheck& check,
                      const std::vector<HistoryMessage>& messages)
{
    // Made an array outright, since a default-constructed value would print as null instead of []
    // when there are no problems. The history list below is made the same way.
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    const auto add = [&problems](bool error, int index, const std::string& message) {
        nlohmann::ordered_json& problem = problems.emplace_back();
        problem["severity"] = error ? "error" : "warning";
        // Indexes count from 0 inside and from 1 in the output: 0 becomes 1, 4 becomes 5, and -1,
        // meaning the whole file, becomes null.
        problem["index"] = index >= 0 ? nlohmann::ordered_json(index + 1) : nlohmann::ordered_json();
        problem["message"] = message;
    };
    for (const CheckProblem& p : check.problems)
        add(p.error, p.index, p.message);
    if (!check.read)
        add(true, -1, check.failure);
    nlohmann::ordered_json result;
    result["file"] = path;
    result["size"] = check.read ? nlohmann::ordered_json(check.size) : nlohmann::ordered_json();
    result["count"] = check.read ? nlohmann::ordered_json(check.count) : nlohmann::ordered_json();
    result["damaged"] = check.read ? nlohmann::ordered_json(check.damaged) : nlohmann::ordered_json();
    result["problems"] = std::move(problems);
    nlohmann::ordered_json history = nlohmann::ordered_json::array();
    // Only the sentence is kept. The error flag has no key here, though RunCheck still uses it for
    // the exit status.
    for (const HistoryMessage& message : messages)
        history.push_back(message.text);
    result["history"] = std::move(history);
    return JsonText(result, 2) + "\n";
}

// Called just for a file that was read, since it prints the size and count unconditionally.
// Problems of the file come first, then the history, and the totals last.
std::string CheckText(const std::string& path, const FileCheck& check,
                      const std::vector<HistoryMessage>& messages)
{
    std::string out;
    for (const CheckProblem& p : check.problems)
        out += std::string(p.error ? "error: " : "warning: ") + p.message + "\n";
    for (const HistoryMessage& message : messages)
        out += std::string(message.error ? "error: " : "warning: ") + message.text + "\n";
    // The counts in check cover the data file alone, so the history messages are added here. With
    // 1 error and 2 warnings in the file and 3 messages of which 1 is an error, errors is 1 + 1 =
    // 2 and warnings is 2 + 3 - 1 = 4.
    const auto historyErrors = static_cast<int>(
        std::count_if(messages.begin(), messages.end(), [](const HistoryMessage& m) { return m.error; }));
    const int errors = check.errors + historyErrors;
    const int warnings = check.warnings + static_cast<int>(messages.size()) - historyErrors;
    out += InputName(path) + ": " + std::to_string(check.size) + " bytes, count " +
           std::to_string(check.count) + ": ";
    if (errors + warnings == 0)
        return out + "no problems\n";
    return out + std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
           std::to_string(warnings) + (warnings == 1 ? " warning\n" : " warnings\n");
}

// Status 1 has three causes, tried in this order: the file could not be read, it is damaged, or
// the history holds an error. The first that applies prints its error and ends the run.
int RunCheck(const GlobalOptions& global, const CheckOptions& options, std::string& out)
{
    const FileCheck check = CheckFile(global.file);
    // With "-" as the file no history is looked up, and the report gets an empty list.
    const std::vector<HistoryMessage> history =
        global.file == "-" ? std::vector<HistoryMessage>{} : HistoryMessages(global.file);
    if (!check.read) {
        // Text mode adds nothing to out here, as CheckText would print a size and a count that
        // were not obtained.
        if (options.json)
            out += CheckJson(global.file, check, history);
        PrintError(check.failure);
        return 1;
    }
    out += options.json ? CheckJson(global.file, check, history) : CheckText(global.file, check, history);
    // The report is already in out and stays there, as the failure is told by returning 1 and not
    // by throwing. This count leaves out the history: 2 errors in the file and 1 in the history
    // give "3 errors" in the text report but "(2 errors)" here.
    if (check.damaged) {
        PrintError(InputName(global.file) + " is damaged (" + std::to_string(check.errors) +
                   (check.errors == 1 ? " error)" : " errors)"));
        return 1;
    }
    // Stops at the first error, which is enough for the status, as the report already lists them
    // all. Warnings fall through to 0.
    for (const HistoryMessage& message : history) {
        if (message.error) {
            PrintError(message.text);
            return 1;
        }
    }
    return 0;
}

} // namespace

void SetupCheck(CLI::App& app, Session& session)
{
    auto options = std::make_shared<CheckOptions>();
    CLI::App* check = AddCommand(app, "check", "Report every problem in the file as it is on disk");
    AddJsonFlag(check, options->json, "Print a JSON object instead");
    // This text restates rules kept elsewhere: the exit status comes from RunCheck and the history
    // items from HistoryMessages, so a change there has to be carried over here by hand.
    check->footer("Errors (damage that loading would have to mend): a size that is not 4 + 98 x count,\n"
                  "a count outside 0 to 1000, a text field without its terminating zero byte.\n"
                  "Warnings: permission bytes other than 0 and 1, empty names, names or ids used twice.\n"
                  "The history folder is checked too: who may read it, damaged versions, copies left by an\n"
                  "interrupted write, and its write log (damaged lines, not a regular file, more readable\n"
                  "than the file).\n"
                  "Exit status 1 when there is an error; warnings alone give 0.\n"
                  "\n"
                  "Example:\n"
                  "  admindb check --json");
    OnRun(check, session, options, RunCheck);
}

} // namespace cli
