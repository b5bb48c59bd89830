#include "csv.h"

namespace cli {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

CsvTable ParseCsv(std::string_view text)
{
    CsvTable table;
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    const std::size_t n = text.size();
    std::size_t pos = 0;
    int line = 1;
    const auto fail = [&](int at, std::string message) {
        table.error = std::move(message);
        table.errorLine = at;
        return table;
    };

    while (pos < n) {
        CsvRecord record;
        record.line = line;
        for (;;) {
            std::string field;
            if (pos < n && text[pos] == '"') {
                const int opened = line;
                ++pos;
                for (;;) {
                    if (pos >= n)
                        return fail(opened, "a quoted field is not closed");
                    const char c = text[pos++];
                    if (c == '"') {
                        if (pos < n && text[pos] == '"') {
                            field += '"';
                            ++pos;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n' || (c == '\r' && (pos >= n || text[pos] != '\n')))
                        ++line;
                    field += c;
                }
                if (pos < n && text[pos] != ',' && text[pos] != '\r' && text[pos] != '\n')
                    return fail(line, "text follows the closing quote of a field; a quote inside a quoted "
                                      "field is written twice (\"\")");
            } else {
                while (pos < n && text[pos] != ',' && text[pos] != '\r' && text[pos] != '\n') {
                    if (text[pos] == '"')
                        return fail(line, "a double quote inside a field that does not start with one; "
                                          "enclose the field in quotes and write the quote twice (\"\")");
                    field += text[pos++];
                }
            }
            record.fields.push_back(std::move(field));
            if (pos < n && text[pos] == ',') {
                ++pos;
                continue;
            }
            break;
        }
        if (pos < n && text[pos] == '\r')
            ++pos;
        if (pos < n && text[pos] == '\n')
            ++pos;
        ++line;
        if (!(record.fields.size() == 1 && record.fields[0].empty()))
            table.records.push_back(std::move(record));
    }
    return table;
}

void AppendCsvField(std::string& out, std::string_view field)
{
    const bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!field.empty() && (IsBlank(field.front()) || IsBlank(field.back())));
    if (!quote) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

} // namespace cli
