#include <string_view>
#include <utility>

#include "admin_record.h"
#include "commands.h"

namespace cli {

namespace {

// What a value is, for the shell to offer: named after the placeholder the help shows for it (an
// option's type name, an argument's name). Anything else is free text, offered nothing.
constexpr std::pair<std::string_view, std::string_view> kKinds[] = {
    {"PATH", "file"},        {"FILE", "file"},     {"OTHER_FILE", "file+version"},
    {"P,...", "permission"}, {"FORMAT", "format"}, {"@N", "version"},
    {"VERSION", "version"},  {"ADMIN", "admin"},   {"COMMAND", "command"},
};

std::string_view KindNamed(std::string_view placeholder)
{
    for (const auto& [name, kind] : kKinds) {
        if (name == placeholder)
            return kind;
    }
    return "text";
}

std::string_view KindOf(const CLI::Option& option)
{
    if (option.get_items_expected_max() == 0)
        return "flag";
    if (option.get_positional())
        return KindNamed(option.get_name(true));
    return KindNamed(ValueName(option));
}

void DescribeOptions(const CLI::App& scope, const std::string& scopeName, std::string& out)
{
    int argument = 0;
    for (const CLI::Option* option : scope.get_options()) {
        const std::string kind(KindOf(*option));
        if (option->get_positional()) {
            out += "argument " + scopeName + " " + std::to_string(argument++) + " " + kind + "\n";
            continue;
        }
        for (const std::string& name : option->get_snames())
            out += "option " + scopeName + " -" + name + " " + kind + "\n";
        for (const std::string& name : option->get_lnames())
            out += "option " + scopeName + " --" + name + " " + kind + "\n";
    }
}

// One item a line, words separated by one space:
//   command NAME                  the commands, in the help's order
//   option SCOPE NAME KIND        SCOPE is "admindb" for the options every command takes, else
//   argument SCOPE INDEX KIND     the command; arguments in their order from 0
//   permission NAME / format NAME the values of those kinds
// KIND: flag (takes no value), file, version (@N), admin (#N or a name), permission, format,
// command, text, or several joined by "+".
std::string CompletionTable(const CLI::App& app)
{
    std::string out;
    for (const CLI::App* command : ListedCommands(app))
        out += "command " + command->get_name() + "\n";
    DescribeOptions(app, "admindb", out);
    for (const CLI::App* command : ListedCommands(app))
        DescribeOptions(*command, command->get_name(), out);
    for (const std::string_view name : admin::PermissionNames)
        out += "permission " + std::string(name) + "\n";
    out += "permission all\n";
    for (const std::string_view name : kFormatNames)
        out += "format " + std::string(name) + "\n";
    return out;
}

} // namespace

void SetupCompletion(CLI::App& app, Session& session)
{
    CLI::App* completion =
        AddHiddenCommand(app, "completion", "The words of the command line, for the bash completion");
    completion->callback([&app, &session] { session.out = CompletionTable(app); });
}

} // namespace cli
