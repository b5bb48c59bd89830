#include "editor_app.h"

#include <wx/stdpaths.h>

#include "editor_frame.h"
#include "file_system.h"
#include "translations.h"

wxIMPLEMENT_APP_NO_MAIN(Vorn_Admin_EditorFrmApp);

// The editor takes no arguments, not even the toolkit's own (--display, --name, --class, ...):
// only the program's name is passed on, so that any command line starts the same editor.
int main(int argc, char** argv)
{
    // A file-size limit then fails a save with an error the window reports, instead of ending
    // the program.
    admin::fs::ReportFileSizeLimitAsError();
    char* programOnly[] = {argc > 0 ? argv[0] : nullptr, nullptr};
    int count = programOnly[0] ? 1 : 0;
    return wxEntry(count, programOnly);
}

// The base class's OnInit is not called: the editor reads no command line.
bool Vorn_Admin_EditorFrmApp::OnInit()
{
    // The catalogs installed with the program, wherever it was installed.
    translations::UseUserLanguage(translations::FoldersBeside(wxStandardPaths::Get().GetExecutablePath()));
    auto* frame = new Vorn_Admin_EditorFrm(nullptr);
    SetTopWindow(frame);
    frame->Show();
    return true;
}

int Vorn_Admin_EditorFrmApp::OnExit()
{
    return 0;
}
