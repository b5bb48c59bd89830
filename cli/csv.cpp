/*
 * Parses CSV text in one forward pass over a view of the input, and writes single fields back with
 * the quoting they need. ReadCsv drives a reader that shares one position and one line counter
 * among its steps: a record is fields joined by commas, then one line ending. The text must
 * outlive the call, as the reader only views it.
 */
#include "csv.h"

namespace cli {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool EndsField(char c)
{
    return c == ',' || c == '\r' || c == '\n';
}

class CsvReader {
  public:
    explicit CsvReader(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }
    int Line() const { return line_; }

    // One record and its line ending; false (with error set) at a malformed spot.
    bool ReadRecord(CsvRecord& record, std::string& error)
    {
        // Taken before any field is read, because line breaks inside quoted fields advance line_.
        record.line = line_;
        for (;;) {
            std::string field;
            if (!ReadField(field, error))
                return false;
            // Fields past the cap are still parsed, so a malformed one is reported and fieldCount
            // stays exact.
            if (record.fields.size() < kMaxCsvFields)
                record.fields.push_back(std::move(field));
            ++record.fieldCount;
            if (!Take(','))
                break;
        }
        // A successful ReadField stops at a comma, a line ending or the end, so these two optional
        // steps take LF, CRLF or CR; at the end of the text neither matches.
        Take('\r');
        Take('\n');
        ++line_;
        return true;
    }

  private:
    bool Take(char c)
    {
        if (AtEnd() || text_[pos_] != c)
            return false;
        ++pos_;
        return true;
    }

    bool ReadField(std::string& field, std::string& error)
    {
        if (!Take('"')) {
            const std::size_t start = pos_;
            while (!AtEnd() && !EndsField(text_[pos_])) {
                if (text_[pos_] == '"') {
                    error = "a double quote inside a field that does not start with one; enclose the "
                            "field in quotes and write the quote twice (\"\")";
                    return false;
                }
                ++pos_;
            }
            field.assign(text_, start, pos_ - start);
            return true;
        }
        const int opened = line_;
        for (;;) {
            if (AtEnd()) {
                // ReadCsv reports Line() after a failure, so go back from the last line to the one
                // with the opening quote.
                line_ = opened;
                error = "a quoted field is not closed";
                return false;
            }
            const char c = text_[pos_++];
            // A doubled quote falls through and adds one quote: "a""b" yields a"b.
            if (c == '"' && !Take('"'))
                break;
            // CRLF counts once, at its LF; pos_ is already past c here.
            if (c == '\n' || (c == '\r' && (AtEnd() || text_[pos_] != '\n')))
                ++line_;
            field += c;
        }
        if (!AtEnd() && !EndsField(text_[pos_])) {
            error = "text follows the closing quote of a field; a quote inside a quoted field is "
                    "written twice (\"\")";
            return false;
        }
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

} // namespace

std::optional<CsvError> ReadCsv(std::string_view text, const std::function<bool(const CsvRecord&)>& onRecord)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    CsvReader reader(text);
    while (!reader.AtEnd()) {
        CsvRecord record;
        std::string error;
        if (!reader.ReadRecord(record, error))
            return CsvError{std::move(error), reader.Line()};
        const bool blank = record.fieldCount == 1 && record.fields[0].empty();
        if (!blank && !onRecord(record))
            break;
    }
    return std::nullopt;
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
