/*
 * Converts stored single-byte text to and from UTF-8 and wide strings, and rewrites UTF-8 so that
 * invisible characters show as escapes. Both directions of the byte conversion share one 32-entry
 * table: decoding indexes it, encoding searches it. UTF-8 input is taken apart by one strict
 * decoder, used by the encoder and by both escaping functions. They differ on malformed input:
 * encoding stops at the first bad sequence, while the escaping functions step over one byte and
 * carry on. Nothing is kept between calls.
 */
#include "text_codec.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

namespace admin {

namespace {

// Bytes 0x80 to 0x9F; the rest of the code page is Latin-1. Written out because the platform's
// own Windows-1252 converters reject the five unassigned bytes, which must round-trip.
constexpr char32_t HighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Splits the code point into 6-bit groups, highest first, behind a lead byte that tells the
// length: U+20AC becomes E2 82 AC. It does not check its argument, so surrogates and values above
// 0x10FFFF must be kept out by the caller.
void AppendUtf8(std::string& out, char32_t ch)
{
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

} // namespace

std::optional<char32_t> NextUtf8(std::string_view s, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // The lead byte is read without a bounds check, so pos must be less than s.size().
    const unsigned char lead = byte(pos);
    int extra = 0;
    char32_t ch = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        // min is the smallest value that needs this length. Without it C0 80 would pass as U+0000,
        // a second spelling of a character that has a shorter one.
        extra = 1, ch = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, ch = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, ch = lead & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    // The last continuation byte sits at pos + extra and must lie inside the text: a three-byte
    // sequence at position 4 needs a size of at least 7.
    if (pos + extra >= s.size())
        return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
        const unsigned char c = byte(pos + k);
        if ((c & 0xC0) != 0x80)
            return std::nullopt;
        ch = (ch << 6) | (c & 0x3F);
    }
    if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
        return std::nullopt;
    // Reached after the whole sequence has passed, so a caller that gets nothing can still resume
    // from the old position.
    pos += extra + 1;
    return ch;
}

char32_t DecodeByte(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F)
        return HighControls[byte - 0x80];
    return byte;
}

