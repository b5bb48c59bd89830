// The properties every input to the import parsers must keep, shared by the fuzz targets and by the
// test that replays their checked-in corpora: no exception, bounded results, messages that are
// safe on a terminal, and rows that come back the same when written out and read again.
#pragma once

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

#include "csv.h"
#include "interchange.h"
#include "presentation.h"
#include "text_codec.h"

namespace fuzz_check {

// One line of valid UTF-8 without a control character, short enough to read.
inline bool SafeMessage(std::string_view text)
{
    if (text.size() > 2000)
        return false;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto ch = admin::NextUtf8(text, pos);
        if (!ch || *ch < 0x20 || (*ch >= 0x7F && *ch <= 0x9F))
            return false;
    }
    return true;
}

// The rows written back in the format they came in, as export would write them.
inline std::string Written(const std::vector<cli::ImportRow>& rows, cli::Format format)
{
    const auto names = [](const cli::ImportRow& row) {
        std::vector<std::string> granted;
        for (int p = 0; p < admin::PermissionCount; ++p) {
            if ((*row.permissions)[static_cast<std::size_t>(p)])
                granted.emplace_back(admin::PermissionNames[p]);
        }
        return granted;
    };
    if (format == cli::Format::Json) {
        std::vector<nlohmann::ordered_json> items;
        for (const cli::ImportRow& row : rows) {
            nlohmann::ordered_json& item = items.emplace_back();
            item["name"] = row.name;
            if (row.id)
                item["id"] = *row.id;
            if (row.password)
                item["password"] = *row.password;
            if (row.permissions)
                item["permissions"] = names(row);
        }
        return cli::JsonLines(items);
    }
    // A CSV column is there for every row or for none.
    const bool ids = !rows.empty() && rows.front().id.has_value();
    const bool passwords = !rows.empty() && rows.front().password.has_value();
    const bool permissions = !rows.empty() && rows.front().permissions.has_value();
    std::string out = "name";
    out += ids ? ",id" : "";
    out += passwords ? ",password" : "";
    out += permissions ? ",permissions\n" : "\n";
    for (const cli::ImportRow& row : rows) {
        cli::AppendCsvField(out, row.name);
        if (ids) {
            out += ',';
            cli::AppendCsvField(out, *row.id);
        }
        if (passwords) {
            out += ',';
            cli::AppendCsvField(out, *row.password);
        }
        if (permissions) {
            std::string list;
            for (const std::string& name : names(row))
                list += (list.empty() ? "" : " ") + name;
            out += ',';
            cli::AppendCsvField(out, list);
        }
        out += '\n';
    }
    return out;
}

inline bool SameRows(const std::vector<cli::ImportRow>& a, const std::vector<cli::ImportRow>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.name == y.name && x.id == y.id && x.password == y.password && x.permissions == y.permissions;
    });
}

// Empty when the input keeps every property; otherwise what went wrong.
inline std::string CheckImport(std::string_view text, cli::Format format)
{
    cli::ParsedImport parsed;
    try {
        parsed = cli::ParseImport(text, format);
    } catch (const std::exception& e) {
        return std::string("threw: ") + e.what();
    }
    const auto& kept = parsed.problems.Kept();
    if (kept.size() != std::min(parsed.problems.Count(), cli::ImportProblems::kKept))
        return "kept " + std::to_string(kept.size()) + " of " + std::to_string(parsed.problems.Count()) +
               " problems";
    if (!std::is_sorted(kept.begin(), kept.end(),
                        [](const auto& a, const auto& b) { return a.order < b.order; }))
        return "problems out of order";
    for (const cli::ImportProblem& problem : kept) {
        if (!SafeMessage(problem.text))
            return "unsafe message: " + cli::Visible(problem.text.substr(0, 200));
    }
    if (parsed.rows.size() > static_cast<std::size_t>(admin::MaxAdmins) + 1)
        return "kept " + std::to_string(parsed.rows.size()) + " rows";
    if (!parsed.problems.Empty() || parsed.admins > admin::MaxAdmins)
        return {};
    if (parsed.rows.size() != static_cast<std::size_t>(parsed.admins))
        return std::to_string(parsed.rows.size()) + " rows of " + std::to_string(parsed.admins) +
               " admins without a problem";

    // Without a password column in CSV no row has one; mixed JSON rows do not fit one CSV header,
    // and JSON keeps each row's own.
    const std::string again = Written(parsed.rows, format);
    const cli::ParsedImport reread = cli::ParseImport(again, format);
    if (!reread.problems.Empty())
        return "written back, it has a problem: " + reread.problems.Kept().front().text;
    if (!SameRows(parsed.rows, reread.rows))
        return "written back and read again, the rows differ";
    return {};
}

} // namespace fuzz_check
