// The Windows-1252 codec: every stored byte survives, nothing unstorable is stored.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin_record.h"
#include "text_codec.h"

namespace {

// The loop starts at 1 because byte 0 is no character here: it would end a field. Each byte goes
// through the single-character, wide and UTF-8 paths, and all must lead back to it. Byte 0x80, for
// example, becomes U+20AC, then the UTF-8 bytes E2 82 AC, then 0x80 again.
TEST(TextCodec, EveryByteSurvivesDecodeThenEncode)
{
    // The counter is wider than a byte on purpose: an unsigned char would wrap from 255 to 0 and
    // the condition would hold forever.
    for (unsigned b = 1; b <= 255; ++b) {
        SCOPED_TRACE("byte " + std::to_string(b));
        const auto byte = static_cast<unsigned char>(b);
        const std::string stored(1, static_cast<char>(byte));
        const char32_t ch = admin::DecodeByte(byte);
        EXPECT_NE(ch, 0u);
        EXPECT_TRUE(admin::CanStore(ch));
        EXPECT_EQ(admin::EncodeChar(ch), byte);

        const std::wstring wide = admin::DecodeToWide(stored);
        // An ASSERT, since the next line reads wide[0]. One unit per byte also holds for a 16-bit
        // wchar_t, as no character of the code page lies above U+FFFF.
        ASSERT_EQ(wide.size(), 1u);
        EXPECT_EQ(static_cast<char32_t>(wide[0]), ch);
        EXPECT_EQ(admin::EncodeFromWide(wide), stored);

        const admin::Utf8Encoding back = admin::EncodeFromUtf8(admin::DecodeToUtf8(stored));
        EXPECT_FALSE(back.invalidUtf8);
        EXPECT_EQ(back.bytes, stored);
    }
}

// The test above decodes one character at a time, so it can't notice a decoder that loses its
// place between characters of different UTF-8 lengths; this one can.
TEST(TextCodec, AllBytesInOneStringSurvive)
{
    std::string all;
    for (unsigned b = 255; b >= 1; --b) // high bytes first, so multi-byte UTF-8 sits between others
        all += static_cast<char>(b);
    EXPECT_EQ(admin::EncodeFromWide(admin::DecodeToWide(all)), all);
    EXPECT_EQ(admin::EncodeFromUtf8(admin::DecodeToUtf8(all)).bytes, all);
}

// Round trips would still pass if decoding and encoding shared the same wrong table. These fixed
// pairs tie the codec to real characters: byte E9 must come out as C3 A9 in UTF-8.
TEST(TextCodec, KnownCharacters)
{
    EXPECT_EQ(admin::DecodeByte('A'), U'A');
    EXPECT_EQ(admin::DecodeByte(0x80), U'\u20AC'); // euro sign
    EXPECT_EQ(admin::DecodeByte(0x9F), U'\u0178');
    EXPECT_EQ(admin::DecodeByte(0xA0), U'\u00A0');
    EXPECT_EQ(admin::DecodeByte(0xE9), U'\u00E9');
    EXPECT_EQ(admin::DecodeByte(0xFF), U'\u00FF');
    EXPECT_EQ(admin::DecodeToUtf8("Caf\xe9 \x80"), "Caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(admin::EncodeFromUtf8("\xe2\x80\x9cq\xe2\x80\x9d").bytes, std::string("\x93q\x94"));
}

// Encoding must refuse and not cut a code point down to its low byte: U+4E2D cut that way would be
// stored as 0x2D, a plain hyphen.
TEST(TextCodec, UnstorableCharactersAreRefused)
{
    const char32_t refused[] = {
        0x0000, // would end the field
        0x0080, // C1 controls whose byte stands for something else
        0x0085, 0x009F,
        0x0100, // Latin Extended-A outside the code page
        0x20AD, 0x4E2D, 0xFFFD, 0xD800, 0x1F600, 0x10FFFF, 0x110000,
    };
    for (const char32_t ch : refused) {
        SCOPED_TRACE(admin::CodePointName(ch));
        EXPECT_FALSE(admin::CanStore(ch));
        EXPECT_EQ(admin::EncodeChar(ch), std::nullopt);
    }
}

// These inputs are well-formed UTF-8, so invalidUtf8 stays false and `offending` holds the first
// character that can't be stored. In "cjk" the literal is split because a hex escape swallows
// every hex digit after it, "cd" included.
TEST(TextCodec, Utf8WithAnUnstorableCharacterNamesIt)
{
    struct Case {
        const char* name;
        std::string utf8;
        char32_t offending;
    };
    const Case cases[] = {
        {"cjk",
         "ab\xe4\xb8\xad"
         "cd",
         0x4E2D},
        {"emoji", "\xf0\x9f\x98\x80", 0x1F600},
        {"nul", std::string("a\0b", 3), 0},
        {"c1_control", "\xc2\x80", 0x80},
        {"first_of_two", "\xc4\x80\xe4\xb8\xad", 0x100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const admin::Utf8Encoding result = admin::EncodeFromUtf8(c.utf8);
        EXPECT_FALSE(result.bytes.has_value());
        EXPECT_FALSE(result.invalidUtf8);
        EXPECT_EQ(result.offending, c.offending);
    }
    EXPECT_EQ(admin::EncodeFromWide(L"ab\x4E2D"), std::nullopt);
    // The length is given because a plain literal would be read only up to its zero character,
    // leaving "a", which can be stored.
    EXPECT_EQ(admin::EncodeFromWide(std::wstring(L"a\0b", 3)), std::nullopt);
}

// Each input breaks the encoding in its own way. E0 80 AF, for example, is a three-byte spelling
// of "/", and F4 90 80 80 would be U+110000, one past the last code point.
TEST(TextCodec, InvalidUtf8IsRefused)
{
    const std::pair<const char*, std::string> cases[] = {
        {"lone_continuation", "\x80"},
        {"cut_two_byte", "ab\xc3"},
        {"cut_three_byte", "\xe2\x82"},
        {"cut_four_byte", "\xf0\x9f\x98"},
        {"bad_continuation", "\xc3\x28"},
        {"overlong_nul", "\xc0\x80"},
        {"overlong_slash", "\xe0\x80\xaf"},
        {"overlong_four", "\xf0\x80\x80\x80"},
        {"surrogate", "\xed\xa0\x80"},
        {"above_unicode", "\xf4\x90\x80\x80"},
        {"five_byte_lead", "\xf8\x88\x80\x80\x80"},
        {"ff", "\xff"},
        {"latin1_not_utf8", "Caf\xe9"},
    };
    for (const auto& [name, utf8] : cases) {
        SCOPED_TRACE(name);
        const admin::Utf8Encoding result = admin::EncodeFromUtf8(utf8);
        EXPECT_TRUE(result.invalidUtf8);
        EXPECT_FALSE(result.bytes.has_value());
    }
}

// A euro sign takes three bytes in UTF-8 and one as stored, so 60 bytes shrink to 20, exactly the
// name limit. A limit applied to the UTF-8 length would refuse a name that fits.
TEST(TextCodec, FieldLimitCountsStoredBytesNotUtf8Bytes)
{
    std::string utf8;
    for (int i = 0; i < 20; ++i)
        utf8 += "\xe2\x82\xac"; // 60 bytes of UTF-8
    const admin::Utf8Encoding result = admin::EncodeFromUtf8(utf8);
    ASSERT_TRUE(result.bytes.has_value());
    EXPECT_EQ(result.bytes->size(), admin::FieldLimit(admin::TextField::Name));
    EXPECT_EQ(*result.bytes, std::string(20, '\x80'));
}

// At least four upper-case hex digits are shown, padded with zeros, and a fifth only when the
// value needs it.
TEST(TextCodec, CodePointNames)
{
    EXPECT_EQ(admin::CodePointName(0), "U+0000");
    EXPECT_EQ(admin::CodePointName(0xE9), "U+00E9");
    EXPECT_EQ(admin::CodePointName(0x4E2D), "U+4E2D");
    EXPECT_EQ(admin::CodePointName(0x1F600), "U+1F600");
}

} // namespace
