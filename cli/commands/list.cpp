/*
 * Prints the admins of the current file or, with --at, of a kept version, as a table or as JSON.
 * SetupList binds the options, and RunList loads one of the two sources and appends the text to
 * out. The JSON is asked for without passwords.
 */
#include "admin_access.h"
#include "commands.h"
#include "presentation.h"

namespace cli {

namespace {

struct ListOptions {
    bool json = false;
    std::string at;
};

int RunList(const GlobalOptions& global, const ListOptions& options, std::string& out)
{
    // An empty at means the current file; a given version returns before that file's list is
    // loaded here.
    if (!options.at.empty()) {
        const LoadedVersion version = OpenVersion(global, options.at);
        out += options.json ? AdminsJson(*version.table, {true, true, false}) : AdminsTable(*version.table);
        return 0;
    }
    const LoadedFile file = Open(global, global.file, Access::Read);
    out += options.json ? AdminsJson(*file.table, {true, true, false}) : AdminsTable(*file.table);
    return 0;
}

} // namespace

void SetupList(CLI::App& app, Session& session)
{
    auto options = std::make_shared<ListOptions>();
    CLI::App* list = AddCommand(app, "list", "One line per admin: number, name, id and granted permissions");
    AddJsonFlag(list, options->json, "Print a JSON array instead");
    AddAtOption(list, options->at);
    list->footer("Permissions are \"all\" when all 31 are granted and \"none\" when none is. No passwords.\n"
                 "\n"
                 "Example:\n"
                 "  admindb --file /srv/game/admindb list --json");
    OnRun(list, session, options, RunList);
}

} // namespace cli
