// What the desktop menu starts. The editor edits the "admindb" of the folder it is started in, and a
// menu starts programs in the home folder (or in /), so the menu starts this instead: it asks for
// the game server's folder with the desktop's own folder dialog and starts the editor there, in
// place of itself.
#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "translations.h"

namespace {

// The editor installed beside this program, else the one on the search path.
wxString EditorProgram()
{
    const wxFileName beside(wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath(), "admin-editor");
    return beside.IsFileExecutable() ? beside.GetFullPath() : wxString("admin-editor");
}

// A folder without "admindb" may be a slip of the mouse: say so before starting an empty editor.
bool ConfirmFolder(const wxString& folder)
{
    if (wxFileName(folder, "admindb").FileExists())
        return true;
    const wxString text =
        // TRANSLATORS: "Write to file" is the editor's button of that name ("&Write to file").
        wxString::Format(_("There is no \"admindb\" in %s.\n\nStart the editor there anyway? It "
                           "creates the file when you press \"Write to file\"."),
                         folder);
    return wxMessageBox(text, _("Admin Editor"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION) == wxYES;
}

class LauncherApp : public wxApp {
  public:
    bool OnInit() override;
};

bool LauncherApp::OnInit()
{
    // The editor's catalogs: the launcher is installed beside it.
    translations::UseUserLanguage(translations::FoldersBeside(wxStandardPaths::Get().GetExecutablePath()));
    wxString folder;
    do {
        wxDirDialog dialog(nullptr, _("Choose the game server's folder (the one that holds admindb)"),
                           wxGetHomeDir(), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        if (dialog.ShowModal() != wxID_OK)
            return false;
        folder = dialog.GetPath();
    } while (!ConfirmFolder(folder));

    const wxString editor = EditorProgram();
    if (wxSetWorkingDirectory(folder)) {
        const wxScopedCharBuffer path = editor.fn_str();
        char* const argv[] = {const_cast<char*>(path.data()), nullptr};
        ::execvp(path.data(), argv);
    }
    const int error = errno;
    wxMessageBox(wxString::Format(_("Could not start the editor in %s.\n\n%s"), folder, std::strerror(error)),
                 _("Admin Editor"), wxOK | wxICON_ERROR);
    return false;
}

} // namespace

wxIMPLEMENT_APP(LauncherApp);
