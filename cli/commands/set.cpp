/*
 * Changes the name, id, password or permissions of one admin. The command line is first turned
 * into a Change, with texts checked and the password read, and only then is the file opened for
 * writing. The Change is applied to the loaded table, which is compared with a copy taken before.
 * An empty comparison ends the run without a write.
 */
#include <optional>

#include "admin_access.h"
#include "changes.h"
#include "cli_error.h"
#include "commands.h"
#include "editing.h"
#include "input.h"
#include "presentation.h"
#include "stored_text.h"

namespace cli {

using admin::AdminTable;
using admin::TextField;

namespace {

struct SetOptions {
    std::string admin;
    std::string name, id; // new values, when their options are given
    // Set by SetupSet and dereferenced by RunSet without a null check. Their count() tells an
    // option given with an empty value from one not given.
    CLI::Option* nameOption = nullptr;
    CLI::Option* idOption = nullptr;
    std::vector<std::string> grant;
    std::vector<std::string> revoke;
    bool passwordStdin = false;
};

// The new value of a text field as it will be stored, when its option was given.
std::optional<std::string> NewText(const CLI::Option* option, TextField field, const std::string& value)
{
    // Nothing means "leave the field alone". An option given as an empty string still goes through
    // StoredOrFail as a new value.
    return option->count() > 0 ? std::optional<std::string>(StoredOrFail(field, value)) : std::nullopt;
}

// The request in checked form, independent of the file: an unset text or a false flag asks for no
// change.
struct Change {
    std::optional<std::string> name, id, password; // as stored
    Permissions grant{}, revoke{};
};

void Apply(const Change& change, AdminTable& table, int index)
{
    if (change.name)
        SetTextIfDifferent(table, index, TextField::Name, *change.name);
    if (change.id)
        SetTextIfDifferent(table, index, TextField::Id, *change.id);
    if (change.password)
        SetTextIfDifferent(table, index, TextField::Password, *change.password);
    // Revoking first lets "--revoke all --grant kick" leave exactly kick.
    for (int p = 0; p < admin::PermissionCount; ++p) {
        if (change.revoke[static_cast<std::size_t>(p)])
            SetPermissionIfDifferent(table, index, p, false);
        if (change.grant[static_cast<std::size_t>(p)])
            SetPermissionIfDifferent(table, index, p, true);
    }
}

int RunSet(const GlobalOptions& global, const SetOptions& options, std::string& out)
{
    // Tests counts rather than values for name and id, so an empty value still counts as a
    // request. It runs before the password is read, so an empty request consumes no input.
    if (options.nameOption->count() == 0 && options.idOption->count() == 0 && options.grant.empty() &&
        options.revoke.empty() && !options.passwordStdin)
        throw UsageFailure(
            "set: nothing to change; give --name, --id, --grant, --revoke or --password-stdin");
    Change change;
    change.grant = PermissionSet(options.grant);
    change.revoke = PermissionSet(options.revoke);
    // Read before the file is opened, so that a slow typist does not keep other writers waiting.
    const std::optional<std::string> password =
        options.passwordStdin ? std::optional<std::string>(ReadPasswordLine()) : std::nullopt;
    // Everything that does not depend on the file is checked before waiting for the writers' turn.
    change.name = NewText(options.nameOption, TextField::Name, options.name);
    change.id = NewText(options.idOption, TextField::Id, options.id);
    if (password)
        change.password = StoredOrFail(TextField::Password, *password);

    const LoadedFile file = Open(global, global.file, Access::Write);
    AdminTable& table = *file.table;
    const int index = ResolveAdmin(table, options.admin);
    // Must precede Apply, which edits the table in place; otherwise the comparison would find no
    // differences.
    const auto before = CopyOf(table);
    Apply(change, table, index);

    // Nobody moves here, so each position continues itself: three admins give {0, 1, 2}. A renamed
    // admin is thereby matched by position, not by name.
    std::vector<int> continues(static_cast<std::size_t>(table.adminCount));
    for (int j = 0; j < table.adminCount; ++j)
        continues[static_cast<std::size_t>(j)] = j;
    const ChangeSummary summary = DescribeChanges(*before, table, continues);
    // Reached when the values given equal the stored ones, such as granting a permission the admin
    // already has. It succeeds with status 0.
    if (summary.Empty()) {
        out += "no changes to " + AdminLabel(table, index) + "; nothing written\n";
        return 0;
    }
    if (change.name)
        WarnAboutSharedName(table, index);
    Save(file, table, out, continues);
    AppendLines(out, summary.lines);
    return 0;
}

} // namespace

void SetupSet(CLI::App& app, Session& session)
{
    // Shared because the parser fills these fields, and RunSet reads them, after this function has
    // returned.
    auto options = std::make_shared<SetOptions>();
    CLI::App* set = AddCommand(app, "set", "Change an admin");
    AddAdminArgument(set, options->admin);
    options->nameOption =
        set->add_option("--name", options->name, "New name (at most 20 characters)")->type_name("NAME");
    options->idOption =
        set->add_option("--id", options->id, "New id (at most 24 characters)")->type_name("ID");
    AddPermissionOption(set, "--grant", options->grant, "Permissions to grant, comma-separated");
    AddPermissionOption(set, "--revoke", options->revoke,
                        "Permissions to revoke, comma-separated (done before --grant)");
    set->add_flag("--password-stdin", options->passwordStdin,
                  "Read the new password from one line of standard input");
    AddReasonOption(set, session.global.reason);
    set->footer(PermissionFooter() +
                "\n\"--revoke all --grant kick,ban\" leaves exactly kick and ban.\n"
                "\n"
                "Examples:\n"
                "  admindb set '#3' --revoke all --grant kick,ban\n"
                "  admindb set alice --name=-=Alice=-     (a value that starts with \"-\" goes after \"=\")");
    OnRun(set, session, options, RunSet);
}

} // namespace cli
