// Comma-separated values as RFC 4180 writes them: a field holding a comma, a double quote, a line
// break or leading or trailing blanks is enclosed in double quotes, and a double quote inside it
// is doubled. Lines end in LF on output; LF, CRLF and CR are all read. Field contents are kept
// exactly as they are: nothing is trimmed, and nothing is added to defuse spreadsheet formulas.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct CsvRecord {
    std::vector<std::string> fields; // the first kMaxCsvFields of them
    std::size_t fieldCount = 0;      // all of them
    int line = 0;                    // the line the record starts on, from 1
};

// Far more columns than an admin list has; the rest of a wider record is counted, not kept.
inline constexpr std::size_t kMaxCsvFields = 16;

struct CsvError {
    std::string message;
    int line = 0;
};

// Hands each record to onRecord in turn (blank lines are skipped) until it returns false, so that
// only one record at a time is held whatever the size of the input. Returns the first malformed
// spot, if any; the records before it have been handed on. A leading UTF-8 byte order mark (as
// spreadsheets write) is skipped.
std::optional<CsvError> ReadCsv(std::string_view text, const std::function<bool(const CsvRecord&)>& onRecord);

void AppendCsvField(std::string& out, std::string_view field);

} // namespace cli
