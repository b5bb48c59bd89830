/*
 * Prepares everything the new record needs before touching the file: the permissions, the password
 * and the texts in stored form. The file is then opened for writing and the admin appended to the
 * table in memory. A copy taken before the append is compared with the result to word the summary,
 * and Save then writes the table.
 */
#include <optional>

#include "admin_access.h"
#include "changes.h"
#include "cli_error.h"
#include "commands.h"
#include "editing.h"
#include "input.h"
#include "stored_text.h"

namespace cli {

using admin::AdminTable;
using admin::TextField;

namespace {

struct AddOptions {
    std::string name;
    std::string id;
    std::vector<std::string> grant;
    bool passwordStdin = false;
};

int RunAdd(const GlobalOptions& global, const AddOptions& options, std::string& out)
{
    const Permissions grant = PermissionSet(options.grant);
    const std::optional<std::string> password =
        options.passwordStdin ? std::optional<std::string>(ReadPasswordLine()) : std::nullopt;
    // Everything that does not depend on the file is checked before waiting for the writers' turn.
    const std::string name = StoredOrFail(TextField::Name, options.name);
    const std::string id = StoredOrFail(TextField::Id, options.id);
    const std::string storedPassword =
        password ? StoredOrFail(TextField::Password, *password) : std::string();

    const LoadedFile file = Open(global, global.file, Access::Write);
    AdminTable& table = *file.table;
    // The count is known only once the file is open. This test has to come before AppendDefault,
    // whose result is dereferenced unchecked.
    if (table.adminCount >= admin::MaxAdmins)
        throw CommandFailure("Cannot add more than 1000 admins.");

    const auto before = CopyOf(table);
    const int index = *table.AppendDefault();
    table.SetText(index, TextField::Name, name);
    table.SetText(index, TextField::Id, id);
    table.SetText(index, TextField::Password, storedPassword);
    for (int p = 0; p < admin::PermissionCount; ++p) {
        if (grant[static_cast<std::size_t>(p)])
            table.SetPermission(index, p, true);
    }

    // Gives for each row of the new table the row it continues in the old one, or -1 for a row
    // that is new. With two admins before, index is 2 and the vector is {0, 1, -1}.
    std::vector<int> continues(static_cast<std::size_t>(table.adminCount));
    for (int j = 0; j < table.adminCount; ++j)
        continues[static_cast<std::size_t>(j)] = j < index ? j : -1;
    const ChangeSummary summary = DescribeChanges(*before, table, continues);
    WarnAboutSharedName(table, index);
    Save(file, table, out, continues);
    // Appended after Save, so a Save that throws leaves no line telling of a change.
    AppendLines(out, summary.lines);
    return 0;
}

} // namespace

void SetupAdd(CLI::App& app, Session& session)
{
    // Shared ownership, because CLI11 fills these fields while parsing, after this function has
    // returned.
    auto options = std::make_shared<AddOptions>();
    CLI::App* add = AddCommand(app, "add", "Append an admin (at most 1000)");
    add->add_option("NAME", options->name, "Its name (at most 20 characters)")->type_name("")->required();
    add->add_option("--id", options->id, "Its id (at most 24 characters; default empty)")->type_name("ID");
    AddPermissionOption(add, "--grant", options->grant, "Permissions to grant, comma-separated");
    add->add_flag("--password-stdin", options->passwordStdin,
                  "Read the password from one line of standard input (default: no password)");
    AddReasonOption(add, session.global.reason);
    add->footer(
        PermissionFooter() +
        "\n\n"
        "Examples:\n"
        "  printf '%s\\n' \"$PW\" | admindb add alice --id STEAM_0:1:234 --grant kick,ban --password-stdin\n"
        "  admindb add -- -=Sniper=-     (a name that starts with \"-\" goes after \"--\")");
    OnRun(add, session, options, RunAdd);
}

} // namespace cli
