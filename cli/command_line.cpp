/*
 * Declares the options and arguments that several commands share, and turns their text into
 * values. The Add functions tie each one to a variable of the caller, which must live until the
 * parse is over, and some attach a check that runs while the command line is read. FormatNamed and
 * PermissionSet then convert the checked text for the command. The help formatter and the command
 * lists read back what was registered, so they follow the declarations.
 */
#include "command_line.h"

#include "cli_error.h"
#include "presentation.h"
#include "text_codec.h"
#include "write_log.h"

namespace cli {

std::string ValueName(const CLI::Option& option)
{
    const std::string& type = option.get_type_name();
    // Without a colon, find gives npos and substr keeps the whole name.
    return type.substr(0, type.find(':'));
}

namespace {

// Replaces two pieces of CLI11's help: what follows an option's name, and its description.
class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_option_opts(const CLI::Option* option) const override
    {
        std::string out;
        // A flag has type size 0 and takes no value, so nothing follows its name; neither does a
        // value name that was set to empty, as for ADMIN.
        if (option->get_type_size() != 0 && !ValueName(*option).empty())
            out += " " + ValueName(*option);
        if (option->get_required())
            out += " " + get_label("REQUIRED");
        return out;
    }

    std::string make_option_desc(const CLI::Option* option) const override
    {
        // Only an option that recorded a default, as --wait does with capture_default_str, gets
        // the added text.
        const std::string& fallback = option->get_default_str();
        return option->get_description() + (fallback.empty() ? "" : " (default: " + fallback + ")");
    }
};

} // namespace

std::shared_ptr<CLI::Formatter> MakeHelpFormatter()
{
    return std::make_shared<HelpFormatter>();
}

CLI::App* AddCommand(CLI::App& app, const char* name, const char* description)
{
    CLI::App* command = app.add_subcommand(name, description);
    command->group("Commands");
    return command;
}

CLI::App* AddHiddenCommand(CLI::App& app, const char* name, const char* description)
{
    CLI::App* command = app.add_subcommand(name, description);
    // The empty group is what hides the command: CLI11 leaves such a group out of the help, and
    // ListedCommands filters on it.
    command->group("");
    return command;
}

std::vector<const CLI::App*> ListedCommands(const CLI::App& app)
{
    return app.get_subcommands([](const CLI::App* sub) { return !sub->get_group().empty(); });
}

std::string CommandNames(const CLI::App& app)
{
    const std::vector<const CLI::App*> commands = ListedCommands(app);
    std::string out;
    // Three commands give "list, show and help": nothing before the first, " and " before the
    // last, a comma otherwise.
    for (std::size_t i = 0; i < commands.size(); ++i)
        out += (i == 0 ? "" : i + 1 == commands.size() ? " and " : ", ") + commands[i]->get_name();
    return out;
}

void AddAdminArgument(CLI::App* command, std::string& admin)
{
    command->add_option("ADMIN", admin, "#N or an exact name")->type_name("")->required();
}

void AddAtOption(CLI::App* command, std::string& at)
{
    command->add_option("--at", at, "Read version @N of the file's history instead (see history)")
        ->type_name("@N");
}

void AddJsonFlag(CLI::App* command, bool& json, const char* description)
{
    command->add_flag("--json", json, description);
}

void AddReasonOption(CLI::App* command, std::string& reason)
{
    const CLI::Validator text(
        [](std::string& value) -> std::string {
            if (value.size() > admin::MaxReasonBytes)
                return "the reason is " + std::to_string(value.size()) + " bytes; at most " +
                       std::to_string(admin::MaxReasonBytes) + " are kept";
            // The loop has no step of its own because NextUtf8 moves at past the character it
            // reads.
            for (std::size_t at = 0; at < value.size();) {
                const std::optional<char32_t> ch = admin::NextUtf8(value, at);
                if (!ch)
                    return "the reason is not UTF-8 text";
                // Covers U+0000 to U+001F, where newline and tab lie, and U+007F to U+009F.
                if (*ch < 0x20 || (*ch >= 0x7F && *ch <= 0x9F))
                    return "the reason holds a control character (" + admin::CodePointName(*ch) +
                           "); give it on one line";
            }
            return {};
        },
        "TEXT");
    command->add_option("--reason", reason, "Why: kept with the write in the write log (see log)")
        ->type_name("TEXT")
        ->check(text);
}

void AddPermissionOption(CLI::App* command, const char* name, std::vector<std::string>& names,
                         const char* description)
{
    // The delimiter splits the list before the check runs, so this sees one name at a time. An
    // empty result is what CLI11 takes as passed.
    const CLI::Validator permissionName(
        [](std::string& name) {
            Permissions unused{};
            const std::string problem = AddPermissions(name, unused);
            return problem.empty() ? problem
                                   : problem + "; the names are " + PermissionCatalogue() + " (or all)";
        },
        "PERMISSION");
    // One list per --grant, so that what follows it is an argument again: "--grant kick -- -x-".
    command->add_option(name, names, description)
        ->type_name("P,...")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->check(permissionName);
}

CLI::Option* AddFormatOption(CLI::App* command, std::string& format, const char* description)
{
    const CLI::Validator formatName(
        [](std::string& name) {
            for (const std::string_view known : kFormatNames) {
                if (name == known)
                    return std::string();
            }
            return "unknown format " + Quoted(name) + "; give json or csv";
        },
        "FORMAT");
    return command->add_option("--format", format, description)->type_name("FORMAT")->check(formatName);
}

Format FormatNamed(const std::string& name)
{
    // Anything but "csv" gives Json, an empty name included; AddFormatOption's check has already
    // refused unknown names typed by the user.
    return name == "csv" ? Format::Csv : Format::Json;
}

// The names were checked against the catalogue when the command line was parsed.
Permissions PermissionSet(const std::vector<std::string>& names)
{
    Permissions set{};
    // One set gathers the names of the whole loop, so several --grant lists add up.
    for (const std::string& name : names) {
        if (const std::string problem = AddPermissions(name, set); !problem.empty())
            throw UsageFailure(problem);
    }
    return set;
}

std::string PermissionFooter()
{
    std::string text = "Permissions (exact names; \"all\" means every one):\n";
    std::string line = " ";
    for (const std::string_view name : admin::PermissionNames) {
        // The 1 is the space put before the name: on a line of 70 bytes a name of 7 makes 78 and
        // fits, while one of 8 starts a new line.
        if (line.size() + name.size() + 1 > 78) {
            text += line + "\n";
            line = " ";
        }
        line += " ";
        line += name;
    }
    // The last line is still waiting when the loop ends, and it gets no newline.
    return text + line;
}

} // namespace cli
