#include "translations.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/translation.h>

#include "user_languages.h"

namespace translations {

namespace {

// "de_DE.UTF-8@euro" names the catalog "de_DE".
wxString CatalogName(const std::string& language)
{
    const std::size_t end = language.find_first_of(".@");
    return wxString::FromAscii(language.substr(0, end).c_str());
}

wxString LanguageOf(const wxString& name)
{
    return name.BeforeFirst('_');
}

} // namespace

std::vector<wxString> FoldersBeside(const wxString& programPath)
{
    const wxFileName program(programPath);
    wxFileName installed = wxFileName::DirName(program.GetPath());
    installed.RemoveLastDir();
    installed.AppendDir("share");
    installed.AppendDir("locale");
    wxFileName unpacked = wxFileName::DirName(program.GetPath());
    unpacked.AppendDir("share");
    unpacked.AppendDir("locale");
    return {installed.GetPath(), unpacked.GetPath()};
}

wxString ChooseLanguage(const std::vector<std::string>& userLanguages, const wxArrayString& available)
{
    for (const std::string& language : userLanguages) {
        const wxString name = CatalogName(language);
        if (name.empty())
            continue;
        // The texts are written in English: nothing to translate.
        if (name == "C" || name == "POSIX" || LanguageOf(name) == "en")
            return wxString();
        if (available.Index(name) != wxNOT_FOUND)
            return name;
        if (available.Index(LanguageOf(name)) != wxNOT_FOUND)
            return LanguageOf(name);
        for (const wxString& catalog : available) {
            if (LanguageOf(catalog) == LanguageOf(name))
                return catalog;
        }
    }
    return wxString();
}

wxString UseUserLanguage(const std::vector<wxString>& folders)
{
    // The toolkit's own messages about a catalog (one that is not a catalog, say) would open a
    // box in English before the window: the editor simply stays English.
    wxLogNull quiet;
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);
    for (const wxString& folder : folders) {
        if (wxFileName::DirExists(folder))
            wxFileTranslationsLoader::AddCatalogLookupPathPrefix(folder);
    }
    const wxString language =
        ChooseLanguage(platform::UserLanguages(), translations->GetAvailableTranslations(kDomain));
    if (language.empty())
        return wxString();
    translations->SetLanguage(language);
    if (translations->AddCatalog(kDomain))
        return language;
    return wxString();
}

} // namespace translations
