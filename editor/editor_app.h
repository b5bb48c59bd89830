/*
 * wxWidgets calls OnInit to open the main window, whose closing ends the program.
 */
#pragma once

#include <wx/app.h>

class Vorn_Admin_EditorFrmApp : public wxApp {
  public:
    bool OnInit() override;
    int OnExit() override;
};

wxDECLARE_APP(Vorn_Admin_EditorFrmApp);
