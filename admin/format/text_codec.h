// Stored text is single-byte Windows-1252. These convert between stored bytes and Unicode so that
// every byte value 1 to 255 survives a decode followed by an encode unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace admin {

// The character a stored byte stands for. The five bytes Windows-1252 leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 controls of the same value.
char32_t DecodeByte(unsigned char byte);

// The byte that stores a character, or nothing when it cannot be stored. U+0000 cannot: it would
// end the field.
std::optional<unsigned char> EncodeChar(char32_t ch);

inline bool CanStore(char32_t ch)
{
    return EncodeChar(ch).has_value();
}

std::wstring DecodeToWide(std::string_view bytes);
// Nothing when some character cannot be stored; nothing is ever replaced by a substitute.
std::optional<std::string> EncodeFromWide(std::wstring_view text);

std::string DecodeToUtf8(std::string_view bytes);

struct Utf8Encoding {
    std::optional<std::string> bytes; // the stored bytes, when every character can be stored
    char32_t offending = 0;           // otherwise the first character that cannot
    bool invalidUtf8 = false;         // or the input was not UTF-8 at all
};
Utf8Encoding EncodeFromUtf8(std::string_view utf8);

// The code point that starts at pos, moving pos past it; nothing (and pos unmoved) on a malformed,
// overlong or surrogate sequence.
std::optional<char32_t> NextUtf8(std::string_view utf8, std::size_t& pos);

// One character as UTF-8.
std::string CodePointToUtf8(char32_t ch);

// "U+4E2D", for messages that name a character.
std::string CodePointName(char32_t ch);

// The characters never shown raw wherever text reaches a person (a terminal, the system log):
// every control character, and every format character that hides text, reorders it or breaks a
// line (direction marks, embeddings and isolates, zero-width characters, line and paragraph
// separators, the byte order mark, tags). The one set for every reader.
bool ShownEscaped(char32_t ch);

// Appends the UTF-8 text with each character of ShownEscaped as an escape (below U+0080 as \x1B,
// above as \u202E) and each byte that is not UTF-8 as \xFF; with `quoting`, " and \ get a
// backslash too. At most `maxChars` characters are appended (an escape counts as one): false when
// the text is longer.
bool AppendVisible(std::string& out, std::string_view utf8, bool quoting, std::size_t maxChars);

// The whole text, as AppendVisible shows it (without quoting).
std::string Visible(std::string_view utf8);

// JSON text (as a JSON library writes it: UTF-8, C0 already escaped) with every other character of
// ShownEscaped written as a \u escape, so that JSON shows nothing a terminal would hide or reorder
// and reads back as the same text.
std::string JsonShownEscaped(std::string json);

} // namespace admin
