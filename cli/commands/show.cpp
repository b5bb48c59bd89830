/*
 * Prints one admin, as text or as JSON, from the current file or from a version in its history.
 * Nothing is written, so the file is opened for reading only.
 */
#include "admin_access.h"
#include "commands.h"
#include "editing.h"
#include "presentation.h"

namespace cli {

namespace {

struct ShowOptions {
    std::string admin;
    bool json = false;
    bool showPassword = false;
    // Empty selects the current file.
    std::string at;
};

int RunShow(const GlobalOptions& global, const ShowOptions& options, std::string& out)
{
    // Just one of these is filled. Both are declared outside the branch because the table
    // reference below points into the one chosen and must stay valid until the output is built.
    LoadedFile file;
    LoadedVersion version;
    if (options.at.empty())
        file = Open(global, global.file, Access::Read);
    else
        version = OpenVersion(global, options.at);
    const admin::AdminTable& table = options.at.empty() ? *file.table : *version.table;
    // Resolved in the chosen table, so '#3' with an older version means the third admin there.
    const int index = ResolveAdmin(table, options.admin);
    if (options.json)
        out += JsonText(AdminJson(table, index, {true, true, options.showPassword}), 2) + "\n";
    else
        out += AdminDetails(table, index, options.showPassword);
    return 0;
}

} // namespace

void SetupShow(CLI::App& app, Session& session)
{
    auto options = std::make_shared<ShowOptions>();
    CLI::App* show = AddCommand(app, "show", "One admin in full");
    AddAdminArgument(show, options->admin);
    AddJsonFlag(show, options->json, "Print a JSON object instead");
    show->add_flag("--show-password", options->showPassword, "Include the password");
    AddAtOption(show, options->at);
    show->footer("Example:\n  admindb show '#3' --show-password");
    OnRun(show, session, options, RunShow);
}

} // namespace cli
