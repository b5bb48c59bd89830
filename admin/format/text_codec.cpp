#include "text_codec.h"

#include <cstdio>

namespace admin {

namespace {

// Bytes 0x80 to 0x9F; the rest of the code page is Latin-1. Written out because the platform's
// own Windows-1252 converters reject the five unassigned bytes, which must round-trip.
constexpr char32_t HighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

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
    const unsigned char lead = byte(pos);
    int extra = 0;
    char32_t ch = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, ch = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, ch = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, ch = lead & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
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
    const auto storedAsIs = [](char c) { return c != 0 && static_cast<unsigned char>(c) < 0x80; };
    while (pos < utf8.size() && storedAsIs(utf8[pos]))
        ++pos;
    std::string out(utf8.substr(0, pos));
    if (pos == utf8.size()) {
        result.bytes = std::move(out);
        return result;
    }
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
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(ch));
    return buf;
}

} // namespace admin
