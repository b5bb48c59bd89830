// Text between the fields and the file: what a user types or pastes is stored as Windows-1252
// bytes, a character that cannot be stored never gets in, and every byte the file can hold comes
// back out of the window unchanged.
#include "text_test.h"

#include "desktop.h"
#include "platform_controls.h"
#include "text_codec.h"

using namespace gui_test;
using namespace text_test;
using testing_support::Bytes;
using testing_support::FileBytes;
using testing_support::RecordFields;

namespace {

const std::vector<RecordFields> kTwo = {{"Alice", "id-a", "pa", {1, 4}}, {"Bob", "id-b", "pb", {2}}};

wxString Display(const std::string& bytes)
{
    return wxString(admin::DecodeToWide(bytes));
}

bool AllStorable(const std::u32string& text)
{
    for (const char32_t ch : text) {
        if (!admin::CanStore(ch))
            return false;
    }
    return true;
}

// ---- Non-ASCII text typed by a user ---------------------------------------------------------

// The name is typed into row 0, which is then left; the file holds the Windows-1252 bytes and the
// label and the field show the characters.
TEST_P(TypedName, IsStoredAsWindows1252)
{
    const TypedCase& c = GetParam();
    WriteAdminDb(FileBytes(kTwo));
    OpenEditor();
    ClickRow(0);
    if (c.entry == Entry::Keys) {
        TypeInto(NameEdit(), FromUtf32(c.typed));
    } else {
        TypeInto(NameEdit(), "");
        for (const char32_t ch : c.typed)
            TypeByCodePoint(ch);
    }
    const wxString shown(std::wstring(c.typed.begin(), c.typed.end()));
    ASSERT_EQ(NameEdit()->GetValue(), shown);
    EXPECT_EQ(RowLabels()[0], shown);

    ClickRow(1);
    EXPECT_EQ(Table().GetText(0, admin::TextField::Name), c.stored);
    ClickButton(Frame::ID_BUTTONWRITE);
    std::vector<RecordFields> expected = kTwo;
    expected[0].name = c.stored;
    EXPECT_TRUE(AdminDbIs(FileBytes(expected)));
    EXPECT_EQ(RowLabels()[0], shown);
}

INSTANTIATE_TEST_SUITE_P(
    Text, TypedName,
    ::testing::Values(TypedCase{"LatinOneKeys", Entry::Keys, U"Zo\u00eb \u00c6sir\u00ff",
                                "Zo\xeb \xc6sir\xff"},
                      // Characters Windows-1252 stores in 0x80 to 0x9F, where Latin-1 has controls.
                      TypedCase{"EuroAndQuotes", Entry::Keys, U"\u20ac5 \u201cok\u201d \u2026",
                                "\x80"
                                "5 \x93ok\x94 \x85"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Every byte value survives ----------------------------------------------------------------

// Records holding every byte value 1 to 255 in their text fields, each field filled to its limit
// so that a value the field cannot take whole would show.
std::vector<RecordFields> EveryByteRecords()
{
    std::vector<RecordFields> records;
    int next = 1;
    auto take = [&next](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            s += static_cast<char>(next);
            next = next == 255 ? 1 : next + 1;
        }
        return s;
    };
    for (int r = 0; r < 4; ++r) {
        RecordFields record;
        record.name = take(admin::FieldLimit(admin::TextField::Name));
        record.id = take(admin::FieldLimit(admin::TextField::Id));
        record.password = take(admin::FieldLimit(admin::TextField::Password));
        record.granted = {r};
        records.push_back(record);
    }
    return records;
}

// Each record is shown, left (committed from the fields) and written: the file comes back byte for
// byte, including the control characters, the five bytes Windows-1252 leaves unassigned and the
// soft hyphen.
TEST_F(TextTest, EveryByteValueSurvivesShowCommitAndWrite)
{
    const std::vector<RecordFields> records = EveryByteRecords();
    const Bytes original = FileBytes(records);
    WriteAdminDb(original);
    OpenEditor();

    for (long row = 0; row < static_cast<long>(records.size()); ++row) {
        ClickRow(row);
        ASSERT_EQ(SelectedRow(), row);
        EXPECT_EQ(platform::FieldText(NameEdit()), Display(records[row].name)) << "row " << row;
        EXPECT_EQ(platform::FieldText(IdEdit()), Display(records[row].id)) << "row " << row;
        EXPECT_EQ(platform::FieldText(PasswordEdit()), Display(records[row].password)) << "row " << row;
        EXPECT_EQ(RowLabels()[row], Display(records[row].name)) << "row " << row;
    }
    ClickRow(0); // leaves the last row too
    ClickButton(Frame::ID_BUTTONWRITE);

    EXPECT_TRUE(AdminDbIs(original));
}

// ---- Characters that cannot be stored -------------------------------------------------------

// Text arrives at the end of a field of the selected row 0: characters that can be stored go in,
// a typed or pasted one that cannot is refused and leaves the field as it was (no notice at all),
// and one that arrives any other way is taken out. Nothing is ever replaced by a substitute.
TEST_P(Insertion, LetsInOnlyWhatCanBeStored)
{
    const InsertCase& c = GetParam();
    WriteAdminDb(FileBytes(kTwo));
    OpenEditor();
    ClickRow(0);
    wxTextCtrl* edit = Edit(c.field);
    const wxString text(std::wstring(c.inserted.begin(), c.inserted.end()));
    ClickCentre(edit);
    PressKey(WXK_END);
    EventLog log;
    log.Watch(edit, wxEVT_TEXT);
    desktop::BellWatch bells;

    switch (c.way) {
    case Way::Keys: TypeKeys(FromUtf32(c.inserted)); break;
    case Way::CodePoint:
        for (const char32_t ch : c.inserted)
            TypeByCodePoint(ch);
        break;
    case Way::ControlV:
        PutOnClipboard(text);
        PressKey('v', wxMOD_CONTROL);
        break;
    case Way::PasteCall:
        PutOnClipboard(text);
        edit->Paste();
        Settle(60);
        break;
    case Way::WriteText:
        edit->WriteText(text);
        Settle(20);
        break;
    }

    std::vector<RecordFields> records = kTwo;
    const bool refused = Stored(records[0], c.field) == c.storedAfter;
    EXPECT_EQ(edit->GetValue(), Display(c.storedAfter));
    EXPECT_EQ(RowLabels()[0], NameEdit()->GetValue());
    if (refused) {
        EXPECT_EQ(log.Entries(), std::vector<std::string>{});
    }
    // One bell for text that could not go in whole; none for text that could.
    if (const std::optional<int> rung = bells.Rung()) {
        EXPECT_EQ(*rung, AllStorable(c.inserted) ? 0 : 1) << "bells rung";
    }

    ClickButton(Frame::ID_BUTTONWRITE);
    Stored(records[0], c.field) = c.storedAfter;
    EXPECT_TRUE(AdminDbIs(FileBytes(records)));
}

INSTANTIATE_TEST_SUITE_P(
    Text, Insertion,
    ::testing::Values(
        InsertCase{"TypedStorable", Way::Keys, Field::Name, U"\u00e9\u20ac", "Alice\xe9\x80"},
        InsertCase{"TypedUnstorable", Way::Keys, Field::Name, U"\u4e2d", "Alice"},
        InsertCase{"TypedUnstorableAmongStorable", Way::Keys, Field::Id, U"x\u0434y", "id-axy"},
        InsertCase{"ControlVStorable", Way::ControlV, Field::Name, U"\u00e9\u2122", "Alice\xe9\x99"},
        InsertCase{"ControlVUnstorable", Way::ControlV, Field::Name, U"a\u4e2db", "Alice"},
        InsertCase{"ControlVUnstorableInPassword", Way::ControlV, Field::Password, U"\u4e2d", "pa"},
        InsertCase{"PasteCallUnstorable", Way::PasteCall, Field::Id, U"a\u4e2db", "id-a"},
        InsertCase{"PasteCallStorable", Way::PasteCall, Field::Id, U"a\u00e9b",
                   "id-aa\xe9"
                   "b"},
        InsertCase{"OtherwiseInsertedLosesOnlyTheUnstorable", Way::WriteText, Field::Name, U"a\u4e2db",
                   "Aliceab"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The cursor after characters are taken out ------------------------------------------------

struct CursorCase {
    const char* name;
    long at; // where the text arrives in "Alice"
    std::u32string inserted;
    const char* after;
    long cursor; // where the user's next key goes
    friend std::ostream& operator<<(std::ostream& os, const CursorCase& c) { return os << c.name; }
};

class CursorAfterRemoval : public TextTest, public ::testing::WithParamInterface<CursorCase> {};

// Text that arrives with characters that cannot be stored loses them; the cursor stays where the
// user was typing, just after what was kept of it, so that the next key lands there.
TEST_P(CursorAfterRemoval, StaysWhereTheUserWasTyping)
{
    const CursorCase& c = GetParam();
    WriteAdminDb(FileBytes(kTwo));
    OpenEditor();
    ClickRow(0);
    ClickCentre(NameEdit());
    PressKey(WXK_HOME);
    for (long i = 0; i < c.at; ++i)
        PressKey(WXK_RIGHT);
    ASSERT_EQ(NameEdit()->GetInsertionPoint(), c.at);

    NameEdit()->WriteText(FromUtf32(c.inserted));
    Settle(20);
    EXPECT_EQ(NameEdit()->GetValue(), c.after);
    EXPECT_EQ(NameEdit()->GetInsertionPoint(), c.cursor);

    TypeText("Z");
    wxString typed = c.after;
    typed.insert(static_cast<std::size_t>(c.cursor), "Z");
    EXPECT_EQ(NameEdit()->GetValue(), typed);
}

INSTANTIATE_TEST_SUITE_P(Text, CursorAfterRemoval,
                         ::testing::Values(CursorCase{"AtTheStart", 0, U"\u4e2dx", "xAlice", 1},
                                           CursorCase{"InTheMiddle", 2, U"a\u4e2db\u0434", "Alabice", 4},
                                           CursorCase{"AtTheEnd", 5, U"\u4e2d", "Alice", 5}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
