/*
 * Writes the whole admin list to standard output as JSON or CSV. SetupExport binds the format and
 * the password flag to shared options, and RunExport loads the file for reading and appends the
 * text to out. Passwords are left out unless the flag is given, in both formats.
 */
#include "admin_access.h"
#include "commands.h"
#include "console.h"
#include "presentation.h"

namespace cli {

namespace {

struct ExportOptions {
    std::string format = "json";
    bool includePasswords = false;
};

int RunExport(const GlobalOptions& global, const ExportOptions& options, std::string& out)
{
    const LoadedFile file = Open(global, global.file, Access::Read);
    // CSV is made differently for a terminal and for a file or pipe, so the choice depends on
    // where standard output goes at this moment. The JSON form has no such case; its third switch
    // carries the password choice.
    out += FormatNamed(options.format) == Format::Csv
               ? AdminsCsv(*file.table, options.includePasswords,
                           console::IsTerminal(console::Stream::Out) ? CsvFor::Terminal : CsvFor::File)
               : AdminsJson(*file.table, {false, false, options.includePasswords});
    return 0;
}

} // namespace

void SetupExport(CLI::App& app, Session& session)
{
    auto options = std::make_shared<ExportOptions>();
    CLI::App* exportCommand = AddCommand(app, "export", "Write the list to standard output as JSON or CSV");
    AddFormatOption(exportCommand, options->format, "json or csv")->capture_default_str();
    exportCommand->add_flag("--include-passwords", options->includePasswords, "Include the passwords");
    exportCommand->footer(
        "JSON: an array, one admin per line: {\"name\", \"id\", \"password\" (only with\n"
        "--include-passwords), \"permissions\": [names]}.\n"
        "CSV: a header line name,id[,password],permissions, then one line per admin; the\n"
        "permissions field holds the granted names separated by spaces. Fields with a comma,\n"
        "a quote or a line break are quoted, and a quote inside is doubled. Values are written\n"
        "as they are, even one that a spreadsheet would take for a formula.\n"
        "\n"
        "Example:\n"
        "  admindb export --format csv --include-passwords > admins.csv");
    OnRun(exportCommand, session, options, RunExport);
}

} // namespace cli
