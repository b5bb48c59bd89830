#include "translations.h"

#include <wx/buffer.h>

#include <string_view>
#include <utility>

#include <wx/dir.h>
#include <wx/ffile.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/translation.h>

#include "catalog_check.h"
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

// The largest catalog read: the editor's are a few kilobytes.
constexpr wxFileOffset kMostCatalogBytes = 1 << 20;

// wxWidgets' file loader, but for the folders given alone, and for catalogs that are sound: the
// toolkit's own reading follows a cut-short file's offsets beyond its end.
class CheckedCatalogLoader : public wxTranslationsLoader {
  public:
    explicit CheckedCatalogLoader(std::vector<wxString> folders) : folders_(std::move(folders)) {}

    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& language) override
    {
        for (const wxString& folder : folders_) {
            const wxString path = CatalogPath(folder, language, domain);
            if (!wxFileName::FileExists(path))
                continue;
            // The first folder that has it decides, as the toolkit's loader does.
            wxFFile file(path, "rb");
            const wxFileOffset length = file.IsOpened() ? file.Length() : -1;
            if (length <= 0 || length > kMostCatalogBytes)
                return nullptr;
            wxMemoryBuffer bytes(static_cast<std::size_t>(length));
            if (file.Read(bytes.GetWriteBuf(bytes.GetBufSize()), bytes.GetBufSize()) != bytes.GetBufSize())
                return nullptr;
            bytes.SetDataLen(bytes.GetBufSize());
            if (!IsSoundCatalog(
                    std::string_view(static_cast<const char*>(bytes.GetData()), bytes.GetDataLen())))
                return nullptr;
            return wxMsgCatalog::CreateFromData(
                wxScopedCharBuffer::CreateNonOwned(static_cast<const char*>(bytes.GetData()),
                                                   bytes.GetDataLen()),
                domain);
        }
        return nullptr;
    }

    wxArrayString GetAvailableTranslations(const wxString& domain) const override
    {
        wxArrayString languages;
        for (const wxString& folder : folders_) {
            wxDir dir(folder);
            wxString language;
            for (bool more = dir.IsOpened() && dir.GetFirst(&language, wxString(), wxDIR_DIRS); more;
                 more = dir.GetNext(&language)) {
                if (wxFileName::FileExists(CatalogPath(folder, language, domain)) &&
                    languages.Index(language) == wxNOT_FOUND)
                    languages.Add(language);
            }
        }
        return languages;
    }

  private:
    static wxString CatalogPath(const wxString& folder, const wxString& language, const wxString& domain)
    {
        wxFileName path(folder, domain + ".mo");
        path.AppendDir(language);
        path.AppendDir("LC_MESSAGES");
        return path.GetFullPath();
    }

    std::vector<wxString> folders_;
};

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
    translations->SetLoader(new CheckedCatalogLoader(folders));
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
