// admindb: the administrator file of a game server, from a shell.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <new>

#include "cli_error.h"
#include "commands.h"

#ifndef ADMINDB_VERSION
#error "ADMINDB_VERSION comes from the build"
#endif

namespace {

constexpr const char* kDescription =
    "admindb lists, changes and checks the administrator file \"admindb\" of a game server.\n"
    "\n"
    "ADMIN (for show, set and remove) is #N, the number \"admindb list\" shows (quote it in the\n"
    "shell: '#3'), or an exact, case-sensitive name.\n"
    "Text is UTF-8 on the terminal and stored in Windows-1252, one byte per character: names and\n"
    "passwords hold at most 20 characters, ids 24. A longer value, or a character Windows-1252\n"
    "cannot store, is refused, never cut. Passwords are read with --password-stdin (one line)\n"
    "and shown only when asked.\n";

constexpr const char* kFooter =
    "Examples:\n"
    "  admindb list\n"
    "  printf '%s\\n' \"$PW\" | admindb add alice --id STEAM_0:1:234 --grant kick,ban --password-stdin\n"
    "  admindb set '#3' --revoke all --grant mute\n"
    "  admindb export --format csv > admins.csv; admindb import admins.csv --dry-run\n"
    "\n"
    "Exit status: 0 done; 1 failed (the file is unchanged); 2 the command line was not understood.\n"
    "Every change is written whole to a temporary file that then replaces the old one;\n"
    "changes wait their turn (--wait), and --repair keeps the damaged file beside the new one.\n"
    "Run \"admindb COMMAND --help\" for a command's options.";

std::string PermissionFooter()
{
    std::string text = "Permissions (exact names; \"all\" means every one):\n";
    std::string line = " ";
    for (const std::string_view name : admin::PermissionNames) {
        if (line.size() + name.size() + 1 > 78) {
            text += line + "\n";
            line = " ";
        }
        line += " ";
        line += name;
    }
    return text + line;
}

} // namespace

