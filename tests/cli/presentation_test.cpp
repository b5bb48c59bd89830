// Terminal text and JSON text: what every name and message passes through before it is printed.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>

#include <nlohmann/json.hpp>

#include "presentation.h"

namespace {

// Checks how untrusted text is escaped, measured and shortened for a terminal, and how it is
// written as JSON. A constant table of input and expected output drives one parameterised test,
// with the label of each case used for its test name and for failure output. The JSON tests
// compare exact bytes, then a generated table of admins holds the line writer against the document
// path for the same admin.
struct Shown {
    const char* what;
    std::string input; // UTF-8, or not
    std::string visible;
};

// A literal is split after a hex escape where the next character is a hex digit: "\xFFb" would be
// read as one escape. The nul case passes its length, since the string would otherwise end at the
// nul.
const Shown kVisible[] = {
    {"plain text stays", "José € ok", "José € ok"},
    {"escape and bell", "\x1B]52;c;aGk=\x07", R"(\x1B]52;c;aGk=\x07)"},
    {"line break and tab", "a\nb\r\tc", R"(a\x0Ab\x0D\x09c)"},
    {"nul and delete", std::string("a\0b\x7F", 4), R"(a\x00b\x7F)"},
    {"C1 controls", "\xC2\x80\xC2\x90\xC2\x9D\xC2\x9F", R"(\u0080\u0090\u009D\u009F)"},
    {"first character after C1 stays", "\xC2\xA0x", "\xC2\xA0x"},
    {"direction override and line separator",
     "a\xE2\x80\xAE"
     "b\xE2\x80\xA8",
     R"(a\u202Eb\u2028)"},
    {"byte that is never UTF-8",
     "a\xFF"
     "b",
     R"(a\xFFb)"},
    {"sequence cut short", "a\xC3", R"(a\xC3)"},
    {"overlong encoding of a slash", "\xC0\xAF", R"(\xC0\xAF)"},
    {"encoded surrogate", "\xED\xA0\x80", R"(\xED\xA0\x80)"},
    {"backslash and quote stay", R"(a\"b)", R"(a\"b)"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Shown;
// without it a failure would dump the bytes of the struct.
void PrintTo(const Shown& shown, std::ostream* os)
{
    *os << shown.what;
}

class VisibleText : public testing::TestWithParam<Shown> {};

TEST_P(VisibleText, EscapesWhatATerminalWouldActOn)
{
    EXPECT_EQ(cli::Visible(GetParam().input), GetParam().visible);
}

INSTANTIATE_TEST_SUITE_P(Cases, VisibleText, testing::ValuesIn(kVisible), [](const auto& info) {
    std::string name = info.param.what;
    // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
    // labels must not differ in punctuation alone. "C1 controls" becomes C1_controls.
    for (char& c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

TEST(VisibleText, StoredBytesDecodeFromWindows1252First)
{
    // 0x80 is the euro sign; 0x90 and 0x9D are unassigned and stand for their C1 controls.
    EXPECT_EQ(cli::VisibleStored("\x80\x90\x9D\xE9\x1B"), "€\\u0090\\u009Dé\\x1B");
}

TEST(VisibleText, WidthCountsCharactersNotBytes)
{
    // The escape is four characters once visible, so 1 + 4 = 5, though the text takes six bytes.
    EXPECT_EQ(cli::Width(cli::Visible("é\x1B")), 5u); // é and \x1B
    EXPECT_EQ(cli::Width("€uro"), 4u);
}

TEST(QuotedText, EscapesQuotesAndBackslashesInsideTheQuotes)
{
    EXPECT_EQ(cli::Quoted(R"(a"b\c)"), R"("a\"b\\c")");
    EXPECT_EQ(cli::Quoted("\x1B"), R"("\x1B")");
}

TEST(QuotedText, LongValueShowsAPrefix)
{
    // Exactly 40 characters fit; the 41st brings the dots, which stand outside the closing quote.
    EXPECT_EQ(cli::Quoted(std::string(40, 'x')), "\"" + std::string(40, 'x') + "\"");
    EXPECT_EQ(cli::Quoted(std::string(41, 'x')), "\"" + std::string(40, 'x') + "\"...");
    // An escape counts as one character of the prefix and is never cut in half.
    EXPECT_EQ(cli::Quoted(std::string(39, 'x') + "\x1B" + "tail"),
              "\"" + std::string(39, 'x') + "\\x1B\"...");
    const std::string path(300, 'p');
    EXPECT_EQ(cli::QuotedPath(path), "\"" + std::string(256, 'p') + "\"...");
}

TEST(MessageLineText, EscapesAndCuts)
{
    EXPECT_EQ(cli::MessageLine("bad\nline"), R"(bad\x0Aline)");
    EXPECT_EQ(cli::MessageLine(std::string(5000, 'm')).size(), 1003u);
}

TEST(JsonOutput, EscapesEveryControlAndStaysExact)
{
    // The length of 12 counts bytes: the no-break space and é take two each.
    const std::string name = std::string("\x1B\x07\x7F\xC2\x90\xC2\x9D\xC2\xA0é\n", 12);
    const std::string text = cli::JsonText(nlohmann::ordered_json{{"name", name}});
    EXPECT_EQ(text, R"({"name":"\u001b\u0007\u007f\u0090\u009d)"
                    "\xC2\xA0"
                    R"(é\n"})");
    EXPECT_EQ(nlohmann::json::parse(text)["name"], name);
}

TEST(JsonOutput, BytesThatAreNotUtf8BecomeReplacementCharacters)
{
    const std::string text = cli::JsonText(nlohmann::ordered_json{{"file", "bad\xFF"}});
    EXPECT_EQ(text, "{\"file\":\"bad\xEF\xBF\xBD\"}");
}

// The list's lines are written without the library; they must be what the library writes for the
// same admin, for every byte a name, an id or a password can hold.
TEST(JsonOutput, AdminLineIsTheTextOfTheAdminsDocument)
{
    auto table = std::make_unique<admin::AdminTable>();
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        bytes += static_cast<char>(b);
    // 255 bytes in steps of 15 give 17 admins; the reversed id puts the same bytes next to each
    // other in the opposite order.
    for (std::size_t start = 0; start < bytes.size(); start += 15) {
        const int i = table->adminCount++;
        const std::string chunk = bytes.substr(start, 15);
        table->SetText(i, admin::TextField::Name, chunk);
        table->SetText(i, admin::TextField::Id, std::string(chunk.rbegin(), chunk.rend()));
        table->SetText(i, admin::TextField::Password, i % 3 ? chunk : "");
        // Even rows get no permissions; odd rows get every nth, such as all for row 5 (5 % 5 + 1 =
        // 1) and every fourth for row 3.
        for (int p = 0; p < admin::PermissionCount; ++p)
            table->SetPermission(i, p, i % 2 ? p % (i % 5 + 1) == 0 : false);
    }
    for (const cli::JsonFields fields :
         {cli::JsonFields{true, true, false}, cli::JsonFields{false, false, true},
          cli::JsonFields{true, true, true}, cli::JsonFields{}}) {
        for (int i = 0; i < table->adminCount; ++i) {
            SCOPED_TRACE("admin " + std::to_string(i) + ", fields " + std::to_string(fields.index) +
                         std::to_string(fields.hasPassword) + std::to_string(fields.password));
            EXPECT_EQ(cli::AdminJsonLine(*table, i, fields),
                      cli::JsonText(cli::AdminJson(*table, i, fields)));
        }
    }
}

} // namespace
