// What the commands share on the command line: the options every command sees, what a command
// leaves for the program to print, and the options that several commands take, declared once.
#pragma once

#include <CLI/CLI.hpp>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "admin_access.h"
#include "admin_record.h"
#include "cli_error.h"
#include "interchange.h"

namespace cli {

struct Session {
    GlobalOptions global; // --file, --repair, --wait and --quiet, before or after the command
    std::string out;      // standard output, printed once the command has succeeded
    int status = 0;       // the exit status of a command that did not throw
};

using Permissions = std::array<bool, admin::PermissionCount>;

// The name of an option's value as the help shows it ("FORMAT"): its type name without the
// descriptions of its checks, which CLI11 appends ("FORMAT:FORMAT").
std::string ValueName(const CLI::Option& option);

// admindb's help, for the application and every command made after it: an option is followed by
// the name of its value alone ("--grant P,..."), and its default is told in its description, as
// the manual page tells it.
std::shared_ptr<CLI::Formatter> MakeHelpFormatter();

// A command listed under "Commands" in the help.
CLI::App* AddCommand(CLI::App& app, const char* name, const char* description);

// A command for the build and the shell (the manual page, completion): in no help and no list.
CLI::App* AddHiddenCommand(CLI::App& app, const char* name, const char* description);

// The commands the help lists, in their order: the one list that the help, the messages, the
// manual page and the completion all read.
std::vector<const CLI::App*> ListedCommands(const CLI::App& app);

// Their names for a message: "list, show, ... and help".
std::string CommandNames(const CLI::App& app);

// The ADMIN argument: #N or an exact name.
void AddAdminArgument(CLI::App* command, std::string& admin);

void AddJsonFlag(CLI::App* command, bool& json, const char* description);

// --at @N: read a kept version of the file instead (see history).
void AddAtOption(CLI::App* command, std::string& at);

// --reason TEXT on a command that writes: why, for the write log (see log). Checked while the
// command line is read: at most admin::MaxReasonBytes bytes of UTF-8 with no control character.
void AddReasonOption(CLI::App* command, std::string& reason);

// --grant or --revoke: permission names, comma-separated and repeatable, checked against the
// catalogue while the command line is read.
void AddPermissionOption(CLI::App* command, const char* name, std::vector<std::string>& names,
                         const char* description);

// --format json|csv.
inline constexpr std::string_view kFormatNames[] = {"json", "csv"};
CLI::Option* AddFormatOption(CLI::App* command, std::string& format, const char* description);
Format FormatNamed(const std::string& name);

// The names given to AddPermissionOption as a set.
Permissions PermissionSet(const std::vector<std::string>& names);

// The catalogue, wrapped for a help footer.
std::string PermissionFooter();

// Makes `run` the command's CLI11 callback: it runs with the parsed options once the whole command
// line has been read and checked, and its exit status goes to the session.
template <typename Options, typename Run>
void OnRun(CLI::App* command, Session& session, std::shared_ptr<Options> options, Run run)
{
    command->callback([&session, options, run, command] {
        SilenceWarnings(session.global.quiet);
        session.global.command = command->get_name();
        session.status = run(session.global, *options, session.out);
    });
}

} // namespace cli