int main(int argc, char** argv)
{
    // A write over the file size limit then fails with EFBIG instead of killing the process, so the
    // temporary file is removed and the old file stays as it was.
    std::signal(SIGXFSZ, SIG_IGN);

    CLI::App app{kDescription, "admindb"};
    app.set_version_flag("--version", std::string("admindb ") + ADMINDB_VERSION);
    app.require_subcommand(1);
    app.fallthrough();
    app.get_formatter()->column_width(30);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");

    cli::GlobalOptions global;
    app.add_option("-f,--file", global.file, "The admin file to work on")
        ->type_name("PATH")
        ->capture_default_str();
    app.add_option("--wait", global.waitSeconds,
                   "How long a change waits for another program writing the file\n(seconds)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0, 3600))
        ->capture_default_str();
    app.add_flag("--repair", global.repair,
                 "Let add, set, remove and import write back a damaged file as it\nloads; the damaged file "
                 "is kept beside it (see check)");

    const auto command = [&app](const char* name, const char* description) {
        CLI::App* sub = app.add_subcommand(name, description);
        sub->group("Commands");
        return sub;
    };
    const auto permissionName = CLI::Validator(
        [](std::string& name) {
            std::array<bool, admin::PermissionCount> unused{};
            const std::string problem = cli::AddPermissions(name, unused);
            return problem.empty() ? problem
                                   : problem + "; the names are " + cli::PermissionCatalogue() + " (or all)";
        },
        "PERMISSION");
    const auto format = CLI::IsMember({"json", "csv"});
    const auto toFormat = [](const std::string& name) {
        return name == "csv" ? cli::Format::Csv : cli::Format::Json;
    };

    cli::ListOptions listOptions;
    CLI::App* list = command("list", "One line per admin: number, name, id and granted permissions");
    list->add_flag("--json", listOptions.json, "Print a JSON array instead");
    list->footer("Permissions are \"all\" when all 31 are granted and \"-\" when none is. No passwords.");

    cli::ShowOptions showOptions;
    CLI::App* show = command("show", "One admin in full");
    show->add_option("ADMIN", showOptions.admin, "#N or an exact name")->type_name("")->required();
    show->add_flag("--json", showOptions.json, "Print a JSON object instead");
    show->add_flag("--show-password", showOptions.showPassword, "Include the password");

    cli::AddOptions addOptions;
    CLI::App* add = command("add", "Append an admin (at most 1000)");
    add->add_option("NAME", addOptions.name, "Its name (at most 20 characters)")->type_name("")->required();
    add->add_option("--id", addOptions.id, "Its id (at most 24 characters; default empty)")->type_name("ID");
    add->add_option("--grant", addOptions.grant, "Permissions to grant, comma-separated")
        ->type_name("P,...")
        ->delimiter(',')
        ->check(permissionName);
    add->add_flag("--password-stdin", addOptions.passwordStdin,
                  "Read the password from one line of standard input (default: no password)");
    add->footer(PermissionFooter());

    cli::SetOptions setOptions;
    std::string newName, newId;
    CLI::App* set = command("set", "Change an admin");
    set->add_option("ADMIN", setOptions.admin, "#N or an exact name")->type_name("")->required();
    CLI::Option* nameOption =
        set->add_option("--name", newName, "New name (at most 20 characters)")->type_name("NAME");
    CLI::Option* idOption = set->add_option("--id", newId, "New id (at most 24 characters)")->type_name("ID");
    set->add_option("--grant", setOptions.grant, "Permissions to grant, comma-separated")
        ->type_name("P,...")
        ->delimiter(',')
        ->check(permissionName);
    set->add_option("--revoke", setOptions.revoke,
                    "Permissions to revoke, comma-separated (done before --grant)")
        ->type_name("P,...")
        ->delimiter(',')
        ->check(permissionName);
    set->add_flag("--password-stdin", setOptions.passwordStdin,
                  "Read the new password from one line of standard input");
    set->footer(PermissionFooter() + "\n\"--revoke all --grant kick,ban\" leaves exactly kick and ban.");

    cli::RemoveOptions removeOptions;
    CLI::App* remove = command("remove", "Remove an admin; the ones after it move up one number");
    remove->add_option("ADMIN", removeOptions.admin, "#N or an exact name")->type_name("")->required();

    cli::CheckOptions checkOptions;
    CLI::App* check = command("check", "Report every problem in the file as it is on disk");
    check->add_flag("--json", checkOptions.json, "Print a JSON object instead");
    check->footer("Errors (damage that loading would have to mend): a size that is not 4 + 98 x count,\n"
                  "a count outside 0 to 1000, a text field without its terminating zero byte.\n"
                  "Warnings: permission bytes other than 0 and 1, empty names, names or ids used twice.\n"
                  "Exit status 1 when there is an error; warnings alone give 0.");

    cli::ExportOptions exportOptions;
    std::string exportFormat = "json";
    CLI::App* exportCommand = command("export", "Write the list to standard output as JSON or CSV");
    exportCommand->add_option("--format", exportFormat, "json or csv")
        ->type_name("FORMAT")
        ->check(format)
        ->capture_default_str();
    exportCommand->add_flag("--include-passwords", exportOptions.includePasswords, "Include the passwords");
    exportCommand->footer(
        "JSON: an array, one admin per line: {\"name\", \"id\", \"password\" (only with\n"
        "--include-passwords), \"permissions\": [names]}.\n"
        "CSV: a header line name,id[,password],permissions, then one line per admin; the\n"
        "permissions field holds the granted names separated by spaces. Fields with a comma,\n"
        "a quote or a line break are quoted, and a quote inside is doubled.");

    cli::ImportOptions importOptions;
    std::string importFormat;
    CLI::App* importCommand =
        command("import", "Make the list exactly the one in FILE, in its order, and print what changes");
    importCommand->add_option("FILE", importOptions.path, "What export wrote (\"-\" reads standard input)")
        ->type_name("")
        ->required();
    importCommand
        ->add_option("--format", importFormat,
                     "json or csv (default: csv for a name ending in .csv,\notherwise json)")
        ->type_name("FORMAT")
        ->check(format);
    importCommand->add_flag("--dry-run", importOptions.dryRun, "Print what would change and write nothing");
    importCommand->footer(
        "Every row is checked first: lengths, characters, permission names, at most 1000 admins.\n"
        "After any problem, nothing is written.\n"
        "A row without a password keeps the password of the admin of the same name, when exactly\n"
        "one admin has that name in the file and in the import; the others are named in a warning\n"
        "and get an empty password.");

    cli::DiffOptions diffOptions;
    CLI::App* diff = command("diff", "What would change if the list became OTHER_FILE's");
    diff->add_option("OTHER_FILE", diffOptions.other, "Another admin file")->type_name("")->required();

    // Set last: a command made afterwards would take it over as its own.
    app.footer(kFooter);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0)
            return app.exit(e);
        const std::vector<CLI::App*> chosen = app.get_subcommands();
        const std::string help =
            chosen.empty() ? "admindb --help" : "admindb " + chosen.front()->get_name() + " --help";
        std::fprintf(stderr, "admindb: %s (see \"%s\")\n", e.what(), help.c_str());
        return 2;
    }

    std::string out;
    int status = 0;
    try {
        if (list->parsed()) {
            status = cli::RunList(global, listOptions, out);
        } else if (show->parsed()) {
            status = cli::RunShow(global, showOptions, out);
        } else if (add->parsed()) {
            status = cli::RunAdd(global, addOptions, out);
        } else if (set->parsed()) {
            if (nameOption->count() > 0)
                setOptions.name = newName;
            if (idOption->count() > 0)
                setOptions.id = newId;
            status = cli::RunSet(global, setOptions, out);
        } else if (remove->parsed()) {
            status = cli::RunRemove(global, removeOptions, out);
        } else if (check->parsed()) {
            status = cli::RunCheck(global, checkOptions, out);
        } else if (exportCommand->parsed()) {
            exportOptions.format = toFormat(exportFormat);
            status = cli::RunExport(global, exportOptions, out);
        } else if (importCommand->parsed()) {
            if (!importFormat.empty())
                importOptions.format = toFormat(importFormat);
            status = cli::RunImport(global, importOptions, out);
        } else if (diff->parsed()) {
            status = cli::RunDiff(global, diffOptions, out);
        }
    } catch (const cli::UsageFailure& e) {
        std::fprintf(stderr, "admindb: %s\n", e.what());
        return 2;
    } catch (const cli::CommandFailure& e) {
        std::fprintf(stderr, "admindb: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "admindb: out of memory\n");
        return 1;
    }

    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "admindb: cannot write to standard output\n");
        return 1;
    }
    return status;
}
