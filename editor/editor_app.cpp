#include "editor_app.h"

#include "editor_frame.h"

wxIMPLEMENT_APP(Vorn_Admin_EditorFrmApp);

// The base class's OnInit is not called: the editor reads no command line.
bool Vorn_Admin_EditorFrmApp::OnInit()
{
    auto* frame = new Vorn_Admin_EditorFrm(nullptr);
    SetTopWindow(frame);
    frame->Show();
    return true;
}

int Vorn_Admin_EditorFrmApp::OnExit()
{
    return 0;
}
