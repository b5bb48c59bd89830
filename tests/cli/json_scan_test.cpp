// The import's in-place JSON scan against the library it stands in for: the corpus of the import
// fuzz target, every cut and many one-byte changes of it, and the texts where a scanner goes wrong
// (escapes, surrogates, UTF-8, whitespace, literals, what follows the value).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admindb_bytes.h"
#include "interchange.h"
#include "json_scan_check.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::vector<std::string> Corpus()
{
    std::vector<std::string> texts;
    for (const auto& entry : fs::directory_iterator(ADMIN_FUZZ_DIR "/corpus-import-json")) {
        if (!entry.is_regular_file())
            continue;
        const testing_support::Bytes bytes = testing_support::ReadBytes(entry.path());
        texts.emplace_back(bytes.begin(), bytes.end());
    }
    return texts;
}

TEST(JsonScan, ReadsTheCorpusAsTheLibraryDoes)
{
    const std::vector<std::string> corpus = Corpus();
    ASSERT_FALSE(corpus.empty());
    for (const std::string& text : corpus)
        EXPECT_EQ(fuzz_check::CheckScan(text), "") << text;
}

TEST(JsonScan, ReadsCutAndChangedCorpusTextsAsTheLibraryDoes)
{
    // Bytes that start, end or break a token, and the bytes of malformed UTF-8.
    const std::string changes = "\"\\{}[],: \n\f\t\r\x00tfn0-u/e.\x80\xC3\xED\xF4\xFF\x1F"s;
    for (const std::string& text : Corpus()) {
        for (std::size_t at = 0; at <= text.size(); ++at) {
            EXPECT_EQ(fuzz_check::CheckScan(text.substr(0, at), 4), "") << text.substr(0, at);
            if (at == text.size())
                continue;
            for (const char change : changes) {
                std::string changed = text;
                changed[at] = change;
                EXPECT_EQ(fuzz_check::CheckScan(changed, 4), "") << changed;
                changed.insert(at, 1, change);
                EXPECT_EQ(fuzz_check::CheckScan(changed, 4), "") << changed;
            }
        }
    }
}

TEST(JsonScan, ReadsTheEdgesOfJsonAsTheLibraryDoes)
{
    const std::string texts[] = {
        // escapes, each one and \u in both cases, with the characters around them kept
        R"(["a\"b\\c\/d\be\ff\ng\rh\ti"])",
        R"(["\u0041\u00e9\u00E9\u20AC\u0000x"])",
        R"(["\uD83D\uDE00", "\ud83d\ude00"])",
        R"(["\uDE00"])",
        R"(["\uD83Dx"])",
        R"(["\uD83D\n"])",
        R"(["\uD83D\u0041"])",
        R"(["\uD83D\uDBFF"])",
        R"(["\u12"])",
        R"(["\u12G4"])",
        R"(["\x"])",
        R"(["\)",
        R"(["\u)",
        // UTF-8: well formed up to U+10FFFF, and overlong, surrogate, too large and cut sequences
        "[\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"]",
        "[\"\xC0\x80\"]",
        "[\"\xE0\x80\x80\"]",
        "[\"\xED\xA0\x80\"]",
        "[\"\xF4\x90\x80\x80\"]",
        "[\"\xF8\x88\x80\x80\x80\"]",
        "[\"\xE2\x82\"]",
        "[\"\xE2\x82",
        "[\"\x80\"]",
        // control characters, which must be escaped
        "[\"a\x00\"]"s,
        "[\"a\x01\"]",
        "[\"a\x1F\"]",
        "[\"a\x7F\"]",
        // whitespace: the four JSON has, and others that are not
        " \t\r\n[ \t\r\n\"a\" \t\r\n, \t\r\n{ \t\r\n\"k\" \t\r\n: \t\r\nnull \t\r\n} \t\r\n] \t\r\n",
        "[\f]",
        "[\v]",
        "\xC2\xA0[]",
        // byte order marks, whole and cut
        "\xEF\xBB\xBF[]",
        "\xEF\xBB[]",
        "\xEF[]",
        "\xEF\xBB\xBF\xEF\xBB\xBF[]",
        // literals, whole and cut or longer
        "[true,false,null]",
        "[tru]",
        "[nul]",
        "[falsey]",
        "[True]",
        "[nulll]",
        "true",
        "null",
        R"("only a string")",
        // brackets and separators
        "[]",
        "{}",
        "[[],{},[[]],{\"a\":{}}]",
        "[1,]",
        R"({"a":1,})",
        R"({"a" "b"})",
        R"({"a":})",
        R"({,"a":"b"})",
        R"({"a":"b",,"c":"d"})",
        R"({1:"b"})",
        R"({"a":"b"])",
        R"(["a"})",
        "[",
        "]",
        "{",
        "[\"a\"",
        "[\"a\",",
        "",
        "   ",
        // what follows the value
        "[] []",
        "[]x",
        "[] \x00"s,
        "[],",
        // numbers, which the scan leaves to the library
        "[1, -0, 2.5e3, 1e400, 18446744073709551616, -9223372036854775809]",
        "[01]",
        "[-]",
        "[.5]",
        "[1.]",
        "[+1]",
        // comments, which the library refuses as it is called
        "[] // note",
        "/* note */ []",
    };
    for (const std::string& text : texts)
        EXPECT_EQ(fuzz_check::CheckScan(text), "") << text;
}

TEST(JsonScan, NestingIsReadWithoutRecursion)
{
    // Far deeper than a stack of recursive calls could go.
    const std::size_t depth = 1 << 20;
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    fuzz_check::EventLog log;
    EXPECT_EQ(cli::ScanJson(text, log), cli::JsonScan::Read);
    EXPECT_EQ(log.events.size(), 2 * depth);
}

// A text the scan gives up on part of the way through is read afresh by the library: the import
// counts each admin once.
TEST(JsonScan, AnImportTheScanLeavesIsReadAfresh)
{
    const std::string admin = R"({"name": "a", "id": "B-1", "permissions": ["kick"]})";
    const cli::ParsedImport parsed = cli::ParseImport("[" + admin + ", " + admin + ", 7]", cli::Format::Json);
    EXPECT_EQ(parsed.admins, 3);
    EXPECT_EQ(parsed.rows.size(), 2u);
    ASSERT_EQ(parsed.problems.Kept().size(), 1u);
    EXPECT_EQ(parsed.problems.Kept().front().text, "item 3: an admin must be a JSON object");
}

} // namespace
