#include <memory>
#include <sstream>

#include "commands.h"

#ifndef ADMINDB_VERSION
#error "ADMINDB_VERSION comes from the build"
#endif

namespace cli {

namespace {

// Text for roff: a backslash and a minus written as roff wants them, and no line that roff would
// read as a request.
std::string Roff(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

std::string RoffLine(const std::string& text)
{
    const std::string line = Roff(text);
    return !line.empty() && (line[0] == '.' || line[0] == '\'') ? "\\&" + line : line;
}

// Help text wrapped by hand for a terminal, as roff: paragraphs at blank lines, their lines filled
// again by roff, and the lines the help indents (examples, lists) kept as they are.
std::string RoffText(const std::string& text)
{
    std::string out;
    std::istringstream lines(text);
    std::string line;
    bool kept = false;
    while (std::getline(lines, line)) {
        const bool indented = line.rfind("  ", 0) == 0;
        if (indented != kept)
            out += indented ? ".PP\n.RS 4\n.nf\n" : ".fi\n.RE\n.PP\n";
        kept = indented;
        if (line.find_first_not_of(' ') == std::string::npos)
            out += kept ? "\n" : ".PP\n";
        else
            out += RoffLine(kept ? line.substr(2) : line) + "\n";
    }
    if (kept)
        out += ".fi\n.RE\n";
    return out;
}

// An option as the help's left column has it, in bold and italics: "-f, --file PATH".
std::string OptionHeading(const CLI::Option& option)
{
    if (option.get_positional())
        return "\\fI" + Roff(option.get_name(true)) + "\\fR";
    std::string out;
    for (const std::string& name : option.get_snames())
        out += (out.empty() ? "" : ", ") + std::string("\\fB\\-") + Roff(name) + "\\fR";
    for (const std::string& name : option.get_lnames())
        out += (out.empty() ? "" : ", ") + std::string("\\fB\\-\\-") + Roff(name) + "\\fR";
    const std::string type = ValueName(option);
    if (option.get_items_expected_max() != 0 && !type.empty())
        out += " \\fI" + Roff(type) + "\\fR";
    return out;
}

std::string RoffOptions(const CLI::App& scope)
{
    std::string out;
    for (const CLI::Option* option : scope.get_options()) {
        out += ".TP\n" + OptionHeading(*option) + "\n";
        std::string description = option->get_description();
        if (!option->get_default_str().empty())
            description += " (default: " + option->get_default_str() + ")";
        out += RoffText(description);
    }
    return out;
}

std::string Usage(const CLI::App& command)
{
    std::string out = "\\fBadmindb " + Roff(command.get_name()) + "\\fR";
    bool options = false;
    for (const CLI::Option* option : command.get_options())
        options = options || !option->get_positional();
    if (options)
        out += " [\\fIOPTIONS\\fR]";
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_positional())
            out +=
                option->get_required() ? " " + OptionHeading(*option) : " [" + OptionHeading(*option) + "]";
    }
    return out;
}

// The manual page: the help of admindb and of every command it lists, with each command's options
// and example, in one page. docDir is where the full guide is installed.
std::string ManualPage(const CLI::App& app, const std::string& docDir)
{
    // Option names and examples are copied from the page: no word is hyphenated (.nh).
    std::string out = ".TH ADMINDB 1 \"\" \"admindb " ADMINDB_VERSION "\" \"User Commands\"\n"
                      ".nh\n"
                      ".SH NAME\n"
                      "admindb \\- list, change and check the administrator file of a game server\n"
                      ".SH SYNOPSIS\n"
                      "\\fBadmindb\\fR [\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fICOMMAND OPTIONS\\fR] "
                      "[\\fIARGUMENTS\\fR]\n"
                      ".SH DESCRIPTION\n";
    out += RoffText(app.get_description());
    out += ".SH OPTIONS\nThese go before or after the command.\n" + RoffOptions(app);
    out += ".SH COMMANDS\n";
    for (const CLI::App* command : ListedCommands(app)) {
        out += ".SS \"admindb " + Roff(command->get_name()) + "\"\n";
        out += Usage(*command) + "\n.PP\n";
        out += RoffText(command->get_description());
        out += RoffOptions(*command);
        if (!command->get_footer().empty())
            out += ".PP\n" + RoffText(command->get_footer());
    }
    out += ".SH NOTES\n" + RoffText(app.get_footer());
    out += ".SH SEE ALSO\n.BR admin\\-editor (1),\nthe window for the same file.\n";
    if (!docDir.empty())
        out += "The full guide is\n.IR " + RoffLine(docDir + "/cli.md") + " .\n";
    return out;
}

} // namespace

void SetupManual(CLI::App& app, Session& session)
{
    auto docDir = std::make_shared<std::string>();
    CLI::App* manual = AddHiddenCommand(app, "manual", "The manual page, in roff");
    manual->add_option("DOC_DIR", *docDir, "Where the documentation is installed")->type_name("");
    manual->callback([&app, &session, docDir] { session.out = ManualPage(app, *docDir); });
}

} // namespace cli
