#include "json_scan.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "text_codec.h"

namespace cli {

namespace {

using Sax = nlohmann::json_sax<nlohmann::json>;

// What the library tells for an object or array: that it does not know the size.
constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);

class Scanner {
  public:
    Scanner(std::string_view text, Sax& sax) : text_(text), sax_(sax) {}

    JsonScan Run();

  private:
    // Each step: true when it went on, false when it stopped with `result_`.
    bool Value();
    bool Key();
    bool AfterValue();
    bool String();
    std::size_t PlainEnd(std::size_t pos) const;
    bool Escape();
    std::optional<char32_t> Hex4();
    bool Literal(std::string_view word);

    void SkipBlanks()
    {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }
    bool Take(char c)
    {
        if (pos_ == text_.size() || text_[pos_] != c)
            return false;
        ++pos_;
        return true;
    }
    bool NotRead()
    {
        result_ = JsonScan::NotRead;
        return false;
    }
    bool Told(bool accepted)
    {
        if (!accepted)
            result_ = JsonScan::Stopped;
        return accepted;
    }

    std::string_view text_;
    Sax& sax_;
    std::size_t pos_ = 0;
    JsonScan result_ = JsonScan::Read;
    std::vector<char> open_; // the closing bracket of each array or object read into
    bool opened_ = false;    // the last value read opened one
    std::string string_;     // the string being handed on
};

JsonScan Scanner::Run()
{
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") // a byte order mark, which the library skips
        pos_ = 3;
    do {
        if (!Value() || !AfterValue())
            return result_;
    } while (!open_.empty());
    SkipBlanks();
    // The library ends the text at a NUL byte after the value as at the end.
    return pos_ == text_.size() || text_[pos_] == '\0' ? JsonScan::Read : JsonScan::NotRead;
}

// A value. An array or object that is not empty is only opened (and an object's first key read):
// its values are read by Run, so that no nesting is read by recursion.
bool Scanner::Value()
{
    SkipBlanks();
    if (pos_ == text_.size())
        return NotRead();
    switch (text_[pos_]) {
    case '{':
        ++pos_;
        if (!Told(sax_.start_object(kUnknownSize)))
            return false;
        SkipBlanks();
        if (Take('}'))
            return Told(sax_.end_object());
        open_.push_back('}');
        opened_ = true;
        return Key();
    case '[':
        ++pos_;
        if (!Told(sax_.start_array(kUnknownSize)))
            return false;
        SkipBlanks();
        if (Take(']'))
            return Told(sax_.end_array());
        open_.push_back(']');
        opened_ = true;
        return true;
    case '"': return String() && Told(sax_.string(string_));
    case 't': return Literal("true") && Told(sax_.boolean(true));
    case 'f': return Literal("false") && Told(sax_.boolean(false));
    case 'n': return Literal("null") && Told(sax_.null());
    default: return NotRead();
    }
}

// After a value: nothing when it opened an array or object; otherwise a comma (and in an object
// the next key) before a sibling, or the closing brackets of what it ends.
bool Scanner::AfterValue()
{
    if (opened_) {
        opened_ = false;
        return true;
    }
    while (!open_.empty()) {
        SkipBlanks();
        const char close = open_.back();
        if (Take(','))
            return close == ']' || Key();
        if (!Take(close))
            return NotRead();
        open_.pop_back();
        if (!Told(close == '}' ? sax_.end_object() : sax_.end_array()))
            return false;
    }
    return true;
}

// A key and its colon; the value is read next.
bool Scanner::Key()
{
    SkipBlanks();
    if (pos_ == text_.size() || text_[pos_] != '"')
        return NotRead();
    if (!String() || !Told(sax_.key(string_)))
        return false;
    SkipBlanks();
    return Take(':') || NotRead();
}

// The string whose opening quote is at pos_, into string_. Runs of characters that need no
// decoding are copied whole.
bool Scanner::String()
{
    string_.clear();
    ++pos_;
    for (;;) {
        const std::size_t run = pos_;
        pos_ = PlainEnd(pos_);
        string_.append(text_.data() + run, pos_ - run);
        if (Take('"'))
            return true;
        if (!Take('\\')) // a character the library refuses, or the end of the text
            return NotRead();
        if (!Escape())
            return false;
    }
}

// Where the run of characters from pos that stand for themselves ends: at a quote, a backslash, a
// control character, a malformed UTF-8 sequence or the end. Most of the text is such runs, so an
// ASCII byte is told by a table.
std::size_t Scanner::PlainEnd(std::size_t pos) const
{
    static constexpr auto kAsIs = [] {
        std::array<bool, 128> asIs{};
        for (int c = 0x20; c < 0x80; ++c)
            asIs[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
        return asIs;
    }();
    const std::string_view text = text_;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c < 0x80) {
            if (!kAsIs[c])
                break;
            ++pos;
        } else {
            std::size_t next = pos;
            if (!admin::NextUtf8(text, next))
                break;
            pos = next;
        }
    }
    return pos;
}

// The escape after the backslash at pos_ - 1, decoded onto string_.
bool Scanner::Escape()
{
    if (pos_ == text_.size())
        return NotRead();
    const char c = text_[pos_++];
    switch (c) {
    case '"':
    case '\\':
    case '/': string_ += c; return true;
    case 'b': string_ += '\b'; return true;
    case 'f': string_ += '\f'; return true;
    case 'n': string_ += '\n'; return true;
    case 'r': string_ += '\r'; return true;
    case 't': string_ += '\t'; return true;
    case 'u': break;
    default: return NotRead();
    }
    std::optional<char32_t> ch = Hex4();
    if (!ch || (*ch >= 0xDC00 && *ch <= 0xDFFF))
        return NotRead();
    if (*ch >= 0xD800 && *ch <= 0xDBFF) { // the first of a pair of UTF-16 surrogates
        if (!Take('\\') || !Take('u'))
            return NotRead();
        const std::optional<char32_t> low = Hex4();
        if (!low || *low < 0xDC00 || *low > 0xDFFF)
            return NotRead();
        ch = 0x10000 + ((*ch - 0xD800) << 10) + (*low - 0xDC00);
    }
    string_ += admin::CodePointToUtf8(*ch);
    return true;
}

// Four hex digits, as \u has them.
std::optional<char32_t> Scanner::Hex4()
{
    if (text_.size() - pos_ < 4)
        return std::nullopt;
    char32_t value = 0;
    for (const char c : text_.substr(pos_, 4)) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    pos_ += 4;
    return value;
}

bool Scanner::Literal(std::string_view word)
{
    if (text_.substr(pos_, word.size()) != word)
        return NotRead();
    pos_ += word.size();
    return true;
}

} // namespace

JsonScan ScanJson(std::string_view text, Sax& handler)
{
    return Scanner(text, handler).Run();
}

} // namespace cli
