// The window in another language. The test command sets the user's language as a desktop does and
// names it in ADMIN_TEST_LANGUAGE: the window shows that language's catalog, every text whole inside
// the window at any size of text, with mnemonics that still tell the buttons apart. Without it the
// window tests run in English and these are skipped.
#include "editor_fixture.h"

#include <wx/display.h>
#include <wx/translation.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "dialog_hooks.h"

using namespace gui_test;

namespace {

const char* TestLanguage()
{
    return std::getenv("ADMIN_TEST_LANGUAGE");
}

class TranslatedWindow : public EditorTest {
  protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (!TestLanguage())
            GTEST_SKIP() << "the window in English (ADMIN_TEST_LANGUAGE names a language to test)";
        OpenEditor();
    }

    wxPanel* Panel() const { return Control<wxPanel>(Frame::ID_PANEL); }
};

// A text or two of each catalog, as its translator wrote it.
struct CatalogCase {
    const char* language;
    const char* add;   // the "Add" button
    const char* title; // the window's
};

const CatalogCase kCatalogs[] = {
    {"de", "Hinzufügen", "Admin-Editor"},
    {"es", "Añadir", "Editor de administradores"},
    {"fr", "Ajouter", "Éditeur d’admins"},
    {"pl", "Dodaj", "Edytor administratorów"},
    {"pt_BR", "Adicionar", "Editor de administradores"},
    {"ru", "Добавить", "Редактор администраторов"},
};

TEST_F(TranslatedWindow, ShowsTheCatalogOfTheUsersLanguage)
{
    const CatalogCase* catalog = nullptr;
    for (const CatalogCase& c : kCatalogs) {
        if (std::strcmp(c.language, TestLanguage()) == 0)
            catalog = &c;
    }
    ASSERT_NE(catalog, nullptr) << "no texts of " << TestLanguage() << " to compare";
    EXPECT_EQ(Button(Frame::ID_BUTTONADD)->GetLabelText(), wxString::FromUTF8(catalog->add));
    EXPECT_EQ(frame_->GetTitle(), wxString::FromUTF8(catalog->title));
    // The permissions keep the game's own names, and a new admin is named as the file expects.
    for (int p = 0; p < admin::PermissionCount; ++p) {
        const std::string_view name = admin::PermissionNames[static_cast<std::size_t>(p)];
        EXPECT_EQ(PermissionList()->GetString(static_cast<unsigned>(p)),
                  wxString::FromAscii(name.data(), name.size()));
    }
    ClickButton(Frame::ID_BUTTONADD);
    EXPECT_EQ(NameEdit()->GetValue(), "New");
}

// Longer texts grow the window as larger text does: its proportions stay, and nothing is cut or
// covered.
TEST_F(TranslatedWindow, EveryControlShowsWholeInsideTheWindow)
{
    const wxSize window = frame_->GetSize();
    EXPECT_NEAR(static_cast<double>(window.x) / window.y, 539.0 / 490.0, 0.01)
        << ::testing::PrintToString(window);

    const wxRect inside(Panel()->GetClientSize());
    const wxWindowList& controls = Panel()->GetChildren();
    for (wxWindow* control : controls) {
        SCOPED_TRACE(control->GetName().ToStdString());
        EXPECT_TRUE(inside.Contains(control->GetRect())) << ::testing::PrintToString(control->GetRect());
        if (auto* button = dynamic_cast<wxButton*>(control)) {
            const wxSize text = button->GetTextExtent(button->GetLabelText());
            EXPECT_LE(text.x + frame_->FromDIP(12), button->GetClientSize().x) << button->GetLabelText();
            EXPECT_LE(text.y + frame_->FromDIP(4), button->GetClientSize().y) << button->GetLabelText();
        } else if (auto* label = dynamic_cast<wxStaticText*>(control)) {
            EXPECT_GE(label->GetSize().x, label->GetBestSize().x) << label->GetLabel();
            EXPECT_GE(label->GetSize().y, label->GetBestSize().y) << label->GetLabel();
        } else if (dynamic_cast<wxTextCtrl*>(control)) {
            EXPECT_LE(control->GetCharHeight() + frame_->FromDIP(2), control->GetClientSize().y);
        }
    }
    for (auto a = controls.begin(); a != controls.end(); ++a) {
        for (auto b = std::next(a); b != controls.end(); ++b) {
            EXPECT_FALSE((*a)->GetRect().Intersects((*b)->GetRect()))
                << (*a)->GetName() << " " << ::testing::PrintToString((*a)->GetRect()) << " and "
                << (*b)->GetName() << " " << ::testing::PrintToString((*b)->GetRect());
        }
    }
    // The window grows rather than squeeze the admin list for a label, but where the screen has no
    // more room.
    const double grown = static_cast<double>(window.x) / frame_->FromDIP(539);
    const wxRect screen = wxDisplay(frame_).GetClientArea();
    if (window.x < screen.width && window.y < screen.height) {
        EXPECT_GE(AdminList()->GetSize().x, (253 - 4) * grown * frame_->FromDIP(1))
            << "in a window " << grown << " times as large";
    }
    // A label stands before its own field, within the field's height.
    for (const auto& [labelId, fieldId] : {std::pair{Frame::ID_WXSTATICTEXT1, Frame::ID_NAMEEDIT},
                                           {Frame::ID_WXSTATICTEXT2, Frame::ID_IDEDIT},
                                           {Frame::ID_WXSTATICTEXT3, Frame::ID_PASSWORDEDIT}}) {
        const wxRect label = Control<wxStaticText>(labelId)->GetRect();
        const wxRect field = Control<wxTextCtrl>(fieldId)->GetRect();
        EXPECT_LT(label.GetRight(), field.x);
        EXPECT_GE(label.y, field.y);
        EXPECT_LE(label.GetBottom(), field.GetBottom());
    }
}

