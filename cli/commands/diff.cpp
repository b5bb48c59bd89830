#include <algorithm>

#include "admin_access.h"
#include "changes.h"
#include "cli_error.h"
#include "commands.h"
#include "editing.h"
#include "import_list.h"
#include "input.h"

namespace cli {

namespace {

struct DiffOptions {
    std::string other;
    std::string format; // json or csv: OTHER_FILE is an export; empty: its content tells
};

bool EndsWithNoCase(const std::string& text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    return std::equal(
        suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
        [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b); });
}

// An admin file of at most 1000 admins starts with its count, whose upper two bytes are zero; text
// holds no zero byte. So the first four bytes tell an export from an admin file, damaged or not.
bool IsText(const std::string& bytes)
{
    return !bytes.empty() && bytes.find('\0') >= std::min<std::size_t>(bytes.size(), 4);
}

// Text as an export: CSV by its name or its first line, otherwise JSON.
Format ExportFormat(const DiffOptions& options, const std::string& text)
{
    if (!options.format.empty())
        return FormatNamed(options.format);
    if (EndsWithNoCase(options.other, ".csv"))
        return Format::Csv;
    if (EndsWithNoCase(options.other, ".json"))
        return Format::Json;
    std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    start = text.find_first_not_of(" \t\r\n", start);
    return start != std::string::npos && (text[start] == '[' || text[start] == '{') ? Format::Json
                                                                                    : Format::Csv;
}

int RunDiff(const GlobalOptions& global, const DiffOptions& options, std::string& out)
{
    if (global.file == "-" && options.other == "-")
        throw UsageFailure("diff: standard input can be only one of the two files");
    if (!options.format.empty() && options.other.rfind('@', 0) == 0)
        throw UsageFailure("diff: --format is for an export; " + options.other + " is a kept version");
    const LoadedFile mine = Open(global, global.file, Access::Read);
    const admin::AdminTable& before = *mine.table;

    // "@N" is a kept version of the file: what restoring it would change.
    if (options.other.rfind('@', 0) == 0) {
        const LoadedVersion version = OpenVersion(global, options.other);
        out += admin::RestoreDiffText(before, *version.table);
        return 0;
    }

    // Read once, whatever it is, so that a pipe can be either.
    const std::string bytes =
        ReadInput(options.other, kMaxImportBytes, "an admin file or an export of 1000 admins is far smaller");
    ImportedList other;
    if (!options.format.empty() || IsText(bytes)) {
        // An export: what importing it would change.
        const Format format = ExportFormat(options, bytes);
        try {
            other = ListFromImport(before, global.file, bytes, format, InputName(options.other),
                                   "nothing was compared");
        } catch (const CommandFailure& e) {
            const bool csv = format == Format::Csv;
            throw CommandFailure(std::string(e.what()) + ", read as a " + (csv ? "CSV" : "JSON") +
                                 " export; OTHER_FILE is an admin file, or an export in JSON or CSV "
                                 "(--format " +
                                 (csv ? "json" : "csv") + " reads it as the other)");
        }
    } else {
        other.table = ParseOtherFile(options.other, bytes);
        other.continues = MatchByUniqueName(Names(before), Names(*other.table));
    }
    const ChangeSummary summary = DescribeChanges(before, *other.table, other.continues);
    AppendLines(out, summary.lines);
    out += summary.Empty() ? "no differences\n" : summary.Tally() + "\n";
    return 0;
}

} // namespace

void SetupDiff(CLI::App& app, Session& session)
{
    auto options = std::make_shared<DiffOptions>();
    CLI::App* diff = AddCommand(app, "diff", "What would change if the list became OTHER_FILE's");
    diff->add_option("OTHER_FILE", options->other,
                     "Another admin file, an export (JSON or CSV), or @N: a kept\n"
                     "version (see history). \"-\" reads standard input")
        ->type_name("")
        ->required();
    AddFormatOption(diff, options->format,
                    "Read OTHER_FILE as an export in this format: json or csv\n"
                    "(default: an admin file or an export, as its content shows;\n"
                    "csv for a name ending in .csv)");
    diff->footer("An export is compared as import would take it: an admin it lists without a\n"
                 "password keeps the one it has.\n"
                 "\n"
                 "Examples:\n"
                 "  admindb diff /backup/admindb\n"
                 "  admindb diff all.json\n"
                 "  admindb diff @1");
    OnRun(diff, session, options, RunDiff);
}

} // namespace cli
