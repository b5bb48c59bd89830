/*
 * Carries out the admin list commands: each Run function loads the file, works on a table in
 * memory and appends its result to `out`. Open and Save bracket a write: Open takes the writers'
 * turn before it loads, and the LoadedFile carries that turn and the load report on to Save.
 * Writing commands hand the old and the new table, with an index map between them, to
 * DescribeChanges for the lines they print. Failures are thrown as CommandFailure or UsageFailure,
 * while warnings go to standard error at once. Passwords are read before the turn is taken.
 */
#include "commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "admin_file.h"
#include "changes.h"
#include "cli_error.h"
#include "terminal_text.h"

namespace cli {

using admin::AdminRecord;
using admin::AdminTable;
using admin::LoadReport;
using admin::LoadStatus;
using admin::MaxAdmins;
using admin::PermissionCount;
using admin::PermissionNames;
using admin::TextField;

using Permissions = std::array<bool, PermissionCount>;

void Warn(const std::string& message)
{
    std::fprintf(stderr, "admindb: warning: %s\n", message.c_str());
}

namespace {

std::string Number(int index)
{
    return "#" + std::to_string(index + 1);
}

std::unique_ptr<AdminTable> NewTable()
{
    return std::make_unique<AdminTable>();
}

// Copies the count and just the records in use, so a list of three copies three records. The
// commands that edit a loaded table take this snapshot first, because DescribeChanges needs the
// old state beside the new one.
std::unique_ptr<AdminTable> CopyOf(const AdminTable& table)
{
    auto copy = NewTable();
    copy->adminCount = table.adminCount;
    std::copy(table.admins, table.admins + table.adminCount, copy->admins);
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Reading and writing the file

struct LoadedFile {
    std::string path;
    std::unique_ptr<AdminTable> table;
    // Kept after the load because Save reads it: damage decides whether the replaced file is kept,
    // and the status decides how a failed save is worded.
    LoadReport report;
    admin::WriterTurn turn; // held from the load to the save by a writing command
};

// "it ends inside record #3; 2 text fields have no terminating zero byte"
std::string DamageSummary(const LoadReport& report)
{
    std::string out;
    const auto add = [&out](const std::string& part) { out += (out.empty() ? "" : "; ") + part; };
    for (const admin::Finding& f : report.findings) {
        if (admin::IsDamage(f.problem) && f.problem != admin::Problem::UnterminatedText)
            add(admin::DescribeDamage(report, f));
    }
    if (const int unterminated = report.Count(admin::Problem::UnterminatedText); unterminated > 0)
        add(std::to_string(unterminated) + " text field" + (unterminated == 1 ? " has" : "s have") +
            " no terminating zero byte");
    return out;
}

enum class Access { Read, Write };

// Takes the writers' turn, so that no other writer changes the file between this command's load
// and its save.
void TakeTurn(const GlobalOptions& global, LoadedFile& file)
{
    file.turn = admin::TakeWriterTurn(file.path, std::chrono::seconds(global.waitSeconds));
    if (file.turn.outcome == admin::fs::FolderLock::Outcome::Busy)
        throw CommandFailure(Quoted(file.path) + " is busy: another program kept writing it for " +
                             std::to_string(global.waitSeconds) +
                             " s; nothing was written (--wait sets the time)");
    if (!file.turn.Held())
        throw CommandFailure("cannot lock the folder of " + Quoted(file.path) + " for writing (" +
                             file.turn.reason + "); nothing was written");
}

// Loads the file. A missing file is an empty list (a writing command creates it) unless it must
// exist; an unreadable one, or one that is not a regular file, is a failure. A damaged file is
// shown as the loader mends it, but a writing command refuses it without --repair so that nothing
// is lost unnoticed.
LoadedFile Open(const GlobalOptions& global, const std::string& path, Access access, bool mustExist = false)
{
    LoadedFile file{path, NewTable(), {}, {}};
    if (access == Access::Write)
        TakeTurn(global, file);
    file.report = admin::LoadAdminFile(*file.table, path);
    // Unless the file must exist, NoFile returns from here with that status still in the report,
    // where Save and RunImport look at it later. Only Loaded goes on to the damage check.
    switch (file.report.status) {
    case LoadStatus::Unreadable:
    case LoadStatus::NotRegular:
        throw CommandFailure("cannot read " + Quoted(path) + ": " + file.report.error);
    case LoadStatus::NoFile:
        if (mustExist)
            throw CommandFailure("cannot read " + Quoted(path) + ": " + file.report.error);
        if (access == Access::Read)
            Warn("there is no file " + Quoted(path) + "; the list is empty");
        return file;
    case LoadStatus::Loaded: break;
    }
    if (!file.report.Damaged())
        return file;

    const std::string damage = Quoted(path) + " is damaged: " + DamageSummary(file.report);
    if (access == Access::Read)
        Warn(damage + "; showing what can be read. \"admindb check\" lists every problem");
    else if (global.repair)
        Warn(damage + "; --repair: writing back what can be read, and keeping the damaged file beside it");
    else
        throw CommandFailure(damage + "; nothing was written. \"admindb check\" lists every problem; "
                                      "--repair writes back what can be read");
    return file;
}

// Writes the table under the turn taken by Open. A damaged file (written only with --repair) is
// kept beside the new one first, and its new name is printed.
void Save(const LoadedFile& file, const AdminTable& table, std::string& out)
{
    admin::SaveOptions options;
    options.turn = &file.turn;
    // Decided from the load, not from the table to be written: the table is already mended, and
    // only the report still knows that the file on disk was damaged.
    options.keepReplaced = file.report.Damaged();
    const admin::SaveResult result = admin::SaveAdminFile(table, file.path, options);
    if (!result)
        throw CommandFailure(
            "could not write " + Quoted(file.path) + ": " + admin::DescribeSaveFailure(result) + "; " +
            (file.report.status == LoadStatus::NoFile ? "nothing was written" : "it is unchanged"));
    if (!result.keptCopy.empty())
        out += "kept the damaged file as " + Quoted(result.keptCopy) + "\n";
}

// ---------------------------------------------------------------------------------------------
// Naming an admin and its permissions

std::string AsciiLower(std::string_view s)
{
    // Only the bytes A to Z change, whatever the locale; other bytes, accented letters among them,
    // pass through. So "BoB" and "bob" meet, but two cases of an accented letter do not.
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string NumberList(const std::vector<int>& indices)
{
    std::string out;
    for (const int i : indices)
        out += (out.empty() ? "" : ", ") + Number(i);
    return out;
}

// "#N" (as list shows it) or an exact name.
int ResolveAdmin(const AdminTable& table, const std::string& ref)
{
    // A lone "#" or text such as "#12a" is not a number and is looked up as a name. Once the form
    // is # and digits, this branch returns or throws, so an admin actually named "#5" is reached
    // by its number in the list.
    const bool numbered =
        ref.size() > 1 && ref[0] == '#' &&
        std::all_of(ref.begin() + 1, ref.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (numbered) {
        const std::string digits = ref.substr(1);
        // Seven digits or more, leading zeros included, become -1 and fail the range test, so
        // std::stol cannot overflow. "#0" gives 0 and fails it too, while "#007" gives 7 and so
        // index 6.
        const long n = digits.size() > 6 ? -1 : std::stol(digits);
        if (n >= 1 && n <= table.adminCount)
            return static_cast<int>(n - 1);
        if (table.adminCount == 0)
            throw CommandFailure("there is no admin " + ref + ": the list is empty");
        throw CommandFailure("there is no admin " + ref + ": the list has " +
                             std::to_string(table.adminCount) + " (#1 to " + Number(table.adminCount - 1) +
                             ")");
    }

    // The name is compared in its stored form, since that is what the table holds. If it has no
    // stored form, `name.bytes` is empty: nothing can match exactly, but the raw text can still
    // turn up similar names.
    const StoredText name = ToStored(TextField::Name, ref);
    std::vector<int> matches, similar;
    for (int i = 0; i < table.adminCount; ++i) {
        const std::string_view stored = table.GetText(i, TextField::Name);
        if (name.bytes && stored == *name.bytes)
            matches.push_back(i);
        else if (AsciiLower(stored) == AsciiLower(name.bytes.value_or(ref)))
            similar.push_back(i);
    }
    // One exact match wins even when other names differ only in case; `similar` is used just for
    // the message when there is no exact match.
    if (matches.size() == 1)
        return matches.front();
    if (matches.size() > 1)
        throw CommandFailure(std::to_string(matches.size()) + " admins are named " + Quoted(ref) + ": " +
                             NumberList(matches) + "; give the number instead, e.g. '" +
                             Number(matches.front()) + "'");
    std::string message = "no admin is named " + Quoted(ref);
    if (!similar.empty()) {
        message += " (names are case-sensitive; similar: ";
        for (std::size_t k = 0; k < similar.size(); ++k)
            message += (k ? ", " : "") + Quoted(Shown(table.GetText(similar[k], TextField::Name))) + " " +
                       Number(similar[k]);
        message += ")";
    }
    throw CommandFailure(message);
}

// The names were checked against the catalogue when the command line was parsed.
Permissions PermissionSet(const std::vector<std::string>& names)
{
    Permissions set{};
    for (const std::string& name : names) {
        if (const std::string problem = AddPermissions(name, set); !problem.empty())
            throw UsageFailure(problem);
    }
    return set;
}

std::vector<std::string> GrantedNames(const AdminTable& table, int index)
{
    std::vector<std::string> names;
    for (int p = 0; p < PermissionCount; ++p) {
        if (table.GetPermission(index, p))
            names.emplace_back(PermissionNames[p]);
    }
    return names;
}

// Sets a permission's byte only when its meaning changes, so that a byte other than 0 or 1 that
// the command does not touch survives.
void SetPermissionIfDifferent(AdminTable& table, int index, int permission, bool granted)
{
    // A stored 7 already reads as granted, so granting leaves the 7 alone; revoking differs from
    // what GetPermission returns and goes through SetPermission.
    if (table.GetPermission(index, permission) != granted)
        table.SetPermission(index, permission, granted);
}

void SetTextIfDifferent(AdminTable& table, int index, TextField field, std::string_view bytes)
{
    if (table.GetText(index, field) != bytes)
        table.SetText(index, field, bytes);
}

// The terminal's settings while the password prompt has echo off, so that a signal that ends the
// program (Ctrl-C at the prompt) gives the terminal its echo back first.
termios promptSavedTerminal{};

void RestoreTerminalAndEnd(int sig)
{
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &promptSavedTerminal);
    // The default action is put back before the signal is raised again, so the program still ends
    // by that signal and the parent process can see it; with this handler left in place it would
    // be called again.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Turns the terminal's echo off for its lifetime and handles the signals below meanwhile. It keeps
// the old settings in `promptSavedTerminal`, a single variable shared with the handler, so two
// objects must not be alive at once.
class EchoOff {
  public:
    EchoOff()
    {
        // The settings are read before the handlers go in, because a handler writes them back. If
        // they cannot be read, nothing is changed and `active_` stays false.
        if (::tcgetattr(STDIN_FILENO, &promptSavedTerminal) != 0)
            return;
        // The handlers come before the change of settings: in the other order, a Ctrl-C between
        // the two steps would leave the terminal without echo.
        for (const int sig : signals_)
            std::signal(sig, RestoreTerminalAndEnd);
        termios quiet = promptSavedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        // The echo comes back first and the handlers go last, so a signal in between still finds a
        // handler that restores the terminal.
        if (active_)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &promptSavedTerminal);
        for (const int sig : signals_)
            std::signal(sig, SIG_DFL);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    static constexpr int signals_[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    bool active_ = false;
};

// One line from standard input without its line ending. On a terminal, asks for it without echo.
std::string ReadPasswordLine()
{
    const bool terminal = ::isatty(STDIN_FILENO);
    std::unique_ptr<EchoOff> echoOff;
    if (terminal) {
        std::fputs("Password: ", stderr);
        std::fflush(stderr);
        echoOff = std::make_unique<EchoOff>();
    }
    std::string line;
    bool ended = false;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c == '\n') {
            ended = true;
            break;
        }
        line += static_cast<char>(c);
    }
    // Echo is restored here, before the throw below and before the rest of the command runs; the
    // newline then replaces the one the person typed without seeing it.
    echoOff.reset();
    if (terminal)
        std::fputs("\n", stderr);
    // An empty line and empty input differ: a bare newline is an empty password, while end of
    // input with nothing read is a failure. Text that ends without a newline is accepted.
    if (!ended && line.empty())
        throw CommandFailure("--password-stdin: standard input is empty; give the password on one line");
    // A carriage return is dropped only as part of a line ending: "abc\r\n" gives "abc", but
    // "abc\r" at the end of input keeps it.
    if (ended && !line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void WarnAboutSharedName(const AdminTable& table, int index)
{
    const std::string_view name = table.GetText(index, TextField::Name);
    if (name.empty()) {
        Warn(Number(index) + " has an empty name; give its number to address it");
        return;
    }
    std::vector<int> same;
    for (int i = 0; i < table.adminCount; ++i) {
        if (table.GetText(i, TextField::Name) == name)
            same.push_back(i);
    }
    if (same.size() > 1)
        Warn(std::to_string(same.size()) + " admins are now named " + Quoted(Shown(name)) + " (" +
             NumberList(same) + "); give the number to address one of them");
}

void AppendLines(std::string& out, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        out += line + "\n";
}

// ---------------------------------------------------------------------------------------------
// Reading raw files

struct RawFile {
    std::vector<unsigned char> bytes;
    std::uint64_t size = 0;
};

// Up to `limit` bytes of a file that is not a folder, and its full size.
RawFile ReadRaw(const std::string& path, std::size_t limit)
{
    const auto fail = [&](const char* what, int err) {
        return CommandFailure(std::string(what) + " " + Quoted(path) + ": " + std::strerror(err));
    };
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO that nothing has opened for
    // writing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw fail("cannot open", errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw fail("cannot read", errno);
    if (S_ISDIR(st.st_mode))
        throw fail("cannot read", EISDIR);

    RawFile raw;
    raw.size = static_cast<std::uint64_t>(st.st_size);
    raw.bytes.resize(limit);
    std::size_t got = 0;
    // read may return less than asked, so the loop goes on until the limit or the end of the file;
    // an interrupted call is simply repeated. `bytes` is then cut down to what arrived.
    while (got < limit) {
        const ssize_t n = ::read(fd, raw.bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw fail("cannot read", errno);
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    raw.bytes.resize(got);
    if (!S_ISREG(st.st_mode))
        raw.size = got;
    return raw;
}

std::string ReadText(const std::string& path)
{
    if (path == "-") {
        std::string text;
        char buf[65536];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, stdin)) > 0;)
            text.append(buf, n);
        if (std::ferror(stdin))
            throw CommandFailure("cannot read standard input");
        return text;
    }
    // An import never needs more than this; a larger file is not an export of this tool.
    constexpr std::size_t limit = 64 * 1024 * 1024;
    // One byte more than the limit is asked for, so that a file that is too large can be told from
    // one that just fits: 67108864 bytes pass, 67108865 are refused.
    RawFile raw = ReadRaw(path, limit + 1);
    if (raw.bytes.size() > limit)
        throw CommandFailure(Quoted(path) + " is larger than 64 MiB; that is no list of admins");
    return std::string(raw.bytes.begin(), raw.bytes.end());
}

// ---------------------------------------------------------------------------------------------
// Text for check

// One finding of check in words: damage as the library words it, warnings with the values named.
std::string CheckMessage(const LoadReport& report, const admin::Finding& finding, const AdminTable& table,
                         const std::vector<int>& sameValue)
{
    using admin::Problem;
    switch (finding.problem) {
    case Problem::PermissionByte:
        return Number(finding.record) + ": permission " + std::string(PermissionNames[finding.permission]) +
               " is stored as " + std::to_string(finding.value) +
               "; only 0 and 1 are written (it counts as granted)";
    case Problem::EmptyName: return Number(finding.record) + ": the name is empty";
    case Problem::DuplicateName:
    case Problem::DuplicateId: {
        const bool name = finding.problem == Problem::DuplicateName;
        const std::string value =
            Shown(table.GetText(finding.firstRecord, name ? TextField::Name : TextField::Id));
        // `sameValue` holds the later records only, so the first one is put in front. When #2, #5
        // and #9 share a name it is {4, 8}, and `records` becomes {1, 4, 8}.
        std::vector<int> records{finding.firstRecord};
        records.insert(records.end(), sameValue.begin(), sameValue.end());
        // A file of copies would otherwise print a thousand numbers.
        constexpr std::size_t listed = 10;
        std::string message = std::string(name ? "the name " : "the id ") + Quoted(value) + " is used by " +
                              std::to_string(records.size()) + " admins: ";
        if (records.size() <= listed)
            return message + NumberList(records);
        return message + NumberList({records.begin(), records.begin() + listed}) + " and " +
               std::to_string(records.size() - listed) + " more";
    }
    default: return admin::DescribeDamage(report, finding);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

int RunList(const GlobalOptions& global, const ListOptions& options, std::string& out)
{
    const LoadedFile file = Open(global, global.file, Access::Read);
    const AdminTable& table = *file.table;

    // JSON is handled before the empty-list text below, so a script never gets the words "no
    // admins" in place of JSON.
    if (options.json) {
        std::vector<nlohmann::ordered_json> admins;
        admins.reserve(static_cast<std::size_t>(table.adminCount));
        for (int i = 0; i < table.adminCount; ++i) {
            nlohmann::ordered_json& admin = admins.emplace_back();
            admin["index"] = i + 1;
            admin["name"] = Shown(table.GetText(i, TextField::Name));
            admin["id"] = Shown(table.GetText(i, TextField::Id));
            admin["has_password"] = !table.GetText(i, TextField::Password).empty();
            admin["permissions"] = GrantedNames(table, i);
        }
        out += JsonLines(admins);
        return 0;
    }
    if (table.adminCount == 0) {
        out += "no admins\n";
        return 0;
    }

    // Every stored byte is one character on the terminal, so stored lengths are display widths.
    // Rows are appended straight into the output: this is the command people run most.
    std::size_t numberWidth = 1 + std::to_string(table.adminCount).size();
    std::size_t nameWidth = 4, idWidth = 2;
    for (int i = 0; i < table.adminCount; ++i) {
        nameWidth = std::max(nameWidth, table.GetText(i, TextField::Name).size());
        idWidth = std::max(idWidth, table.GetText(i, TextField::Id).size());
    }
    out.reserve(static_cast<std::size_t>(table.adminCount) * (numberWidth + nameWidth + idWidth + 64));
    // `width` must be at least `stored.size()`, or the unsigned subtraction wraps round to a huge
    // count. The loop above guarantees this by taking the longest value of each column. The 2 is
    // the gap between columns.
    const auto pad = [&](std::string_view stored, std::size_t width) {
        AppendShown(out, stored);
        out.append(width - stored.size() + 2, ' ');
    };
    // Numbers are aligned to the right: with 12 admins the width is 3, so the heading gets two
    // spaces before "#", "#1" gets one and "#12" gets none.
    out.append(numberWidth - 1, ' ');
    out += "#  ";
    pad("NAME", nameWidth);
    pad("ID", idWidth);
    out += "PERMISSIONS\n";
    for (int i = 0; i < table.adminCount; ++i) {
        const std::string number = Number(i);
        out.append(numberWidth - number.size(), ' ');
        out += number;
        out += "  ";
        pad(table.GetText(i, TextField::Name), nameWidth);
        pad(table.GetText(i, TextField::Id), idWidth);
        int granted = 0;
        for (int p = 0; p < PermissionCount; ++p)
            granted += table.GetPermission(i, p);
        if (granted == 0) {
            out += '-';
        } else if (granted == PermissionCount) {
            out += "all";
        } else {
            bool first = true;
            for (int p = 0; p < PermissionCount; ++p) {
                if (!table.GetPermission(i, p))
                    continue;
                if (!first)
                    out += ' ';
                out += PermissionNames[p];
                first = false;
            }
        }
        out += '\n';
    }
    return 0;
}

int RunShow(const GlobalOptions& global, const ShowOptions& options, std::string& out)
{
    const LoadedFile file = Open(global, global.file, Access::Read);
    const AdminTable& table = *file.table;
    const int i = ResolveAdmin(table, options.admin);
    const std::string_view password = table.GetText(i, TextField::Password);

    if (options.json) {
        nlohmann::ordered_json admin;
        admin["index"] = i + 1;
        admin["name"] = Shown(table.GetText(i, TextField::Name));
        admin["id"] = Shown(table.GetText(i, TextField::Id));
        admin["has_password"] = !password.empty();
        if (options.showPassword)
            admin["password"] = Shown(password);
        admin["permissions"] = GrantedNames(table, i);
        out += admin.dump(2) + "\n";
        return 0;
    }
    // The empty case comes first, so an admin without a password shows "(none)" and no hint about
    // --show-password.
    std::string shownPassword = password.empty()       ? "(none)"
                                : options.showPassword ? Shown(password)
                                                       : "(hidden; --show-password shows it)";
    std::string permissions;
    const std::vector<std::string> granted = GrantedNames(table, i);
    for (const std::string& name : granted)
        permissions += (permissions.empty() ? "" : " ") + name;
    if (granted.empty())
        permissions = "(none)";
    out += "admin        " + Number(i) + " of " + std::to_string(table.adminCount) + "\n";
    out += "name         " + Shown(table.GetText(i, TextField::Name)) + "\n";
    const std::string_view id = table.GetText(i, TextField::Id);
    out += "id           " + (id.empty() ? std::string("(none)") : Shown(id)) + "\n";
    out += "password     " + shownPassword + "\n";
    out += "permissions  " + permissions + " (" + std::to_string(granted.size()) + " of " +
           std::to_string(PermissionCount) + ")\n";
    return 0;
}

int RunAdd(const GlobalOptions& global, const AddOptions& options, std::string& out)
{
    // The permission names are checked and the password is read before Open, so other writers are
    // not kept waiting for the turn while someone types at the prompt.
    const Permissions grant = PermissionSet(options.grant);
    const std::optional<std::string> password =
        options.passwordStdin ? std::optional<std::string>(ReadPasswordLine()) : std::nullopt;

    const LoadedFile file = Open(global, global.file, Access::Write);
    AdminTable& table = *file.table;
    if (table.adminCount >= MaxAdmins)
        throw CommandFailure("Cannot add more than 1000 admins.");
    const std::string name = StoredOrFail(TextField::Name, options.name);
    const std::string id = StoredOrFail(TextField::Id, options.id);
    const std::string storedPassword =
        password ? StoredOrFail(TextField::Password, *password) : std::string();

    const auto before = CopyOf(table);
    // The result is dereferenced unchecked, which relies on the MaxAdmins test above having left
    // room for one more.
    const int index = *table.AppendDefault();
    table.SetText(index, TextField::Name, name);
    table.SetText(index, TextField::Id, id);
    table.SetText(index, TextField::Password, storedPassword);
    for (int p = 0; p < PermissionCount; ++p) {
        if (grant[static_cast<std::size_t>(p)])
            table.SetPermission(index, p, true);
    }

    // For each admin in the new table, the index it had before, or -1 if it is new. Adding to a
    // list of three gives {0, 1, 2, -1}.
    std::vector<int> continues(static_cast<std::size_t>(table.adminCount));
    for (int j = 0; j < table.adminCount; ++j)
        continues[static_cast<std::size_t>(j)] = j < index ? j : -1;
    const ChangeSummary summary = DescribeChanges(*before, table, continues);
    WarnAboutSharedName(table, index);
    // Save throws on failure, so the change lines are printed only for a change that was written.
    Save(file, table, out);
    AppendLines(out, summary.lines);
    return 0;
}

int RunSet(const GlobalOptions& global, const SetOptions& options, std::string& out)
{
    // Tests whether an option was given, not whether it has text, so an empty --id counts as a
    // request to change the id.
    if (!options.name && !options.id && options.grant.empty() && options.revoke.empty() &&
        !options.passwordStdin)
        throw UsageFailure(
            "set: nothing to change; give --name, --id, --grant, --revoke or --password-stdin");
    const Permissions grant = PermissionSet(options.grant);
    const Permissions revoke = PermissionSet(options.revoke);
    const std::optional<std::string> password =
        options.passwordStdin ? std::optional<std::string>(ReadPasswordLine()) : std::nullopt;

    const LoadedFile file = Open(global, global.file, Access::Write);
    AdminTable& table = *file.table;
    const int index = ResolveAdmin(table, options.admin);
    const std::optional<std::string> name =
        options.name ? std::optional<std::string>(StoredOrFail(TextField::Name, *options.name))
                     : std::nullopt;
    const std::optional<std::string> id =
        options.id ? std::optional<std::string>(StoredOrFail(TextField::Id, *options.id)) : std::nullopt;
    const std::optional<std::string> storedPassword =
        password ? std::optional<std::string>(StoredOrFail(TextField::Password, *password)) : std::nullopt;

    const auto before = CopyOf(table);
    if (name)
        SetTextIfDifferent(table, index, TextField::Name, *name);
    if (id)
        SetTextIfDifferent(table, index, TextField::Id, *id);
    if (storedPassword)
        SetTextIfDifferent(table, index, TextField::Password, *storedPassword);
    // Revoking first lets "--revoke all --grant kick" leave exactly kick.
    for (int p = 0; p < PermissionCount; ++p) {
        if (revoke[static_cast<std::size_t>(p)])
            SetPermissionIfDifferent(table, index, p, false);
        if (grant[static_cast<std::size_t>(p)])
            SetPermissionIfDifferent(table, index, p, true);
    }

    std::vector<int> continues(static_cast<std::size_t>(table.adminCount));
    for (int j = 0; j < table.adminCount; ++j)
        continues[static_cast<std::size_t>(j)] = j;
    const ChangeSummary summary = DescribeChanges(*before, table, continues);
    // Reached when the values asked for are those already stored, for example --grant for a
    // permission the admin has.
    if (summary.Empty()) {
        out += "no changes to " + Quoted(Shown(table.GetText(index, TextField::Name))) + " (" +
               Number(index) + "); nothing written\n";
        return 0;
    }
    if (name)
        WarnAboutSharedName(table, index);
    Save(file, table, out);
    AppendLines(out, summary.lines);
    return 0;
}

int RunRemove(const GlobalOptions& global, const RemoveOptions& options, std::string& out)
{
    const LoadedFile file = Open(global, global.file, Access::Write);
    AdminTable& table = *file.table;
    const int index = ResolveAdmin(table, options.admin);
    // Has to come before Remove: afterwards the removed admin could no longer be described.
    const auto before = CopyOf(table);
    table.Remove(index);

    // The admins after the removed one have moved up by one place. Removing #2 of four leaves
    // three, and their old indices are {0, 2, 3}.
    std::vector<int> continues(static_cast<std::size_t>(table.adminCount));
    for (int j = 0; j < table.adminCount; ++j)
        continues[static_cast<std::size_t>(j)] = j < index ? j : j + 1;
    const ChangeSummary summary = DescribeChanges(*before, table, continues);
    Save(file, table, out);
    AppendLines(out, summary.lines);
    return 0;
}

// Loads the file itself instead of going through Open: a missing file is a failure here, damage is
// the subject of the report and not a warning, and the loader is asked to examine everything.
// Findings become text and JSON side by side, and the return value is 1 when there is an error.
int RunCheck(const GlobalOptions& global, const CheckOptions& options, std::string& out)
{
    using admin::Problem;
    const auto table = NewTable();
    const LoadReport report = admin::LoadAdminFile(*table, global.file, {admin::Examine::Everything});
    if (report.status != LoadStatus::Loaded)
        throw CommandFailure("cannot read " + Quoted(global.file) + ": " + report.error);

    // Later records with the same name or id as an earlier one, so each value is told once.
    std::map<std::pair<Problem, int>, std::vector<int>> groups;
    // Files each later record under its kind of problem and the first record with the value. If
    // #2, #5 and #9 share a name, the findings for #5 and #9 land under record 1 as {4, 8}.
    for (const admin::Finding& f : report.findings) {
        if (f.problem == Problem::DuplicateName || f.problem == Problem::DuplicateId)
            groups[{f.problem, f.firstRecord}].push_back(f.record);
    }
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    std::string text;
    int errors = 0, warnings = 0;
    // Adds one problem to the text, the JSON and the tally together, so the three agree. An index
    // of -1 belongs to no admin and leaves "index" out.
    const auto tell = [&](bool error, int index, const std::string& message) {
        const std::string severity = error ? "error" : "warning";
        ++(error ? errors : warnings);
        text += severity + ": " + message + "\n";
        nlohmann::ordered_json problem;
        problem["severity"] = severity;
        if (index >= 0)
            problem["index"] = index + 1;
        problem["message"] = message;
        problems.push_back(std::move(problem));
    };
    for (const admin::Finding& f : report.findings) {
        const bool grouped = f.problem == Problem::DuplicateName || f.problem == Problem::DuplicateId;
        const std::vector<int> none;
        const std::vector<int>& same = grouped ? groups.at({f.problem, f.firstRecord}) : none;
        // Only the first finding of a group is told, and it speaks for the whole group; the later
        // ones are skipped.
        if (grouped && same.front() != f.record)
            continue;
        tell(admin::IsDamage(f.problem), grouped ? f.firstRecord : f.record,
             CheckMessage(report, f, *table, same));
    }
    // What interrupted writers left beside the file.
    const admin::Leftovers leftovers = admin::FindLeftovers(global.file);
    // These count as errors, so they alone make the command return 1; the temporaries below are
    // warnings and do not.
    for (const std::string& copy : leftovers.interruptedCopies)
        tell(true, -1,
             "an interrupted write left the previous content of the file in " + Quoted(copy) +
                 "; compare the two, keep the right one and remove the copy (until then nothing writes the "
                 "file)");
    for (const std::string& temp : leftovers.temporaries)
        tell(false, -1,
             "a temporary file left by an interrupted write: " + Quoted(temp) +
                 " (the next write removes it)");
    const bool damaged = errors > 0;

    if (options.json) {
        nlohmann::ordered_json result;
        result["file"] = global.file;
        result["size"] = report.fileSize;
        result["count"] = report.declaredCount;
        result["damaged"] = damaged;
        result["problems"] = std::move(problems);
        out += result.dump(2) + "\n";
    } else {
        out += text;
        std::string tally = Quoted(global.file) + ": " + std::to_string(report.fileSize) + " bytes, count " +
                            std::to_string(report.declaredCount) + ": ";
        if (errors + warnings == 0) {
            tally += "no problems";
        } else {
            tally += std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") +
                     std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings");
        }
        out += tally + "\n";
    }
    // Returned as a status and not thrown, since a CommandFailure means that nothing has been
    // written, and the findings in `out` are still to be printed.
    if (damaged) {
        std::fprintf(stderr, "admindb: %s is damaged (%d %s)\n", Quoted(global.file).c_str(), errors,
                     errors == 1 ? "error" : "errors");
        return 1;
    }
    return 0;
}

// Opens the file for reading, so a damaged one is exported as far as it can be read; the warning
// about it goes to standard error and stays out of the exported text.
int RunExport(const GlobalOptions& global, const ExportOptions& options, std::string& out)
{
    const LoadedFile file = Open(global, global.file, Access::Read);
    out += ExportAdmins(*file.table, options.format, options.includePasswords);
    return 0;
}

// Replaces the whole list with the imported rows: an admin that is not in the import is gone
// afterwards. The text is parsed, converted and checked before Open, so a bad import never takes
// the turn. Rows are then matched to current admins by name, which lets an admin keep what the
// import leaves out, and the result is written unless it is a dry run or makes no difference.
int RunImport(const GlobalOptions& global, const ImportOptions& options, std::string& out)
{
    Format format = Format::Json;
    // A given format wins over the file name. Otherwise .csv in any case means CSV and everything
    // else, standard input included, means JSON. The length test keeps the subtraction from going
    // below zero.
    if (options.format) {
        format = *options.format;
    } else if (options.path.size() >= 4 &&
               AsciiLower(options.path.substr(options.path.size() - 4)) == ".csv") {
        format = Format::Csv;
    }
    const std::string source = options.path == "-" ? "standard input" : Quoted(options.path);
    const ParsedImport parsed = ParseImport(ReadText(options.path), format);

    // One import row in stored form, at the same position as its row in `parsed.rows`. A missing
    // password and an empty one differ: missing keeps the password of a matched admin, empty
    // clears it.
    struct StoredRow {
        std::string name, id;
        std::optional<std::string> password;
    };
    std::vector<ImportProblem> problems = parsed.problems;
    std::vector<StoredRow> rows;
    rows.reserve(parsed.rows.size());
    for (const ImportRow& row : parsed.rows) {
        StoredRow stored;
        const auto convert = [&](TextField field, const std::string& value, std::string& into) {
            StoredText text = ToStored(field, value);
            if (text.bytes)
                into = std::move(*text.bytes);
            else
                problems.push_back({row.order, row.where + ": " + text.problem});
        };
        convert(TextField::Name, row.name, stored.name);
        convert(TextField::Id, row.id, stored.id);
        if (row.password)
            convert(TextField::Password, *row.password, stored.password.emplace());
        // Added even if a value failed, so that positions stay in step with `parsed.rows`; no such
        // row is imported, as the problems end the command below.
        rows.push_back(std::move(stored));
    }
    if (rows.size() > static_cast<std::size_t>(MaxAdmins))
        problems.push_back({-1, std::to_string(rows.size()) + " admins; the list holds at most " +
                                    std::to_string(MaxAdmins)});
    if (!problems.empty()) {
        // Mixes the parser's problems with those from the conversion in row order; the stable sort
        // keeps problems of equal order in the sequence they were found.
        std::stable_sort(problems.begin(), problems.end(),
                         [](const ImportProblem& a, const ImportProblem& b) { return a.order < b.order; });
        constexpr std::size_t shown = 20;
        for (std::size_t k = 0; k < problems.size() && k < shown; ++k)
            std::fprintf(stderr, "admindb: %s: %s\n", source.c_str(), problems[k].text.c_str());
        if (problems.size() > shown)
            std::fprintf(stderr, "admindb: %s: ... and %zu more\n", source.c_str(), problems.size() - shown);
        throw CommandFailure("nothing imported: " + std::to_string(problems.size()) +
                             (problems.size() == 1 ? " problem in " : " problems in ") + source);
    }

    const LoadedFile file = Open(global, global.file, Access::Write);
    const AdminTable& before = *file.table;
    std::vector<std::string_view> importedNames;
    for (const StoredRow& row : rows)
        importedNames.push_back(row.name);
    const std::vector<std::string_view> currentNames = Names(before);
    // For each imported row, the index of the current admin it continues, or a negative number for
    // none.
    const std::vector<int> match = MatchByUniqueName(currentNames, importedNames);

    // A continuing admin starts from its old record so that every byte the import does not change
    // (a permission byte other than 0 or 1, the password when none is given) stays as it was.
    auto after = NewTable();
    after->adminCount = static_cast<int>(rows.size());
    std::vector<std::string> unmatched;
    for (int j = 0; j < after->adminCount; ++j) {
        const StoredRow& row = rows[static_cast<std::size_t>(j)];
        const ImportRow& imported = parsed.rows[static_cast<std::size_t>(j)];
        const int i = match[static_cast<std::size_t>(j)];
        after->admins[j] = i >= 0 ? before.admins[i] : AdminRecord{};
        SetTextIfDifferent(*after, j, TextField::Name, row.name);
        SetTextIfDifferent(*after, j, TextField::Id, row.id);
        // Three cases: a given password is set, a missing one stays as copied from the old record,
        // and a missing one without an old record is empty and gets a warning.
        if (row.password) {
            SetTextIfDifferent(*after, j, TextField::Password, *row.password);
        } else if (i < 0) {
            // Finds out why there was no match. With no such name in the file the row is new; with
            // several, none can be singled out; and with one in the file, the name repeats in the
            // import, as when one "Bob" meets two imported ones.
            const auto inFile = std::count(currentNames.begin(), currentNames.end(), row.name);
            const auto inImport = std::count(importedNames.begin(), importedNames.end(), row.name);
            std::string why =
                inFile == 0 ? "no admin in " + Quoted(global.file) + " has that name"
                : inFile > 1
                    ? std::to_string(inFile) + " admins in " + Quoted(global.file) + " have that name"
                    : std::to_string(inImport) + " admins in the import have that name";
            unmatched.push_back("no password to keep for " + Quoted(Shown(row.name)) + " (" + imported.where +
                                "): " + why + "; its password is empty");
        }
        // Every permission is set either way, so one that the import does not list is taken away
        // from a continuing admin.
        for (int p = 0; p < PermissionCount; ++p)
            SetPermissionIfDifferent(*after, j, p, imported.permissions[static_cast<std::size_t>(p)]);
    }

    for (const std::string& message : unmatched)
        Warn(message);
    const ChangeSummary summary = DescribeChanges(before, *after, match);
    AppendLines(out, summary.lines);
    const std::string tally = summary.Tally();
    // The turn was taken and damage judged as for a real import, so a dry run also refuses a
    // damaged file without --repair. It stops after the change lines.
    if (options.dryRun) {
        out += tally + "; dry run, nothing written\n";
        return 0;
    }
    // Equal bytes are not enough to skip the save: a file that is missing still has to be created
    // and a damaged one mended. Importing an empty list where there is no file therefore writes
    // one.
    if (admin::SerializeAdminFile(before) == admin::SerializeAdminFile(*after) &&
        file.report.status == LoadStatus::Loaded && !file.report.Damaged()) {
        out += tally + "; nothing written\n";
        return 0;
    }
    Save(file, *after, out);
    out += (summary.Empty() ? std::string("no changes to the list") : tally) + "; written to " +
           Quoted(global.file) + "\n";
    return 0;
}

// Describes what would turn the global file into the other one: the first is the old side, the
// second the new. No writers' turn is taken, and the status is 0 whether they differ or not.
int RunDiff(const GlobalOptions& global, const DiffOptions& options, std::string& out)
{
    const LoadedFile mine = Open(global, global.file, Access::Read);
    // The other file must exist. Taken as an empty list, a mistyped path would show every admin as
    // removed.
    const LoadedFile other = Open(global, options.other, Access::Read, true);
    const std::vector<int> match = MatchByUniqueName(Names(*mine.table), Names(*other.table));
    const ChangeSummary summary = DescribeChanges(*mine.table, *other.table, match);
    AppendLines(out, summary.lines);
    out += summary.Empty() ? "no differences\n" : summary.Tally() + "\n";
    return 0;
}

} // namespace cli