// Each button of the window has a mnemonic of its own, whatever the language.
TEST_F(TranslatedWindow, MnemonicsTellTheButtonsApart)
{
    std::set<wxString> keys;
    for (wxWindow* control : Panel()->GetChildren()) {
        auto* button = dynamic_cast<wxButton*>(control);
        if (!button)
            continue;
        const wxString label = button->GetLabel();
        const int accel = wxControl::FindAccelIndex(label);
        ASSERT_NE(accel, wxNOT_FOUND) << label;
        const wxString key =
            wxString(wxControl::RemoveMnemonics(label)[static_cast<std::size_t>(accel)]).Upper();
        EXPECT_TRUE(keys.insert(key).second) << "two buttons take Alt+" << key;
    }
    EXPECT_EQ(keys.size(), 5u); // Add, Delete, Write to file, History..., Close
}

// Russian counts take one of three forms: 1, 21 and 101 one form, 2 to 4 (but 12 to 14) another,
// the rest a third.
TEST_F(TranslatedWindow, RussianCountsTakeTheirPluralForm)
{
    if (std::strcmp(TestLanguage(), "ru") != 0)
        GTEST_SKIP() << "Russian only";
    const struct {
        int count;
        const char* form;
    } cases[] = {
        {1, "последнюю 1 версию"},     {2, "последние 2 версии"},     {4, "последние 4 версии"},
        {5, "последние 5 версий"},     {11, "последние 11 версий"},   {12, "последние 12 версий"},
        {21, "последнюю 21 версию"},   {22, "последние 22 версии"},   {50, "последние 50 версий"},
        {101, "последнюю 101 версию"}, {111, "последние 111 версий"}, {1004, "последние 1004 версии"},
    };
    for (const auto& c : cases) {
        const wxString text =
            wxString::Format(wxPLURAL("%s must be \"off\" or a number of versions from 0 to %d. It is set to "
                                      "something else, so the "
                                      "editor keeps the last %d version of \"%s\", as when it is not set.",
                                      "%s must be \"off\" or a number of versions from 0 to %d. It is set to "
                                      "something else, so the "
                                      "editor keeps the last %d versions of \"%s\", as when it is not set.",
                                      c.count),
                             "ADMINDB_HISTORY", 100000, c.count, "admindb");
        EXPECT_NE(text.Find(wxString::FromUTF8(c.form)), wxNOT_FOUND) << c.count << ": " << text;
    }

    // As the window words it after a write: the number of versions it keeps by default.
    ASSERT_TRUE(wxSetEnv("ADMINDB_HISTORY", "lots"));
    ClickButton(Frame::ID_BUTTONADD);
    ShownMessageBox shown;
    wxTEST_DIALOG(ClickButton(Frame::ID_BUTTONWRITE), ExpectMessageBox(shown));
    wxUnsetEnv("ADMINDB_HISTORY");
    ASSERT_TRUE(shown.shown);
    EXPECT_NE(shown.message.Find(wxString::FromUTF8("последние 50 версий «admindb»")), wxNOT_FOUND)
        << shown.message;
    EXPECT_EQ(shown.caption, wxString::FromUTF8("Редактор администраторов"));
}

} // namespace
