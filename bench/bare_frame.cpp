// A frame of the editor's size and style with no controls and no file: the floor for the editor's
// start-up time, measured with scripts/measure-startup.sh.
#include <wx/app.h>
#include <wx/frame.h>

namespace {

class BareFrameApp : public wxApp {
  public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Admin Editor", wxDefaultPosition, wxDefaultSize,
                                  wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
        frame->SetSize(frame->FromDIP(wxSize(539, 490)));
        frame->Center();
        frame->Show();
        return true;
    }
};

} // namespace

wxIMPLEMENT_APP(BareFrameApp);
