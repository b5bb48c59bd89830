// The editor's texts in the user's language: gettext catalogs (the ".mo" files built from po/),
// read through wxWidgets' translations, so that _() and wxPLURAL give the translated text.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <string>
#include <vector>

namespace translations {

// The catalogs' name: share/locale/<language>/LC_MESSAGES/admin-editor.mo.
inline constexpr char kDomain[] = "admin-editor";

// Where a program finds the catalogs installed with it: share/locale beside its bin/ folder (any
// install prefix), or beside the program itself (the Windows zip, the program and its share/
// folder unpacked together).
std::vector<wxString> FoldersBeside(const wxString& programPath);

// The catalog to use for the languages the user reads (most wanted first, as
// platform::UserLanguages gives them) among those available: the first language that has one,
// by its exact name ("pt_BR"), its language alone ("de" for "de_AT"), or another country's
// catalog of the same language ("pt_BR" for "pt_PT"). Empty for English: where English comes
// first, where the user asked for no translation ("C"), or where no catalog matches.
wxString ChooseLanguage(const std::vector<std::string>& userLanguages, const wxArrayString& available);

// Takes the editor's texts from now on from the catalog of the user's language found in the first
// of the folders that has one (no other folder is searched), and returns that language; English
// (returning "") where no catalog matches. A catalog that cannot be read, or is not sound, leaves
// the texts English, silently: the editor works the same in any language.
wxString UseUserLanguage(const std::vector<wxString>& folders);

} // namespace translations