std::optional<unsigned char> EncodeChar(char32_t ch)
{
    if (ch == 0)
        return std::nullopt;
    // 0x80 to 0x9F is left to the table search, because those code points are not all storable:
    // U+0081 is found in slot 1, but U+0080 is in no slot, as byte 0x80 stands for U+20AC.
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return static_cast<unsigned char>(ch);
    for (int i = 0; i < 32; ++i) {
        if (HighControls[i] == ch)
            return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

std::wstring DecodeToWide(std::string_view bytes)
{
    // The largest value DecodeByte returns is 0x2122, so 16 bits hold every result and the cast
    // loses nothing.
    static_assert(sizeof(wchar_t) >= 2);
    std::wstring out;
    out.reserve(bytes.size());
    for (const char c : bytes)
        out += static_cast<wchar_t>(DecodeByte(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> EncodeFromWide(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        // Every storable character is in the Basic Multilingual Plane, so a UTF-16 surrogate
        // (where wchar_t is 16 bits) is refused like any other unstorable character.
        const auto byte = EncodeChar(static_cast<char32_t>(c));
        if (!byte)
            return std::nullopt;
        out += static_cast<char>(*byte);
    }
    return out;
}

std::string DecodeToUtf8(std::string_view bytes)
{
    std::string out;
    // Just a starting size: characters up to U+07FF fit in two bytes, but U+20AC takes three and
    // may make the string grow.
    out.reserve(bytes.size() * 2);
    for (const char c : bytes)
        AppendUtf8(out, DecodeByte(static_cast<unsigned char>(c)));
    return out;
}

Utf8Encoding EncodeFromUtf8(std::string_view utf8)
{
    Utf8Encoding result;
    // Most text is ASCII, which is stored as it is: the run of bytes 1 to 0x7F at the start is
    // copied whole, and only what follows it goes character by character.
    std::size_t pos = 0;
    // A zero byte ends the run so that it reaches EncodeChar and is refused. The offending
    // character is then 0, the same as the field's default, so success must be judged by whether
    // bytes is set.
    const auto storedAsIs = [](char c) { return c != 0 && static_cast<unsigned char>(c) < 0x80; };
    while (pos < utf8.size() && storedAsIs(utf8[pos]))
        ++pos;
    std::string out(utf8.substr(0, pos));
    if (pos == utf8.size()) {
        result.bytes = std::move(out);
        return result;
    }
    // A character takes at least one byte of UTF-8 and is stored as exactly one, so this is always
    // enough.
    out.reserve(utf8.size());
    while (pos < utf8.size()) {
        const auto ch = NextUtf8(utf8, pos);
        if (!ch) {
            result.invalidUtf8 = true;
            return result;
        }
        const auto byte = EncodeChar(*ch);
        if (!byte) {
            result.offending = *ch;
            return result;
        }
        out += static_cast<char>(*byte);
    }
    result.bytes = std::move(out);
    return result;
}

std::string CodePointToUtf8(char32_t ch)
{
    std::string out;
    AppendUtf8(out, ch);
    return out;
}

std::string CodePointName(char32_t ch)
{
    char buf[16];
    // Four digits are a minimum, not a limit: U+E9 is written "U+00E9" and U+1F600 keeps its five.
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(ch));
    return buf;
}

bool ShownEscaped(char32_t ch)
{
    // Controls (C0, DEL, C1), then the format characters (general category Cf) and the two
    // separators (Zl, Zp).
    static constexpr std::pair<char32_t, char32_t> ranges[] = {
        {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
        {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},
        {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    };
    // The early exit depends on the ranges being in ascending order without overlap. For 'A'
    // (0x41) the second range already starts beyond it, so the search ends there.
    for (const auto& [first, last] : ranges) {
        if (ch < first)
            return false;
        if (ch <= last)
            return true;
    }
    return false;
}

namespace {

// The format must take exactly one unsigned value. Its result has to fit in 15 characters, or
// snprintf cuts it short.
void AppendEscape(std::string& out, const char* format, unsigned value)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, format, value);
    out += buf;
}

} // namespace

bool AppendVisible(std::string& out, std::string_view utf8, bool quoting, std::size_t maxChars)
{
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < utf8.size(); ++chars) {
        // Tested before decoding, so a text of exactly maxChars characters still returns true.
        // With a limit of 3, "abcd" appends "abc" and returns false.
        if (chars == maxChars)
            return false;
        const std::size_t start = pos;
        const std::optional<char32_t> ch = NextUtf8(utf8, pos);
        if (!ch) {
            AppendEscape(out, "\\x%02X", static_cast<unsigned char>(utf8[start]));
            // Skipping just the one byte keeps a sound character after a broken lead: C3 41 comes
            // out as \xC3 followed by A.
            pos = start + 1;
        } else if (ShownEscaped(*ch)) {
            AppendEscape(out, *ch < 0x80 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(*ch));
        } else {
            if (quoting && (*ch == '"' || *ch == '\\'))
                out += '\\';
            out.append(utf8, start, pos - start);
        }
    }
    return true;
}

std::string JsonShownEscaped(std::string json)
{
    // Outside strings JSON text is ASCII, and most strings are too: only a text with DEL or a byte
    // above ASCII can need an escape.
    const auto first = std::find_if(json.begin(), json.end(), [](char c) { return (c & 0x80) || c == 0x7F; });
    if (first == json.end())
        return json;
    std::string out(json.begin(), first);
    out.reserve(json.size() + 16);
    for (std::size_t pos = static_cast<std::size_t>(first - json.begin()); pos < json.size();) {
        const std::size_t start = pos;
        const std::optional<char32_t> ch = NextUtf8(json, pos);
        if (!ch) {
            // A byte that is not UTF-8 is passed through as it is, unlike in AppendVisible, which
            // writes \x escapes that JSON does not have.
            out += json[start];
            pos = start + 1;
        } else if (*ch < 0x7F || !ShownEscaped(*ch)) { // C0: escaped in strings, layout outside
            out.append(json, start, pos - start);
        } else if (*ch < 0x10000) {
            AppendEscape(out, "\\u%04x", static_cast<unsigned>(*ch));
        } else { // as a surrogate pair, as JSON spells what lies past the first plane
            const char32_t v = *ch - 0x10000;
            AppendEscape(out, "\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)));
            AppendEscape(out, "\\u%04x", static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        }
    }
    return out;
}

std::string Visible(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    // The byte count serves as a limit that is never exceeded, since each step consumes at least
    // one byte; the result can therefore be ignored.
    AppendVisible(out, utf8, false, utf8.size());
    return out;
}

} // namespace admin
