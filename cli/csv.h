// Comma-separated values as RFC 4180 writes them: a field holding a comma, a double quote, a line
// break or leading or trailing blanks is enclosed in double quotes, and a double quote inside it
// is doubled. Lines end in LF on output; LF, CRLF and CR are all read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct CsvRecord {
    std::vector<std::string> fields;
    int line = 0; // the line the record starts on, from 1
};

struct CsvTable {
    std::vector<CsvRecord> records; // blank lines are skipped
    std::string error;              // the first malformed spot, when there is one
    int errorLine = 0;
};

// A leading UTF-8 byte order mark (as spreadsheets write) is skipped.
CsvTable ParseCsv(std::string_view text);

void AppendCsvField(std::string& out, std::string_view field);

} // namespace cli
